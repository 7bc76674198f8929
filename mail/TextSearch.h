#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <cstring>

namespace ostrela::text {

// Byte searches shared by the content filters and the word scoring. Texts are windows-1252 bytes.

// Position of `needle` in `haystack` at or after `from`, or -1; letter case as written.
// An empty needle is never found, so no caller can loop on it.
inline qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0)
{
    if (needle.isEmpty() || from < 0 || from >= haystack.size() || needle.size() > haystack.size() - from)
        return -1;
    const void *hit = ::memmem(haystack.data() + from, static_cast<size_t>(haystack.size() - from),
                               needle.data(), static_cast<size_t>(needle.size()));
    return hit ? static_cast<const char *>(hit) - haystack.data() : -1;
}

// Folds a byte to small letters as windows-1252 defines them: A-Z, the accented capitals
// (0xC0-0xDE without the multiplication sign) and the four capitals of the 0x80 block.
char foldCase(char c);

// The folded copy of `text`, written into `out` (which keeps its capacity between calls).
void foldCase(QByteArrayView text, QByteArray &out);
QByteArray foldCase(QByteArrayView text);

// Whether `haystack` contains `foldedNeedle` ignoring letter case; the needle is given folded.
bool containsFolded(QByteArrayView haystack, QByteArrayView foldedNeedle);

// Which bytes and adjacent byte pairs occur in a text: a quick test that rules out most needles
// before a substring search. Built once per text, in one pass.
class PairFilter {
public:
    void build(QByteArrayView text);
    // False only when `needle` certainly does not occur in the text (an empty one never does).
    bool mayContain(QByteArrayView needle) const;

private:
    std::array<std::uint64_t, 65536 / 64> m_pairs{};
    std::array<std::uint64_t, 256 / 64> m_bytes{};
};

} // namespace ostrela::text

#include "mail/TextSearch.h"

#include <array>

namespace ostrela::text {

namespace {

constexpr std::array<unsigned char, 256> makeFoldTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<unsigned char>(c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c) {
        if (c != 0xD7)
            t[c] = static_cast<unsigned char>(c + 32);
    }
    t[0x8A] = 0x9A; // S with caron
    t[0x8C] = 0x9C; // OE
    t[0x8E] = 0x9E; // Z with caron
    t[0x9F] = 0xFF; // Y with diaeresis
    return t;
}

constexpr std::array<unsigned char, 256> kFold = makeFoldTable();

} // namespace

char foldCase(char c)
{
    return static_cast<char>(kFold[static_cast<unsigned char>(c)]);
}

void foldCase(QByteArrayView text, QByteArray &out)
{
    out.resize(text.size());
    char *dst = out.data();
    const char *src = text.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        dst[i] = static_cast<char>(kFold[static_cast<unsigned char>(src[i])]);
}

QByteArray foldCase(QByteArrayView text)
{
    QByteArray out;
    foldCase(text, out);
    return out;
}

bool containsFolded(QByteArrayView haystack, QByteArrayView foldedNeedle)
{
    if (foldedNeedle.isEmpty() || foldedNeedle.size() > haystack.size())
        return false;
    // Short texts (header and body lines): compare in place instead of folding a copy.
    const unsigned char first = static_cast<unsigned char>(foldedNeedle[0]);
    const qsizetype last = haystack.size() - foldedNeedle.size();
    for (qsizetype i = 0; i <= last; ++i) {
        if (kFold[static_cast<unsigned char>(haystack[i])] != first)
            continue;
        qsizetype k = 1;
        while (k < foldedNeedle.size()
               && kFold[static_cast<unsigned char>(haystack[i + k])] == static_cast<unsigned char>(foldedNeedle[k]))
            ++k;
        if (k == foldedNeedle.size())
            return true;
    }
    return false;
}

namespace {

inline unsigned pairIndex(char a, char b)
{
    return (static_cast<unsigned>(static_cast<unsigned char>(a)) << 8) | static_cast<unsigned char>(b);
}

} // namespace

void PairFilter::build(QByteArrayView text)
{
    m_pairs.fill(0);
    m_bytes.fill(0);
    const char *d = text.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(d[i]);
        m_bytes[c >> 6] |= std::uint64_t(1) << (c & 63);
        if (i + 1 < text.size()) {
            const unsigned p = pairIndex(d[i], d[i + 1]);
            m_pairs[p >> 6] |= std::uint64_t(1) << (p & 63);
        }
    }
}

bool PairFilter::mayContain(QByteArrayView needle) const
{
    if (needle.isEmpty())
        return false;
    if (needle.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(needle[0]);
        return (m_bytes[c >> 6] >> (c & 63)) & 1;
    }
    for (qsizetype i = 0; i + 1 < needle.size(); ++i) {
        const unsigned p = pairIndex(needle[i], needle[i + 1]);
        if (!((m_pairs[p >> 6] >> (p & 63)) & 1))
            return false;
    }
    return true;
}

} // namespace ostrela::text

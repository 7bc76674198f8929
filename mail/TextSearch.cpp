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

} // namespace ostrela::text

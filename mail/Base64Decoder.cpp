#include "mail/Base64Decoder.h"

#include <array>

namespace ostrela {

namespace {

constexpr std::array<signed char, 256> makeValues()
{
    std::array<signed char, 256> values{};
    for (auto &v : values)
        v = -1;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return values;
}

constexpr std::array<signed char, 256> kValues = makeValues();

int valueAt(QByteArrayView line, qsizetype pos)
{
    return pos < line.size() ? kValues[static_cast<unsigned char>(line[pos])] : -1;
}

} // namespace

void appendDecodedBase64Line(QByteArrayView line, QByteArray &out)
{
    for (qsizetype g = 0; g < line.size(); g += 4) {
        const int a = valueAt(line, g);
        const int b = valueAt(line, g + 1);
        const int c = valueAt(line, g + 2);
        const int d = valueAt(line, g + 3);
        // A -1 taking part in a sum is reduced modulo 256 like any other value: that is how a
        // stray character turns into a wrong byte instead of an error. Only b, c and d, which
        // the conditions guarantee non-negative, are ever divided.
        if (b >= 0)
            out.append(static_cast<char>(static_cast<unsigned char>(4 * a + b / 16)));
        if (c >= 0)
            out.append(static_cast<char>(static_cast<unsigned char>(16 * b + c / 4)));
        if (d >= 0)
            out.append(static_cast<char>(static_cast<unsigned char>(64 * c + d)));
    }
}

QByteArray decodeBase64Line(QByteArrayView line)
{
    QByteArray out;
    out.reserve(line.size() / 4 * 3 + 3);
    appendDecodedBase64Line(line, out);
    return out;
}

} // namespace ostrela

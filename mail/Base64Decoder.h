#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace ostrela {

// Decodes one line of Base64 text (without its line end) into bytes, one byte per decoded value.
// It never fails: the line is taken in fixed groups of four characters from its first character,
// never re-aligned. A character outside the alphabet (the padding "=" included), and a position
// past the end of the line, has the value -1. For a group with values a b c d it outputs
// (4a + b/16) mod 256 when b >= 0, (16b + c/4) mod 256 when c >= 0 and (64c + d) mod 256 when
// d >= 0, so an invalid character yields wrong bytes, or fewer, instead of an error. Well-formed
// lines decode as RFC 2045 says.
QByteArray decodeBase64Line(QByteArrayView line);

// The same decoding, appended to `out` (no allocation when `out` has room).
void appendDecodedBase64Line(QByteArrayView line, QByteArray &out);

} // namespace ostrela

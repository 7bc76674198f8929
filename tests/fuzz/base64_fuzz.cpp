// The Base64 line decoder over every line of arbitrary text: the whole-line and the appending form
// agree, the output is bounded by the line, and a well-formed line decodes as RFC 2045 says.
#include "mail/Base64Decoder.h"
#include "mail/MessageLines.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ostrela;

namespace {

bool wellFormed(QByteArrayView line)
{
    if (line.isEmpty() || line.size() % 4 != 0)
        return false;
    qsizetype padding = 0;
    while (padding < 2 && line[line.size() - 1 - padding] == '=')
        ++padding;
    for (qsizetype i = 0; i < line.size() - padding; ++i) {
        const char c = line[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '+' || c == '/';
        if (!alphabet)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = fuzz::inputView(data, size);
    QByteArray appended("prefix");
    MessageLines lines(input);
    while (!lines.atEnd()) {
        const QByteArrayView line = lines.next();
        const QByteArray decoded = decodeBase64Line(line);
        FUZZ_CHECK(decoded.size() <= (line.size() + 3) / 4 * 3);

        const qsizetype before = appended.size();
        appendDecodedBase64Line(line, appended);
        FUZZ_CHECK(QByteArrayView(appended).sliced(before) == QByteArrayView(decoded));

        if (wellFormed(line)) {
            const auto strict = QByteArray::fromBase64Encoding(line.toByteArray(),
                                                               QByteArray::AbortOnBase64DecodingErrors);
            FUZZ_CHECK(strict.decodingStatus == QByteArray::Base64DecodingStatus::Ok);
            FUZZ_CHECK(strict.decoded == decoded);
        }
    }
    return 0;
}

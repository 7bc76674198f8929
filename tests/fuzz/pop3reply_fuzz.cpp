// The POP3 reply parsers of the retrieval client over arbitrary server bytes: the end of a RETR
// reply is found at the same place whether the reply comes whole, a byte at a time or in pieces,
// and that place is where a plain search says; the STAT count and the log text of a reply never
// fail and keep their bounds.
#include "mail/Pop3Reply.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ostrela;

namespace {

// Where the reply ends by the rule, by a plain search over the whole stream.
qsizetype expectedEnd(QByteArrayView stream)
{
    if (stream.isEmpty())
        return -1;
    if (stream[0] == '-') {
        const qsizetype lf = stream.indexOf('\n');
        return lf < 0 ? -1 : lf + 1;
    }
    const qsizetype at = stream.indexOf(QByteArrayView("\r\n.\r\n"));
    return at < 0 ? -1 : at + 5;
}

template<typename Cut>
qsizetype endWhenFed(QByteArrayView stream, Cut &&cut)
{
    RetrReplyScanner scanner;
    qsizetype offset = 0;
    qsizetype end = -1;
    cut(stream, [&](QByteArrayView piece) {
        if (end >= 0)
            return;
        const qsizetype found = scanner.feed(piece);
        if (found >= 0) {
            FUZZ_CHECK(found <= piece.size());
            end = offset + found;
        }
        offset += piece.size();
    });
    return end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input = fuzz::inputView(data, size);
    const std::uint8_t seed = data[0];
    const QByteArrayView stream = input.sliced(1);

    const qsizetype expected = expectedEnd(stream);
    FUZZ_CHECK(endWhenFed(stream, [](QByteArrayView s, auto &&feed) { feed(s); }) == expected);
    FUZZ_CHECK(endWhenFed(stream, [](QByteArrayView s, auto &&feed) { fuzz::feedBytewise(s, feed); }) == expected);
    FUZZ_CHECK(endWhenFed(stream, [seed](QByteArrayView s, auto &&feed) { fuzz::feedInPieces(s, seed, feed); })
               == expected);

    const int count = parseStatCount(stream);
    if (stream.size() <= 4)
        FUZZ_CHECK(count == 0);

    const QString secret = QStringLiteral("s3cr3t");
    const QString text = peerTextForLog(stream, secret, 200);
    FUZZ_CHECK(text.size() <= 200);
    FUZZ_CHECK(!text.contains(secret));
    for (QChar c : text)
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f);
    return 0;
}

// The local POP3 server's command parsing over an arbitrary client byte stream: the bounded line
// reader fed whole, a byte at a time and in pieces; every line stripped, recognised and its
// arguments read; the monitor pane's echo of the conversation kept within its bound.
#include "servers/DownstreamEcho.h"
#include "servers/LineReader.h"
#include "servers/Pop3Protocol.h"
#include "servers/Pop3Session.h"
#include "base/TextPane.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ostrela;

namespace {

constexpr qsizetype kMaxLine = Pop3Session::maxLine;

template<typename Feeder>
QList<LineReader::Line> readLines(Feeder &&feedAll)
{
    LineReader reader(kMaxLine);
    QList<LineReader::Line> lines;
    feedAll([&](QByteArrayView piece) {
        reader.feed(piece);
        while (std::optional<LineReader::Line> line = reader.next())
            lines.append(std::move(*line));
        FUZZ_CHECK(reader.partialSize() <= kMaxLine);
    });
    return lines;
}

bool sameLines(const QList<LineReader::Line> &a, const QList<LineReader::Line> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].bytes != b[i].bytes || a[i].overlong != b[i].overlong)
            return false;
    }
    return true;
}

void checkLine(const LineReader::Line &line)
{
    FUZZ_CHECK(line.bytes.size() <= kMaxLine);
    FUZZ_CHECK(line.overlong || line.bytes.endsWith('\n'));
    const QByteArray stripped = pop3::stripLeading(line.bytes);
    FUZZ_CHECK(line.bytes.endsWith(stripped));
    FUZZ_CHECK(stripped.isEmpty() || static_cast<unsigned char>(stripped[0]) >= 'A');

    const Pop3Session::Command *command = Pop3Session::commandFor(stripped);
    const QByteArrayView word = command ? command->word : QByteArrayView();
    const qsizetype length = word.size();
    FUZZ_CHECK(!command || QByteArrayView(stripped).startsWith(word));
    const QByteArrayView bare = pop3::withoutLineEnd(stripped);
    FUZZ_CHECK(!bare.endsWith('\n'));
    const QByteArrayView rest = pop3::restAfter(stripped, length);
    FUZZ_CHECK(rest.size() <= bare.size());
    (void)pop3::isPassLine(stripped);

    const pop3::Argument arg = pop3::argumentAfter(stripped, length);
    if (arg.number)
        FUZZ_CHECK(arg.present && *arg.number >= 0);
    if (const auto top = pop3::topArguments(stripped))
        FUZZ_CHECK(top->first >= 0 && top->second >= 0);
    if (const auto n = pop3::argumentNumber(bare))
        FUZZ_CHECK(*n >= 0);

    const QByteArray id = pop3::uniqueIdFor(QString::fromLatin1(bare));
    FUZZ_CHECK(!id.isEmpty() && id.size() <= 70);
    for (char c : id)
        FUZZ_CHECK(c >= 0x21 && c <= 0x7E);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView stream = fuzz::inputView(data, size);
    const auto whole = readLines([&](auto feed) { feed(stream); });
    const auto bytewise = readLines([&](auto feed) { fuzz::feedBytewise(stream, feed); });
    const auto pieces = readLines([&](auto feed) {
        fuzz::feedInPieces(stream, std::uint8_t(size * 31), feed);
    });
    FUZZ_CHECK(sameLines(whole, bytewise));
    FUZZ_CHECK(sameLines(whole, pieces));

    // The session's echo: each line it answers shows in the pane, then the reply; the pane stays
    // within its bound however many lines come.
    TextPane pane;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const LineReader::Line &line = whole[i];
        checkLine(line);
        const QByteArray stripped = pop3::stripLeading(line.bytes);
        if (stripped.isEmpty() && !line.overlong && i + 1 < whole.size())
            continue;
        echoReceivedLine(pane, pop3::isPassLine(stripped) ? QByteArrayView(pop3::maskedPassLine)
                                                          : QByteArrayView(stripped));
        echoSentLine(pane, "-ERR\r\n");
        FUZZ_CHECK(pane.length() < pop3EchoClear);
    }
    return 0;
}

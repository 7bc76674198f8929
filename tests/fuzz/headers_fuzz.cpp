// The header extraction line scanner over arbitrary message bytes.
#include "mail/HeaderExtraction.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ostrela;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView message = fuzz::inputView(data, size);
    static const QString now = QStringLiteral("16/12/2025 09:30:00");
    const MessageSummary s = scanHeaders(message, now);

    FUZZ_CHECK(s.Size == QString::number(message.size()));
    // The scan stops early only with a From address; at the end of the text both texts are marked.
    FUZZ_CHECK(!s.FromAddress.isEmpty());
    FUZZ_CHECK(s.TimeDate == now);
    // Every text is a piece of the message, one character per byte, line ends removed. A line ends
    // at CR LF only: a bare LF is part of its line.
    FUZZ_CHECK(s.HeaderText.size() <= message.size());
    for (const QString *t : {&s.FromAddress, &s.FromAlias, &s.ReplyTo, &s.ReturnPath, &s.Topic}) {
        FUZZ_CHECK(t->size() <= qMax<qsizetype>(message.size(), 15));
        FUZZ_CHECK(!t->contains(QLatin1String("\r\n")));
    }
    for (const QString *t : {&s.FromAddress, &s.ReplyTo, &s.ReturnPath})
        FUZZ_CHECK(!t->contains(QLatin1Char('>')));
    FUZZ_CHECK(!s.FromAlias.contains(QLatin1Char('"')));
    return 0;
}

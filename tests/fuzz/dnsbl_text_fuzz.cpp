// The DNSBL check's text rules over arbitrary header text: the address scans (IPv4 and IPv6), the
// names looked up, and the reading of a zone's answers.
//
// Input: the header text. A first line "IP:<text>" sets the mail server's address the candidates
// are compared with (default 10.0.0.1).
#include "mail/DnsblText.h"
#include "base/Cp1252.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QtEndian>

using namespace ostrela;

namespace {

bool digitsAndDots(const QString &s)
{
    for (QChar c : s) {
        if (!(c == u'.' || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

void checkCandidate(const QString &candidate, const QString &mailServerIP)
{
    const std::optional<QString> reversed = reversedForLookup(candidate, mailServerIP);
    if (!reversed)
        return;
    FUZZ_CHECK(reversed->size() == candidate.size());
    FUZZ_CHECK(reversed->count(u'.') == candidate.count(u'.'));
    // Reversing the four parts twice gives the candidate back.
    FUZZ_CHECK(candidate.count(u'.') != 3 || reversedForLookup(*reversed, QString()) == candidate);
}

// The answers of one zone, as the resolver could give them: four bytes an IPv4 address, a byte
// 0xFF before sixteen bytes an IPv6 address.
QList<QHostAddress> answersFrom(QByteArrayView bytes)
{
    QList<QHostAddress> answers;
    qsizetype pos = 0;
    while (answers.size() < 16) {
        if (pos + 17 <= bytes.size() && quint8(bytes[pos]) == 0xFF) {
            Q_IPV6ADDR v6;
            memcpy(v6.c, bytes.data() + pos + 1, 16);
            answers.append(QHostAddress(v6));
            pos += 17;
        } else if (pos + 4 <= bytes.size()) {
            answers.append(QHostAddress(qFromBigEndian<quint32>(bytes.data() + pos)));
            pos += 4;
        } else {
            break;
        }
    }
    return answers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArrayView input = fuzz::inputView(data, size);
    QString mailServerIP = QStringLiteral("10.0.0.1");
    if (input.startsWith("IP:")) {
        const qsizetype lf = input.indexOf('\n');
        mailServerIP = fromCp1252(input.sliced(3, (lf < 0 ? input.size() : lf) - 3).toByteArray());
        input = lf < 0 ? QByteArrayView() : input.sliced(lf + 1);
    }
    const QString text = fromCp1252(input.toByteArray());

    AddressScanner scanner(text);
    qsizetype found = 0;
    qsizetype searchFrom = 0;
    while (const std::optional<QString> candidate = scanner.next()) {
        FUZZ_CHECK(++found <= text.size());
        FUZZ_CHECK(!candidate->isEmpty() && candidate->size() <= 17 && digitsAndDots(*candidate));
        // Candidates come in text order and never overlap.
        const qsizetype at = text.indexOf(*candidate, searchFrom);
        FUZZ_CHECK(at >= 0);
        searchFrom = at + candidate->size();
        checkCandidate(*candidate, mailServerIP);
        checkCandidate(*candidate, *candidate);
        FUZZ_CHECK(candidate->count(u'.') < 3 || !reversedForLookup(*candidate, *candidate));
    }
    FUZZ_CHECK(!scanner.next());
    checkCandidate(text.left(64), mailServerIP);

    IPv6Scanner v6(text);
    qsizetype found6 = 0;
    qsizetype from6 = 0;
    while (const auto candidate = v6.next()) {
        FUZZ_CHECK(++found6 <= text.size());
        FUZZ_CHECK(candidate->text.size() <= 39 && candidate->text.count(u':') >= 2 && !candidate->text.contains(u'.'));
        const qsizetype at = text.indexOf(candidate->text, from6);
        FUZZ_CHECK(at >= 0);
        from6 = at + candidate->text.size();
        // 32 hexadecimal digits, each followed by a dot but the last.
        FUZZ_CHECK(candidate->nibbles.size() == 63 && candidate->nibbles.count(u'.') == 31);
        FUZZ_CHECK(nibblesForLookup(candidate->text) == candidate->nibbles);
    }
    FUZZ_CHECK(!v6.next());

    const ZoneVerdict verdict = classifyAnswer(answersFrom(input.first(qMin<qsizetype>(input.size(), 256))));
    const QString line = zoneReportLine(QStringLiteral("zone.test"), verdict);
    FUZZ_CHECK(line.endsWith(QStringLiteral("\r\n")));
    if (verdict.kind != ZoneVerdict::NotListed)
        FUZZ_CHECK(verdict.answer.protocol() == QAbstractSocket::IPv4Protocol);

    const int zones = int(size % 64);
    const int hits = zones ? int(size / 64 % (zones + 1)) : 0;
    const float score = percentage(hits, zones);
    FUZZ_CHECK(score >= 0.0f && score <= 100.0f);
    FUZZ_CHECK(scoreLine(QStringLiteral("1.2.3.4"), score).endsWith(QStringLiteral(" (the lower the better).\r\n")));
    FUZZ_CHECK(roundScore(score) >= 0 && roundScore(score) <= 100);
    return 0;
}

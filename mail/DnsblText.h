#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrela {

// The text rules of the DNSBL check: finding address candidates in header text, turning a
// candidate into the reversed form that is looked up, the score and its display, and what a zone's
// answer means. Pure functions over text and numbers.

// Walks a text for dotted-address candidates the way the DNSBL scan does: from each ".", when the
// next 8 characters hold two more dots in a run of digits and dots, the candidate is the run of
// digits and dots that starts with the digits just before that dot, at most 17 characters long.
// The search goes on after the candidate, skipping its first following character. Candidates are
// returned in text order, repeats included; they may be anything made of digits and dots
// ("1.2.3.4.5", "..1.2", "5.50.4133.2400"). Each call moves forward, so a scan always ends.
class AddressScanner {
public:
    explicit AddressScanner(QString text);
    // The next candidate, or nullopt when the text holds no more.
    std::optional<QString> next();

private:
    QString m_text;
    qsizetype m_textStart = 0; // the scan's current text begins here (earlier text is consumed)
    qsizetype m_searchFrom = 0;
};

// The name part to look up for a candidate: its four parts in reverse order ("10.0.0.1" gives
// "1.0.0.10"), or nullopt when the candidate is skipped:
//   - it has fewer than three dots (not four parts);
//   - one of its first three parts is longer than 3 characters, or the text after its third dot is
//     (that text is the fourth part, dots included: "1.2.3.4.5" gives "4.5.3.2.1");
//   - its four parts all equal those of mailServerIP (an empty or undotted mailServerIP equals no
//     candidate).
// Private, loop-back and reserved addresses are not skipped.
std::optional<QString> reversedForLookup(const QString &candidate, const QString &mailServerIP);

// Whether a reversed form names an IPv4 address at all: four parts of one to three digits, each at
// most 255. A candidate such as 999.1.2.3 or 1.2.3.4.5 gives a name no list holds (lists hold
// addresses), so it is not asked: every zone counts as not listing it, which is the answer it
// would give. Private, loop-back and reserved addresses are addresses: they are asked.
bool namesIPv4Address(const QString &reversed);

// The most distinct addresses one message's scan looks up, IPv4 and IPv6 together; the header's
// later addresses are not tested, so a header naming thousands of addresses cannot send thousands
// of queries.
inline constexpr int maxAddressesPerScan = 100;

// The name part RFC 5782 looks an IPv6 address up by: its 32 hexadecimal digits, lower case, in
// reverse order and separated by dots ("2001:db8::1" gives "1.0.0.0. ... .8.b.d.0.1.0.0.2").
QString nibbleForm(const Q_IPV6ADDR &address);
// The same for an address written in any IPv6 form (full, compressed, IPv4-mapped
// "::ffff:127.0.0.2"); nullopt when the text is no IPv6 address.
std::optional<QString> nibblesForLookup(const QString &ipv6);

// RFC 5782's test entries of an IPv6 list: ::ffff:127.0.0.2 is listed, ::ffff:127.0.0.1 is not.
QString ipv6ListedTestEntry();    // nibble form of ::ffff:127.0.0.2
QString ipv6NotListedTestEntry(); // nibble form of ::ffff:127.0.0.1

// Walks a text for IPv6 addresses in text order, repeats included. A candidate is a run of letters,
// digits, ":" and "." standing between other characters, without a leading "IPv6:" (as in
// "[IPv6:2001:db8::1]") and trailing dots, that holds at least two colons and reads as an IPv6
// address in full or compressed form (times such as 04:33:25 and hardware addresses do not). An
// address written with an IPv4 tail ("::ffff:192.0.2.1") is left to the IPv4 scan, which finds its
// dotted part, so it is not tested twice. Each call moves forward, so a scan always ends.
class IPv6Scanner {
public:
    explicit IPv6Scanner(QString text);
    struct Candidate {
        QString text;    // as written (without "IPv6:")
        QString nibbles; // nibbleForm of the address
    };
    std::optional<Candidate> next();

private:
    QString m_text;
    qsizetype m_from = 0;
};

// hits / zones * 100 in single precision; 0 when there are no zones.
float percentage(int hits, int zones);

// The score as shown: at least two integer digits and exactly two decimals ("00.00", "66.67",
// "100.00"); a value exactly halfway between two hundredths rounds away from zero.
QString formatScore(float score);

// The score as HighScore keeps it: rounded to the nearest integer, halves to even (12.5 gives 12,
// 66.67 gives 67).
int roundScore(float score);

// What one zone's answer for an address means.
struct ZoneVerdict {
    enum Kind {
        NotListed,     // no answer (no such name, no IPv4 address, resolver failure or time-out)
        Listed,        // an IPv4 answer in 127.0.0.0/8 outside 127.255.255.0/24
        NotAListing,   // IPv4 answers only outside 127.0.0.0/8 or inside 127.255.255.0/24
    };
    Kind kind = NotListed;
    QHostAddress answer; // the listing code shown (Listed), or the first answer (NotAListing)
};

// Reads a zone's answer. Answers outside 127.0.0.0/8 come from resolvers that rewrite unknown names
// to an address of their own; 127.255.255.0/24 holds the codes large lists return for refused
// queries. Neither says that the address is listed.
ZoneVerdict classifyAnswer(const QList<QHostAddress> &addresses);

// One line of the zone report, CR LF included: zone + " Accepted", zone + " Rejected as " + code, or
// zone + " Accepted (answer " + address + " is not a listing)".
QString zoneReportLine(const QString &zone, const ZoneVerdict &verdict);

// The results-box line for a scored address, CR LF included:
// address + "'s score is " + formatScore(score) + " (the lower the better).".
QString scoreLine(const QString &address, float score);

} // namespace ostrela

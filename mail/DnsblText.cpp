#include "mail/DnsblText.h"

#include <algorithm>
#include <cmath>

namespace ostrela {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isDigitOrDot(QChar c)
{
    return isDigit(c) || c == u'.';
}

constexpr qsizetype kDotWindow = 8;       // characters examined after a dot for two more dots
constexpr qsizetype kMaxCandidate = 17;   // longest candidate taken

struct FourParts {
    QString first, second, third, fourth;
    bool operator==(const FourParts &) const = default;
};

// Splits at the first three dots; the fourth part is everything after the third dot.
std::optional<FourParts> splitFour(const QString &address)
{
    const qsizetype d1 = address.indexOf(u'.');
    const qsizetype d2 = d1 < 0 ? -1 : address.indexOf(u'.', d1 + 1);
    const qsizetype d3 = d2 < 0 ? -1 : address.indexOf(u'.', d2 + 1);
    if (d3 < 0)
        return std::nullopt;
    return FourParts{address.left(d1), address.mid(d1 + 1, d2 - d1 - 1), address.mid(d2 + 1, d3 - d2 - 1),
                     address.mid(d3 + 1)};
}

bool isListingCode(quint32 ipv4)
{
    return (ipv4 >> 24) == 127 && (ipv4 >> 8) != 0x7FFFFF;
}

} // namespace

AddressScanner::AddressScanner(QString text) : m_text(std::move(text))
{
}

std::optional<QString> AddressScanner::next()
{
    for (;;) {
        const qsizetype dot = m_text.indexOf(u'.', m_searchFrom);
        if (dot < 0) {
            m_searchFrom = m_text.size();
            return std::nullopt;
        }
        int dots = 0;
        for (qsizetype i = dot + 1; i < m_text.size() && i <= dot + kDotWindow; ++i) {
            if (m_text[i] == u'.') {
                if (++dots == 2)
                    break;
            } else if (!isDigit(m_text[i])) {
                break;
            }
        }
        if (dots < 2) {
            m_searchFrom = dot + 1;
            continue;
        }
        qsizetype start = dot;
        while (start > m_textStart && isDigit(m_text[start - 1]))
            --start;
        qsizetype end = start;
        while (end < m_text.size() && end - start < kMaxCandidate && isDigitOrDot(m_text[end]))
            ++end;
        m_textStart = end;
        // The search resumes one character into the remaining text: a dot right after a candidate
        // that was cut at its length limit starts no new candidate.
        m_searchFrom = end + 1;
        return m_text.mid(start, end - start);
    }
}

std::optional<QString> reversedForLookup(const QString &candidate, const QString &mailServerIP)
{
    const auto parts = splitFour(candidate);
    if (!parts)
        return std::nullopt;
    if (parts->first.size() > 3 || parts->second.size() > 3 || parts->third.size() > 3 || parts->fourth.size() > 3)
        return std::nullopt;
    if (splitFour(mailServerIP) == parts)
        return std::nullopt;
    return parts->fourth + u'.' + parts->third + u'.' + parts->second + u'.' + parts->first;
}

bool namesIPv4Address(const QString &reversed)
{
    const QStringList parts = reversed.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit) || part.toInt() > 255)
            return false;
    }
    return true;
}

QString nibbleForm(const Q_IPV6ADDR &address)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(63);
    for (int i = 15; i >= 0; --i) {
        const quint8 byte = address[i];
        if (i != 15)
            out += u'.';
        out += QLatin1Char(digits[byte & 0xF]);
        out += u'.';
        out += QLatin1Char(digits[byte >> 4]);
    }
    return out;
}

std::optional<QString> nibblesForLookup(const QString &ipv6)
{
    if (!ipv6.contains(u':') || ipv6.contains(u'%'))
        return std::nullopt;
    const QHostAddress address(ipv6);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    return nibbleForm(address.toIPv6Address());
}

QString ipv6ListedTestEntry()
{
    return *nibblesForLookup(QStringLiteral("::ffff:127.0.0.2"));
}

QString ipv6NotListedTestEntry()
{
    return *nibblesForLookup(QStringLiteral("::ffff:127.0.0.1"));
}

IPv6Scanner::IPv6Scanner(QString text) : m_text(std::move(text))
{
}

namespace {

bool isWordChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u':' || c == u'.';
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The longest text an IPv6 address is written in: eight groups of four digits and seven colons.
constexpr qsizetype kLongestIPv6 = 39;

} // namespace

std::optional<IPv6Scanner::Candidate> IPv6Scanner::next()
{
    while (m_from < m_text.size()) {
        const qsizetype colon = m_text.indexOf(u':', m_from);
        if (colon < 0) {
            m_from = m_text.size();
            break;
        }
        qsizetype start = colon;
        while (start > 0 && isWordChar(m_text[start - 1]))
            --start;
        qsizetype end = colon;
        while (end < m_text.size() && isWordChar(m_text[end]))
            ++end;
        m_from = end;
        QStringView word = QStringView(m_text).mid(start, end - start);
        if (word.startsWith(QLatin1String("IPv6:"), Qt::CaseInsensitive))
            word = word.mid(5);
        while (word.endsWith(u'.'))
            word.chop(1);
        if (word.size() > kLongestIPv6 || word.count(u':') < 2)
            continue;
        if (!std::all_of(word.begin(), word.end(), [](QChar c) { return isHexDigit(c) || c == u':'; }))
            continue; // other letters, or an IPv4 tail the IPv4 scan tests
        if (!std::any_of(word.begin(), word.end(), isHexDigit))
            continue;
        if (const auto nibbles = nibblesForLookup(word.toString()))
            return Candidate{word.toString(), *nibbles};
    }
    return std::nullopt;
}

float percentage(int hits, int zones)
{
    if (zones <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(hits) / zones * 100.0);
}

QString formatScore(float score)
{
    // A float times 100 is exact in a double, so a value halfway between two hundredths is seen
    // as exactly halfway.
    const double hundredths = std::floor(std::fabs(static_cast<double>(score)) * 100.0 + 0.5);
    const auto whole = static_cast<qint64>(hundredths / 100.0);
    const auto cents = static_cast<qint64>(hundredths) - whole * 100;
    const QString sign = score < 0 && hundredths > 0 ? QStringLiteral("-") : QString();
    return sign + QStringLiteral("%1.%2").arg(whole, 2, 10, QLatin1Char('0')).arg(cents, 2, 10, QLatin1Char('0'));
}

int roundScore(float score)
{
    const double value = score;
    const double below = std::floor(value);
    const double rest = value - below;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0))
        return static_cast<int>(below) + 1;
    return static_cast<int>(below);
}

ZoneVerdict classifyAnswer(const QList<QHostAddress> &addresses)
{
    ZoneVerdict verdict;
    for (const QHostAddress &address : addresses) {
        bool isIPv4 = false;
        const quint32 ipv4 = address.toIPv4Address(&isIPv4);
        if (!isIPv4)
            continue;
        if (isListingCode(ipv4))
            return {ZoneVerdict::Listed, QHostAddress(ipv4)};
        if (verdict.kind == ZoneVerdict::NotListed)
            verdict = {ZoneVerdict::NotAListing, QHostAddress(ipv4)};
    }
    return verdict;
}

QString zoneReportLine(const QString &zone, const ZoneVerdict &verdict)
{
    switch (verdict.kind) {
    case ZoneVerdict::Listed:
        return zone + QStringLiteral(" Rejected as ") + verdict.answer.toString() + QStringLiteral("\r\n");
    case ZoneVerdict::NotAListing:
        return zone + QStringLiteral(" Accepted (answer ") + verdict.answer.toString()
            + QStringLiteral(" is not a listing)\r\n");
    case ZoneVerdict::NotListed:
        break;
    }
    return zone + QStringLiteral(" Accepted\r\n");
}

QString scoreLine(const QString &address, float score)
{
    return address + QStringLiteral("'s score is ") + formatScore(score) + QStringLiteral(" (the lower the better).\r\n");
}

} // namespace ostrela

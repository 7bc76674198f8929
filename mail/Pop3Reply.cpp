#include "mail/Pop3Reply.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace ostrela {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Calls `entry(number, value)` for every line "number value" of a multi-line listing: the lines
// after the status line up to the final ".".
template <typename Entry>
void forEachListingLine(QByteArrayView reply, Entry entry)
{
    qsizetype pos = reply.indexOf('\n');
    if (pos < 0)
        return;
    ++pos;
    while (pos < reply.size()) {
        qsizetype lf = reply.indexOf('\n', pos);
        const qsizetype next = lf < 0 ? reply.size() : lf + 1;
        QByteArrayView line = reply.sliced(pos, (lf < 0 ? reply.size() : lf) - pos);
        pos = next;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == ".")
            return;
        const qsizetype space = line.indexOf(' ');
        if (space <= 0 || space > 9)
            continue;
        // At most 9 digits: the number fits an int.
        int number = 0;
        bool digits = true;
        for (char c : line.first(space)) {
            if (!isDigit(c)) {
                digits = false;
                break;
            }
            number = number * 10 + (c - '0');
        }
        if (digits && number > 0)
            entry(number, line.sliced(space + 1));
    }
}

} // namespace

std::map<int, QByteArray> parseUidlListing(QByteArrayView reply)
{
    std::map<int, QByteArray> ids;
    forEachListingLine(reply, [&](int number, QByteArrayView id) {
        if (id.isEmpty() || id.size() > 70)
            return;
        for (char c : id) {
            if (c < '!' || c > '~')
                return;
        }
        ids.try_emplace(number, id.toByteArray());
    });
    return ids;
}

std::map<int, qint64> parseListListing(QByteArrayView reply)
{
    std::map<int, qint64> sizes;
    forEachListingLine(reply, [&](int number, QByteArrayView size) {
        // Some servers add more after the size; only the first word counts.
        const qsizetype space = size.indexOf(' ');
        if (space >= 0)
            size = size.first(space);
        if (size.isEmpty() || size.size() > 15)
            return;
        qint64 value = 0;
        for (char c : size) {
            if (!isDigit(c))
                return;
            value = value * 10 + (c - '0');
        }
        sizes.try_emplace(number, value);
    });
    return sizes;
}

double parseLooseNumber(QByteArrayView text)
{
    // Blanks may stand anywhere inside the number ("1 2" reads 12), as the old conversion allowed.
    QByteArray compact;
    compact.reserve(qMin<qsizetype>(text.size(), 64));
    for (char c : text) {
        if (!isBlank(c))
            compact.append(c);
        if (compact.size() >= 64)
            break;
    }

    qsizetype i = 0;
    QByteArray number;
    if (i < compact.size() && (compact[i] == '+' || compact[i] == '-'))
        number.append(compact[i++]);
    bool anyDigit = false;
    while (i < compact.size() && isDigit(compact[i])) {
        number.append(compact[i++]);
        anyDigit = true;
    }
    if (i < compact.size() && compact[i] == '.') {
        number.append(compact[i++]);
        while (i < compact.size() && isDigit(compact[i])) {
            number.append(compact[i++]);
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return 0;
    if (i < compact.size() && (compact[i] == 'e' || compact[i] == 'E')) {
        QByteArray exponent = "e";
        qsizetype j = i + 1;
        if (j < compact.size() && (compact[j] == '+' || compact[j] == '-'))
            exponent.append(compact[j++]);
        bool expDigit = false;
        while (j < compact.size() && isDigit(compact[j])) {
            exponent.append(compact[j++]);
            expDigit = true;
        }
        if (expDigit)
            number.append(exponent);
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0;
}

int parseStatCount(QByteArrayView reply)
{
    if (reply.size() <= 4)
        return 0;
    // Positions are 1-based in the rule: the space is searched from position 6, the number starts at 5.
    const qsizetype space = reply.indexOf(' ', 5);
    if (space < 0)
        return 0;
    const double value = std::nearbyint(parseLooseNumber(reply.sliced(4, space - 4)));
    if (!(value < double(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    if (!(value > double(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    return int(value);
}

qsizetype RetrReplyScanner::feed(QByteArrayView piece)
{
    if (piece.isEmpty())
        return -1;
    if (!m_started) {
        m_started = true;
        m_refused = piece[0] == '-';
    }
    m_total += piece.size();

    if (m_refused) {
        // A refusal is one line; bytes before this piece held no line feed.
        const qsizetype lf = piece.indexOf('\n');
        return lf < 0 ? -1 : lf + 1;
    }

    static constexpr char End[] = "\r\n.\r\n";
    static constexpr qsizetype EndLength = 5;
    // An end that starts in the kept tail: search the tail with the first bytes of the piece.
    char window[8];
    const qsizetype head = qMin<qsizetype>(piece.size(), 4);
    std::memcpy(window, m_tail, m_tailLength);
    std::memcpy(window + m_tailLength, piece.data(), head);
    const QByteArrayView joined(window, m_tailLength + head);
    const qsizetype inJoined = joined.indexOf(QByteArrayView(End, EndLength));
    qsizetype found = -1;
    if (inJoined >= 0 && inJoined < m_tailLength)
        found = inJoined - m_tailLength + EndLength;
    else {
        const qsizetype inPiece = piece.indexOf(QByteArrayView(End, EndLength));
        if (inPiece >= 0)
            found = inPiece + EndLength;
    }

    // Keep the last four bytes seen for the next piece.
    if (piece.size() >= 4) {
        std::memcpy(m_tail, piece.data() + piece.size() - 4, 4);
        m_tailLength = 4;
    } else {
        char merged[8];
        std::memcpy(merged, m_tail, m_tailLength);
        std::memcpy(merged + m_tailLength, piece.data(), piece.size());
        const int total = m_tailLength + int(piece.size());
        const int keep = qMin(total, 4);
        std::memcpy(m_tail, merged + total - keep, keep);
        m_tailLength = keep;
    }
    return found;
}

QString peerTextForLog(QByteArrayView reply, const QString &secret, qsizetype maxLength)
{
    qsizetype end = reply.indexOf('\n');
    if (end < 0)
        end = reply.size();
    QByteArrayView line = reply.first(end);
    if (line.endsWith('\r'))
        line.chop(1);
    QString text;
    text.reserve(qMin(line.size(), maxLength));
    for (char c : line) {
        const uchar u = uchar(c);
        text.append(u < 0x20 || u == 0x7f ? QChar(u'?') : QChar(QLatin1Char(c)));
    }
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("**PRIVATE**"));
    if (text.size() > maxLength)
        text.truncate(maxLength);
    return text;
}

} // namespace ostrela

/*
 * Parses the pieces of a POP3 command line that the session needs: the stripped line, the text
 * after a command word, number arguments, TOP's two numbers, and a message's UIDL id.
 */
#include "servers/Pop3Protocol.h"

#include <QCryptographicHash>

#include <algorithm>

#include <iterator>
#include <limits>

namespace ostrela::pop3 {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView skipBlanks(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.sliced(i);
}

} // namespace

QByteArray stripLeading(QByteArrayView line)
{
    qsizetype i = 0;
    // The cast makes bytes 0x80 and above compare as greater than 'A', so they are kept.
    while (i < line.size() && static_cast<unsigned char>(line[i]) < 'A')
        ++i;
    return line.sliced(i).toByteArray();
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    // LF is removed first, then CR, so "x\r\n", "x\n" and "x\r" all give "x".
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArrayView restAfter(QByteArrayView line, qsizetype wordLength)
{
    const QByteArrayView text = withoutLineEnd(line);
    // A line no longer than the word has no rest: "QUIT\r\n" with word length 4 gives an empty
    // view.
    return wordLength >= text.size() ? QByteArrayView() : text.sliced(wordLength);
}

bool isPassLine(QByteArrayView strippedLine)
{
    return strippedLine.startsWith("PASS ");
}

std::optional<qint64> argumentNumber(QByteArrayView text)
{
    text = skipBlanks(text);
    qsizetype digits = 0;
    qint64 value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Eighteen nines stay below the qint64 maximum (about 9.22e18), so accumulation cannot
        // overflow. From the 19th digit on, the value is pinned at the maximum, so
        // "1234567890123456789" reads as that maximum.
        if (digits < 18)
            value = value * 10 + (text[digits] - '0');
        else
            value = std::numeric_limits<qint64>::max();
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

Argument argumentAfter(QByteArrayView line, qsizetype wordLength)
{
    const QByteArrayView rest = skipBlanks(restAfter(line, wordLength));
    Argument arg;
    // Any text that is not blank counts as present, even when it is not a number: "LIST x" is
    // present with no number, so the session answers -ERR rather than listing everything.
    arg.present = !rest.isEmpty();
    if (arg.present)
        arg.number = argumentNumber(rest);
    return arg;
}

std::optional<std::pair<qint64, qint64>> topArguments(QByteArrayView line)
{
    QByteArrayView rest = skipBlanks(restAfter(line, 4));
    const std::optional<qint64> message = argumentNumber(rest);
    if (!message)
        return std::nullopt;
    // argumentNumber does not say how many digits it read, so the first number's digits are
    // skipped again here.
    qsizetype i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
        ++i;
    rest = rest.sliced(i);
    // The two numbers are separate words: "TOP 110" is one number, not message 1 with 10 lines.
    if (rest.isEmpty() || !isBlank(rest[0]))
        return std::nullopt;
    const std::optional<qint64> lines = argumentNumber(rest);
    if (!lines)
        return std::nullopt;
    return std::make_pair(*message, *lines);
}

QByteArray uniqueIdFor(const QString &uri)
{
    // With neither kind of slash, lastIndexOf gives -1 and the whole uri is kept; "box\ab12.TXT"
    // gives "ab12".
    qsizetype cut = std::max(uri.lastIndexOf(QLatin1Char('/')), uri.lastIndexOf(QLatin1Char('\\')));
    QString name = uri.mid(cut + 1);
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        name.chop(4);
    const QByteArray bytes = name.toUtf8();
    // A name that is empty, longer than 70 bytes, or holds a space, a control or a non-ASCII byte
    // is replaced by its SHA-1 in hex: 40 characters that themselves fit.
    bool fits = !bytes.isEmpty() && bytes.size() <= 70;
    for (const char c : bytes)
        fits = fits && c >= 0x21 && c <= 0x7E;
    if (fits)
        return bytes;
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

} // namespace ostrela::pop3

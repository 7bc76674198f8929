#include "mail/AddressBookImport.h"

#include "base/Cp1252.h"
#include "mail/ListFilters.h"

#include <QHash>
#include <QStringDecoder>

#include <optional>

namespace ostrela {

namespace {

// Gathers the addresses of one file: each once (letter case ignored), a later name filling an empty one.
class Collector {
public:
    explicit Collector(BookRead &read, qsizetype limit = -1) : m_read(read), m_limit(limit) {}

    void add(const QString &candidate, const QString &name)
    {
        const QString address = bookAddress(candidate);
        if (address.isEmpty()) {
            ++m_read.rejected;
            return;
        }
        const QString key = address.toLower();
        if (const auto found = m_index.constFind(key); found != m_index.cend()) {
            BookAddress &first = m_read.addresses[*found];
            if (first.name.isEmpty())
                first.name = name;
            return;
        }
        if (m_limit >= 0 && m_read.addresses.size() >= m_limit) {
            m_read.cut = true;
            return;
        }
        m_index.insert(key, m_read.addresses.size());
        m_read.addresses.append({address, name});
    }

private:
    BookRead &m_read;
    qsizetype m_limit;
    QHash<QString, qsizetype> m_index;
};

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

bool hasNul(QByteArrayView bytes)
{
    return bytes.indexOf('\0') >= 0;
}

bool hasUtf16Mark(QByteArrayView bytes)
{
    return bytes.size() >= 2 && ((uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) ||
                                 (uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF));
}

// A text format refuses a file with NUL bytes unless a byte-order mark says it is UTF-16.
BookProblem textProblem(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return BookProblem::Empty;
    if (bytes.size() > bookFileLimit)
        return BookProblem::TooLarge;
    if (hasNul(bytes) && !hasUtf16Mark(bytes))
        return BookProblem::NotText;
    return BookProblem::None;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

// --- WAB ------------------------------------------------------------------------------------------

bool isAddressByte(uchar byte)
{
    return byte >= 33 && byte <= 126;
}

// The character whose low byte is at `low`: true when it is an address character (its high byte zero).
bool addressCharAt(QByteArrayView bytes, qsizetype low)
{
    return isAddressByte(uchar(bytes[low])) && bytes[low + 1] == '\0';
}

bool nulCharAt(QByteArrayView bytes, qsizetype low)
{
    return bytes[low] == '\0' && bytes[low + 1] == '\0';
}

struct WabCandidate {
    qsizetype first = -1; // low byte of the text's first character
    qsizetype end = -1;   // low byte of its terminating NUL character
};

// `at` is the low byte of the "@". Every index read lies inside the buffer: a scan that would leave
// it drops the candidate.
std::optional<WabCandidate> wabCandidate(QByteArrayView bytes, qsizetype at)
{
    const qsizetype n = bytes.size();
    qsizetype back = at;
    qsizetype length = 1;
    for (;;) {
        if (back - 2 < 0)
            return std::nullopt;
        back -= 2;
        if (!addressCharAt(bytes, back))
            break;
        if (++length > longestAddress)
            return std::nullopt;
    }
    if (!nulCharAt(bytes, back))
        return std::nullopt;
    qsizetype forward = at;
    for (;;) {
        if (forward + 3 >= n)
            return std::nullopt;
        forward += 2;
        if (!addressCharAt(bytes, forward))
            break;
        if (++length > longestAddress)
            return std::nullopt;
    }
    if (!nulCharAt(bytes, forward))
        return std::nullopt;
    return WabCandidate{back + 2, forward};
}

QString wabText(QByteArrayView bytes, const WabCandidate &candidate)
{
    QString text;
    text.reserve((candidate.end - candidate.first) / 2);
    for (qsizetype i = candidate.first; i < candidate.end; i += 2)
        text.append(QLatin1Char(bytes[i]));
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('\''))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char('\''))
        --end;
    return text.mid(begin, end - begin);
}

// --- vCard ----------------------------------------------------------------------------------------

struct VCardLine {
    QByteArray name;            // upper case, without a group prefix
    QList<QByteArray> params;   // as written, e.g. "TYPE=INTERNET", "QUOTED-PRINTABLE"
    QByteArray value;
};

QByteArray upper(QByteArrayView text)
{
    return text.toByteArray().toUpper();
}

// The parameter value of NAME=value (letter case of the name ignored), or an empty text.
QByteArray paramValue(const QList<QByteArray> &params, QByteArrayView name)
{
    for (const QByteArray &p : params) {
        const qsizetype eq = p.indexOf('=');
        if (eq > 0 && upper(p.left(eq).trimmed()) == name) {
            QByteArray value = p.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

bool isQuotedPrintable(const QList<QByteArray> &params)
{
    for (const QByteArray &p : params)
        if (upper(p.trimmed()) == "QUOTED-PRINTABLE")
            return true;
    return upper(paramValue(params, "ENCODING")) == "QUOTED-PRINTABLE";
}

std::optional<VCardLine> parseVCardLine(const QByteArray &line)
{
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return std::nullopt;
    QList<QByteArray> head = line.left(colon).split(';');
    QByteArray name = head.takeFirst().trimmed();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    return VCardLine{upper(name), head, line.mid(colon + 1)};
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray decodeQuotedPrintable(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '=' && i + 2 < value.size() + 0 && hexValue(value[i + 1]) >= 0 && hexValue(value[i + 2]) >= 0) {
            out.append(char(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2])));
            i += 2;
        } else if (c == '=' && i + 1 == value.size()) {
            // a soft line break left at the very end
        } else {
            out.append(c);
        }
    }
    return out;
}

QString decodeCharset(const QByteArray &bytes, const QByteArray &charset)
{
    const QByteArray name = charset.toUpper();
    if (name == "WINDOWS-1252" || name == "ISO-8859-1" || name == "US-ASCII" || name == "CP1252")
        return fromCp1252(bytes);
    if (name.isEmpty() || name == "UTF-8")
        return decodeBookText(bytes);
    QStringDecoder decoder(name.constData());
    if (decoder.isValid()) {
        QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            return text;
    }
    return decodeBookText(bytes);
}

QString unescapeVCard(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            out.append(next == QLatin1Char('n') || next == QLatin1Char('N') ? QLatin1Char(' ') : next);
        } else {
            out.append(c);
        }
    }
    return out;
}

// The components of a structured value (N), split at unescaped semicolons.
QStringList splitStructured(const QString &value)
{
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            part.append(c);
            part.append(value.at(++i));
        } else if (c == QLatin1Char(';')) {
            parts.append(unescapeVCard(part).trimmed());
            part.clear();
        } else {
            part.append(c);
        }
    }
    parts.append(unescapeVCard(part).trimmed());
    return parts;
}

QString vcardValue(const VCardLine &line)
{
    const QByteArray raw = isQuotedPrintable(line.params) ? decodeQuotedPrintable(line.value) : line.value;
    return decodeCharset(raw, paramValue(line.params, "CHARSET"));
}

// A card's EMAIL value: the address, without a "mailto:" before it.
QString vcardEmail(const VCardLine &line)
{
    QString email = unescapeVCard(vcardValue(line)).trimmed();
    if (email.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        email = email.mid(7);
    return email;
}

// A card's N value as the name it reads: given, additional, family.
QString vcardStructuredName(const VCardLine &line)
{
    const QStringList parts = splitStructured(vcardValue(line));
    // family; given; additional; prefixes; suffixes
    QStringList name;
    for (int i : {1, 2, 0})
        if (!parts.value(i).isEmpty())
            name.append(parts.value(i));
    return name.join(QLatin1Char(' ')).simplified();
}

// Physical lines joined into logical ones: a line beginning with a space or a tab continues the one
// before it, and a quoted-printable value ending in "=" continues on the next line.
QList<QByteArray> unfoldVCardLines(QByteArrayView bytes)
{
    QList<QByteArray> physical;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        physical.append(bytes.sliced(start, i - start).toByteArray());
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        physical.append(bytes.sliced(start).toByteArray());

    QList<QByteArray> logical;
    bool softBreak = false;
    for (const QByteArray &line : std::as_const(physical)) {
        const bool folded = !line.isEmpty() && (line[0] == ' ' || line[0] == '\t');
        if (!logical.isEmpty() && folded) {
            logical.last().append(line.mid(1));
        } else if (!logical.isEmpty() && softBreak) {
            logical.last().chop(1);
            logical.last().append(line);
        } else {
            logical.append(line);
        }
        const QByteArray &current = logical.last();
        softBreak = current.endsWith('=') && upper(current).contains("QUOTED-PRINTABLE") &&
                    current.indexOf(':') >= 0;
    }
    return logical;
}

// --- delimited text -------------------------------------------------------------------------------

QChar guessDelimiter(const QString &text)
{
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted)
            for (int i = 0; i < 3; ++i)
                if (c == candidates[i])
                    ++counts[i];
    }
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

QString headerKey(const QString &header)
{
    QString key;
    for (const QChar c : header.toLower())
        if (c.isLetterOrNumber())
            key.append(c);
    return key;
}

bool namesAddressColumn(const QString &header)
{
    const QString key = headerKey(header);
    if (!key.contains(QLatin1String("mail")) && !key.contains(QLatin1String("courriel")))
        return false;
    for (const char *other : {"type", "label", "display", "name", "kind", "format"})
        if (key.contains(QLatin1String(other)))
            return false;
    return true;
}

QString field(const QStringList &record, qsizetype column)
{
    return column >= 0 && column < record.size() ? record.at(column) : QString();
}

qsizetype columnKeyed(const QStringList &header, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        for (qsizetype i = 0; i < header.size(); ++i)
            if (headerKey(header.at(i)) == QLatin1String(key))
                return i;
    return -1;
}

QStringList splitAddressList(const QString &value)
{
    QString text = value;
    text.replace(QLatin1String(":::"), QLatin1String(";"));
    text.replace(QLatin1Char(','), QLatin1Char(';'));
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

} // namespace

QString decodeBookText(QByteArrayView bytes)
{
    if (bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB && uchar(bytes[2]) == 0xBF)
        return QString::fromUtf8(bytes.sliced(3));
    if (hasUtf16Mark(bytes)) {
        QStringDecoder decoder(uchar(bytes[0]) == 0xFF ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return decoder.decode(bytes.sliced(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromCp1252(bytes.toByteArray());
}

QString bookAddress(const QString &candidate)
{
    const QString address = normaliseListAddress(candidate);
    if (address.isEmpty() || address.size() > longestAddress)
        return {};
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at <= 0 || at == address.size() - 1 || address.indexOf(QLatin1Char('@'), at + 1) >= 0)
        return {};
    for (const QChar c : address)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QChar(0xFFFD))
            return {};
    return address;
}

QList<QStringList> splitDelimited(const QString &text, QChar delimiter)
{
    QList<QStringList> records;
    QStringList record;
    QString value;
    bool quoted = false;      // inside a quoted field
    bool wasQuoted = false;   // the field began with a quote: its spaces are its own
    bool fieldStarted = false;
    const auto endField = [&] {
        record.append(wasQuoted ? value : trimSpaces(value));
        value.clear();
        wasQuoted = false;
        fieldStarted = false;
    };
    const auto endRecord = [&] {
        endField();
        records.append(record);
        record.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    value.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                value.append(c);
            }
        } else if (c == QLatin1Char('"') && trimSpaces(value).isEmpty() && !wasQuoted) {
            value.clear();
            quoted = true;
            wasQuoted = true;
            fieldStarted = true;
        } else if (c == delimiter) {
            endField();
            fieldStarted = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            if (record.isEmpty() && !fieldStarted && value.isEmpty())
                continue; // an empty line is no record
            endRecord();
        } else if (wasQuoted) {
            // text after a closing quote: spaces are dropped, anything else kept
            if (c != QLatin1Char(' '))
                value.append(c);
        } else {
            value.append(c);
            fieldStarted = true;
        }
    }
    if (fieldStarted || !value.isEmpty() || !record.isEmpty() || quoted)
        endRecord();
    return records;
}

BookRead scanWab(QByteArrayView bytes)
{
    BookRead read;
    if (bytes.isEmpty()) {
        read.problem = BookProblem::Empty;
        return read;
    }
    if (bytes.size() > bookFileLimit) {
        read.problem = BookProblem::TooLarge;
        return read;
    }
    if (!hasNul(bytes)) {
        read.problem = BookProblem::NotBinary;
        return read;
    }
    Collector collect(read, wabAddressLimit);
    qsizetype from = 0;
    while (from + 1 < bytes.size()) {
        const qsizetype zero = bytes.sliced(from).indexOf(QByteArrayView("\0@", 2));
        if (zero < 0)
            break;
        const qsizetype at = from + zero + 1;
        // the "@" is a low byte: its high byte must follow it
        const auto candidate = at + 1 < bytes.size() && bytes[at + 1] == '\0' ? wabCandidate(bytes, at) : std::nullopt;
        if (candidate) {
            collect.add(wabText(bytes, *candidate), QString());
            from = candidate->end;
        } else {
            from = at;
        }
    }
    return read;
}

BookRead readOutlookExpress(QByteArrayView bytes)
{
    BookRead read;
    read.problem = textProblem(bytes);
    if (read.problem != BookProblem::None)
        return read;
    const QList<QStringList> records = splitDelimited(decodeBookText(bytes), QLatin1Char(','));
    const QStringList header = records.value(0);
    const qsizetype nameColumn = header.indexOf(QStringLiteral("Name"));
    const qsizetype addressColumn = header.indexOf(QStringLiteral("E-mail Address"));
    if (nameColumn < 0 || addressColumn < 0) {
        read.problem = BookProblem::NoColumns;
        return read;
    }
    Collector collect(read);
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QString name = trimSpaces(field(records[r], nameColumn));
        const QString address = trimSpaces(field(records[r], addressColumn));
        if (name.isEmpty() || address.isEmpty() || !address.contains(QLatin1Char('@')))
            continue;
        collect.add(address, name);
    }
    return read;
}

BookRead readPegasus(QByteArrayView bytes)
{
    BookRead read;
    read.problem = textProblem(bytes);
    if (read.problem != BookProblem::None)
        return read;
    const QStringList lines = splitLines(decodeBookText(bytes));
    Collector collect(read);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        if (fields.size() < 3)
            continue;
        const QString name = trimSpaces(fields[0]);
        const QString address = trimSpaces(fields[1]);
        if (name.isEmpty() || address.isEmpty() || !address.contains(QLatin1Char('@')))
            continue;
        collect.add(address, name);
    }
    return read;
}

BookRead readVCards(QByteArrayView bytes)
{
    BookRead read;
    read.problem = textProblem(bytes);
    if (read.problem != BookProblem::None)
        return read;
    QByteArray utf8;
    if (hasUtf16Mark(bytes)) {
        utf8 = decodeBookText(bytes).toUtf8();
        bytes = utf8;
    }
    Collector collect(read);
    bool anyCard = false;
    int depth = 0;
    QStringList emails;
    QString formatted;
    QString structured;
    const auto endCard = [&] {
        const QString name = !formatted.isEmpty() ? formatted : structured;
        for (const QString &email : std::as_const(emails))
            collect.add(email, name);
        emails.clear();
        formatted.clear();
        structured.clear();
    };
    for (const QByteArray &text : unfoldVCardLines(bytes)) {
        const auto line = parseVCardLine(text);
        if (!line)
            continue;
        const QByteArray value = upper(line->value.trimmed());
        if (line->name == "BEGIN" && value == "VCARD") {
            anyCard = true;
            if (depth++ == 0) {
                emails.clear();
                formatted.clear();
                structured.clear();
            }
        } else if (line->name == "END" && value == "VCARD" && depth > 0) {
            if (--depth == 0)
                endCard();
        } else if (depth == 1 && line->name == "EMAIL") {
            emails.append(vcardEmail(*line));
        } else if (depth == 1 && line->name == "FN") {
            formatted = unescapeVCard(vcardValue(*line)).simplified();
        } else if (depth == 1 && line->name == "N") {
            structured = vcardStructuredName(*line);
        }
    }
    if (depth > 0)
        endCard();
    if (!anyCard)
        read.problem = BookProblem::NoCards;
    return read;
}

BookRead readCsv(QByteArrayView bytes)
{
    BookRead read;
    read.problem = textProblem(bytes);
    if (read.problem != BookProblem::None)
        return read;
    const QString text = decodeBookText(bytes);
    const QList<QStringList> records = splitDelimited(text, guessDelimiter(text));
    const QStringList header = records.value(0);
    QList<qsizetype> addressColumns;
    for (qsizetype i = 0; i < header.size(); ++i)
        if (namesAddressColumn(header[i]))
            addressColumns.append(i);
    if (addressColumns.isEmpty()) {
        read.problem = BookProblem::NoColumns;
        return read;
    }
    const qsizetype whole = columnKeyed(header, {"name", "displayname", "fullname"});
    const qsizetype first = columnKeyed(header, {"firstname", "givenname"});
    const qsizetype middle = columnKeyed(header, {"middlename", "additionalname"});
    const qsizetype last = columnKeyed(header, {"lastname", "familyname", "surname"});
    Collector collect(read);
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QStringList &record = records[r];
        QString name = field(record, whole).simplified();
        if (name.isEmpty()) {
            QStringList parts;
            for (qsizetype column : {first, middle, last})
                if (!field(record, column).trimmed().isEmpty())
                    parts.append(field(record, column).trimmed());
            name = parts.join(QLatin1Char(' '));
        }
        for (qsizetype column : std::as_const(addressColumns))
            for (const QString &address : splitAddressList(field(record, column)))
                if (!address.trimmed().isEmpty())
                    collect.add(address, name);
    }
    return read;
}

BookRead readAddressBook(BookFormat format, QByteArrayView bytes)
{
    switch (format) {
    case BookFormat::Wab:
        return scanWab(bytes);
    case BookFormat::OutlookExpress:
        return readOutlookExpress(bytes);
    case BookFormat::Pegasus:
        return readPegasus(bytes);
    case BookFormat::VCard:
        return readVCards(bytes);
    case BookFormat::Csv:
        return readCsv(bytes);
    }
    return {};
}

QString bookProblemText(BookProblem problem)
{
    switch (problem) {
    case BookProblem::None:
        return {};
    case BookProblem::Empty:
        return QStringLiteral("The file is empty.");
    case BookProblem::TooLarge:
        return QStringLiteral("The file is too large to be an address book.");
    case BookProblem::NotBinary:
        return QStringLiteral("This is a text file, not a Windows Address Book (.wab) file. "
                              "Choose the format it was exported in and import it again.");
    case BookProblem::NotText:
        return QStringLiteral("This file is not a text export. Choose the format it was made in and import it again.");
    case BookProblem::NoColumns:
        return QStringLiteral("The first line of this file does not name the columns this format needs "
                              "(for an Outlook Express export \"Name\" and \"E-mail Address\"; for a CSV "
                              "export a column of e-mail addresses).");
    case BookProblem::NoCards:
        return QStringLiteral("This file holds no vCard (no line BEGIN:VCARD).");
    }
    return {};
}

} // namespace ostrela

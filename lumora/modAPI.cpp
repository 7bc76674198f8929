/*
 * Reads single values from INI text. ReadIniString loads the start of a file and hands the bytes
 * to iniValue. iniValue strips a byte-order mark, splits the text into lines and walks them,
 * tracking whether the latest section header matches. It returns the first key that matches within
 * that section. The helpers trim blanks, drop one pair of quotes, split on any line ending and
 * compare names.
 */
#include "lumora/modAPI.h"

#include <QFile>
#include <QList>

namespace lumora {
namespace {

// 1,048,576 bytes; keys beyond this point in a larger file read as empty.
constexpr qint64 kIniReadLimit = 1 << 20;

// Trims only spaces and tabs; other control characters stay part of the text.
QByteArray trimBlanks(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.sliced(b, e - b).toByteArray();
}

// "'x'" gives x and "\"\"" gives an empty value; a lone quote or mismatched quotes are kept as
// they are.
QByteArray unquote(const QByteArray &v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.sliced(1, v.size() - 2);
    return v;
}

// CR LF counts as one break, so "a\r\n\rb" gives "a", "", "b". A last line without a terminator is
// still kept, and a trailing break adds no empty line.
QList<QByteArrayView> splitLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines << text.sliced(start, i - start);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.sliced(start);
    return lines;
}

// The stored name is already blank-trimmed by the callers; the name looked for is trimmed here.
bool sameName(const QByteArray &a, const QString &b)
{
    return QString::fromLatin1(a).compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

QString iniValue(const QByteArray &content, const QString &section, const QString &key)
{
    QByteArrayView text(content);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    bool inSection = false;
    for (QByteArrayView raw : splitLines(text)) {
        const QByteArray line = trimBlanks(raw);
        // Only ';' as the first non-blank character marks a comment.
        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const qsizetype close = line.indexOf(']');
            // Every header line, matching or not, sets inSection, so keys under a later different
            // section are not taken. Text after ']' is ignored, and a header without ']' never
            // matches.
            inSection = close > 0 && sameName(trimBlanks(QByteArrayView(line).sliced(1, close - 1)), section);
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Lines above the first header are never matched.
        if (!inSection || eq < 0 || !sameName(trimBlanks(QByteArrayView(line).first(eq)), key))
            continue;
        const QByteArray value = unquote(trimBlanks(QByteArrayView(line).sliced(eq + 1)));
        // The cut to kIniValueMax bytes happens after unquoting, and Latin-1 maps each byte to one
        // character.
        return QString::fromLatin1(value.left(kIniValueMax));
    }
    return {};
}

QString ReadIniString(const QString &section, const QString &key, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return iniValue(f.read(kIniReadLimit), section, key);
}

} // namespace lumora

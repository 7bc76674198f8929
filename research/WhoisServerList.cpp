/*
 * Reads the whois server list: parseWhoisList skips the header that afterHeader counts and keeps
 * the entry lines, and readWhoisList adds the built-in entries and sorts them all for display.
 */
#include "research/WhoisServerList.h"

#include "base/Cp1252.h"
#include "base/FileReplace.h"

#include <algorithm>

namespace ostrela {

namespace {

// The position just after the header's eighth item, or the end when the text holds fewer.
qsizetype afterHeader(const QString &text)
{
    int items = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Items end at a comma, an LF, or a CR not followed by LF, so CR LF counts once; for
        // example "a,b\r\n" holds two items.
        if (c == u',' || c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
            if (++items == kWhoisListHeaderItems)
                return i + 1;
        }
    }
    return text.size();
}

QString withSingleSpaces(const QString &line)
{
    QString reduced;
    reduced.reserve(line.size());
    // A space is appended only when the text so far does not already end with one, so "host   IP
    // addresses" becomes "host IP addresses".
    for (const QChar c : line)
        if (c != u' ' || !reduced.endsWith(u' '))
            reduced.append(c);
    return reduced;
}

} // namespace

QStringList parseWhoisList(const QByteArray &fileBytes)
{
    const QString text = fromCp1252(fileBytes);
    QStringList entries;
    for (QString line : text.mid(afterHeader(text)).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u' ') || line.startsWith(u';'))
            continue;
        entries.append(withSingleSpaces(line));
    }
    return entries;
}

QStringList builtInWhoisEntries()
{
    return {QStringLiteral("whois.internic.net InterNIC: domains in .com, .net and .edu"),
            QStringLiteral("whois.iana.org IANA: names the server for any domain or address")};
}

QString whoisEntryHost(const QString &entry)
{
    return entry.section(u' ', 0, 0);
}

QStringList readWhoisList(const QString &path)
{
    QStringList entries = builtInWhoisEntries();
    QByteArray bytes;
    QString error;
    if (readWholeFile(path, &bytes, &error))
        entries += parseWhoisList(bytes);
    // The sort is stable, so entries equal but for case keep the built-in-then-file order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return entries;
}

int defaultWhoisEntry(const QStringList &entries)
{
    // ".arin." is matched ignoring case anywhere in the entry, description included; the first
    // match in the given order wins.
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].contains(QLatin1String(".arin."), Qt::CaseInsensitive))
            return int(i);
    return -1;
}

} // namespace ostrela

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ostrela {

// The list of whois servers in whoisList.txt (program folder): a header of eight items (an item
// ends at a comma or at the end of a line), then one entry a line: the server's host name, a space
// and what it answers for. Lines that begin with a space or ";" are comments.

inline constexpr int kWhoisListHeaderItems = 8;

// The entries of a list file's bytes (windows-1252), in file order: every line after the header
// that does not begin with a space or ";" and is not empty, with each run of spaces reduced to one.
QStringList parseWhoisList(const QByteArray &fileBytes);

// The two entries that are always offered besides the file's: the InterNIC registry's server and the
// IANA server, which names the server to ask for any domain or address.
QStringList builtInWhoisEntries();

// The host name in an entry: its first word.
QString whoisEntryHost(const QString &entry);

// The entries the window offers: the built-in entries and those of the file at `path` (none when it
// is missing or unreadable), sorted ignoring letter case as the drop-down list shows them.
QStringList readWhoisList(const QString &path);

// The index of the entry selected by default: the first, in list order, whose text holds the label
// "arin" between two dots (the American internet-number registry's server); -1 when none does.
int defaultWhoisEntry(const QStringList &entries);

} // namespace ostrela

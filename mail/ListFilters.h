#pragma once

#include <QString>

namespace ostrela {

class EventLog;
class MailDatabase;

// The user's three lists as filters. Letter case (A-Z) is ignored everywhere; the given text is
// never part of a query text, so quotes or wildcards in it are ordinary characters. A list that
// cannot be read matches nothing. The tests read through filterConnection, the adds through
// listConnection.

// True when some WhiteList EmailAddress equals `address`. An empty address never matches.
bool isWhiteListed(MailDatabase &db, const QString &address);
// True when some BlackList EmailAddress occurs anywhere in `address`; a Null entry never matches.
bool isBlackListed(MailDatabase &db, const QString &address);
// True when some Topics Subject occurs anywhere in `subject`. A file made without Topics gets the
// table, and the test is false.
bool isTrustedTopic(MailDatabase &db, const QString &subject);

enum class ListAdd {
    Added,      // the entry was stored
    Present,    // an equal entry (any letter case) was there already
    NoAddress,  // nothing left after normalising
    Failed,     // the engine refused; the database's lastError() tells why
};

// The address as the lists store it: the text inside the first "<...>" when there is a "<", then
// spaces trimmed from both ends. "Sales <a@b.example>" gives "a@b.example"; "<>" gives "".
QString normaliseListAddress(const QString &address);

// Add one entry (address normalised, memo trimmed of spaces) unless an equal one is there already.
// Uses listConnection.
ListAdd addToWhiteList(MailDatabase &db, const QString &address, const QString &memo);
ListAdd addToBlackList(MailDatabase &db, const QString &address, const QString &memo);

// Extracts the headers of the message file at `path` (its log entry in `log`), then adds its FromAddress to
// the white list with FromAlias as the memo. Failed when the file cannot be read.
ListAdd whiteListSender(MailDatabase &db, const EventLog &log, const QString &path);

} // namespace ostrela

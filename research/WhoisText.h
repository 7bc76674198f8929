#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace ostrela {

// The text rules of the whois window: what a query is, what is sent, and how an answer's bytes
// become text. Pure functions over text.

// Text taken from a selection or the clipboard for a query or a web address: its first line only
// (up to the first CR or LF), trimmed of white space.
QString firstLineTrimmed(const QString &text);

// The query as the "Name/IP" box shows it: without its first character when that is "=".
QString shownQuery(const QString &query);

// A query is an address when it holds nothing but the digits "0" to "9" and "." (the empty query
// too); anything else makes it a name (so a query that begins with "=" is always a name).
bool isAddressQuery(const QString &query);

// A name cut to its last two labels: the characters after the second dot from the right
// ("a.b.c" gives "b.c"); a name with fewer than two dots stays whole.
QString lastTwoLabels(const QString &name);

// The page that shows the registration data of a domain with its registrar's abuse contact
// (ICANN's registration data look-up, which reads the registries' RDAP services); the domain is
// percent-encoded into the query.
QUrl abuseContactPage(const QString &domain);
// The title the browser shows over that page.
QString abuseContactTitle();

// Turns the bytes of a whois answer into text as they arrive, whatever they hold. The answer is cut
// into lines at LF; a CR before the LF is dropped, and every line is given CR LF. A line that is
// valid UTF-8 is read as UTF-8, any other as windows-1252; control characters other than TAB
// (NUL and CR included) show as U+FFFD. A line is given out once its LF has arrived, so a multi-byte
// character or a CR LF split between two reads is read whole; finish() gives out the last line of
// an answer that does not end with a line end.
class WhoisTextDecoder {
public:
    // The text of the lines completed by `bytes`.
    QString feed(const QByteArray &bytes);
    // The text of the unfinished last line (with CR LF), or nothing when there is none.
    QString finish();

private:
    QByteArray m_partial;
};

// One line's bytes (without its line end) as text, the way WhoisTextDecoder reads it.
QString whoisLineText(const QByteArray &line);

} // namespace ostrela

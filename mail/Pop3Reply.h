#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>

namespace ostrela {

// The message count of a STAT reply. A reply of at most 4 characters counts 0. Otherwise the count is
// the number written from the 5th character up to the first space at or after the 6th (1-based),
// read as a leading number and rounded half to even; no such space counts 0. "+OK 12 34567" gives 12,
// "-ERR ..." gives 0. Counts beyond the int range are clamped to it.
int parseStatCount(QByteArrayView reply);

// The number a text starts with, read as loosely as the old Basic conversion read it: blanks, tabs
// and line feeds are skipped anywhere, then an optional sign, digits, an optional fraction and
// exponent; anything else ends the number. No number gives 0. Counts and ports written by a peer or
// typed by the user are read this way.
double parseLooseNumber(QByteArrayView text);

// Finds the end of one reply to RETR as it arrives in pieces. A reply whose first byte is "-" is
// a one-line refusal and ends after its first line feed; any other reply ends after the first
// CR LF "." CR LF, so a dot-stuffed ".." line does not end it. Only the new bytes and the last four
// bytes seen are searched, so finding the end costs time linear in the reply's length.
class RetrReplyScanner {
public:
    // Feeds the next piece. Returns how many bytes of `piece` belong to the reply (its end included)
    // once the end is in this piece, or -1 while the end has not arrived. Do not feed after the end.
    qsizetype feed(QByteArrayView piece);

    bool started() const { return m_started; }
    bool refused() const { return m_refused; }
    qint64 bytesSeen() const { return m_total; }

private:
    char m_tail[4] = {};
    int m_tailLength = 0;
    qint64 m_total = 0;
    bool m_started = false;
    bool m_refused = false;
};

// The entries of a whole multi-line reply to UIDL or LIST without an argument (status line, one
// "number value" line a message, the final "." line). Lines that do not read as a message number
// (1 or more, no sign), one space and a value are skipped, and so is a number given a second time.
// A unique id is kept when it is 1 to 70 characters from "!" to "~" (RFC 1939); a size when it is a
// decimal number of at most 15 digits.
std::map<int, QByteArray> parseUidlListing(QByteArrayView reply);
std::map<int, qint64> parseListListing(QByteArrayView reply);

// A peer's reply made fit for the log: its first line only, control characters shown as "?", cut
// to `maxLength` characters, and every occurrence of `secret` (when not empty) replaced by
// "**PRIVATE**".
QString peerTextForLog(QByteArrayView reply, const QString &secret, qsizetype maxLength = 200);

} // namespace ostrela

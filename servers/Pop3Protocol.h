#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <utility>

namespace ostrela::pop3 {

// The local POP3 server's command language, as functions over the bytes of one command line
// (the line as received, with its line end). Which command a line is, is the session's command
// table (Pop3Session::commands()).

// Leading bytes below "A" (controls, blanks, digits, most punctuation) are dropped before a line is
// recognised; the stripped line is what the monitor shows and what is dispatched.
QByteArray stripLeading(QByteArrayView line);

// The line with its line end (CR LF, or a bare LF) removed.
QByteArrayView withoutLineEnd(QByteArrayView line);

// The text after a command word of `wordLength` bytes (USER's name, PASS's password), line end removed.
QByteArrayView restAfter(QByteArrayView line, qsizetype wordLength);

// A PASS line as the monitor shows it.
inline constexpr char maskedPassLine[] = "PASS **PRIVATE**\r\n";
bool isPassLine(QByteArrayView strippedLine);

// A number argument of a command (a message number, TOP's line count): blanks skipped, then decimal digits up to the first other byte. Nothing when
// no digit comes. Values beyond 18 digits read as the largest number (out of every range).
std::optional<qint64> argumentNumber(QByteArrayView text);

// The argument of RETR and DELE (required), and of LIST and UIDL (optional), after the command's
// first `wordLength` bytes.
struct Argument {
    bool present = false;            // something other than blanks follows the command
    std::optional<qint64> number;    // its value, when it is a number
};
Argument argumentAfter(QByteArrayView line, qsizetype wordLength);

// TOP's two numbers: the message and the count of body lines. Nothing when either is missing.
std::optional<std::pair<qint64, qint64>> topArguments(QByteArrayView line);

// The unique id UIDL gives a message: its file name without ".txt" (stable for the message's life,
// whatever folder holds the file), made of the bytes RFC 1939 allows (0x21-0x7E, at most 70); a name
// that does not fit is replaced by a digest of itself.
QByteArray uniqueIdFor(const QString &uri);

} // namespace ostrela::pop3

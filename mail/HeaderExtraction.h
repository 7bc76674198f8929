#pragma once

#include "mail/MessageSummary.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace ostrela {

class EventLog;

// Header extraction is a line scanner, not a parser of the message format: it looks only at the
// start of each line and never unfolds, decodes or parses the header structure.
//
// Lines end at CR LF only (a bare LF or CR is part of its line). Each line, without its line end,
// is appended to HeaderText, then compared, ignoring ASCII letter case, with "from:", "reply-to:",
// "return-path:", "subject:" and "date:" at its very first character. The value right behind the name, trimmed of spaces, gives
// FromAddress, ReplyTo, ReturnPath (their address part) or Topic; a "date:" line sets TimeDate to
// `now` (never the message's own date). The last line of a kind wins; a folded header keeps its
// first line only; a header written with a space before its colon, or indented, matches nothing.
//
// Address part of a value: with a "<", FromAlias becomes the trimmed text before it (for any of the
// three address headers, so the last one read wins) and the value the trimmed text after it; then
// the value is cut before its first ">". A double quote in FromAlias cuts it to the text after the
// first quote and before the next one.
//
// An empty line ends the scan only once TimeDate and FromAddress are both set; an earlier empty
// line lets the scan run on into the body. A scan that reaches the end of the text marks an empty
// FromAddress "[BLANK ADDRESS]", an empty Topic "[BLANK TOPIC]", and sets TimeDate to `now`.
// Size is the length of `message` in bytes as decimal text. Texts are windows-1252. HeaderText
// keeps at most kHeaderTextLimit bytes (a scan that runs into a large body would otherwise make it
// as large as the message); the scan itself goes on to its end.
inline constexpr qsizetype kHeaderTextLimit = 64 * 1024;
MessageSummary scanHeaders(QByteArrayView message, const QString &now);

// The summary of the stored message file at `path`, with the time of now in the system's general
// date-and-time form (the form of the log's date lines); writes the log entry FromAddress CR LF
// Topic CR LF. A file that cannot be read writes nothing, puts the reason in `error` (when given)
// and gives nothing.
std::optional<MessageSummary> extractHeaders(const EventLog &log, const QString &path, QString *error = nullptr);

} // namespace ostrela

#pragma once

#include <QString>

namespace ostrela {

class Context;

// Appends one entry to log.txt in the program folder: the header line "v.<major>.<minor>.<revision> "
// + Pop3Server, the text as given (callers end it with CR LF), the local date and time, and a line of
// nine hyphens. Before appending, a log that has reached 28,000 bytes is trimmed at its first carriage
// return between characters 5,000 and 25,000. Written in windows-1252.
void writeLog(const Context &ctx, const QString &text);

// The trim rule alone, over the bytes of the log file: returns the new content, or the input
// unchanged when no trim applies.
QByteArray trimLog(const QByteArray &content);

} // namespace ostrela

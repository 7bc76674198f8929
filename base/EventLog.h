#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

namespace ostrela {

// The event log, log.txt in the program folder.
class EventLog {
public:
    // `serverName` gives the POP3 server each entry names; it is asked at every write, as the user
    // may change the server while the program runs.
    EventLog(QString folder, std::function<QString()> serverName);

    // Appends one entry: the header line "v.<major>.<minor>.<revision> " + the POP3 server, the text
    // as given (callers end it with CR LF), the local date and time, and a line of nine hyphens.
    // Before appending, a log that has reached 28,000 bytes is trimmed at its first carriage return
    // between characters 5,000 and 25,000. Written in windows-1252. A log that cannot be written is
    // reported on stderr only; the caller goes on.
    void write(const QString &text) const;

    QString filePath() const;

private:
    QString m_folder;
    std::function<QString()> m_serverName;
};

// The trim rule alone, over the bytes of the log file: returns the new content, or the input
// unchanged when no trim applies. A trimmed log keeps everything after the line feed that follows the
// carriage return (also what lies past the first 28,000 bytes), followed by CR LF (also when it ended
// with one already).
QByteArray trimLog(const QByteArray &content);
// Where a trimmed log starts (0-based), judged on the file's first 28,000 bytes: nothing when the
// head is shorter than 28,000 bytes or holds no carriage return at characters 5,000..25,000.
std::optional<qsizetype> logTrimStart(const QByteArray &head);
inline constexpr qsizetype logTrimSize = 28000;

// One entry's bytes, as EventLog::write appends it.
QByteArray logEntry(const QString &pop3Server, const QString &text, const QDateTime &when);
// The entry's date line: the locale's short date and its long time without the time zone (with
// seconds), e.g. "6/5/24 3:04:05 PM"; yyyy-MM-dd HH:mm:ss when the locale's text has characters
// windows-1252 cannot hold.
QString logDateTimeText(const QDateTime &when, const QLocale &locale = QLocale::system());

} // namespace ostrela

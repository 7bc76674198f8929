#include "base/EventLog.h"

#include "base/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

namespace ostrela {

namespace {

const QString kLogFile = QStringLiteral("log.txt");
constexpr qsizetype kWindowFirst = 5000;  // character positions counted from 1
constexpr qsizetype kWindowLast = 25000;

// Removes the time-zone fields ("t" runs, outside quoted literals) with the spaces before them: the
// general format has none, and zone names vary with the season.
QString withoutTimeZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            while (out.endsWith(u' '))
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

QString versionText()
{
    return QStringLiteral("v.%1.%2.%3").arg(OSTRELA_VERSION_MAJOR).arg(OSTRELA_VERSION_MINOR).arg(OSTRELA_VERSION_PATCH);
}

} // namespace

std::optional<qsizetype> logTrimStart(const QByteArray &head)
{
    if (head.size() < logTrimSize)
        return std::nullopt;
    const qsizetype at = head.indexOf('\r', kWindowFirst - 1);
    if (at < 0 || at > kWindowLast - 1)
        return std::nullopt;
    return at + 2;
}

QByteArray trimLog(const QByteArray &content)
{
    const auto start = logTrimStart(content.left(logTrimSize));
    if (!start)
        return content;
    // What follows the line break, and (beyond the rule's first 28,000 bytes) the rest of the newest
    // entry, then CR LF in every case.
    return content.mid(*start) + "\r\n";
}

QString logDateTimeText(const QDateTime &when, const QLocale &locale)
{
    QString text = locale.toString(when.date(), QLocale::ShortFormat) + u' '
                   + locale.toString(when.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    for (QChar &c : text) {
        if (c.isSpace())
            c = u' ';
    }
    if (isCp1252Text(text))
        return text;
    return QLocale::c().toString(when, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray logEntry(const QString &pop3Server, const QString &text, const QDateTime &when)
{
    const QString entry = versionText() + u' ' + pop3Server + QStringLiteral("\r\n") + text
                          + logDateTimeText(when) + QStringLiteral("\r\n---------\r\n");
    return toCp1252(entry);
}

EventLog::EventLog(QString folder, std::function<QString()> serverName)
    : m_folder(std::move(folder)), m_serverName(std::move(serverName))
{
}

QString EventLog::filePath() const
{
    return QDir(m_folder).filePath(kLogFile);
}

void EventLog::write(const QString &text) const
{
    const QString path = filePath();
    const QByteArray entry = logEntry(m_serverName ? m_serverName() : QString(), text, QDateTime::currentDateTime());
    QFile file(path);
    // Below the trim size nothing can be trimmed: the head is read only when it could be.
    if (file.size() >= logTrimSize && file.open(QIODevice::ReadWrite)) {
        const QByteArray head = file.read(logTrimSize);
        if (logTrimStart(head)) {
            // Trimmed and appended in place, without waiting for the disk: a trim comes every few
            // messages, and the log is only ever read by people. A crash between the write and the
            // cut leaves at most some old text after the newest entry.
            const QByteArray content = trimLog(head + file.readAll()) + entry;
            if (!file.seek(0) || file.write(content) != content.size() || !file.resize(content.size()))
                qWarning("Cannot write log.txt: %s", qPrintable(file.errorString()));
            return;
        }
        file.close();
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(entry) != entry.size())
        qWarning("Cannot write log.txt: %s", qPrintable(file.errorString()));
}

} // namespace ostrela

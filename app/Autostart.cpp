#include "app/Autostart.h"

#include "app/ProgramPlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace ostrela {

namespace {

// A quoted argument in a desktop entry's Exec line escapes these with a backslash.
bool needsQuotes(const QString &argument)
{
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument) {
        if (c.isSpace() || QStringLiteral("\"'\\><~|&;$*?#()`").contains(c))
            return true;
    }
    return false;
}

QString quoted(const QString &argument)
{
    if (!needsQuotes(argument))
        return argument;
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (QStringLiteral("\"`$\\").contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// The value as a whole is a string of the desktop entry format: a backslash is written twice, and a
// per cent sign (a field code in Exec) twice.
QString escapedValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return value;
}

bool switchedOffInside(const QByteArray &text)
{
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return true;
    }
    return false;
}

} // namespace

Autostart::Autostart(QString entryPath, QStringList command)
    : m_entryPath(std::move(entryPath)), m_command(std::move(command))
{
}

QString Autostart::usualEntryPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/ostrela.desktop"));
}

Autostart Autostart::forThisProgram(const QString &programFolder, const QString &entryPath)
{
    QStringList command{QCoreApplication::applicationFilePath()};
    const QString usualFolder = programPlaces(QString()).programFolder;
    if (QDir(programFolder).absolutePath() != QDir(usualFolder).absolutePath())
        command << QStringLiteral("--folder") << QDir(programFolder).absolutePath();
    return Autostart(entryPath.isEmpty() ? usualEntryPath() : entryPath, command);
}

bool Autostart::isOn() const
{
    QFile entry(m_entryPath);
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    return !switchedOffInside(entry.read(64 * 1024));
}

bool Autostart::setOn(bool on, QString *error)
{
    if (!on) {
        if (!QFileInfo::exists(m_entryPath) || QFile::remove(m_entryPath))
            return true;
        if (error)
            *error = QStringLiteral("%1 cannot be removed.").arg(m_entryPath);
        return false;
    }
    QSaveFile entry(m_entryPath);
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath()) || !entry.open(QIODevice::WriteOnly) ||
        entry.write(autostartEntryText(m_command)) < 0 || !entry.commit()) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(m_entryPath, entry.errorString());
        return false;
    }
    return true;
}

QString desktopExecValue(const QStringList &command)
{
    QStringList parts;
    for (const QString &argument : command)
        parts.append(quoted(argument));
    return escapedValue(parts.join(QLatin1Char(' ')));
}

QByteArray autostartEntryText(const QStringList &command)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Ostrela\n"
                          "Comment=Keep the spam out of your POP3 mailbox before your mail program fetches it\n"
                          "Exec=%1\n"
                          "Icon=ostrela\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(desktopExecValue(command))
        .toUtf8();
}

} // namespace ostrela

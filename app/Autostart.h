#pragma once

#include <QString>
#include <QStringList>

namespace ostrela {

// The entry that starts Ostrela when the user logs in to a desktop session (XDG Autostart): the file
// ostrela.desktop in the autostart folder of the user's configuration (~/.config/autostart). Ostrela
// writes it when the user switches the start at login on and removes it when it is switched off.
class Autostart {
public:
    // `entryPath` is the file; `command` the program and its arguments the session starts.
    Autostart(QString entryPath, QStringList command);

    // The entry for this process: its executable, with --folder when the program folder is not the
    // one the executable uses by default. `entryPath` empty: the session's usual place.
    static Autostart forThisProgram(const QString &programFolder, const QString &entryPath = QString());
    // <config home>/autostart/ostrela.desktop.
    static QString usualEntryPath();

    // On when the entry exists and is not switched off inside (Hidden=true, or
    // X-GNOME-Autostart-enabled=false, as a desktop's own start-up settings may write).
    bool isOn() const;
    // Writes or removes the entry. False, with the reason in `error`, when the file could not be
    // written or removed.
    bool setOn(bool on, QString *error = nullptr);

    const QString &entryPath() const { return m_entryPath; }

private:
    QString m_entryPath;
    QStringList m_command;
};

// The text of an autostart entry that runs `command`.
QByteArray autostartEntryText(const QStringList &command);
// The Exec value of a desktop entry for `command`: arguments quoted where they need it, with the
// escapes of the desktop entry format.
QString desktopExecValue(const QStringList &command);

} // namespace ostrela

#pragma once

#include <QByteArray>
#include <QString>

namespace ostrela {

// The one settings record, held in memory for the whole run and stored in config.dat.
// Field order here is the order in the file. Texts are single-byte (windows-1252) in the file;
// in memory they are QString. Yes/no fields hold -1 (yes) or 0 (no); action fields 1 (sequester)
// or 2 (delete). Window sizes are pixels.
struct ConfigRecord {
    QString SmtpServer;
    QString Pop3Server;
    QString UserName;
    QString Password;          // in memory always clear text; protected only in the file
    qint16 CheckInterval = 0;
    QByteArray Reserved1 = QByteArray(10, '\0'); // 10 bytes, written back as read
    qint16 FilterScripts = 0;
    qint16 FilterOffsite = 0;
    qint16 AutoAddReceivers = 0;
    qint16 DnsblThreshold = 0;
    qint16 DnsblAction = 0;
    qint16 WordThreshold = 0;
    qint16 WordAction = 0;
    double MaxNewMessages = 0;
    qint16 DebugMode = 0;
    QString Pop3LocalPort;
    QString Pop3ServerPort;
    QString SmtpLocalPort;
    QString SmtpServerPort;
    qint16 FilterOrder = 0;
    qint16 BlacklistAction = 0;
    QString SkinName;
    qint16 ConfigFormWidth = 0, ConfigFormHeight = 0;
    qint16 ControlPanelWidth = 0, ControlPanelHeight = 0;
    qint16 MonitorWidth = 0, MonitorHeight = 0;
    qint16 EditorWidth = 0, EditorHeight = 0;
    qint16 TesterWidth = 0, TesterHeight = 0;
    qint16 ManagerWidth = 0, ManagerHeight = 0;
    qint16 WhoisWidth = 0, WhoisHeight = 0;
    qint16 LogoIndex = 0;
    qint16 BrowserWidth = 0, BrowserHeight = 0;
    QByteArray Reserved2;      // a text field, kept as the raw bytes read
    QString EditorFontName;
    qint16 EditorFontSize = 0;
    QString EditorFontBold;
    QString LartAddress;
    qint16 ToolTips = 0;
    QString SpamCopUrl;

    bool operator==(const ConfigRecord &) const = default;
};

} // namespace ostrela

#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ostrela {

class Context;
class MailDatabase;

// The tray icon's tip: "Ostrela Professional - v." + the version + " " + Pop3Server, cut to 63
// characters.
QString trayTipText(const QString &pop3Server);
// The pending item's caption: the count, then " email(s) waiting for review".
QString pendingCaption(int count);
// Rows of PendingEmail now; 0 when the mail database cannot be read.
int pendingEmailCount(MailDatabase &db);

// The tray host: owns the tray icon and its menu (the POP3 server, disabled; "Control Panel"; the
// number of pending messages, counted afresh each time the menu opens; "Exit"). A double click on the
// icon shows the control panel; a single click does nothing. The tip and the server item follow the
// POP3 server whenever the settings are taken (a first run's wizard, the configuration dialog).
//
// Where the desktop has no system tray the icon cannot be shown: the host says so in the log and
// reports it (trayChanged(false)) so that the control panel stays reachable on the screen. A watch
// looks every second; when a tray appears (or comes back after its host restarted) the icon is placed
// in it again and trayChanged(true) follows, with a line in the log.
class Form2 : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> showControlPanel;
        std::function<void()> showDatabaseManager;
        std::function<void()> exitProgram;
    };

    Form2(Context &ctx, MailDatabase &db, Actions actions, QObject *parent = nullptr);
    ~Form2() override;

    // Load: starts the watch and adds the icon.
    void load();
    // Sets the tip, the menu's server item and shows the icon.
    void addTrayIcon();
    void removeTrayIcon();

    bool trayAvailable() const { return m_trayAvailable; }
    QSystemTrayIcon *icon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }
    QAction *mnuPOP3() const { return m_mnuPOP3; }
    QAction *mnuPending() const { return m_mnuPending; }
    QAction *controlPanelItem() const { return m_controlPanelItem; }
    QAction *mnuExit() const { return m_mnuExit; }
    // Sets the pending item from the database (done each time the menu opens).
    void refreshPending();
    // The watch's look at the desktop, also run by load().
    void watchTray();
    // A download under way: the tip's second line counts the messages received ("Downloading 3 of
    // 120"); a count of 0 gives the tip back its one line.
    void showDownload(int done, int count);
    // Mail waiting for review: the icon wears the count (the program's own icon at 0), and the
    // pending item shows it until the menu counts again.
    void setWaiting(int count);
    int waiting() const { return m_waiting; }
    // A desktop notice through the tray icon; a click on it shows the database manager's
    // "Waiting Your Decision" view. Nothing shows while the desktop has no tray. A notice that comes
    // before the tray has taken the icon in waits for it (a few of the watch's ticks at most), since
    // a notice shown beside an icon not yet placed is lost when the tray places it.
    void showNotice(const QString &title, const QString &text);
    // Tests stand in for the desktop's answer to "is there a tray?".
    void setTrayProbe(std::function<bool()> probe) { m_probe = std::move(probe); }

signals:
    void trayChanged(bool available);

private:
    void buildMenu();
    void showServer();
    void showHeldNotice();

    Context &m_ctx;
    MailDatabase &m_db;
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QAction *m_mnuPOP3 = nullptr;
    QAction *m_controlPanelItem = nullptr;
    QAction *m_mnuPending = nullptr;
    QAction *m_mnuExit = nullptr;
    QTimer m_stTimer;
    std::function<bool()> m_probe;
    bool m_loaded = false;
    bool m_iconWanted = false;
    bool m_trayAvailable = false;
    bool m_trayKnown = false;
    int m_waiting = 0;
    QString m_downloadLine;
    QString m_noticeTitle;
    QString m_noticeText;
    int m_noticeWaits = 0;
};

} // namespace ostrela

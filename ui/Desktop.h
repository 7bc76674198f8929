#pragma once

#include "app/WindowSteps.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace ostrela {

class CommonDialogs;
class ControlPanel;
class Form1;
class Form2;
class GuiPrompts;
class MailDatabase;
class Program;
class WebPages;
class frmEdit;

// The window steps of a run on a desktop: the control panel, the server monitor and the tray host,
// the first-run wizard and online help. It answers the prompts seam's "show window" requests for the
// windows it holds.
//
// It also holds the complaint editor, opened on a message file by openComplaintEditor (the database
// manager's "View Email"), and shows web pages and opens files through the web pages it is given.
//
// Windows built elsewhere reach it through actions set here: the configuration dialog ("Configure"),
// the database manager (shown by "Database Managment" and the tray's pending item, hidden by any key
// in the control panel) and the first-run wizard. An action not set names the missing window on
// stderr (the wizard's absence stops a first run with a message).
class Desktop : public QObject, public WindowSteps {
    Q_OBJECT
public:
    // `deliveredFolder` is where the executable's delivered files (help pages) lie.
    Desktop(Context &ctx, MailDatabase &db, GuiPrompts &prompts, WebPages &web, QString deliveredFolder, QObject *parent = nullptr);
    const QString &deliveredFolder() const { return m_deliveredFolder; }
    ~Desktop() override;

    // --- WindowSteps ---
    void attach(Program &program) override;
    QCoro::Task<bool> firstRun(Context &ctx) override;
    QCoro::Task<> skinControlPanel(Context &ctx) override;
    void paintTitles() override;
    void openHelp(const QString &topic) override;
    void minimiseAndHide() override;
    void loadTrayHost() override;
    void removeTrayIcon() override;
    void repaintControlPanel() override;

    // --- windows built elsewhere ---
    // Shows the setup wizard on a first run and returns at once: true when it is showing (it pauses
    // the checks and disables the minute timer itself), false when the program cannot be set up.
    using FirstRunWizard = std::function<QCoro::Task<bool>(Context &, Program &)>;
    void setFirstRunWizard(FirstRunWizard wizard) { m_firstRunWizard = std::move(wizard); }
    void setConfigureAction(std::function<void()> show) { m_showConfiguration = std::move(show); }
    void setDatabaseManagerActions(std::function<void()> show, std::function<void()> hide);
    // The blacklist tester on the header of a message file (the complaint editor's "Research").
    void setResearchAction(std::function<void(const QString &messageFile)> research) { m_research = std::move(research); }
    // The common dialogs of the windows held here; the desktop's own unless tests give theirs.
    void setCommonDialogs(CommonDialogs *dialogs);

    // Where web pages and files open.
    WebPages &web() const { return m_web; }
    // The complaint editor on a message file (the database manager's "View Email"): loaded when it
    // is not, then the file opens in it (after the save question when the editor's text has changed).
    void openComplaintEditor(const QString &path);
    // The complaint editor while it is loaded.
    frmEdit *complaintEditor() const;

    // Tests stand in for the desktop's answer to "is there a tray?" (before the tray host loads).
    void setTrayProbe(std::function<bool()> probe) { m_trayProbe = std::move(probe); }

    // Shows the control panel in normal size, in front (tray double click, "Control Panel", Finish).
    void showControlPanel();
    void showServerMonitor();
    // A download's progress (RetrievalClient's downloadProgress, downloadEnded as count 0): the tray
    // tip and the server monitor count the messages; the monitor's "Stop" calls `stop`.
    void showDownload(int done, int count);
    void setStopDownload(std::function<void()> stop) { m_stopDownload = std::move(stop); }
    // Mail waiting for review (WaitingMail): the tray icon shows the count, and a notice goes out
    // through it. Before the tray host loads (the start-up check) both wait for it.
    void setMailWaiting(int count);
    void showWaitingNotice(const QString &title, const QString &text);

    ControlPanel *controlPanel() const { return m_controlPanel.get(); }
    Form1 *serverMonitor() const { return m_serverMonitor.get(); }
    Form2 *trayHost() const { return m_trayHost.get(); }
    Program *program() const { return m_program; }

private:
    void createWindows();
    void trayChanged(bool available);
    void checkForNewMail();
    void exitProgram();
    // The windows above the desktop (configuration, database manager) are handed in by the program;
    // a desktop built without them, as in the window tests, leaves their buttons without effect.
    static void call(const std::function<void()> &action);

    Context &m_ctx;
    MailDatabase &m_db;
    GuiPrompts &m_prompts;
    WebPages &m_web;
    std::unique_ptr<CommonDialogs> m_ownDialogs;
    CommonDialogs *m_dialogs;
    std::function<void(const QString &)> m_research;
    QPointer<frmEdit> m_editor;
    QString m_deliveredFolder;
    Program *m_program = nullptr;
    FirstRunWizard m_firstRunWizard;
    std::function<void()> m_showConfiguration;
    std::function<void()> m_showDatabaseManager;
    std::function<void()> m_hideDatabaseManager;
    std::function<bool()> m_trayProbe;
    std::unique_ptr<ControlPanel> m_controlPanel;
    std::unique_ptr<Form1> m_serverMonitor;
    std::unique_ptr<Form2> m_trayHost;
    int m_mailWaiting = 0;
    std::function<void()> m_stopDownload;
    QString m_noticeTitle, m_noticeText; // a notice that came before the tray host
};

// The application's side of a desktop run, before any window: the windows only ever hide (closing
// the last one does not quit), the program's icon, skins from the program folder when it has its own
// Skins folder (else the delivered ones), and the skin engine's fatal errors shown through `prompts`.
void prepareDesktopApplication(const QString &programFolder, const QString &deliveredFolder, GuiPrompts &prompts);

} // namespace ostrela

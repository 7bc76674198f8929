#pragma once

#include "app/WindowSteps.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace ostrela {

class ControlPanel;
class Form1;
class Form2;
class GuiPrompts;
class Program;

// The window steps of a run on a desktop: the control panel, the server monitor and the tray host,
// the first-run wizard and online help. It answers the prompts seam's "show window" requests for the
// windows it holds.
//
// Windows built elsewhere reach it through actions set here: the configuration dialog ("Configure"),
// the database manager (shown by "Database Managment" and the tray's pending item, hidden by any key
// in the control panel) and the first-run wizard. An action not set names the missing window on
// stderr (the wizard's absence stops a first run with a message).
class Desktop : public QObject, public WindowSteps {
    Q_OBJECT
public:
    // `deliveredFolder` is where the executable's delivered files (help pages) lie.
    Desktop(Context &ctx, GuiPrompts &prompts, QString deliveredFolder, QObject *parent = nullptr);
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

    // Tests stand in for the desktop's answer to "is there a tray?" (before the tray host loads).
    void setTrayProbe(std::function<bool()> probe) { m_trayProbe = std::move(probe); }

    // Shows the control panel in normal size, in front (tray double click, "Control Panel", Finish).
    void showControlPanel();
    void showServerMonitor();

    ControlPanel *controlPanel() const { return m_controlPanel.get(); }
    Form1 *serverMonitor() const { return m_serverMonitor.get(); }
    Form2 *trayHost() const { return m_trayHost.get(); }
    Program *program() const { return m_program; }

private:
    void createWindows();
    void trayChanged(bool available);
    void checkForNewMail();
    void exitProgram();
    void callOrName(const std::function<void()> &action, const char *window);

    Context &m_ctx;
    GuiPrompts &m_prompts;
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
};

// The application's side of a desktop run, before any window: the windows only ever hide (closing
// the last one does not quit), the program's icon, skins from the program folder when it has its own
// Skins folder (else the delivered ones), and the skin engine's fatal errors shown through `prompts`.
void prepareDesktopApplication(const QString &programFolder, const QString &deliveredFolder, GuiPrompts &prompts);

} // namespace ostrela

#pragma once

#include "app/Setup.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrela {

class Context;
class Program;
class Resolver;
class SetupForm0;
class SetupForm1;
class SetupForm2;
class SetupForm3;
class SetupPage;

// The first-run setup wizard: four pages, one shown at a time; "Next >", "Accept >" and "< Back" hide
// the page and show its neighbour, so what was typed survives going back and forth.
//
// Page 0's load pauses automatic checks, holds settings saves until Finish (beginSetup) and disables
// the minute timer, then runs the system test. Page 2's "Next >" refuses blank boxes with the
// "Notice" box, then tests the POP3 and SMTP servers on the ports and with the protection the page
// shows, and the DNS (runSetupTests); a "No" to one of
// its questions ends the program. Finish saves the settings (finishSetup), opens readme.txt when
// asked, ends the program when "Launch the Ostrela program." is unticked, and otherwise resumes
// checks, shows the control panel, enables the minute timer and has the program listen and check
// at once. Cancel, confirmed with Yes, ends the
// program with nothing written.
class SetupWizard : public QObject {
    Q_OBJECT
public:
    // What the wizard needs of the rest of the program; an empty hook does nothing.
    struct Hooks {
        std::function<void(bool enabled)> setMinuteTimerEnabled;
        // Closes every file and ends the process.
        std::function<void()> endProgram;
        // Shows the control panel in normal size.
        std::function<void()> showControlPanel;
        // Opens a file with the program the desktop associates with it.
        std::function<void(const QString &path)> openDocument;
        std::function<void()> hideDatabaseManager;
        // After Finish has resumed the checks: the program starts serving (listeners, first check).
        std::function<void()> setupFinished;
    };
    // The hooks of a running program: its minute timer, its ending, its control panel (through the
    // prompts seam) and the desktop's document opener.
    static Hooks hooksFor(Program &program);

    // `resolver` answers the DNS test; the system resolver when null. It must outlive the wizard.
    SetupWizard(Context &ctx, Hooks hooks, Resolver *resolver = nullptr, QObject *parent = nullptr);
    ~SetupWizard() override;

    // Shows page 0 and runs its load.
    void start();

    SetupForm0 *page0() const { return m_page0.get(); }
    SetupForm1 *page1() const { return m_page1.get(); }
    SetupForm2 *page2() const { return m_page2.get(); }
    SetupForm3 *page3() const { return m_page3.get(); }
    // The page on screen; null once the wizard has ended.
    SetupPage *currentPage() const { return m_current; }

    // How long page 2's test of each server may take.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(10);
    // The system test; tests of the program replace it.
    std::function<SystemCheck()> checkSystem = thisSystemCheck;

signals:
    // Finish has handed over to the normal run.
    void finished();
    // The wizard has ended the program.
    void ended();

private:
    void pageLoaded();
    QCoro::Task<> loadPage0();
    void go(SetupPage *to);
    QCoro::Task<> testServers();
    void finish();
    QCoro::Task<> cancel();
    void endProgram();
    void hideAll();

    Context &m_ctx;
    Hooks m_hooks;
    std::shared_ptr<Resolver> m_ownResolver; // shared with running tests, which may outlive the wizard
    Resolver *m_resolver;
    std::unique_ptr<SetupForm0> m_page0;
    std::unique_ptr<SetupForm1> m_page1;
    std::unique_ptr<SetupForm2> m_page2;
    std::unique_ptr<SetupForm3> m_page3;
    SetupPage *m_current = nullptr;
    bool m_testing = false;
    bool m_askingCancel = false;
    bool m_done = false;
};

// The first-run path of the desktop: creates the wizard for `program` (owned by `owner`, deleted once
// it has handed over) and shows its first page. Returns at once; the wizard runs on its own.
// `resolver` answers the DNS test (the system resolver when null) and must outlive the wizard.
SetupWizard *startSetupWizard(Program &program, QObject *owner, Resolver *resolver = nullptr);
// The same as a first-run step of the window steps: starts the wizard and answers true at once (the
// wizard is showing and holds the schedule itself).
QCoro::Task<bool> firstRunWizard(Program &program, QObject *owner, Resolver *resolver = nullptr);

} // namespace ostrela

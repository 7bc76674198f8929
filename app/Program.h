#pragma once

#include "mail/IncomingFilter.h"
#include "base/LocalServers.h"
#include "base/MailCheck.h"
#include "app/WindowSteps.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace ostrela {

class Context;
class MailDatabase;

// The spine of one run: the start-up sequence, the minute timer with its listener watchdog and the
// automatic mail checks, "Check For New Mail", and the two ways the run ends. It owns the mail check,
// the local servers, the filter chain and the window steps, so every coroutine it starts ends with it.
//
// The minute timer's period is the context's minuteMs (60,000 ms; tests shorten it). It is stopped
// until the check interval is first set, restarts at a full period each time the interval is set, and
// stays stopped while disabled by the setup wizard.
class Program : public QObject {
    Q_OBJECT
public:
    struct Parts {
        std::unique_ptr<MailCheck> mailCheck;       // required
        // The filter chain; none leaves message files in incoming.
        std::unique_ptr<IncomingFilter> filter;
        std::unique_ptr<LocalServers> servers;      // NoLocalServers when left empty
        std::unique_ptr<WindowSteps> windows;       // HeadlessWindowSteps when left empty
        // Where the delivered files lie (the executable's folder); empty copies nothing.
        QString deliveredFolder;
        // Ends the process with an exit code; by default quits the application's event loop.
        std::function<void(int)> end;
    };

    Program(Context &ctx, MailDatabase &db, Parts parts, QObject *parent = nullptr);
    ~Program() override;

    // The start-up sequence, to its end (the first mail check included). Returns false when the
    // program has ended during it (a first run that could not be set up, or an exit meanwhile).
    QCoro::Task<bool> startUp();

    // "Check For New Mail": shows the server monitor, ends a pause, and runs a check at once, or
    // says "Transaction already in progress!" when one is running. Suspension does not stop it.
    QCoro::Task<> checkForNewMail();

    // The user's Exit: writes stats.dat and BLs.dat, logs "Operator initiated shutdown.", removes the
    // tray icon and ends. Later calls do nothing.
    void exitProgram();
    // The ending after the SMTP relay's listener failed: logs "(run) Ending.", removes the tray icon
    // and ends with exit code 1.
    void endRun();
    // Closes the sockets and ends the process through Parts::end; nothing is saved. After it no
    // timer fires and no suspended step of the program goes on.
    void closeAndEnd(int exitCode = 0);

    // The setup wizard disables the minute timer while it runs and enables it at Finish.
    void setMinuteTimerEnabled(bool enabled);
    // The setup wizard's Finish has saved the settings and resumed the checks: the local servers
    // listen and the first check runs at once, and a new installation asks whether the mail program
    // has been switched to localhost (not earlier, over the wizard's pages).
    QCoro::Task<> setupFinished();
    bool minuteTimerActive() const { return m_minuteTimer.isActive(); }
    // A first run's setup wizard is on the screen (until its Finish).
    bool setupShowing() const { return m_setupShowing; }

    // A check counts as running from its start until the files it stored have been filtered.
    bool isCheckRunning() const;
    bool hasEnded() const { return m_ended; }

    Context &context() const { return m_ctx; }
    LocalServers &servers() const { return *m_servers; }
    WindowSteps &windows() const { return *m_windows; }

signals:
    // The run has ended (closeAndEnd), with its exit code.
    void ended(int exitCode);
    // A mail check begins; it has ended and its queue has been filtered (whether it succeeded or not).
    void checkStarted();
    void checkEnded();

private:
    QCoro::Task<> minuteTick();
    QCoro::Task<> runCheck();
    QCoro::Task<> processIncoming();
    QCoro::Task<> askAboutMailProgram();
    QCoro::Task<> startServing();
    void restartMinuteTimer();
    void clearPop3Marks();
    void prepareFirstRun();
    // The start-up's steps. The settings from config.dat, or from the first-run wizard where there
    // are none yet; false when the program ended there.
    QCoro::Task<bool> takeSettings();
    // Creates the mail database on a new installation (true), else clears the last run's POP3 marks.
    bool openDatabase();
    // The control panel goes to the tray, and a question a wizard left is asked.
    QCoro::Task<bool> finishStartUp();

    Context &m_ctx;
    MailDatabase &m_db;
    // Declared so that the mail check goes first: it hands its queue to the filter.
    std::unique_ptr<WindowSteps> m_windows;
    std::unique_ptr<IncomingFilter> m_filter;
    std::unique_ptr<LocalServers> m_servers;
    std::unique_ptr<MailCheck> m_mailCheck;
    QString m_deliveredFolder;
    std::function<void(int)> m_end;

    QTimer m_minuteTimer;
    bool m_minuteTimerSet = false;      // the interval has been set at least once
    bool m_minuteTimerEnabled = true;   // false while the wizard runs
    int m_checksStarted = 0;            // checks this program is awaiting
    bool m_ended = false;
    bool m_startedUp = false;           // the start-up sequence has run to its end
    bool m_setupShowing = false;        // a first run's wizard is up (until its Finish)
    bool m_askAfterSetup = false;       // a new installation's question waits for the wizard
};

// A whole run after the objects are built: the start-up sequence, and with `exitAfterStartUp` the
// user's Exit right after it (unless the program ended meanwhile).
QCoro::Task<> runProgram(Program &program, bool exitAfterStartUp);

} // namespace ostrela

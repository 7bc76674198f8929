#include "app/Program.h"

#include "mail/MailDatabase.h"
#include "settings/Settings.h"
#include "settings/Statistics.h"
#include "settings/Context.h"
#include "app/DeliveredFiles.h"
#include "base/EventLog.h"
#include "app/HeadlessWindowSteps.h"
#include "app/ZeroLength.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <stdexcept>

namespace ostrela {

namespace {

const QString mailProgramTitle = QStringLiteral("Ostrela");

} // namespace

Program::Program(Context &ctx, MailDatabase &db, Parts parts, QObject *parent)
    : QObject(parent),
      m_ctx(ctx),
      m_db(db),
      m_windows(std::move(parts.windows)),
      m_filter(std::move(parts.filter)),
      m_servers(std::move(parts.servers)),
      m_mailCheck(std::move(parts.mailCheck)),
      m_deliveredFolder(std::move(parts.deliveredFolder)),
      m_end(std::move(parts.end))
{
    if (!m_mailCheck)
        throw std::invalid_argument("Program needs a mail check");
    if (!m_servers)
        m_servers = std::make_unique<NoLocalServers>();
    if (!m_windows)
        m_windows = std::make_unique<HeadlessWindowSteps>();
    if (!m_end)
        m_end = [](int code) { QCoreApplication::exit(code); };

    connect(&m_minuteTimer, &QTimer::timeout, this, [this] { minuteTick(); });
    connect(&m_ctx, &Context::minuteTimerRestart, this, &Program::restartMinuteTimer);
    m_windows->attach(*this);
}

Program::~Program()
{
    // Suspended steps of this program look at their QPointer when they resume and stop there.
    m_ended = true;
}

QCoro::Task<bool> Program::takeSettings()
{
    QPointer<Program> self(this);
    if (!QFileInfo::exists(m_ctx.path(QStringLiteral("config.dat"))))
        prepareFirstRun();
    if (loadSettings(m_ctx)) {
        const bool setUp = co_await m_windows->firstRun(m_ctx);
        if (!self || m_ended)
            co_return false;
        if (!setUp) {
            closeAndEnd(2);
            co_return false;
        }
        // A wizard on the screen pauses the checks until its Finish.
        m_setupShowing = m_ctx.run.checksPaused;
    }
    co_return true;
}

bool Program::openDatabase()
{
    const bool newInstallation = !QFileInfo::exists(m_ctx.path(QStringLiteral("Ostrela.mdb")));
    if (newInstallation) {
        if (!m_db.ensureDatabase())
            m_ctx.log().write(QStringLiteral("Cannot create the mail database: %1\r\n").arg(m_db.lastError()));
    } else {
        clearPop3Marks();
    }
    return newInstallation;
}

QCoro::Task<bool> Program::startUp()
{
    QPointer<Program> self(this);
    RunState &run = m_ctx.run;
    run.smtpSessionOver = true;
    run.currentSkin = QStringLiteral("RororereVorid");

    const bool settled = co_await takeSettings();
    if (!settled)
        co_return false;
    const bool newInstallation = openDatabase();

    // The first save of the run: it sets the check interval from the dialog's values.
    co_await m_windows->skinControlPanel(m_ctx);
    if (!self || m_ended)
        co_return false;

    m_ctx.log().write(QStringLiteral("Program start.\r\n"));
    QDir().mkpath(m_ctx.incomingFolder());
    killZeroLength(m_ctx);
    m_windows->paintTitles();

    // Mail left in incoming by an earlier run is filtered before anything new arrives.
    co_await processIncoming();
    if (!self || m_ended)
        co_return false;

    if (newInstallation) {
        if (m_setupShowing) {
            m_askAfterSetup = true;
        } else {
            co_await askAboutMailProgram();
            if (!self || m_ended)
                co_return false;
        }
    }

    if (!run.checksPaused) {
        co_await m_servers->startDownstreamListen();
        if (!self || m_ended)
            co_return false;
        co_await runCheck();
        if (!self || m_ended)
            co_return false;
    }
    co_return co_await finishStartUp();
}

QCoro::Task<bool> Program::finishStartUp()
{
    QPointer<Program> self(this);
    m_windows->minimiseAndHide();
    m_windows->loadTrayHost();
    m_startedUp = true;
    // A wizard finished while the sequence still ran left its question to this point.
    if (m_askAfterSetup && !m_setupShowing) {
        m_askAfterSetup = false;
        co_await askAboutMailProgram();
        if (!self || m_ended)
            co_return false;
    }
    co_return true;
}

QCoro::Task<> Program::setupFinished()
{
    if (m_ended)
        co_return;
    m_setupShowing = false;
    // Before the end of start-up, its own steps listen, check and ask.
    if (!m_startedUp)
        co_return;
    QPointer<Program> self(this);
    co_await startServing();
    if (!self || m_ended || !m_askAfterSetup)
        co_return;
    m_askAfterSetup = false;
    co_await askAboutMailProgram();
}

// The listeners open at once, and the first check starts without holding up what follows.
QCoro::Task<> Program::startServing()
{
    QPointer<Program> self(this);
    co_await m_servers->startDownstreamListen();
    if (!self || m_ended)
        co_return;
    if (!isCheckRunning())
        runCheck();
}

// The local POP3 server marks messages only while it removes them at a QUIT; marks still there
// belong to a removal a crash cut short (or to an older version that marked at DELE), and the mail
// program was never told those messages were gone. Before anything purges, they are cleared, so
// the messages are served again rather than lost.
void Program::clearPop3Marks()
{
    MailDatabase &database = m_db;
    const std::optional<QList<MailRow>> rows = database.listMail(Table::ValidEmail);
    if (!rows)
        return;
    QList<qint64> marked;
    for (const MailRow &row : *rows) {
        if (row.Delete)
            marked.append(row.rowid);
    }
    if (!marked.isEmpty() && !database.setDeleteMarks(Table::ValidEmail, marked, false))
        m_ctx.log().write(QStringLiteral("Cannot clear the deletion marks of the mail database: %1\r\n")
                              .arg(database.lastError()));
}

void Program::prepareFirstRun()
{
    if (m_deliveredFolder.isEmpty())
        return;
    for (const QString &name : copyDeliveredFiles(m_deliveredFolder, m_ctx.programFolder()))
        m_ctx.log().write(QStringLiteral("Cannot copy %1 into the program folder.\r\n").arg(name));
}

QCoro::Task<> Program::processIncoming()
{
    if (!m_filter)
        co_return;
    QPointer<Program> self(this);
    auto sweep = sweepIncoming(*m_filter, m_ctx.incomingFolder(), [this, self] { return self && !m_ended; });
    co_await std::move(sweep);
}

QCoro::Task<> Program::askAboutMailProgram()
{
    QPointer<Program> self(this);
    Prompts &prompts = m_ctx.prompts();
    const bool switched = co_await prompts.yesNo(
        mailProgramTitle, QStringLiteral("Did you remember to switch your email program\r\n"
                                         "from using your regular email servers over to using\r\n"
                                         "'localhost?'"));
    if (!self || m_ended || switched)
        co_return;
    const bool instructions =
        co_await prompts.yesNo(mailProgramTitle, QStringLiteral("Would you like some instructions on how to do this?"));
    if (!self || m_ended)
        co_return;
    if (instructions)
        m_windows->openHelp(QStringLiteral("clientconfig"));
    else
        co_await prompts.message(mailProgramTitle,
                                 QStringLiteral("You will not receive any email in your inbox until you have done this."));
}

QCoro::Task<> Program::minuteTick()
{
    QPointer<Program> self(this);
    RunState &run = m_ctx.run;
    --run.minutesLeft;
    if (run.minutesLeft <= 0) {
        run.minutesLeft = run.minutesPerCheck;
        const LocalServers::SocketState state = m_servers->pop3State();
        if (state != LocalServers::Listening && state != LocalServers::Connected) {
            co_await m_servers->startDownstreamListen();
            if (!self || m_ended)
                co_return;
        }
        if (!run.mailCheckSuspended && !run.checksPaused && !isCheckRunning()) {
            co_await runCheck();
            if (!self || m_ended)
                co_return;
        }
    }
    m_windows->repaintControlPanel();
}

QCoro::Task<> Program::checkForNewMail()
{
    if (m_ended)
        co_return;
    m_ctx.prompts().showWindow(Prompts::Window::ServerMonitor);
    m_ctx.run.checksPaused = false;
    if (isCheckRunning()) {
        co_await m_ctx.prompts().message(QStringLiteral("Info"), QStringLiteral("Transaction already in progress!"));
        co_return;
    }
    co_await runCheck();
}

QCoro::Task<> Program::runCheck()
{
    QPointer<Program> self(this);
    // Counted here as well as by the client, so that no second check can start in the moment
    // between asking for a check and the client's socket leaving its closed state.
    ++m_checksStarted;
    emit checkStarted();
    co_await m_mailCheck->checkMail();
    if (!self)
        co_return;
    // The check's files are filtered before it counts as ended, so no second check can start while
    // they wait; a check cut short leaves its files in incoming for the next start's sweep. Once the
    // program has ended the check may be ending inside its own destructor: it is not touched again.
    StoredMessages stored = m_ended ? StoredMessages{} : m_mailCheck->takeStoredMessages();
    if (m_filter && !m_ended) {
        auto filtering = filterStoredMessages(*m_filter, std::move(stored), [this, self] { return self && !m_ended; });
        co_await std::move(filtering);
        if (!self)
            co_return;
    }
    --m_checksStarted;
    if (!m_ended)
        emit checkEnded();
}

bool Program::isCheckRunning() const
{
    return m_checksStarted > 0 || m_mailCheck->isRunning();
}

void Program::exitProgram()
{
    if (m_ended)
        return;
    writeStats(m_ctx);
    writeDnsblLists(m_ctx);
    m_ctx.log().write(QStringLiteral("Operator initiated shutdown.\r\n"));
    m_windows->removeTrayIcon();
    closeAndEnd(0);
}

void Program::endRun()
{
    if (m_ended)
        return;
    m_ctx.log().write(QStringLiteral("(run) Ending.\r\n"));
    m_windows->removeTrayIcon();
    closeAndEnd(1);
}

void Program::closeAndEnd(int exitCode)
{
    if (m_ended)
        return;
    m_ended = true;
    m_minuteTimer.stop();
    m_servers->closeAll();
    m_mailCheck->closeUpstream();
    emit ended(exitCode);
    m_end(exitCode);
}

void Program::setMinuteTimerEnabled(bool enabled)
{
    m_minuteTimerEnabled = enabled;
    if (!enabled)
        m_minuteTimer.stop();
    else if (m_minuteTimerSet && !m_ended)
        m_minuteTimer.start(m_ctx.minuteMs);
}

void Program::restartMinuteTimer()
{
    m_minuteTimerSet = true;
    if (m_minuteTimerEnabled && !m_ended)
        m_minuteTimer.start(m_ctx.minuteMs);
}

QCoro::Task<> runProgram(Program &program, bool exitAfterStartUp)
{
    QPointer<Program> guard(&program);
    const bool running = co_await program.startUp();
    if (guard && running && exitAfterStartUp)
        program.exitProgram();
}

} // namespace ostrela

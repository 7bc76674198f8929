// The built program run as a user runs it: `ostrela --headless --folder DIR` against a real Dovecot
// on loopback. Mail arrives (in incoming, then filed by the filter chain) at start-up and on
// SIGUSR1, SIGTERM and SIGINT end the run cleanly, --check-once ends after the start-up check, and a
// first run asks on the terminal or stops when there is none.

#include "headless_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

struct ProgramRun {
    Dovecot dovecot;
    QTemporaryDir folder;
    QProcess process;

    void startServer(const QList<QByteArray> &messages)
    {
        ASSERT_TRUE(dovecot.start()) << dovecot.error().toStdString();
        for (const QByteArray &m : messages)
            ASSERT_TRUE(dovecot.deliver(m));
    }

    void startProgram(const QStringList &extra = {})
    {
        process.setProgram(ostrelaExecutable());
        process.setArguments(QStringList{QStringLiteral("--headless"), QStringLiteral("--folder"), folder.path()} + extra);
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    bool waitForStored(qsizetype count, int timeoutMs = 60000)
    {
        return waitUntil([&] { return storedCount(folder.path()) >= count; }, timeoutMs);
    }

    bool waitForEmptyMailbox()
    {
        return waitUntil([&] { return mailboxCount(dovecot) == 0; }, 30000);
    }

    bool waitForExit(int timeoutMs = 15000)
    {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }

    void signal(int number) const { ::kill(pid_t(process.processId()), number); }

    QByteArray log() const { return readAll(QDir(folder.path()).filePath(QStringLiteral("log.txt"))); }

    std::string output() { return (process.readAllStandardError() + process.readAllStandardOutput()).toStdString(); }

    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

TEST(HeadlessRun, FetchesAtStartAndOnSigusr1AndEndsOnSigterm)
{
    ProgramRun run;
    run.startServer(corpusMessages(20));
    QList<QByteArray> expected = rawReplies(run.dovecot, 20);
    writeDovecotConfig(run.folder.path(), run.dovecot);
    run.startProgram();

    ASSERT_TRUE(run.waitForStored(20)) << run.output();
    ASSERT_TRUE(run.waitForEmptyMailbox());
    EXPECT_EQ(storedMessages(run.folder.path()), expected);

    // The local POP3 server for the mail program listens from start-up on.
    QTcpSocket mailProgram;
    mailProgram.connectToHost(QHostAddress::LocalHost, storedConfig(run.folder.path()).Pop3LocalPort.toUShort());
    ASSERT_TRUE(mailProgram.waitForConnected(5000));
    ASSERT_TRUE(mailProgram.waitForReadyRead(5000));
    EXPECT_EQ(mailProgram.readAll(), QByteArray("+OK The Ostrela mail server is ready.\r\n"));
    mailProgram.write("QUIT\r\n");
    EXPECT_TRUE(mailProgram.waitForReadyRead(5000));
    EXPECT_TRUE(mailProgram.readAll().startsWith("+OK"));
    mailProgram.disconnectFromHost(); // the server waits for the mail program to close first

    for (const QByteArray &m : corpusMessages(5, 100))
        ASSERT_TRUE(run.dovecot.deliver(m));
    expected += rawReplies(run.dovecot, 5);
    std::sort(expected.begin(), expected.end());
    // The start-up check ends once its messages are filtered; a request before then is answered
    // "Transaction already in progress!" and starts nothing.
    ASSERT_TRUE(waitUntil([&] { return run.log().contains("Finished with email queue.\r\n"); }, 60000))
        << run.log().toStdString();
    run.signal(SIGUSR1);
    ASSERT_TRUE(run.waitForStored(25)) << run.output();
    ASSERT_TRUE(run.waitForEmptyMailbox());
    EXPECT_EQ(storedMessages(run.folder.path()), expected);

    run.signal(SIGTERM);
    ASSERT_TRUE(run.waitForExit()) << run.output();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    const QByteArray log = run.log();
    EXPECT_TRUE(log.contains("Program start.\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("Operator initiated shutdown.\r\n")) << log.toStdString();
    EXPECT_LT(log.indexOf("Program start."), log.indexOf("Operator initiated shutdown."));
    EXPECT_FALSE(log.contains(run.dovecot.password())) << "the password never reaches the log";
    for (const char *name : {"stats.dat", "BLs.dat", "config.dat", "Ostrela.mdb"})
        EXPECT_TRUE(QFile::exists(QDir(run.folder.path()).filePath(QString::fromLatin1(name)))) << name;
}

TEST(HeadlessRun, SigintEndsTheRunLikeExit)
{
    ProgramRun run;
    run.startServer(corpusMessages(2));
    writeDovecotConfig(run.folder.path(), run.dovecot);
    run.startProgram();
    ASSERT_TRUE(run.waitForStored(2)) << run.output();
    run.signal(SIGINT);
    ASSERT_TRUE(run.waitForExit()) << run.output();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_TRUE(run.log().contains("Operator initiated shutdown.\r\n"));
}

TEST(HeadlessRun, CheckOnceEndsAfterTheStartUpCheck)
{
    ProgramRun run;
    run.startServer(corpusMessages(10));
    const QList<QByteArray> expected = rawReplies(run.dovecot, 10);
    writeDovecotConfig(run.folder.path(), run.dovecot);
    run.startProgram({QStringLiteral("--check-once")});
    ASSERT_TRUE(run.waitForExit(60000)) << run.output();
    EXPECT_EQ(run.process.exitCode(), 0) << run.output();
    EXPECT_EQ(storedMessages(run.folder.path()), expected);
    EXPECT_EQ(mailboxCount(run.dovecot), 0);
    EXPECT_TRUE(run.log().contains("Finished with email queue.\r\n")) << "the filter chain had every message";
    EXPECT_EQ(incomingCount(run.folder.path()), 0) << "every message is filed";
    EXPECT_TRUE(run.log().contains("Operator initiated shutdown.\r\n"));
}

// Two runs on one folder would file the same mail twice and fight over the ports: a second start ends
// at once with its own exit code, and the first runs on. The lock goes with the run that held it.
TEST(HeadlessRun, ASecondStartOnTheSameFolderEnds)
{
    ProgramRun run;
    run.startServer(corpusMessages(2));
    writeDovecotConfig(run.folder.path(), run.dovecot);
    run.startProgram();
    ASSERT_TRUE(run.waitForStored(2)) << run.output();

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(ostrelaExecutable(), {QStringLiteral("--headless"), QStringLiteral("--folder"), run.folder.path()});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 3);
    const QByteArray said = second.readAll();
    EXPECT_TRUE(said.contains("already runs without windows")) << said.toStdString();
    EXPECT_EQ(run.process.state(), QProcess::Running);

    run.signal(SIGTERM);
    ASSERT_TRUE(run.waitForExit()) << run.output();
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(QDir(run.folder.path()).filePath(QStringLiteral("ostrela.lock"))));

    // A run that was killed leaves its lock behind; the next start takes it over.
    run.startProgram();
    ASSERT_TRUE(waitUntil([&] { return run.log().count("Program start.") == 2; }, 20000)) << run.output();
    run.process.kill();
    run.process.waitForFinished(5000);
    run.startProgram({QStringLiteral("--check-once")});
    ASSERT_TRUE(run.waitForExit(30000)) << run.output();
    EXPECT_EQ(run.process.exitCode(), 0) << run.output();
}

TEST(HeadlessRun, StartsWithoutThePasswordKeyKeepTheStoredPassword)
{
    ProgramRun run;
    run.startServer(corpusMessages(2));
    writeDovecotConfig(run.folder.path(), run.dovecot);
    QTemporaryDir home;     // the account's own configuration folder, where the key is made
    QTemporaryDir elsewhere; // another account, a new home folder: no key there
    const auto startWith = [&](const QString &configHome) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        run.process.setProcessEnvironment(env);
        run.startProgram({QStringLiteral("--check-once")});
        EXPECT_TRUE(run.waitForExit(60000)) << run.output();
    };
    // The first start seals the clear password of the settings with a new key.
    startWith(home.path());
    ASSERT_TRUE(run.waitForEmptyMailbox());
    const QString sealed = storedConfig(run.folder.path()).Password;
    ASSERT_TRUE(sealed.startsWith(QStringLiteral("OSTRELA-SECRETBOX-1:")));

    // Two starts without the key: each is told, fetches nothing, and keeps the stored password.
    for (const QByteArray &m : corpusMessages(3, 50))
        ASSERT_TRUE(run.dovecot.deliver(m));
    for (int start = 0; start < 2; ++start) {
        startWith(elsewhere.path());
        const std::string output = run.output();
        EXPECT_NE(output.find("The stored POP3 password cannot be opened"), std::string::npos) << output;
        EXPECT_NE(output.find(QDir(elsewhere.path()).filePath(QStringLiteral("ostrela/password.key")).toStdString()),
                  std::string::npos)
            << output;
        EXPECT_EQ(storedConfig(run.folder.path()).Password, sealed) << "start " << start;
        EXPECT_EQ(mailboxCount(run.dovecot), 3);
    }
    // Back on the account with the key, the stored password logs in again.
    startWith(home.path());
    EXPECT_TRUE(run.waitForEmptyMailbox()) << run.output();
    EXPECT_EQ(storedCount(run.folder.path()), 5);
}

TEST(HeadlessRun, AFirstRunWithoutATerminalStopsAndWritesNothing)
{
    ProgramRun run;
    run.process.setStandardInputFile(QProcess::nullDevice());
    run.startProgram();
    ASSERT_TRUE(run.waitForExit()) << run.output();
    EXPECT_EQ(run.process.exitCode(), 2);
    const std::string said = run.output();
    EXPECT_NE(said.find("no config.dat"), std::string::npos) << said;
    EXPECT_NE(said.find("terminal"), std::string::npos) << said;
    EXPECT_TRUE(QDir(run.folder.path()).isEmpty()) << "nothing is written";
}

// A headless run on a terminal made for it, with `option` (when given) besides --headless and
// --check-once, answering the four questions of the terminal set-up.
struct TerminalSession {
    QByteArray screen;
    bool dialogue = false;
    bool ended = false;
    int status = 0;
};

TerminalSession answerOnTerminal(const QString &folder, const char *option, const char *pop3, const char *user,
                                 const char *password, const char *smtp)
{
    TerminalSession session;
    const QByteArray program = QFile::encodeName(ostrelaExecutable());
    const QByteArray dir = QFile::encodeName(folder);
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return session;
    if (child == 0) {
        if (option)
            ::execl(program.constData(), program.constData(), "--headless", "--check-once", option, "--folder",
                    dir.constData(), static_cast<char *>(nullptr));
        else
            ::execl(program.constData(), program.constData(), "--headless", "--check-once", "--folder",
                    dir.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }

    QByteArray &screen = session.screen;
    QElapsedTimer clock;
    clock.start();
    // Reads what the program shows for up to 100 ms; false once the terminal has closed.
    auto drain = [&] {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 100) != 1)
            return true;
        char buffer[512];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        screen.append(buffer, n);
        return true;
    };
    auto readUntil = [&](const char *text) {
        while (!screen.contains(text) && clock.elapsed() < 20000 && drain()) {
        }
        return screen.contains(text);
    };
    auto type = [&](const char *text) {
        const QByteArray line = QByteArray(text) + '\n';
        return ::write(master, line.constData(), line.size()) == ssize_t(line.size());
    };
    session.dialogue = readUntil("POP3 server: ") && type(pop3) && readUntil("User name: ") && type(user)
                       && readUntil("Password: ") && type(password) && readUntil("SMTP server: ") && type(smtp);

    while (clock.elapsed() < 60000 && !session.ended) {
        drain(); // the program must never block on a full terminal
        session.ended = ::waitpid(child, &session.status, WNOHANG) == child;
    }
    if (!session.ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &session.status, 0);
    }
    ::close(master);
    return session;
}

// On a terminal a first run asks for the four settings, keeps the password off the screen, writes
// config.dat and runs on.
TEST(HeadlessRun, AFirstRunOnATerminalAsksAndSaves)
{
    QTemporaryDir folder;
    const TerminalSession run =
        answerOnTerminal(folder.path(), nullptr, "127.0.0.1", "joe", "pw-on-the-terminal", "smtp.example.test");
    const QByteArray &screen = run.screen;
    ASSERT_TRUE(run.dialogue) << screen.toStdString();
    ASSERT_TRUE(run.ended) << screen.toStdString();
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << screen.toStdString();
    EXPECT_FALSE(screen.contains("pw-on-the-terminal")) << "the password is not echoed";

    const std::optional<ConfigRecord> stored = decodeConfigRecord(readAll(QDir(folder.path()).filePath("config.dat")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Pop3Server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored->UserName, QStringLiteral("joe"));
    EXPECT_EQ(stored->SmtpServer, QStringLiteral("smtp.example.test"));
    EXPECT_NE(stored->Password, QStringLiteral("pw-on-the-terminal")) << "stored protected";
    EXPECT_TRUE(readAll(QDir(folder.path()).filePath("log.txt")).contains("Program start."));
}

// --setup asks the four questions again on a folder that has settings, and keeps the others.
TEST(HeadlessRun, SetupAsksAgainOnAnExistingFolderAndKeepsTheOtherSettings)
{
    QTemporaryDir folder;
    ASSERT_TRUE(answerOnTerminal(folder.path(), nullptr, "127.0.0.1", "joe", "first-pw", "smtp.example.test").ended);
    QProcess set;
    set.start(ostrelaExecutable(), {QStringLiteral("--folder"), folder.path(), QStringLiteral("--set"),
                                    QStringLiteral("CheckInterval=15")});
    ASSERT_TRUE(set.waitForFinished(30000));
    ASSERT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();

    const TerminalSession again =
        answerOnTerminal(folder.path(), "--setup", "127.0.0.1", "ann", "second-pw", "smtp.second.test");
    ASSERT_TRUE(again.dialogue) << again.screen.toStdString();
    ASSERT_TRUE(again.ended) << again.screen.toStdString();
    EXPECT_TRUE(WIFEXITED(again.status) && WEXITSTATUS(again.status) == 0) << again.screen.toStdString();
    const std::optional<ConfigRecord> stored = decodeConfigRecord(readAll(QDir(folder.path()).filePath("config.dat")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->UserName, QStringLiteral("ann"));
    EXPECT_EQ(stored->SmtpServer, QStringLiteral("smtp.second.test"));
    EXPECT_EQ(stored->CheckInterval, 15);
    EXPECT_FALSE(again.screen.contains("second-pw"));

    // Without a terminal --setup says so and writes nothing.
    QProcess blind;
    blind.setStandardInputFile(QProcess::nullDevice());
    blind.start(ostrelaExecutable(), {QStringLiteral("--setup"), QStringLiteral("--folder"), folder.path()});
    ASSERT_TRUE(blind.waitForFinished(30000));
    EXPECT_EQ(blind.exitCode(), 2);
    EXPECT_TRUE(blind.readAllStandardError().contains("--setup asks on a terminal"));
}

// Headless users change settings from the command line: single fields by name, checked as the dialog
// checks them, and the terminal set-up again on an existing folder.
TEST(HeadlessRun, SingleSettingsAreSetByNameAndABadOneWritesNothing)
{
    ProgramRun run;
    run.startServer(corpusMessages(1));
    writeDovecotConfig(run.folder.path(), run.dovecot);
    run.startProgram({QStringLiteral("--check-once")});
    ASSERT_TRUE(run.waitForExit(60000)) << run.output();
    const ConfigRecord before = storedConfig(run.folder.path());

    run.startProgram({QStringLiteral("--set"), QStringLiteral("MaxNewMessages=100"), QStringLiteral("--set"),
                      QStringLiteral("CheckInterval=10")});
    ASSERT_TRUE(run.waitForExit(30000)) << run.output();
    EXPECT_EQ(run.process.exitCode(), 0) << run.output();
    ConfigRecord after = storedConfig(run.folder.path());
    EXPECT_EQ(after.MaxNewMessages, 100);
    EXPECT_EQ(after.CheckInterval, 10);
    EXPECT_EQ(after.Pop3Server, before.Pop3Server);
    EXPECT_FALSE(after.Password.isEmpty()) << "the stored password is kept (sealed anew); the last check logs on with it";

    for (const QString &bad : {QStringLiteral("MaxNewMessages=35"), QStringLiteral("Password=x"),
                               QStringLiteral("Nothing=1")}) {
        run.startProgram({QStringLiteral("--set"), QStringLiteral("CheckInterval=1"), QStringLiteral("--set"), bad});
        ASSERT_TRUE(run.waitForExit(30000)) << run.output();
        EXPECT_EQ(run.process.exitCode(), 2) << bad.toStdString();
        EXPECT_EQ(storedConfig(run.folder.path()).CheckInterval, 10) << bad.toStdString() << ": nothing written";
    }
    // The next run fetches as many as the new limit allows.
    for (const QByteArray &m : corpusMessages(40, 10))
        ASSERT_TRUE(run.dovecot.deliver(m));
    run.startProgram({QStringLiteral("--check-once")});
    ASSERT_TRUE(run.waitForExit(120000)) << run.output();
    EXPECT_EQ(mailboxCount(run.dovecot), 0) << run.output();
}

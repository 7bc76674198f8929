// Exit, the fatal ending, and ending in the middle of a check.

#include "ShellFakes.h"
#include "tests/support/TestDatabase.h"

#include "mail/MailDatabase.h"
#include "mail/RetrievalClient.h"
#include "settings/Statistics.h"

#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

struct Running : ProgramRig {
    Running()
    {
        writeConfig(1);
        test::databaseOf(*ctx).ensureDatabase();
        make();
    }
    QByteArray log() const { return readFile(QStringLiteral("log.txt")); }
};

} // namespace

TEST(Exit, WritesStatisticsAndListsLogsAndEnds)
{
    Running r;
    ASSERT_TRUE(r.startUp());
    QFile::remove(r.path(QStringLiteral("stats.dat")));
    QFile::remove(r.path(QStringLiteral("BLs.dat")));
    const QByteArray configBefore = r.readFile(QStringLiteral("config.dat"));
    r.ctx->config.UserName = QStringLiteral("changed in memory only");
    r.ctx->stats.TotalGood = 7;

    r.program->exitProgram();

    EXPECT_EQ(r.readFile(QStringLiteral("stats.dat")), encodeStatsRecord(r.ctx->stats));
    EXPECT_EQ(r.readFile(QStringLiteral("BLs.dat")), formatDnsblLists(r.ctx->dialog.dnsblInUse, r.ctx->dialog.dnsblPick));
    EXPECT_EQ(r.readFile(QStringLiteral("config.dat")), configBefore) << "Exit does not save the settings";
    EXPECT_TRUE(r.log().contains("Operator initiated shutdown.\r\n"));
    EXPECT_EQ(r.endCode, 0);
    EXPECT_TRUE(r.program->hasEnded());
    const qsizetype tray = r.events.indexOf(QStringLiteral("trayRemoved"));
    ASSERT_GE(tray, 0);
    EXPECT_EQ(r.events.mid(tray), (QStringList{"trayRemoved", "closeServers", "closeUpstream"}));
}

TEST(Exit, HappensOnce)
{
    Running r;
    ASSERT_TRUE(r.startUp());
    r.program->exitProgram();
    r.program->exitProgram();
    r.program->endRun();
    EXPECT_EQ(r.log().count("Operator initiated shutdown."), 1);
    EXPECT_FALSE(r.log().contains("(run) Ending."));
}

TEST(Exit, NoTickAndNoCheckAfterTheEnd)
{
    Running r;
    ASSERT_TRUE(r.startUp());
    r.program->exitProgram();
    EXPECT_FALSE(r.program->minuteTimerActive());
    EXPECT_FALSE(r.waitTicks(1, 200));
    runTask(r.program->checkForNewMail());
    EXPECT_EQ(r.mailCheck->started, 1);
}

TEST(EndRun, LogsTheEndingAndEndsWithoutWritingStatistics)
{
    Running r;
    ASSERT_TRUE(r.startUp());
    QFile::remove(r.path(QStringLiteral("stats.dat")));
    r.program->endRun();
    EXPECT_TRUE(r.log().endsWith("---------\r\n"));
    EXPECT_TRUE(r.log().contains("(run) Ending.\r\n"));
    EXPECT_FALSE(QFile::exists(r.path(QStringLiteral("stats.dat"))));
    EXPECT_TRUE(r.events.contains(QStringLiteral("trayRemoved")));
    EXPECT_EQ(r.endCode, 1);
}

TEST(Exit, DuringTheStartUpCheckEndsStartUpThere)
{
    Running r;
    r.mailCheck->gate.open = false;
    std::optional<bool> result;
    auto starting = [](Program &p, std::optional<bool> &out) -> QCoro::Task<> { out = co_await p.startUp(); }(
        *r.program, result);
    ASSERT_TRUE(waitUntil([&] { return r.mailCheck->started == 1; }));

    r.program->exitProgram(); // closing the retrieval socket ends the held conversation
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(r.events.contains(QStringLiteral("minimise")));
    EXPECT_FALSE(r.events.contains(QStringLiteral("tray")));
}

TEST(Exit, DestroyingTheProgramInTheMiddleOfACheckLeavesNothingRunning)
{
    Running r;
    r.mailCheck->gate.open = false;
    std::optional<bool> result;
    auto starting = [](Program &p, std::optional<bool> &out) -> QCoro::Task<> { out = co_await p.startUp(); }(
        *r.program, result);
    ASSERT_TRUE(waitUntil([&] { return r.mailCheck->started == 1; }));

    // The held check goes with its owner and ends inside its destructor, and the start-up with it:
    // no step is left to resume later (the sanitizer build's leak check sees any frame left behind).
    r.program.reset();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_TRUE(waitUntil([] { return false; }, 100) == false); // the loop runs on without a crash
}

// --- the real retrieval client in the middle of a conversation ---------------------------------------

namespace {

// A POP3 server that logs the client on, offers two messages and stalls in the middle of the first
// RETR reply, until the test lets it go on.
struct StallingServer {
    QTcpServer listener;
    QPointer<QTcpSocket> peer;
    bool retrSeen = false;

    StallingServer()
    {
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            peer = listener.nextPendingConnection();
            peer->write("+OK ready\r\n");
            QObject::connect(peer, &QTcpSocket::readyRead, [this] {
                while (peer && peer->canReadLine()) {
                    const QByteArray line = peer->readLine();
                    if (line.startsWith("STAT"))
                        peer->write("+OK 2 200\r\n");
                    else if (line.startsWith("CAPA") || line.startsWith("UIDL") || line.startsWith("LIST"))
                        peer->write("-ERR unknown command\r\n");
                    else if (line.startsWith("RETR")) {
                        retrSeen = true;
                        peer->write("+OK 100 octets\r\nSubject: half a message\r\n");
                    } else
                        peer->write("+OK\r\n");
                }
            });
        });
    }
    // The rest of the reply, then the connection closes.
    void finish()
    {
        if (!peer)
            return;
        peer->write("\r\nbody\r\n.\r\n");
        peer->disconnectFromHost();
    }
};

struct Conversation : ProgramRig {
    StallingServer server;
    RetrievalClient *client = nullptr;
    std::optional<bool> startedUp;
    QCoro::Task<> starting;

    Conversation()
    {
        writeConfig(30);
        test::databaseOf(*ctx).ensureDatabase();
        ConfigRecord record = *storedConfig();
        record.Pop3Server = QStringLiteral("127.0.0.1");
        record.Pop3ServerPort = QString::number(server.listener.serverPort());
        writeFile(QStringLiteral("config.dat"), encodeConfigRecord(record));
        writeFile(QStringLiteral("options.dat"), "Pop3Tls=None\r\n"); // the scripted server has no TLS
        auto real = std::make_unique<RetrievalClient>(*ctx);
        client = real.get();
        make(std::move(real));
        starting = [](Program &p, std::optional<bool> &out) -> QCoro::Task<> { out = co_await p.startUp(); }(
            *program, startedUp);
    }
    QByteArray log() const { return readFile(QStringLiteral("log.txt")); }
    bool inTheMiddle() { return waitUntil([&] { return server.retrSeen; }); }
    qsizetype storedMessages() const
    {
        return QDir(ctx->incomingFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files).size();
    }
};

} // namespace

TEST(ShutdownMidConversation, ExitEndsTheCheckAndStartUpWithoutStoringHalfAMessage)
{
    Conversation c;
    ASSERT_TRUE(c.inTheMiddle());
    EXPECT_TRUE(c.program->isCheckRunning());
    c.program->exitProgram();
    EXPECT_EQ(c.endCode, 0);
    ASSERT_TRUE(waitUntil([&] { return c.startedUp.has_value(); }));
    EXPECT_FALSE(*c.startedUp);
    c.server.finish(); // data after the end reaches nobody
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(c.storedMessages(), 0);
    EXPECT_TRUE(c.log().contains("Operator initiated shutdown.\r\n"));
}

TEST(ShutdownMidConversation, DestroyingTheProgramLeavesNoCoroutineBehind)
{
    Conversation c;
    ASSERT_TRUE(c.inTheMiddle());
    // The conversation ends inside the client's destructor, and the start-up with it.
    c.program.reset();
    ASSERT_TRUE(c.startedUp.has_value());
    EXPECT_FALSE(*c.startedUp);
    c.server.finish();
    waitUntil([] { return false; }, 500); // any step resumed now would touch freed memory
    EXPECT_EQ(c.storedMessages(), 0);
}

TEST(ShutdownMidConversation, AManualCheckMeanwhileIsRefused)
{
    Conversation c;
    ASSERT_TRUE(c.inTheMiddle());
    c.prompts.expect(QStringLiteral("Transaction already in progress!"));
    runTask(c.program->checkForNewMail());
    c.prompts.verifyAllAsked();
    c.program->exitProgram();
    ASSERT_TRUE(waitUntil([&] { return c.startedUp.has_value(); }));
}

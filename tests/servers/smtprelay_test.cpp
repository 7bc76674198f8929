// The SMTP relay between a scripted mail program and a scripted real SMTP server, both on loopback
// in this process, with a real mail database in a temporary program folder.

#include "mail/ListFilters.h"
#include "tests/support/TestDatabase.h"
#include "servers/DownstreamServers.h"
#include "tests/servers/ServerTestSupport.h"

#include <QFileInfo>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// Each test gets its own program folder and database through ProgramFixture, a QTcpServer that
// plays the real server, and a DownstreamServers already listening; TearDown then requires that
// every scripted prompt was asked and that the end-run callback never fired.
class SmtpRelay : public testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, and the chosen number is written into the
        // config so that the relay connects there.
        ASSERT_TRUE(realServer.listen(QHostAddress::LocalHost, 0));
        ctx().config.SmtpServer = QStringLiteral("127.0.0.1");
        ctx().config.SmtpServerPort = QString::number(realServer.serverPort());
        ctx().config.Pop3LocalPort = QString::number(freeTcpPort());
        ctx().config.SmtpLocalPort = QString::number(freeTcpPort());
        // The flag starts true; the tests expect it to turn false while a session is open and true
        // again after the client's QUIT.
        ctx().run.smtpSessionOver = true;
        // -1 switches the adding of receivers on; the switch test also runs 0 and expects no
        // entries.
        ctx().config.AutoAddReceivers = -1;
        // The scripted real server speaks plain SMTP; the TLS tests choose otherwise.
        ctx().options.smtpTls = TlsMode::None;
        ASSERT_TRUE(db().ensureDatabase()) << db().lastError().toStdString();
        // The short timings keep the idle tests to a few seconds; relayConnect of 2 s is the delay
        // that the wrong-server test expects before the mail program is closed.
        timings.idle = 3s;
        timings.closeWait = 300ms;
        timings.relayServerClosed = 2s;
        timings.relayConnect = 2s;
        servers = std::make_unique<DownstreamServers>(ctx(), test::databaseOf(ctx()), timings);
        // endRuns counts each end-run call, and TearDown expects it to stay 0.
        servers->setEndRun([this] { ++endRuns; });
        runTask(servers->startDownstreamListen());
        // If the relay is not listening after the downstream listeners are started, the test stops
        // here.
        ASSERT_TRUE(servers->relay().isListening());
    }
    void TearDown() override
    {
        fx.prompts.verifyAllAsked();
        EXPECT_EQ(endRuns, 0);
    }

    Context &ctx() { return *fx.ctx; }
    MailDatabase &db() { return test::databaseOf(*fx.ctx); }
    quint16 port() { return ctx().config.SmtpLocalPort.toUShort(); }

    // Connects the mail program and takes the relay's connection at the real server.
    std::unique_ptr<ScriptedPeer> connectBoth(ScriptedPeer &client)
    {
        EXPECT_TRUE(client.connectTo(port()));
        // Returns nullptr when the relay never reached the real server, and callers ASSERT on
        // that.
        if (!waitUntil([this] { return realServer.hasPendingConnections(); }))
            return nullptr;
        return std::make_unique<ScriptedPeer>(realServer.nextPendingConnection());
    }

    QStringList whiteList()
    {
        QStringList out;
        // The list is empty when listEntries yields nothing; otherwise it holds each entry's text
        // in the order returned.
        if (const auto entries = db().listEntries(Table::WhiteList))
            for (const ListEntry &e : *entries)
                out.append(e.entry);
        return out;
    }

    bool listensAgain(int ms = 4000)
    {
        return waitUntil([this] { return servers->relay().isListening(); }, ms);
    }

    ProgramFixture fx;
    QTcpServer realServer;
    ServerTimings timings;
    std::unique_ptr<DownstreamServers> servers;
    int endRuns = 0;
};

// Sends `bytes` from one side and checks that exactly they arrive at the other.
void passes(ScriptedPeer &from, ScriptedPeer &to, const QByteArray &bytes)
{
    from.send(bytes);
    const QByteArray last = bytes.right(std::min<qsizetype>(bytes.size(), 8));
    QByteArray got;
    // Drains until at least as many bytes as were sent have arrived, or for at most 10 s, so a
    // short delivery shows up as a size mismatch rather than a hang.
    waitUntil([&] {
        got += to.drain(0);
        return got.size() >= bytes.size();
    }, 10000);
    EXPECT_EQ(got.size(), bytes.size());
    // The content is compared separately from the size, so a same-length change still fails.
    EXPECT_TRUE(got == bytes) << "bytes changed on the way";
}

TEST_F(SmtpRelay, ANormalSessionPassesEveryByteAndWhiteListsEachReceiver)
{
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    // A connected session clears the flag that SetUp set to true.
    EXPECT_FALSE(ctx().run.smtpSessionOver);
    passes(*server, client, "220 real.example ESMTP\r\n");
    passes(client, *server, "EHLO me\r\n");
    passes(*server, client, "250-real.example\r\n250 8BITMIME\r\n");
    passes(client, *server, "MAIL FROM:<me@here.example>\r\n");
    passes(*server, client, "250 ok\r\n");
    passes(client, *server, "RCPT TO:<You@There.example>\r\n");
    passes(*server, client, "250 ok\r\n");
    passes(client, *server, "RCPT TO: you@there.example\r\n");
    passes(*server, client, "250 ok\r\n");
    passes(client, *server, "rcpt to:<other@there.example>\r\n");
    passes(*server, client, "250 ok\r\n");
    passes(client, *server, "DATA\r\n");
    passes(*server, client, "354 go ahead\r\n");
    passes(client, *server, "Subject: \xe9t\xe9\r\n\r\n..leading dot\r\nbare LF\nRCPT TO:<body@x.example>\r\n.\r\n");
    passes(*server, client, "250 queued\r\n");
    passes(client, *server, "QUIT\r\n");
    // The flag is already true after the client's QUIT, before the server's 221 reply.
    EXPECT_TRUE(ctx().run.smtpSessionOver);
    passes(*server, client, "221 bye\r\n");
    server->close();
    EXPECT_TRUE(client.waitClosed(3000)) << "the mail program's connection is closed after the real server's";
    EXPECT_TRUE(listensAgain());

    // Three RCPT commands give two entries: the first spelling is kept without brackets, and the
    // same address in other letter case is not added again.
    EXPECT_EQ(whiteList(), (QStringList{QStringLiteral("You@There.example"), QStringLiteral("other@there.example")}));
    EXPECT_EQ(ctx().downstreamPane.text(), QStringLiteral("EHLO me\r\nMAIL FROM:<me@here.example>\r\n"
                                                          "RCPT TO:<You@There.example>\r\n"));
}

TEST_F(SmtpRelay, ReceiversJoinTheWhiteListOnlyWhileTheSwitchSaysYes)
{
    // The switch is changed between sessions, so each session reads it anew: round 0 must add
    // nothing and round -1 must add the receiver.
    for (const qint16 autoAdd : {qint16(0), qint16(-1)}) {
        ctx().config.AutoAddReceivers = autoAdd;
        ScriptedPeer client;
        auto server = connectBoth(client);
        ASSERT_TRUE(server);
        passes(*server, client, "220 real.example ESMTP\r\n");
        passes(client, *server, "MAIL FROM:<me@here.example>\r\nRCPT TO:<a@x.example>\r\n");
        passes(*server, client, "250 ok\r\n250 ok\r\n");
        passes(client, *server, "QUIT\r\n");
        server->close();
        EXPECT_TRUE(client.waitClosed(3000));
        EXPECT_TRUE(listensAgain());
        EXPECT_EQ(whiteList(), autoAdd ? QStringList{QStringLiteral("a@x.example")} : QStringList()) << autoAdd;
    }
}

TEST_F(SmtpRelay, EveryReceiverOfAPipelinedBlockIsWhiteListed)
{
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    passes(client, *server, "EHLO me\r\n");
    passes(*server, client, "250-real.example\r\n250 PIPELINING\r\n");
    passes(client, *server, "MAIL FROM:<me@here.example>\r\nRCPT TO:<a@x.example>\r\nRCPT TO:<b@x.example>\r\nDATA\r\n");
    passes(*server, client, "250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n");
    EXPECT_EQ(whiteList(), (QStringList{QStringLiteral("a@x.example"), QStringLiteral("b@x.example")}));
}

TEST_F(SmtpRelay, AuthLinesAreMaskedInThePane)
{
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    passes(client, *server, "AUTH LOGIN\r\n");
    passes(*server, client, "334 VXNlcm5hbWU6\r\n");
    passes(client, *server, "Ym9i\r\n");
    passes(*server, client, "334 UGFzc3dvcmQ6\r\n");
    passes(client, *server, "c2VjcmV0\r\n");
    passes(*server, client, "235 ok\r\n");
    // Both client lines that answer the 334 prompts are masked the same way as the AUTH command
    // itself.
    EXPECT_EQ(ctx().downstreamPane.text(), QStringLiteral("AUTH **PRIVATE**\r\nAUTH **PRIVATE**\r\nAUTH **PRIVATE**\r\n"));
}

TEST_F(SmtpRelay, LargeMessagesPassUnchangedBothWays)
{
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    QByteArray text;
    // The text comes to 3,088,890 bytes: 1,088,890 bytes of digits for 0 to 199,999 plus 10 fixed
    // bytes on each of the 200,000 lines, including 0x01 and 0xFF.
    for (int i = 0; i < 200000; ++i)
        text += QByteArray::number(i) + " \x01\xff line\r\n";
    passes(client, *server, text);
    passes(*server, client, text);
}

TEST_F(SmtpRelay, TheMailProgramsBytesWaitForTheRealServer)
{
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    // The client writes before the relay has its upstream connection, so the relay must hold these
    // bytes and pass them on once the real server accepts.
    client.send("EHLO early\r\n");
    ASSERT_TRUE(waitUntil([this] { return realServer.hasPendingConnections(); }));
    ScriptedPeer server(realServer.nextPendingConnection());
    EXPECT_EQ(server.line(), "EHLO early\r\n");
}

TEST_F(SmtpRelay, AWrongServerClosesTheMailProgramWithoutAReplyAndListensAgain)
{
    realServer.close();
    ScriptedPeer client;
    ASSERT_TRUE(client.connectTo(port()));
    // With the real server closed, the close must come after one second but within four, in line
    // with the 2 s relayConnect timing.
    EXPECT_FALSE(client.waitClosed(1000)) << "about two seconds";
    EXPECT_TRUE(client.waitClosed(3000));
    EXPECT_EQ(client.drain(0), "");
    EXPECT_TRUE(listensAgain());
    EXPECT_TRUE(ctx().run.smtpSessionOver);
    EXPECT_FALSE(fx.readFile(QStringLiteral("log.txt")).contains("Error")) << "a failed connect is not logged";
}

TEST_F(SmtpRelay, TheMailProgramsCloseEndsTheSessionPurgesAndClosesTheServerConnection)
{
    // The stored message's file is removed so that the purge has a row to drop; afterwards no
    // valid mail may remain.
    addValidMessage(fx, QStringLiteral("gone.txt"), storedOfSize(100));
    QFile::remove(fx.path(QStringLiteral("gone.txt")));
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    passes(client, *server, "EHLO me\r\n");
    client.close();
    EXPECT_TRUE(server->waitClosed(2000)) << "the relay closes the real server's connection itself";
    EXPECT_TRUE(listensAgain(1000));
    EXPECT_TRUE(db().listMail(Table::ValidEmail)->isEmpty()) << "the close runs the purge";
}

TEST_F(SmtpRelay, AResetByTheMailProgramEndsOnlyItsSession)
{
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    client.socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
    client.abort();
    EXPECT_TRUE(server->waitClosed(2000));
    EXPECT_TRUE(listensAgain(1000));
    ScriptedPeer next;
    auto nextServer = connectBoth(next);
    ASSERT_TRUE(nextServer);
    passes(*nextServer, next, "220 again\r\n");
}

TEST_F(SmtpRelay, ASilentSessionIsClosedAfterTheIdleTime)
{
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    // With an idle time of 3 s, the session must still be open at 1.5 s and closed within the next
    // 3 s, followed by the upstream side.
    EXPECT_FALSE(client.waitClosed(1500));
    EXPECT_TRUE(client.waitClosed(3000));
    EXPECT_TRUE(server->waitClosed(1000));
    EXPECT_TRUE(listensAgain());
}

TEST_F(SmtpRelay, TrafficPutsTheIdleTimeOff)
{
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    EXPECT_FALSE(client.waitClosed(2000));
    passes(client, *server, "NOOP\r\n");
    // The idle time counted from the greeting has passed by now; from the NOOP it has not.
    EXPECT_FALSE(client.waitClosed(2000));
    // Counting from the NOOP at about 2 s, the close is due at about 5 s, inside this wait.
    EXPECT_TRUE(client.waitClosed(3000));
    EXPECT_TRUE(server->waitClosed(1000));
    EXPECT_TRUE(listensAgain());
}

TEST_F(SmtpRelay, AClientThatQuitsAndClosesAtOnceLetsTheRelayListenAgain)
{
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    client.send("QUIT\r\n");
    client.close();
    // A QUIT followed at once by a close must still reach the real server before the relay closes
    // that side.
    EXPECT_EQ(server->line(), "QUIT\r\n");
    EXPECT_TRUE(server->waitClosed(2000));
    EXPECT_TRUE(listensAgain());
}

// A POP3 session opened before the SMTP session must still get replies after the relay goes back
// to listening.
TEST_F(SmtpRelay, APOP3SessionIsNotCutWhenTheRelayListensAgain)
{
    ctx().config.UserName = QStringLiteral("bob");
    ctx().config.Password = QStringLiteral("secret");
    ScriptedPeer pop;
    ASSERT_TRUE(pop.connectTo(ctx().config.Pop3LocalPort.toUShort()));
    ASSERT_EQ(pop.line(), "+OK The Ostrela mail server is ready.\r\n");
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    passes(client, *server, "QUIT\r\n");
    server->close();
    EXPECT_TRUE(client.waitClosed(3000));
    EXPECT_TRUE(listensAgain());
    pop.send("USER bob\r\n");
    EXPECT_EQ(pop.line(), "+OK please send PASS command\r\n");
}

TEST_F(SmtpRelay, ASecondMailProgramWaitsUntilTheSessionBeforeItEnds)
{
    ScriptedPeer first;
    auto firstServer = connectBoth(first);
    ASSERT_TRUE(firstServer);
    ScriptedPeer second;
    ASSERT_TRUE(second.connectTo(port()));
    // While the first session is open, the second connection must not reach the real server within
    // 300 ms.
    EXPECT_FALSE(waitUntil([this] { return realServer.hasPendingConnections(); }, 300));
    passes(first, *firstServer, "QUIT\r\n");
    first.close();
    // After the first mail program quits and closes, the waiting connection goes through to the
    // real server.
    ASSERT_TRUE(waitUntil([this] { return realServer.hasPendingConnections(); }));
    ScriptedPeer secondServer(realServer.nextPendingConnection());
    passes(secondServer, second, "220 second\r\n");
}

TEST_F(SmtpRelay, AReceiverDeletedFromTheWhiteListIsAddedAgainNextTime)
{
    for (int round = 0; round < 2; ++round) {
        ScriptedPeer client;
        auto server = connectBoth(client);
        ASSERT_TRUE(server);
        passes(*server, client, "220 real.example ESMTP\r\n");
        passes(client, *server, "MAIL FROM:<me@here.example>\r\nRCPT TO:<you@there.example>\r\n");
        EXPECT_EQ(whiteList(), QStringList{QStringLiteral("you@there.example")}) << round;
        // The single row is deleted between rounds, and round 1 expects the same receiver to be
        // added again.
        ASSERT_EQ(db().deleteAllRows(Table::WhiteList), 1);
        client.close();
        ASSERT_TRUE(server->waitClosed(2000));
        ASSERT_TRUE(listensAgain());
    }
}

TEST_F(SmtpRelay, ManyConnectionsInARowAreServedOneAtATime)
{
    // Here the real server greets every connection itself and frees each socket when it
    // disconnects, so the hundred clients need no scripting of the server side.
    QObject::connect(&realServer, &QTcpServer::newConnection, &realServer, [this] {
        while (QTcpSocket *s = realServer.nextPendingConnection()) {
            s->write("220 real.example ESMTP\r\n");
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    int greeted = 0;
    for (int i = 0; i < 100; ++i) {
        ScriptedPeer client;
        ASSERT_TRUE(client.connectTo(port()));
        if (client.line() == "220 real.example ESMTP\r\n")
            ++greeted;
        // Each client resets its connection right after the greeting, so a session must end before
        // the next connect can be served.
        client.abort();
    }
    EXPECT_EQ(greeted, 100);
    EXPECT_TRUE(listensAgain());
}

TEST_F(SmtpRelay, ShuttingDownInTheMiddleOfASessionLeavesNothingBehind)
{
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    client.send(QByteArray(4 * 1024 * 1024, 'q'));
    // A condition that never holds turns waitUntil into a 100 ms pause, so the relay is
    // mid-transfer when the servers are destroyed.
    waitUntil([] { return false; }, 100);
    servers.reset();
    // Destroying DownstreamServers must close both connections.
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(server->waitClosed());
}

// Reads the VmRSS line, for example "VmRSS:   12345 kB" gives 12345, and returns 0 if the file
// cannot be read or lacks that line.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The relay must stop reading from the mail program when the real server reads nothing, instead of
// buffering without limit.
TEST_F(SmtpRelay, AServerThatReadsNothingHoldsTheMailProgramBackNotTheRelaysMemory)
{
    // The mail program writes as fast as the relay takes (a blocking socket in a thread, byte i of
    // the stream being i % 256) until nothing has been taken for half a second.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in relayAddress{};
    relayAddress.sin_family = AF_INET;
    relayAddress.sin_port = htons(port());
    relayAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&relayAddress), sizeof relayAddress), 0);
    // A send blocked for 500,000 µs, or 0.5 s, fails, and that ends the writer thread.
    const timeval stall{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    ASSERT_TRUE(waitUntil([this] { return realServer.hasPendingConnections(); }));
    ScriptedPeer server(realServer.nextPendingConnection());
    // The small read buffer lets the real server's side fill up, so the stall passes back through
    // the relay.
    server.socket().setReadBufferSize(64 * 1024); // and the test reads nothing yet

    // 256 MiB is a cap the relay must never take in full.
    constexpr qint64 attempt = 256 * 1024 * 1024;
    const qint64 before = residentKiB();
    std::atomic<qint64> written{0};
    std::atomic<bool> stopped{false};
    std::thread writer([&] {
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i % 256);
        while (written < attempt) {
            // The block is 1 MiB, a multiple of 256, so starting at written modulo the block size
            // keeps byte k of the stream equal to k % 256; after 1,000 bytes the next send starts
            // at block[1000], which is 232.
            const qint64 at = written % block.size();
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE.
            const ssize_t n = ::send(fd, block.constData() + at, size_t(block.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            written += n;
        }
        stopped = true;
    });
    const bool writerStopped = waitUntil([&] { return stopped.load(); }, 60000);
    const qint64 grown = residentKiB() - before;
    // If the writer is still blocked after 60 s, shutting the socket down makes send fail, so join
    // can return.
    if (!writerStopped)
        ::shutdown(fd, SHUT_RDWR);
    writer.join();
    ASSERT_TRUE(writerStopped);
    EXPECT_LT(written.load(), attempt) << "the relay took everything the mail program sent";
    // Growth is measured while the writer stalls and must stay under 16 MiB (16 × 1024 KiB).
    EXPECT_LT(grown, 16 * 1024) << "KiB the process grew while the real server read nothing";

    // The mail program closes; the real server reads every byte, unchanged, then the relay's close.
    ::close(fd);
    qint64 got = 0;
    bool intact = true;
    waitUntil([&] {
        const QByteArray piece = server.socket().readAll();
        for (qsizetype i = 0; i < piece.size() && intact; ++i)
            intact = piece[i] == char((got + i) % 256);
        got += piece.size();
        // Reading ends only once the socket is disconnected and nothing is left in its buffer.
        return server.socket().state() == QAbstractSocket::UnconnectedState && server.socket().bytesAvailable() == 0;
    }, 60000);
    EXPECT_EQ(got, written.load());
    EXPECT_TRUE(intact) << "bytes changed on the way";
    EXPECT_TRUE(listensAgain());
}

TEST_F(SmtpRelay, APeerOnAnotherAddressIsRefusedAndLoggedWithoutABox)
{
    const QHostAddress other = otherLocalAddress();
    if (other.isNull())
        GTEST_SKIP() << "this computer has no address besides loopback";
    // This replaces the fixture's servers with ones that listen on every IPv4 address, so a
    // connection from a non-loopback local address reaches the relay.
    servers = std::make_unique<DownstreamServers>(ctx(), test::databaseOf(ctx()), timings);
    servers->setListenAddress(QHostAddress::AnyIPv4);
    runTask(servers->startDownstreamListen());
    ScriptedPeer probe;
    // The refusal may close the connection before the connect is even reported here.
    probe.socket().connectToHost(other, port());
    EXPECT_TRUE(probe.waitClosed());
    EXPECT_EQ(probe.drain(50), "");
    EXPECT_FALSE(realServer.hasPendingConnections());
    // The log line names the address twice, once as local and once as remote.
    const QString entry = QStringLiteral("Hack attempt code 2 - local/remote ") + other.toString() + u'/' +
                          other.toString() + QStringLiteral("\r\n");
    EXPECT_TRUE(fx.readFile(QStringLiteral("log.txt")).contains(entry.toLatin1()));
    EXPECT_TRUE(listensAgain(500)) << "the relay listens again at once";
    // No prompt may have been asked, so the refusal is logged without a box.
    EXPECT_TRUE(fx.prompts.asked.isEmpty());
}

} // namespace

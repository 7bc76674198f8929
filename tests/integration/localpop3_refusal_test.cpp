// A peer on "another computer": a network namespace joined to this one by a veth pair. By default
// the local servers listen on 127.0.0.1 only, so such a peer cannot even connect; bound to every
// address, they refuse it themselves, log it, and listen again.

#include "servers/DownstreamServers.h"
#include "tests/support/TestDatabase.h"
#include "tests/integration/localpop3_support.h"

#include <unistd.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// Runs a program with its output and errors merged and waits at most 20 s; the output is filled
// even when the program fails, and the result is true only for a normal exit with code 0.
bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    int code = -1;
    // runToEnd keeps this process's event loop turning while it waits, so the servers under test
    // go on answering the commands' connections.
    const bool ok = runToEnd(p, 20000, &code);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return ok && code == 0;
}

// A namespace with one end of a veth pair (10.213.N.2) whose other end (10.213.N.1) is here.
class OtherComputer {
public:
    OtherComputer()
    {
        const int n = int(::getpid() % 200) + 20;
        m_name = QStringLiteral("ostrela_srv%1").arg(::getpid());
        m_hostEnd = QStringLiteral("osv%1a").arg(::getpid() % 100000);
        m_peerEnd = QStringLiteral("osv%1b").arg(::getpid() % 100000);
        hostAddress = QStringLiteral("10.213.%1.1").arg(n);
        peerAddress = QStringLiteral("10.213.%1.2").arg(n);
        const QString ip = QStringLiteral("ip");
        // The && chain stops at the first failing step and leaves ready false. The peer end must
        // be moved into the namespace before it can be addressed there. A /30 holds just the two
        // host addresses .1 and .2.
        ready = run(ip, {QStringLiteral("netns"), QStringLiteral("add"), m_name}) &&
                run(ip, {QStringLiteral("link"), QStringLiteral("add"), m_hostEnd, QStringLiteral("type"),
                         QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), m_peerEnd}) &&
                run(ip, {QStringLiteral("link"), QStringLiteral("set"), m_peerEnd, QStringLiteral("netns"), m_name}) &&
                run(ip, {QStringLiteral("addr"), QStringLiteral("add"), hostAddress + QStringLiteral("/30"),
                         QStringLiteral("dev"), m_hostEnd}) &&
                run(ip, {QStringLiteral("link"), QStringLiteral("set"), m_hostEnd, QStringLiteral("up")}) &&
                inside({QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"),
                        peerAddress + QStringLiteral("/30"), QStringLiteral("dev"), m_peerEnd}) &&
                inside({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), m_peerEnd,
                        QStringLiteral("up")}) &&
                inside({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                        QStringLiteral("up")});
    }
    // Both deletes run whatever state the constructor reached; their results are ignored. The link
    // delete covers a pair whose peer end never left this namespace.
    ~OtherComputer()
    {
        // Removing the namespace removes the veth pair with it.
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), m_name});
        run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), m_hostEnd});
    }

    // Prefixes "ip netns exec <name>" so the command runs on the namespace's network stack rather
    // than this one's.
    bool inside(const QStringList &command, QString *output = nullptr) const
    {
        return run(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name} + command,
                   output);
    }

    // Connects from the other computer to `port` here; returns what it was sent before the close
    // ("b''" when nothing), or the error it met.
    QString connectTo(quint16 port) const
    {
        // Connect timeout 5 s, read timeout 8 s. Reading stops only when the server closes, so
        // "b''" means it accepted and then closed without a byte. A caught error prints only its
        // class name, e.g. ConnectionRefusedError when nothing listens on that address.
        const QString script = QStringLiteral(
            "import socket\n"
            "try:\n"
            "    s = socket.create_connection(('%1', %2), timeout=5)\n"
            "    s.settimeout(8)\n"
            "    data = b''\n"
            "    while True:\n"
            "        chunk = s.recv(4096)\n"
            "        if not chunk:\n"
            "            break\n"
            "        data += chunk\n"
            "    print(repr(data))\n"
            "except Exception as e:\n"
            "    print(type(e).__name__)\n").arg(hostAddress).arg(port);
        QString output;
        // The exit status is ignored because the script prints its result on both paths.
        inside({QStringLiteral("python3"), QStringLiteral("-c"), script}, &output);
        return output.trimmed();
    }

    // Tests may use the namespace only when this is true; SetUp asserts it.
    bool ready = false;
    QString hostAddress;
    QString peerAddress;

private:
    QString m_name, m_hostEnd, m_peerEnd;
};

// Each test gets a fresh namespace from the member's constructor. The root check comes before the
// ready assertion, so without root the test is skipped rather than failed, although the
// construction has already failed.
class LocalPop3Refusal : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        ASSERT_TRUE(other.ready) << "cannot make the network namespace";
        ctx().config.UserName = QStringLiteral("bob");
        ctx().config.Password = QStringLiteral("secret");
        ctx().config.Pop3LocalPort = QString::number(freeTcpPort());
        ctx().config.SmtpLocalPort = QString::number(freeTcpPort());
        ctx().config.SmtpServer = QStringLiteral("127.0.0.1");
        ctx().config.SmtpServerPort = QString::number(freeTcpPort());
        ASSERT_TRUE(test::databaseOf(ctx()).ensureDatabase());
    }

    Context &ctx() { return *fx.ctx; }
    QByteArray log() { return fx.readFile(QStringLiteral("log.txt")); }

    ProgramFixture fx;
    OtherComputer other;
};

// A refusal, not a timeout, shows nothing listens on the veth address. No "Hack attempt" line is
// logged because the servers never see the connection.
TEST_F(LocalPop3Refusal, BoundToLoopbackTheServersCannotBeReachedFromAnotherComputer)
{
    DownstreamServers servers(ctx(), test::databaseOf(ctx()));
    runTask(servers.startDownstreamListen());
    EXPECT_EQ(other.connectTo(ctx().config.Pop3LocalPort.toUShort()), QStringLiteral("ConnectionRefusedError"));
    EXPECT_EQ(other.connectTo(ctx().config.SmtpLocalPort.toUShort()), QStringLiteral("ConnectionRefusedError"));
    EXPECT_FALSE(log().contains("Hack attempt"));
    EXPECT_EQ(servers.pop3State(), LocalServers::Listening);
}

TEST_F(LocalPop3Refusal, BoundToEveryAddressThePop3ServerRefusesLogsAndListensAgain)
{
    // The expectations are registered before the servers start, so the prompts raised by the
    // refused connection find them. The WHOIS offer is answered No.
    fx.prompts.expect(QStringLiteral("SMTP probe code 1 - local/remote ") + other.hostAddress + u'/' + other.peerAddress);
    fx.prompts.expect(QStringLiteral("Perform a WHOIS lookup on ") + other.peerAddress + u'?', Prompts::Answer::No);
    DownstreamServers servers(ctx(), test::databaseOf(ctx()));
    servers.setListenAddress(QHostAddress::AnyIPv4);
    runTask(servers.startDownstreamListen());
    // The connection is accepted and then closed without a greeting.
    EXPECT_EQ(other.connectTo(ctx().config.Pop3LocalPort.toUShort()), QStringLiteral("b''")) << "no greeting";
    EXPECT_TRUE(log().contains(("Hack attempt code 1 - local/remote " + other.hostAddress + u'/' + other.peerAddress +
                                QStringLiteral("\r\n")).toLatin1()))
        << log().toStdString();
    // The 6000 ms wait leaves a margin over the five seconds allowed.
    EXPECT_TRUE(waitUntil([&] { return servers.pop3State() == LocalServers::Listening; }, 6000))
        << "listening again within five seconds";
    fx.prompts.verifyAllAsked();
    // An empty shown list means no other message box appeared.
    EXPECT_TRUE(fx.prompts.shown.isEmpty());

    // And a mail program on this computer is served.
    QTcpSocket local;
    local.connectToHost(QHostAddress::LocalHost, ctx().config.Pop3LocalPort.toUShort());
    EXPECT_TRUE(waitUntil([&] { return local.canReadLine(); }));
    EXPECT_EQ(local.readLine(), "+OK The Ostrela mail server is ready.\r\n");
}

// Unlike the POP3 server, the relay logs code 2 and asks nothing, and it keeps listening.
TEST_F(LocalPop3Refusal, BoundToEveryAddressTheRelayRefusesAndLogsWithoutABox)
{
    DownstreamServers servers(ctx(), test::databaseOf(ctx()));
    servers.setListenAddress(QHostAddress::AnyIPv4);
    runTask(servers.startDownstreamListen());
    EXPECT_EQ(other.connectTo(ctx().config.SmtpLocalPort.toUShort()), QStringLiteral("b''"));
    EXPECT_TRUE(log().contains(("Hack attempt code 2 - local/remote " + other.hostAddress + u'/' + other.peerAddress +
                                QStringLiteral("\r\n")).toLatin1()))
        << log().toStdString();
    EXPECT_TRUE(fx.prompts.asked.isEmpty());
    EXPECT_TRUE(servers.relay().isListening());
}

} // namespace

// The SMTP relay's TLS to the real server: the mail program talks plain SMTP to the relay, the relay
// talks TLS (from the first byte, or after its own STARTTLS) to a scripted real server in this
// process that carries a test certificate, trusted through the test's CA file.

#include "base/TlsTrust.h"
#include "tests/support/TestDatabase.h"
#include "servers/DownstreamServers.h"
#include "tests/servers/ServerTestSupport.h"
#include "tests/support/TlsTestServer.h"

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

class SmtpRelayTls : public testing::Test {
protected:
    void start(const QString &certificate, TlsMode mode, bool implicitServer)
    {
        realServer = std::make_unique<TlsTestServer>(certificate, implicitServer);
        ASSERT_TRUE(realServer->listen(QHostAddress::LocalHost, 0));
        ctx().config.SmtpServer = QStringLiteral("127.0.0.1");
        ctx().config.SmtpServerPort = QString::number(realServer->serverPort());
        ctx().config.Pop3LocalPort = QString::number(freeTcpPort());
        ctx().config.SmtpLocalPort = QString::number(freeTcpPort());
        ctx().options.smtpTls = mode;
        ctx().options.caCertificates = TestCertificates::get().caFile();
        ctx().run.smtpSessionOver = true;
        ctx().config.AutoAddReceivers = -1;
        ASSERT_TRUE(test::databaseOf(ctx()).ensureDatabase());
        timings.idle = 5s;
        timings.closeWait = 300ms;
        timings.relayServerClosed = 1s;
        timings.relayConnect = 5s;
        servers = std::make_unique<DownstreamServers>(ctx(), test::databaseOf(ctx()), timings);
        runTask(servers->startDownstreamListen());
        ASSERT_TRUE(servers->relay().isListening());
    }
    void TearDown() override { fx.prompts.verifyAllAsked(); }

    Context &ctx() { return *fx.ctx; }
    quint16 port() { return ctx().config.SmtpLocalPort.toUShort(); }

    std::unique_ptr<ScriptedPeer> connectBoth(ScriptedPeer &client)
    {
        EXPECT_TRUE(client.connectTo(port()));
        if (!waitUntil([this] { return realServer->hasPendingConnections(); }))
            return nullptr;
        return std::make_unique<ScriptedPeer>(realServer->nextTlsConnection());
    }

    // The real server's side of a STARTTLS: the relay's own EHLO, the list, STARTTLS, the go-ahead
    // and the handshake.
    void serverStartsTls(ScriptedPeer &server, const QByteArray &expectedEhlo)
    {
        EXPECT_EQ(server.line(), expectedEhlo);
        server.send("250-real.example\r\n250-PIPELINING\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n");
        EXPECT_EQ(server.line(), "STARTTLS\r\n");
        server.send("220 2.0.0 Ready to start TLS\r\n");
        TlsTestServer::startTls(server.socket());
    }

    QString log() const { return QString::fromLatin1(fx.readFile(QStringLiteral("log.txt"))); }
    QStringList whiteList()
    {
        QStringList out;
        if (const auto entries = test::databaseOf(ctx()).listEntries(Table::WhiteList))
            for (const ListEntry &e : *entries)
                out.append(e.entry);
        return out;
    }

    ProgramFixture fx;
    std::unique_ptr<TlsTestServer> realServer;
    ServerTimings timings;
    std::unique_ptr<DownstreamServers> servers;
};

// Sends `bytes` from one side and checks that exactly `expected` arrives at the other.
void arrives(ScriptedPeer &from, ScriptedPeer &to, const QByteArray &bytes, const QByteArray &expected)
{
    from.send(bytes);
    QByteArray got;
    waitUntil([&] {
        got += to.drain(0);
        return got.size() >= expected.size();
    }, 10000);
    EXPECT_EQ(got, expected);
}
void passes(ScriptedPeer &from, ScriptedPeer &to, const QByteArray &bytes)
{
    arrives(from, to, bytes, bytes);
}

TEST_F(SmtpRelayTls, StartTlsComesBeforeTheMailProgramsFirstByteAndItsListLosesStartTls)
{
    start(QStringLiteral("good"), TlsMode::StartTls, false);
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    client.send("EHLO mail.me.example\r\n");
    serverStartsTls(*server, "EHLO mail.me.example\r\n");
    // The mail program's own EHLO arrives again, now inside TLS.
    EXPECT_EQ(server->line(), "EHLO mail.me.example\r\n");
    EXPECT_TRUE(TlsTestServer::isEncrypted(server->socket()));
    arrives(*server, client, "250-real.example\r\n250-PIPELINING\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n",
            "250-real.example\r\n250-PIPELINING\r\n250 AUTH PLAIN LOGIN\r\n");
    passes(client, *server, "AUTH PLAIN AG1lAHNlY3JldA==\r\n");
    passes(*server, client, "235 2.7.0 ok\r\n");
    passes(client, *server, "MAIL FROM:<me@here.example>\r\nRCPT TO:<You@There.example>\r\nDATA\r\n");
    passes(*server, client, "250 ok\r\n250 ok\r\n354 go\r\n");
    passes(client, *server, "Subject: \xe9t\xe9\r\n\r\n..dot\r\nbare LF\n250-STARTTLS\r\n.\r\n");
    passes(*server, client, "250 queued\r\n");
    passes(client, *server, "QUIT\r\n");
    passes(*server, client, "221 bye\r\n");
    server->close();
    EXPECT_TRUE(client.waitClosed(3000));
    EXPECT_EQ(whiteList(), QStringList{QStringLiteral("You@There.example")});
    EXPECT_FALSE(log().contains(QStringLiteral("TLS:"))) << log().toStdString();
}

TEST_F(SmtpRelayTls, HeloAndPipelinedFirstCommandsWaitForTlsToo)
{
    start(QStringLiteral("good"), TlsMode::StartTls, false);
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    // The mail program talks before the greeting: nothing of it leaves in clear.
    client.send("HELO old.example\r\nMAIL FROM:<a@b.example>\r\n");
    EXPECT_EQ(server->drain(200), "");
    passes(*server, client, "220 real.example ESMTP\r\n");
    serverStartsTls(*server, "EHLO old.example\r\n");
    EXPECT_EQ(server->readUntil("MAIL FROM:<a@b.example>\r\n"), "HELO old.example\r\nMAIL FROM:<a@b.example>\r\n");
}

TEST_F(SmtpRelayTls, ImplicitTlsCarriesTheWholeConversationUnchanged)
{
    start(QStringLiteral("good"), TlsMode::Tls, true);
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitUntil([&] { return TlsTestServer::isEncrypted(server->socket()); }));
    passes(*server, client, "220 real.example ESMTP\r\n");
    passes(client, *server, "EHLO me\r\n");
    arrives(*server, client, "250-real.example\r\n250 STARTTLS\r\n", "250 real.example\r\n");
    passes(client, *server, "AUTH LOGIN\r\n");
    passes(*server, client, "334 VXNlcm5hbWU6\r\n");
    QByteArray big;
    for (int i = 0; i < 50000; ++i)
        big += QByteArray::number(i) + " \x01\xff line\r\n";
    passes(client, *server, big);
    passes(*server, client, big);
}

TEST_F(SmtpRelayTls, WithoutTlsTheMailProgramGetsA421AndNothingOfItsReachesTheServer)
{
    const struct {
        const char *name;
        const char *certificate;
        TlsMode mode;
        bool implicitServer;
        QByteArray ehloReply;   // StartTls: the real server's reply to the relay's EHLO
        QByteArray startReply;  // ... and to STARTTLS
        const char *clientGets; // the start of the 421 line
        const char *logged;
    } cases[] = {
        {"not offered", "good", TlsMode::StartTls, false, "250-real.example\r\n250 AUTH PLAIN\r\n", "",
         "421 4.7.0 No secure connection to 127.0.0.1: the server does not offer STARTTLS\r\n",
         "does not offer STARTTLS, so the connection cannot be protected. Nothing was sent."},
        {"EHLO refused", "good", TlsMode::StartTls, false, "502 5.5.1 no EHLO here\r\n", "",
         "421 4.7.0 No secure connection to 127.0.0.1: the server does not offer STARTTLS\r\n",
         "does not offer STARTTLS"},
        {"refused", "good", TlsMode::StartTls, false, "250-real.example\r\n250 STARTTLS\r\n",
         "454 4.7.0 TLS not available due to temporary reason\r\n",
         "421 4.7.0 No secure connection to 127.0.0.1: the server refused STARTTLS\r\n",
         "refused STARTTLS: 454 4.7.0 TLS not available due to temporary reason Nothing was sent."},
        {"wrong name", "wrongname", TlsMode::StartTls, false, "250-real.example\r\n250 STARTTLS\r\n",
         "220 go ahead\r\n",
         "421 4.7.0 No secure connection to 127.0.0.1: the certificate is for another name (other.test)\r\n",
         "was refused: the certificate is for another name (other.test). SHA-256 fingerprint: "},
        {"expired implicit", "expired", TlsMode::Tls, true, "", "",
         "421 4.7.0 No secure connection to 127.0.0.1: the certificate has expired (",
         "was refused: the certificate has expired ("},
        {"plain server", "good", TlsMode::Tls, false, "", "", "421 4.7.0 No secure connection to 127.0.0.1: ",
         "TLS: No TLS connection could be made with the SMTP server 127.0.0.1 (port "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fx.prompts.expect(QStringLiteral("Nothing was sent to the server."));
        start(QString::fromLatin1(c.certificate), c.mode, c.implicitServer);
        ScriptedPeer client;
        auto server = connectBoth(client);
        ASSERT_TRUE(server);
        QByteArray serverGot;
        if (c.mode == TlsMode::StartTls) {
            passes(*server, client, "220 real.example ESMTP\r\n");
            client.send("EHLO me\r\nAUTH PLAIN AG1lAHNlY3JldA==\r\n");
            serverGot += server->line();
            server->send(c.ehloReply);
            if (!c.startReply.isEmpty()) {
                serverGot += server->line();
                server->send(c.startReply);
                if (c.startReply.startsWith("220"))
                    TlsTestServer::startTls(server->socket());
            }
        } else if (!c.implicitServer) {
            server->send("220 plain.example ESMTP\r\n");
        }
        const QByteArray reply = client.line();
        EXPECT_TRUE(reply.startsWith(c.clientGets)) << reply.toStdString();
        EXPECT_TRUE(reply.endsWith("\r\n"));
        EXPECT_TRUE(client.waitClosed(3000));
        EXPECT_TRUE(server->waitClosed(3000));
        serverGot += server->drain(0);
        EXPECT_FALSE(serverGot.contains("AUTH")) << serverGot.toStdString();
        if (c.mode == TlsMode::Tls && !c.implicitServer)
            EXPECT_TRUE(serverGot.startsWith("\x16\x03")) << "a plain server sees only the TLS client's hello";
        else
            EXPECT_TRUE(serverGot.isEmpty() || serverGot == "EHLO me\r\n" || serverGot == "EHLO me\r\nSTARTTLS\r\n")
                << serverGot.toStdString();
        EXPECT_TRUE(log().contains(QString::fromLatin1(c.logged))) << log().toStdString();
        EXPECT_TRUE(waitUntil([this] { return servers->relay().isListening(); }, 4000));
        servers.reset();
        QFile::remove(fx.path(QStringLiteral("log.txt")));
        fx.prompts.verifyAllAsked();
    }
}

TEST_F(SmtpRelayTls, TheSameProblemIsLoggedEveryTimeButShownOnce)
{
    start(QStringLiteral("selfsigned"), TlsMode::Tls, true);
    fx.prompts.expect(QStringLiteral("the certificate's issuer is unknown"));
    for (int i = 0; i < 2; ++i) {
        ScriptedPeer client;
        auto server = connectBoth(client);
        ASSERT_TRUE(server);
        EXPECT_TRUE(client.line().startsWith("421 4.7.0 No secure connection to 127.0.0.1: the certificate's issuer "
                                             "is unknown"));
        EXPECT_TRUE(client.waitClosed(3000));
        EXPECT_TRUE(waitUntil([this] { return servers->relay().isListening(); }, 4000));
    }
    EXPECT_EQ(fx.prompts.asked.size(), 1);
    EXPECT_EQ(log().count(QStringLiteral("the certificate's issuer is unknown")), 2);
    ASSERT_EQ(fx.prompts.asked.size(), 1);
    // The box names the fingerprint the user may trust, and trusting it lets the next session through.
    const QString fingerprint =
        certificateFingerprint(TestCertificates::get().certificate(QStringLiteral("selfsigned")));
    EXPECT_TRUE(fx.prompts.asked[0].box.text.endsWith(fingerprint));
    ctx().options.smtpCertificate = fingerprint;
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 pinned.example ESMTP\r\n");
    passes(client, *server, "EHLO me\r\n");
}

TEST_F(SmtpRelayTls, NoneLeavesEverythingAsItCameAlsoTheMailProgramsOwnStartTls)
{
    start(QStringLiteral("good"), TlsMode::None, false);
    ScriptedPeer client;
    auto server = connectBoth(client);
    ASSERT_TRUE(server);
    passes(*server, client, "220 real.example ESMTP\r\n");
    passes(client, *server, "EHLO me\r\n");
    passes(*server, client, "250-real.example\r\n250 STARTTLS\r\n");
    passes(client, *server, "AUTH PLAIN AG1lAHNlY3JldA==\r\n");
}

} // namespace

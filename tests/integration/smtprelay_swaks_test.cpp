// swaks, a real SMTP client, sends through the relay to a small SMTP server on loopback. What the
// server receives and what swaks receives must be exactly what they exchange without the relay,
// and every receiver must end on the white list once.

#include "mail/MailDatabase.h"
#include "tests/support/TestDatabase.h"
#include "servers/DownstreamServers.h"
#include "tests/integration/localpop3_support.h"
#include "tests/support/TestCertificates.h"

using namespace ostrela;
using namespace ostrela::test;

namespace {

class SmtpRelaySwaks : public testing::Test {
protected:
    void SetUp() override
    {
        sinkPort = freeTcpPort();
        sinkDir = fx.path(QStringLiteral("sink"));
        QDir().mkpath(sinkDir);
        fx.writeFile(QStringLiteral("message.eml"), corpusMessage(QStringLiteral("tricky/30-latin1-8bit-heavy.eml")) +
                                                        corpusMessage(QStringLiteral("tricky/38-crlf-endings.eml")));
        ctx().config.SmtpServer = QStringLiteral("127.0.0.1");
        ctx().config.SmtpServerPort = QString::number(sinkPort);
        ctx().config.Pop3LocalPort = QString::number(freeTcpPort());
        ctx().config.SmtpLocalPort = QString::number(freeTcpPort());
        ctx().config.AutoAddReceivers = -1;
        ctx().run.smtpSessionOver = true;
        ctx().options.smtpTls = TlsMode::None;
        ASSERT_TRUE(test::databaseOf(ctx()).ensureDatabase());
        servers = std::make_unique<DownstreamServers>(ctx(), test::databaseOf(ctx()));
        runTask(servers->startDownstreamListen());
        ASSERT_TRUE(servers->relay().isListening());
    }
    void TearDown() override
    {
        for (QProcess *p : {&sink, &tlsSink}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        fx.prompts.verifyAllAsked();
    }

    Context &ctx() { return *fx.ctx; }

    void startSink(int sessions) { startSinkProcess(sink, sinkPort, sinkDir, sessions, {}); }

    // A second sink with TLS ("--starttls" or "--implicit") and the test certificate `certificate`;
    // the relay is pointed at it, trusting the test's authority.
    void startTlsSink(const QString &mode, const QString &certificate, TlsMode relayMode)
    {
        tlsSinkPort = freeTcpPort();
        tlsSinkDir = fx.path(QStringLiteral("tlssink"));
        QDir().mkpath(tlsSinkDir);
        const TestCertificates &certs = TestCertificates::get();
        startSinkProcess(tlsSink, tlsSinkPort, tlsSinkDir, 1, {mode, certs.pemFile(certificate), certs.keyFile(certificate)});
        ctx().config.SmtpServerPort = QString::number(tlsSinkPort);
        ctx().options.smtpTls = relayMode;
        ctx().options.caCertificates = certs.caFile();
    }

    void startSinkProcess(QProcess &process, quint16 port, const QString &dir, int sessions, const QStringList &extra)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("python3"),
                      QStringList{QString::fromUtf8(OSTRELA_SOURCE_DIR) + QStringLiteral("/tests/integration/smtprelay_sink.py"),
                                  QString::number(port), dir, QString::number(sessions)} + extra);
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000));
        ASSERT_EQ(process.readLine().trimmed(), "ready");
    }

    // The files of a sink's session once it has ended.
    QMap<QString, QByteArray> sessionFiles(const QString &dir, int n)
    {
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(QDir(dir).filePath(QStringLiteral("%1.client").arg(n))); },
                              10000));
        return filesIn(dir);
    }

    // One swaks run against `port`; returns its transcript of the conversation (the lines it sent
    // and received), without its own notes, which name the port.
    QStringList swaks(quint16 port, const QStringList &extra, int *exitCode = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
                         QStringLiteral("--ehlo"), QStringLiteral("test.local"),
                         QStringLiteral("--from"), QStringLiteral("me@here.example"),
                         QStringLiteral("--data"), QStringLiteral("@") + fx.path(QStringLiteral("message.eml")),
                         QStringLiteral("--timeout"), QStringLiteral("30")};
        p.start(QStringLiteral("swaks"), args + extra);
        int code = -1;
        EXPECT_TRUE(runToEnd(p, 60000, &code));
        if (exitCode)
            *exitCode = code;
        QStringList transcript;
        for (const QByteArray &line : p.readAll().split('\n')) {
            if (line.startsWith(" ->") || line.startsWith("<-") || line.startsWith("->") || line.startsWith("<~") ||
                line.startsWith(" <-") || line.startsWith("**") || line.startsWith("<**"))
                transcript.append(QString::fromLatin1(line));
        }
        return transcript;
    }

    QStringList whiteList()
    {
        QStringList out;
        if (const auto entries = test::databaseOf(ctx()).listEntries(Table::WhiteList))
            for (const ListEntry &e : *entries)
                out.append(e.entry);
        return out;
    }

    bool relayListensAgain() { return waitUntil([&] { return servers->relay().isListening(); }, 5000); }

    ProgramFixture fx;
    quint16 sinkPort = 0;
    QString sinkDir;
    QProcess sink;
    quint16 tlsSinkPort = 0;
    QString tlsSinkDir;
    QProcess tlsSink;
    std::unique_ptr<DownstreamServers> servers;
};

TEST_F(SmtpRelaySwaks, BytesPassUnchangedBothWaysAndEachReceiverIsWhiteListedOnce)
{
    startSink(3);
    const QStringList receivers{QStringLiteral("--to"), QStringLiteral("Ann@There.example,bob@there.example")};
    const QStringList auth{QStringLiteral("--auth"), QStringLiteral("LOGIN"), QStringLiteral("--auth-user"),
                           QStringLiteral("me"), QStringLiteral("--auth-password"), QStringLiteral("pa55word")};
    int code = -1;
    const QStringList direct = swaks(sinkPort, receivers + auth, &code);
    EXPECT_EQ(code, 0) << direct.join(u'\n').toStdString();
    const QStringList relayed = swaks(ctx().config.SmtpLocalPort.toUShort(), receivers + auth, &code);
    EXPECT_EQ(code, 0) << relayed.join(u'\n').toStdString();
    EXPECT_GT(direct.size(), 15) << direct.join(u'\n').toStdString();
    EXPECT_EQ(relayed, direct);
    ASSERT_TRUE(relayListensAgain());

    // The sink writes a session's files once the relay's connection to it has closed.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(QDir(sinkDir).filePath(QStringLiteral("2.client"))); }, 10000));
    const QMap<QString, QByteArray> sunk = filesIn(sinkDir);
    EXPECT_GT(sunk.value(QStringLiteral("2.client")).size(), 10000);
    EXPECT_TRUE(sunk.value(QStringLiteral("2.client")) == sunk.value(QStringLiteral("1.client")))
        << "the server received other bytes through the relay";
    EXPECT_TRUE(sunk.value(QStringLiteral("2.server")) == sunk.value(QStringLiteral("1.server")));
    EXPECT_TRUE(sunk.value(QStringLiteral("2.client")).contains("\xe9") || sunk.value(QStringLiteral("2.client")).contains('\xa0'));

    EXPECT_EQ(whiteList(), (QStringList{QStringLiteral("Ann@There.example"), QStringLiteral("bob@there.example")}));
    const QString pane = ctx().downstreamPane.text();
    EXPECT_TRUE(pane.contains(QStringLiteral("EHLO test.local\r\n"))) << pane.toStdString();
    EXPECT_TRUE(pane.contains(QStringLiteral("AUTH **PRIVATE**\r\n"))) << pane.toStdString();
    EXPECT_FALSE(pane.contains(QStringLiteral("cGE1NXdvcmQ="))) << "the password's Base64 reached the monitor";
    EXPECT_TRUE(pane.contains(QStringLiteral("RCPT TO:<Ann@There.example>"))) << pane.toStdString();
    EXPECT_FALSE(pane.contains(QStringLiteral("bob@there.example"))) << "only the first receiver is shown";

    // The same receivers again, in other letter cases: no second row.
    swaks(ctx().config.SmtpLocalPort.toUShort(), {QStringLiteral("--to"), QStringLiteral("ann@there.example,BOB@there.example")},
          &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(whiteList().size(), 2);
}

TEST_F(SmtpRelaySwaks, PipelinedReceiversAreAllWhiteListed)
{
    startSink(1);
    int code = -1;
    const QStringList transcript =
        swaks(ctx().config.SmtpLocalPort.toUShort(),
              {QStringLiteral("--pipeline"), QStringLiteral("--to"), QStringLiteral("a@x.example,b@y.example,c@z.example")},
              &code);
    EXPECT_EQ(code, 0) << transcript.join(u'\n').toStdString();
    EXPECT_EQ(whiteList(), (QStringList{QStringLiteral("a@x.example"), QStringLiteral("b@y.example"),
                                        QStringLiteral("c@z.example")}));
    ASSERT_TRUE(relayListensAgain());
}

TEST_F(SmtpRelaySwaks, AMissingServerClosesTheClientWithoutAReply)
{
    // No sink is started: the relay's connect is refused.
    int code = -1;
    const QStringList transcript = swaks(ctx().config.SmtpLocalPort.toUShort(),
                                         {QStringLiteral("--to"), QStringLiteral("a@x.example")}, &code);
    EXPECT_NE(code, 0);
    for (const QString &line : transcript)
        EXPECT_FALSE(line.startsWith(QStringLiteral("<-"))) << "a reply came: " << line.toStdString();
    ASSERT_TRUE(relayListensAgain());
    EXPECT_TRUE(whiteList().isEmpty());
}

TEST_F(SmtpRelaySwaks, ThroughTlsTheFarEndGetsEveryByteAndAuthNeverTravelsInClear)
{
    const QStringList receivers{QStringLiteral("--to"), QStringLiteral("ann@there.example")};
    const QStringList auth{QStringLiteral("--auth"), QStringLiteral("PLAIN"), QStringLiteral("--auth-user"),
                           QStringLiteral("me"), QStringLiteral("--auth-password"), QStringLiteral("pa55word")};
    for (const QString mode : {QStringLiteral("--starttls"), QStringLiteral("--implicit")}) {
        SCOPED_TRACE(mode.toStdString());
        QDir(sinkDir).removeRecursively();
        QDir(fx.path(QStringLiteral("tlssink"))).removeRecursively();
        QDir().mkpath(sinkDir);
        startSink(1);
        int code = -1;
        const QStringList direct = swaks(sinkPort, receivers + auth, &code);
        EXPECT_EQ(code, 0) << direct.join(u'\n').toStdString();
        startTlsSink(mode, QStringLiteral("good"), mode == u"--starttls" ? TlsMode::StartTls : TlsMode::Tls);
        const QStringList relayed = swaks(ctx().config.SmtpLocalPort.toUShort(), receivers + auth, &code);
        EXPECT_EQ(code, 0) << relayed.join(u'\n').toStdString();
        // The mail program sees the same conversation as with a plain server: no STARTTLS in the list.
        EXPECT_EQ(relayed, direct);
        const QMap<QString, QByteArray> plain = sessionFiles(sinkDir, 1);
        const QMap<QString, QByteArray> tls = sessionFiles(tlsSinkDir, 1);
        EXPECT_FALSE(tls.contains(QStringLiteral("1.error"))) << tls.value(QStringLiteral("1.error")).toStdString();
        EXPECT_EQ(tls.value(QStringLiteral("1.clear")),
                  mode == u"--starttls" ? QByteArray("EHLO test.local\r\nSTARTTLS\r\n") : QByteArray());
        EXPECT_GT(tls.value(QStringLiteral("1.client")).size(), 10000);
        EXPECT_TRUE(tls.value(QStringLiteral("1.client")) == plain.value(QStringLiteral("1.client")))
            << "the real server received other bytes inside TLS";
        EXPECT_TRUE(tls.value(QStringLiteral("1.client")).contains("AUTH PLAIN"));
        // Inside TLS after STARTTLS the greeting lies behind: the rest of the replies are the same.
        QByteArray plainReplies = plain.value(QStringLiteral("1.server"));
        if (mode == u"--starttls")
            plainReplies.remove(0, plainReplies.indexOf('\n') + 1);
        EXPECT_TRUE(tls.value(QStringLiteral("1.server")) == plainReplies);
        EXPECT_EQ(whiteList(), QStringList{QStringLiteral("ann@there.example")});
        ASSERT_TRUE(relayListensAgain());
        sink.waitForFinished(5000);
        tlsSink.waitForFinished(5000);
    }
}

TEST_F(SmtpRelaySwaks, ACertificateForAnotherNameStopsTheMailWithA421)
{
    fx.prompts.expect(QStringLiteral("the certificate is for another name (other.test)"));
    startTlsSink(QStringLiteral("--starttls"), QStringLiteral("wrongname"), TlsMode::StartTls);
    int code = -1;
    const QStringList transcript =
        swaks(ctx().config.SmtpLocalPort.toUShort(),
              {QStringLiteral("--to"), QStringLiteral("a@x.example"), QStringLiteral("--auth"), QStringLiteral("PLAIN"),
               QStringLiteral("--auth-user"), QStringLiteral("me"), QStringLiteral("--auth-password"),
               QStringLiteral("pa55word")},
              &code);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(transcript.join(u'\n').contains(
        QStringLiteral("<** 421 4.7.0 No secure connection to 127.0.0.1: the certificate is for another name (other.test)")))
        << transcript.join(u'\n').toStdString();
    const QMap<QString, QByteArray> files = sessionFiles(tlsSinkDir, 1);
    EXPECT_EQ(files.value(QStringLiteral("1.clear")), "EHLO test.local\r\nSTARTTLS\r\n");
    EXPECT_TRUE(files.value(QStringLiteral("1.client")).isEmpty());
    EXPECT_TRUE(files.contains(QStringLiteral("1.error")));
    EXPECT_TRUE(whiteList().isEmpty());
    const QByteArray log = fx.readFile(QStringLiteral("log.txt"));
    EXPECT_TRUE(log.contains("TLS: The certificate of the SMTP server 127.0.0.1 (port ")) << log.toStdString();
    ASSERT_TRUE(relayListensAgain());
}

} // namespace

// The rules of the first-run setup wizard: the system test, blank boxes, the DNS test name, the server
// and DNS tests against loopback servers and a table resolver, and the hold on saves until Finish.
#include "mail/Resolver.h"
#include "settings/Settings.h"
#include "app/Setup.h"
#include "tests/support/TableResolver.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpgradeTestServer.h"

#include <QFile>
#include <QHash>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// Both servers listening on loopback, and a resolver that answers the DNS test.
struct SetupRig {
    ProgramFixture fx;
    TableResolver resolver;
    QTcpServer pop3, smtp;
    SetupTestPlan plan;

    SetupRig()
    {
        EXPECT_TRUE(pop3.listen(QHostAddress::LocalHost, 0));
        EXPECT_TRUE(smtp.listen(QHostAddress::LocalHost, 0));
        plan.pop3Server = plan.smtpServer = QStringLiteral("127.0.0.1");
        plan.pop3Port = pop3.serverPort();
        plan.smtpPort = smtp.serverPort();
        plan.dnsName = QStringLiteral("2.0.0.127.zone.test");
        plan.connectTimeout = 5s;
        resolver.answers[plan.dnsName] = {QHostAddress(QStringLiteral("127.0.0.2"))};
    }
    bool run() { return runTask(runSetupTests(*fx.ctx, resolver, plan)); }
};

} // namespace

TEST(SystemCheckTest, LinuxIsAcceptedAndNamedByDistributionAndKernel)
{
    const struct {
        const char *name;
        QString kernelType, product, kernel, engine;
        QString os, engineShown;
        bool accepted;
    } cases[] = {
        {"debian", "linux", "Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "",
         "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64", "none", true},
        {"no distribution name", "linux", "", "5.10.0", "", "Linux 5.10.0", "none", true},
        {"engine shown as major.minor", "linux", "Fedora", "6.8.1", "6.4.2", "Fedora, Linux 6.8.1", "6.4", true},
        {"another kernel is not accepted", "freebsd", "FreeBSD 14.0", "14.0-RELEASE", "", "FreeBSD 14.0, freebsd 14.0-RELEASE",
         "none", false},
        {"windows is not accepted", "winnt", "Windows 10", "10.0.19045", "", "Windows 10, winnt 10.0.19045", "none", false},
    };
    for (const auto &c : cases) {
        const SystemCheck check = systemCheck(c.kernelType, c.product, c.kernel, c.engine);
        EXPECT_EQ(check.osVersion, c.os) << c.name;
        EXPECT_EQ(check.webEngineVersion, c.engineShown) << c.name;
        EXPECT_EQ(check.accepted, c.accepted) << c.name;
    }
}

TEST(SystemCheckTest, ThisMachineIsAccepted)
{
    const SystemCheck check = thisSystemCheck();
    EXPECT_TRUE(check.accepted);
    EXPECT_TRUE(check.osVersion.contains(QStringLiteral("Linux"))) << check.osVersion.toStdString();
    EXPECT_FALSE(check.webEngineVersion.isEmpty());
}

TEST(SetupRules, BlankBoxes)
{
    const ServerAnswers full{QStringLiteral("pop.example.test"), QStringLiteral("joe"), QStringLiteral("secret"),
                             QStringLiteral("smtp.example.test")};
    EXPECT_FALSE(anyServerFieldBlank(full));
    const struct {
        const char *name;
        QString ServerAnswers::*field;
        QString value;
        bool blank;
    } cases[] = {
        {"empty POP3 server", &ServerAnswers::pop3Server, "", true},
        {"spaces for a POP3 server", &ServerAnswers::pop3Server, "   ", true},
        {"empty SMTP server", &ServerAnswers::smtpServer, "", true},
        {"empty user name", &ServerAnswers::userName, "", true},
        {"spaces for a user name", &ServerAnswers::userName, " ", true},
        {"empty password", &ServerAnswers::password, "", true},
        {"a password of spaces is a password", &ServerAnswers::password, "  ", false},
        {"server with spaces around it", &ServerAnswers::smtpServer, " smtp.example.test ", false},
    };
    for (const auto &c : cases) {
        ServerAnswers answers = full;
        answers.*c.field = c.value;
        EXPECT_EQ(anyServerFieldBlank(answers), c.blank) << c.name;
    }
}

TEST(SetupRules, DnsTestNameIsTheTestEntryUnderAnInUseZone)
{
    EXPECT_EQ(dnsTestName({QStringLiteral("bl.example"), QStringLiteral("zen.example")}),
              QStringLiteral("2.0.0.127.bl.example"));
    EXPECT_EQ(dnsTestName({QString(), QStringLiteral(" zen.example ")}), QStringLiteral("2.0.0.127.zen.example"))
        << "an empty entry is passed over";
    EXPECT_EQ(dnsTestName({}), QStringLiteral("2.0.0.127.") + defaultDnsblInUse().constFirst());
}

TEST(SetupRules, QuestionTexts)
{
    EXPECT_EQ(cannotConnectText(QStringLiteral("pop.example.test"), 110, QStringLiteral("POP3")),
              QStringLiteral("I cannot connect to pop.example.test\r\non port 110 (POP3).  The program cannot\r\n"
                             "function in its default configuration\r\nbecause of this.  Do you still wish to procede?"));
    EXPECT_TRUE(cannotConnectText(QStringLiteral("s"), 25, QStringLiteral("SMTP"))
                    .contains(QStringLiteral("\r\non port 25 (SMTP).  The program cannot\r\n")));
}

TEST(SetupTests, ReachableServersAndAWorkingDnsAskNothing)
{
    SetupRig s;
    EXPECT_TRUE(s.run());
    EXPECT_TRUE(s.fx.prompts.asked.isEmpty());
    EXPECT_EQ(s.resolver.asked, QStringList{s.plan.dnsName});
}

TEST(SetupTests, EachFailureAsksAndYesGoesOn)
{
    SetupRig s;
    s.plan.pop3Port = freeTcpPort();
    s.plan.smtpPort = freeTcpPort();
    s.resolver.answers.clear();
    s.fx.prompts.expect(QStringLiteral("(POP3)"), Prompts::Answer::Yes);
    s.fx.prompts.expect(QStringLiteral("(SMTP)"), Prompts::Answer::Yes);
    s.fx.prompts.expect(QStringLiteral("Something is not allowing me to access DNSRBL"), Prompts::Answer::Yes);
    EXPECT_TRUE(s.run());
    s.fx.prompts.verifyAllAsked();
    ASSERT_EQ(s.fx.prompts.asked.size(), 3);
    EXPECT_EQ(s.fx.prompts.asked[0].box.text,
              cannotConnectText(QStringLiteral("127.0.0.1"), s.plan.pop3Port, QStringLiteral("POP3")));
    EXPECT_EQ(s.fx.prompts.asked[0].box.buttons, Prompts::Buttons::YesNo);
    EXPECT_EQ(s.fx.prompts.asked[2].box.text, dnsFailedText);
}

TEST(SetupTests, NoToAQuestionStopsTheTests)
{
    const struct {
        const char *name;
        bool pop3Down, smtpDown, dnsDown;
        const char *refused;
        int questions;
        int lookups;
    } cases[] = {
        {"POP3", true, true, true, "(POP3)", 1, 0},
        {"SMTP", false, true, true, "(SMTP)", 1, 0},
        {"DNS", false, false, true, "DNSRBL", 1, 1},
    };
    for (const auto &c : cases) {
        SetupRig s;
        if (c.pop3Down)
            s.plan.pop3Port = freeTcpPort();
        if (c.smtpDown)
            s.plan.smtpPort = freeTcpPort();
        if (c.dnsDown)
            s.resolver.answers.clear();
        s.fx.prompts.expect(QString::fromLatin1(c.refused), Prompts::Answer::No);
        EXPECT_FALSE(s.run()) << c.name;
        EXPECT_EQ(s.fx.prompts.asked.size(), c.questions) << c.name;
        EXPECT_EQ(s.resolver.asked.size(), c.lookups) << c.name;
    }
}

TEST(CanConnect, AnswersAtOnceForARefusedPortAndTrueForAListener)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(runTask(canConnect(QStringLiteral("127.0.0.1"), server.serverPort(), 5s)));
    // A refused port must not wait out the minute-long time-out (runTask gives up after 30 s).
    EXPECT_FALSE(runTask(canConnect(QStringLiteral("127.0.0.1"), freeTcpPort(), 60s)));
    EXPECT_FALSE(runTask(canConnect(QStringLiteral("no-such-host.invalid"), 110, 60s)));
}

TEST(SetupRun, SavesAreHeldUntilFinishThenTheServersAreWritten)
{
    ProgramFixture fx;
    loadSettings(*fx.ctx);
    beginSetup(*fx.ctx);
    EXPECT_TRUE(fx.ctx->run.checksPaused);
    const QByteArray blsBefore = fx.readFile(QStringLiteral("BLs.dat"));
    fx.ctx->dialog.dnsblPick.append(QStringLiteral("added.example"));
    saveSettings(*fx.ctx); // a window's resize while the wizard is up
    EXPECT_FALSE(QFile::exists(fx.path(QStringLiteral("config.dat"))));
    EXPECT_FALSE(QFile::exists(fx.path(QStringLiteral("stats.dat"))));
    EXPECT_EQ(fx.readFile(QStringLiteral("BLs.dat")), blsBefore);

    finishSetup(*fx.ctx, ServerAnswers{QStringLiteral(" pop.example.test"), QStringLiteral("joe"),
                                       QStringLiteral(" pw "), QStringLiteral("smtp.example.test")});
    EXPECT_TRUE(fx.ctx->run.checksPaused) << "checks resume only when the program goes on";
    const std::optional<ConfigRecord> stored = decodeConfigRecord(fx.readFile(QStringLiteral("config.dat")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Pop3Server, QStringLiteral(" pop.example.test")) << "saved as typed";
    EXPECT_EQ(stored->SmtpServer, QStringLiteral("smtp.example.test"));
    EXPECT_EQ(stored->UserName, QStringLiteral("joe"));
    EXPECT_NE(stored->Password, QStringLiteral(" pw ")) << "stored protected";
    EXPECT_EQ(fx.ctx->dialog.password, QStringLiteral(" pw "));
    EXPECT_EQ(fx.ctx->dialog.pop3Server, QStringLiteral(" pop.example.test"));
    EXPECT_TRUE(fx.readFile(QStringLiteral("BLs.dat")).contains("added.example"));
    resumeAfterSetup(*fx.ctx);
    EXPECT_FALSE(fx.ctx->run.checksPaused);
}

TEST(SetupRun, FinishWithPortsAndProtectionsWritesThemToConfigAndOptions)
{
    ProgramFixture fx;
    loadSettings(*fx.ctx);
    const ServerConnections first = serverConnectionsOf(*fx.ctx);
    EXPECT_EQ(first.pop3Port, QStringLiteral("110"));
    EXPECT_EQ(first.pop3Tls, TlsMode::StartTls);
    EXPECT_EQ(first.smtpPort, QStringLiteral("25"));
    EXPECT_EQ(first.smtpTls, TlsMode::StartTls);
    beginSetup(*fx.ctx);
    finishSetup(*fx.ctx, ServerAnswers{QStringLiteral("pop.example.test"), QStringLiteral("joe"), QStringLiteral("pw"),
                                       QStringLiteral("smtp.example.test")},
                ServerConnections{QStringLiteral("995"), TlsMode::Tls, QStringLiteral(" 587"), TlsMode::None});
    const std::optional<ConfigRecord> stored = decodeConfigRecord(fx.readFile(QStringLiteral("config.dat")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Pop3ServerPort, QStringLiteral("995"));
    EXPECT_EQ(stored->SmtpServerPort, QStringLiteral("587"));
    const QByteArray options = fx.readFile(QStringLiteral("options.dat"));
    EXPECT_TRUE(options.contains("Pop3Tls=TLS")) << options.toStdString();
    EXPECT_TRUE(options.contains("SmtpTls=None")) << options.toStdString();
    EXPECT_EQ(fx.ctx->options.pop3Tls, TlsMode::Tls);
    EXPECT_EQ(fx.ctx->dialog.smtpTls, TlsMode::None);
}

TEST(SetupRules, PortBoxes)
{
    EXPECT_EQ(portOf(QStringLiteral(" 995 ")), 995);
    for (const char *bad : {"", "0", "65536", "pop", "-1", "1.5"})
        EXPECT_EQ(portOf(QString::fromLatin1(bad)), 0) << bad;
}

// One server's test with each protection, against servers with the test certificates; the CA file
// is trusted as the program trusts it (never by turning the check off).
TEST(ServerTest, EachProtectionAgainstServersThatDoAndDoNotProtect)
{
    using Protocol = UpgradeTestServer::Protocol;
    TlsTrust trust;
    QString error;
    ASSERT_TRUE(loadAuthorities(TestCertificates::get().caFile(), &trust.authorities, &error)) << error.toStdString();
    using Kind = TlsProblem::Kind;
    const struct {
        const char *name;
        QString certificate;
        bool implicit;
        Protocol protocol;
        bool offers;
        TlsMode mode;
        std::optional<Kind> problem; // none: protected (or plain by choice)
        QString detail;
    } cases[] = {
        {"POP3S", "good", true, Protocol::Pop3, true, TlsMode::Tls, {}, {}},
        {"POP3 STLS", "good", false, Protocol::Pop3, true, TlsMode::StartTls, {}, {}},
        {"SMTP over TLS", "good", true, Protocol::Smtp, true, TlsMode::Tls, {}, {}},
        {"SMTP STARTTLS", "good", false, Protocol::Smtp, true, TlsMode::StartTls, {}, {}},
        {"plain by choice", "good", false, Protocol::Pop3, false, TlsMode::None, {}, {}},
        {"wrong name", "wrongname", true, Protocol::Pop3, true, TlsMode::Tls, Kind::Certificate, "another name"},
        {"wrong name after STARTTLS", "wrongname", false, Protocol::Smtp, true, TlsMode::StartTls, Kind::Certificate,
         "another name"},
        {"expired", "expired", true, Protocol::Smtp, true, TlsMode::Tls, Kind::Certificate, "expired"},
        {"TLS chosen, plain server", "good", false, Protocol::Pop3, false, TlsMode::Tls, Kind::Handshake, {}},
        {"POP3 without STLS", "good", false, Protocol::Pop3, false, TlsMode::StartTls, Kind::NotOffered, {}},
        {"SMTP without STARTTLS", "good", false, Protocol::Smtp, false, TlsMode::StartTls, Kind::NotOffered, {}},
    };
    for (const auto &c : cases) {
        UpgradeTestServer server(c.certificate, c.implicit, c.protocol, c.offers);
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        const ServerTestResult result = runTask(
            testServer(QStringLiteral("127.0.0.1"), server.serverPort(),
                       c.protocol == Protocol::Smtp ? ServerProtocol::Smtp : ServerProtocol::Pop3, c.mode, trust, 5s),
            10000);
        EXPECT_TRUE(result.connected) << c.name;
        ASSERT_EQ(result.problem.has_value(), c.problem.has_value())
            << c.name << ": " << (result.problem ? result.problem->detail.toStdString() : std::string());
        if (c.problem) {
            EXPECT_EQ(result.problem->kind, *c.problem) << c.name << ": " << result.problem->detail.toStdString();
            EXPECT_TRUE(result.problem->detail.contains(c.detail)) << c.name << ": " << result.problem->detail.toStdString();
        }
    }
    // Nobody listening: not connected, no protection problem.
    const ServerTestResult refused = runTask(
        testServer(QStringLiteral("127.0.0.1"), freeTcpPort(), ServerProtocol::Pop3, TlsMode::Tls, trust, 5s), 10000);
    EXPECT_FALSE(refused.connected);
    EXPECT_FALSE(refused.problem);
}

TEST(SetupTests, AServerThatCannotBeProtectedAsksWithTheReason)
{
    SetupRig s;
    UpgradeTestServer pop3(QStringLiteral("wrongname"), true, UpgradeTestServer::Protocol::Pop3, true);
    ASSERT_TRUE(pop3.listen(QHostAddress::LocalHost, 0));
    s.plan.pop3Port = pop3.serverPort();
    s.plan.pop3Tls = TlsMode::Tls;
    s.plan.caCertificates = TestCertificates::get().caFile();
    s.fx.prompts.expect(QStringLiteral("another name"), Prompts::Answer::No);
    EXPECT_FALSE(s.run());
    ASSERT_EQ(s.fx.prompts.asked.size(), 1);
    EXPECT_TRUE(s.fx.prompts.asked[0].box.text.contains(QStringLiteral("the POP3 server 127.0.0.1 (port %1)")
                                                            .arg(pop3.serverPort())))
        << s.fx.prompts.asked[0].box.text.toStdString();
    EXPECT_TRUE(s.fx.prompts.asked[0].box.text.endsWith(QStringLiteral("Do you still wish to procede?")));
}

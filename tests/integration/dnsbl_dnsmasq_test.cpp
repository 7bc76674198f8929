// The DNSBL check against a real DNS server: dnsmasq in a network namespace of its own answers
// chosen names, and this program, re-run inside that namespace, asks the system resolver unchanged
// (getaddrinfo reads the namespace's resolv.conf). A loopback server stands in for the SMTP server.
//
// DnsblDnsmasq.* runs outside: it sets up the namespace, runs the DnsblInside.* tests inside it and
// removes the namespace afterwards, also when they fail. DnsblInside.* skip unless run that way.

#include "mail/CaresResolver.h"
#include "mail/Dnsbl.h"
#include "mail/Resolver.h"
#include "tests/support/NamespaceRun.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ostrela;
using namespace std::chrono_literals;

namespace {

// Only the presence of this variable is tested, never its value. The outer test passes its name to
// runTestsInNamespace, and insideNamespace() reads it in the re-run program.
const char kInsideVariable[] = "OSTRELA_DNSBL_IN_NAMESPACE";
// The script is called with "start", the namespace name and the dnsmasq options to set things up,
// and with "stop" and the name to remove them.
const QString kScript = QStringLiteral(OSTRELA_SOURCE_DIR "/tools/netns-dns.sh");
// Inside the namespace this address is a black hole: connections to it and DNS queries forwarded
// to it are never answered and never refused.
const QString kBlackHole = QStringLiteral("10.99.1.2");

QStringList dnsmasqAnswers()
{
    QStringList options;
    const auto record = [&](const char *name, const char *address) {
        options.append(QStringLiteral("--host-record=%1,%2").arg(QLatin1String(name), QLatin1String(address)));
    };
    record("smtp.ostrela.test", "127.0.0.1");
    record("1.0.0.10.bl-a.test", "127.0.0.2");
    record("1.0.0.10.bl-c.test", "127.0.0.4");
    record("7.2.0.192.z5.test", "127.0.0.2");
    record("4.3.2.1.bl-a.test", "127.255.255.254");
    record("4.3.2.1.bl-b.test", "198.51.100.20");
    record("4.3.2.1.bl-c.test", "127.0.0.2");
    // Every zone lists its test entry 127.0.0.2, as a list must.
    for (const char *zone : {"bl-a.test", "bl-b.test", "bl-c.test", "z1.test", "z2.test", "z3.test", "z4.test", "z5.test",
                             "z6.test", "z7.test", "z8.test", "v6.test"})
        options.append(QStringLiteral("--host-record=2.0.0.127.%1,127.0.0.2").arg(QLatin1String(zone)));
    // v6.test lists IPv6 addresses: its IPv6 test entry (::ffff:127.0.0.2) and 2001:db8::25.
    record("2.0.0.0.0.0.f.7.f.f.f.f.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.v6.test", "127.0.0.2");
    record("5.2.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.v6.test", "127.0.0.3");
    // dnsmasq forwards every name under slow.test to the black hole, so those queries stay
    // unanswered until the client gives up.
    options.append(QStringLiteral("--server=/slow.test/") + kBlackHole);
    return options;
}

// The namespace with its dnsmasq, removed when the object goes.
class NamespaceDns {
public:
    // m_started is true only if the script and all five ip steps exit with 0. Once a step fails,
    // `&&` stops the later steps from running at all.
    explicit NamespaceDns(QString name) : m_name(std::move(name))
    {
        // QProcess::execute returns the exit code, or a negative value if the program could not be
        // run, so only 0 counts as success.
        m_started = QProcess::execute(kScript, QStringList{QStringLiteral("start"), m_name} + dnsmasqAnswers()) == 0;
        if (!m_started)
            return;
        const QString ns = m_name;
        // The black hole: frames for 10.99.1.2 go to a fixed hardware address out of one end of a
        // veth pair; the other end does not carry that address and drops them, and no ARP failure
        // ever reports the address unreachable.
        for (const QStringList &step :
             {QStringList{"link", "add", "hole0", "type", "veth", "peer", "name", "hole1"},
              QStringList{"addr", "add", "10.99.1.1/24", "dev", "hole0"}, QStringList{"link", "set", "hole0", "up"},
              QStringList{"link", "set", "hole1", "up"},
              QStringList{"neigh", "add", kBlackHole, "lladdr", "02:00:00:00:00:02", "dev", "hole0", "nud", "permanent"}})
            m_started = m_started && QProcess::execute(QStringLiteral("ip"), QStringList{"-n", ns} + step) == 0;
    }
    // Runs "stop" even when start failed part-way, so whatever was set up is removed.
    ~NamespaceDns() { QProcess::execute(kScript, {QStringLiteral("stop"), m_name}); }

    bool started() const { return m_started; }
    const QString &name() const { return m_name; }

private:
    QString m_name;
    bool m_started = false;
};

bool insideNamespace()
{
    return qEnvironmentVariableIsSet(kInsideVariable);
}

// A re-run program skips this test, so it does not try to nest a namespace inside itself.
TEST(DnsblDnsmasq, ChecksThroughTheSystemResolver)
{
    if (insideNamespace())
        GTEST_SKIP() << "already inside the namespace";
    ASSERT_EQ(::geteuid(), 0u) << "network namespaces need root";

    // The process id in the name keeps two simultaneous runs from using the same namespace.
    NamespaceDns ns(QStringLiteral("ostrela-dnsbl-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(ns.started()) << "namespace or dnsmasq could not be set up";

    // ns lives until the end of this scope, so its destructor stops the namespace only after
    // runTestsInNamespace returns.
    test::runTestsInNamespace(ns.name(), QStringLiteral("DnsblInside.*"), kInsideVariable);
}

// --- inside the namespace --------------------------------------------------------------------

class DnsblInside : public ::testing::Test {
protected:
    // Listens on an ephemeral loopback port and greets each connection with a 220 line, counting
    // it in smtpConnections. Each socket deletes itself when the peer disconnects. The config
    // names the server by its dnsmasq host name, so finding the mail server takes both a DNS
    // look-up and a connect.
    void SetUp() override
    {
        if (!insideNamespace())
            GTEST_SKIP() << "runs only inside the test namespace";
        ASSERT_TRUE(smtp.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&smtp, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *peer = smtp.nextPendingConnection()) {
                ++smtpConnections;
                peer->write("220 stand-in ESMTP\r\n");
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        fx.ctx->config.SmtpServer = QStringLiteral("smtp.ostrela.test");
        fx.ctx->config.SmtpServerPort = QString::number(smtp.serverPort());
        // dnsbl keeps references to *fx.ctx and to resolver. Both are declared before it and so
        // are destroyed after it.
        dnsbl = std::make_unique<Dnsbl>(*fx.ctx, resolver);
    }

    // Fails the test if any prompt set up with expect() was never shown.
    void TearDown() override { fx.prompts.verifyAllAsked(); }

    void zones(const QStringList &names) { fx.ctx->dialog.dnsblInUse = names; }
    // Runs the check coroutine to its end and returns its result.
    bool check(const QString &header) { return test::runTask(dnsbl->dnsblCheck(header)); }
    QString results() const { return fx.ctx->testerResults.text(); }

    test::ProgramFixture fx;
    SystemResolver resolver{5s};
    QTcpServer smtp;
    int smtpConnections = 0;
    std::unique_ptr<Dnsbl> dnsbl;
};

TEST_F(DnsblInside, TwoOfThreeZonesScore66AndList)
{
    zones({QStringLiteral("bl-a.test"), QStringLiteral("bl-b.test"), QStringLiteral("bl-c.test")});
    fx.ctx->config.DnsblThreshold = 60;
    EXPECT_TRUE(check(QStringLiteral("Received: from mail.example ([10.0.0.1])\r\n\tby mx.example\r\n\r\n")));
    EXPECT_EQ(results(), QStringLiteral("10.0.0.1's score is 66.67 (the lower the better).\r\n"
                                        "bl-a.test Rejected as 127.0.0.2\r\n"
                                        "bl-b.test Accepted\r\n"
                                        "bl-c.test Rejected as 127.0.0.4\r\n"
                                        "\r\n"));
    EXPECT_EQ(dnsbl->highScore(), 67);
    EXPECT_EQ(dnsbl->mailServerIP(), QStringLiteral("127.0.0.1")) << "SmtpServer resolved and connected at SmtpServerPort";
    // A single connection shows that the mail server's address was found with exactly one connect.
    EXPECT_EQ(smtpConnections, 1);
}

TEST_F(DnsblInside, OneOfEightRoundsToTwelveSkippingMailServerAndVersion)
{
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight.append(QStringLiteral("z%1.test").arg(i));
    zones(eight);
    fx.ctx->config.DnsblThreshold = 10;
    EXPECT_TRUE(check(QStringLiteral("Received: from relay (localhost [127.0.0.1])\r\n"
                                     "X-MimeOLE: Produced By Microsoft MimeOLE V5.50.4133.2400\r\n"
                                     "Received: from origin [192.0.2.7]\r\n")));
    EXPECT_EQ(dnsbl->highScore(), 12);
    EXPECT_TRUE(results().startsWith(QStringLiteral("192.0.2.7's score is 12.50 (the lower the better).\r\n"
                                                    "z1.test Accepted\r\n")));
    EXPECT_TRUE(results().contains(QStringLiteral("z5.test Rejected as 127.0.0.2\r\n")));
    EXPECT_FALSE(results().contains(QStringLiteral("127.0.0.1's score")));
    EXPECT_FALSE(results().contains(QStringLiteral("4133")));
}

// Only bl-c.test counts as a listing: 1/3 = 33.33, below 60, so the check returns false.
TEST_F(DnsblInside, ErrorCodesAndForeignAnswersAreNoListing)
{
    zones({QStringLiteral("bl-a.test"), QStringLiteral("bl-b.test"), QStringLiteral("bl-c.test")});
    fx.ctx->config.DnsblThreshold = 60;
    EXPECT_FALSE(check(QStringLiteral("Received: from x [1.2.3.4]\r\n")));
    EXPECT_EQ(results(), QStringLiteral("1.2.3.4's score is 33.33 (the lower the better).\r\n"
                                        "bl-a.test Accepted (answer 127.255.255.254 is not a listing)\r\n"
                                        "bl-b.test Accepted (answer 198.51.100.20 is not a listing)\r\n"
                                        "bl-c.test Rejected as 127.0.0.2\r\n\r\n"));
}

TEST_F(DnsblInside, AnIPv6AddressIsAskedInItsNibbleFormOfTheZonesThatListIPv6)
{
    // The program's own resolver, reading the namespace's resolver configuration.
    CaresResolver cares(5s);
    ASSERT_TRUE(cares.initError().isEmpty()) << cares.initError().toStdString();
    Dnsbl v6(*fx.ctx, cares);
    zones({QStringLiteral("bl-a.test"), QStringLiteral("v6.test")});
    fx.ctx->config.DnsblThreshold = 100;
    const QString header = QStringLiteral("Received: from mx.example ([IPv6:2001:db8::25])\r\n\tby mx.example\r\n"
                                          "Received: from relay [10.0.0.1]\r\n\r\n");
    EXPECT_TRUE(test::runTask(v6.dnsblCheck(header)));
    EXPECT_EQ(results(), QStringLiteral("10.0.0.1's score is 50.00 (the lower the better).\r\n"
                                        "bl-a.test Rejected as 127.0.0.2\r\nv6.test Accepted\r\n\r\n"
                                        "2001:db8::25's score is 100.00 (the lower the better).\r\n"
                                        "bl-a.test Not asked (it lists no IPv6 addresses)\r\n"
                                        "v6.test Rejected as 127.0.0.3\r\n\r\n"));
    // v6.test is the only zone given a record for the IPv6 test entry in dnsmasqAnswers.
    EXPECT_TRUE(v6.listsIPv6(QStringLiteral("v6.test")));
    EXPECT_FALSE(v6.listsIPv6(QStringLiteral("bl-a.test")));

    // Turned off, IPv6 addresses are not tested.
    fx.ctx->options.dnsblIPv6 = false;
    EXPECT_FALSE(test::runTask(v6.dnsblCheck(header)));
    EXPECT_FALSE(results().contains(QStringLiteral("2001:db8::25")));
}

// The trailing dot makes the name absolute. The query is forwarded to the black hole, so an empty
// answer must come from the 300 ms resolver time-out, well inside the 5000 ms task limit.
TEST_F(DnsblInside, UnansweredQueryEndsAtTheTimeOut)
{
    SystemResolver impatient(300ms);
    const QList<QHostAddress> answer = test::runTask(impatient.lookupHost(QStringLiteral("4.3.2.1.slow.test.")), 5000);
    EXPECT_TRUE(answer.isEmpty());
}

// The first call stores 127.0.0.1. The second call tries the black hole with a 300 ms connect
// time-out, shows the prompt, and must leave the stored address unchanged.
TEST_F(DnsblInside, MailServerThatNeverAnswersTimesOutAndKeepsTheAddress)
{
    test::runTask(dnsbl->getMailIP());
    ASSERT_EQ(dnsbl->mailServerIP(), QStringLiteral("127.0.0.1"));
    fx.ctx->config.SmtpServer = kBlackHole;
    fx.ctx->config.SmtpServerPort = QStringLiteral("25");
    dnsbl->connectTimeout = 300ms;
    fx.prompts.expect(QStringLiteral("Cannot lookup your mail server's I.P. address!"));
    test::runTask(dnsbl->getMailIP(), 5000);
    EXPECT_EQ(dnsbl->mailServerIP(), QStringLiteral("127.0.0.1"));
}

// dnsmasq has no record for this name. No earlier look-up succeeded, so the stored address stays
// empty.
TEST_F(DnsblInside, UnknownMailServerNameShowsTheBox)
{
    fx.ctx->config.SmtpServer = QStringLiteral("nosuch.ostrela.test");
    fx.prompts.expect(QStringLiteral("Cannot lookup your mail server's I.P. address!"));
    test::runTask(dnsbl->getMailIP());
    EXPECT_TRUE(dnsbl->mailServerIP().isEmpty());
}

} // namespace

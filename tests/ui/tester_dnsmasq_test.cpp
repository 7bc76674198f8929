// The blacklist tester window against a real DNS server: dnsmasq in a network namespace of its own
// answers the zones, and this program, re-run inside that namespace, drives the window offscreen: a
// header pasted into the input box, "Go!", and the scores in the results box, all through the
// system resolver as the filter chain's check asks it.
//
// TesterDnsmasq.* runs outside and sets up and removes the namespace; TesterInside.* skip unless
// run inside it.

#include "mail/Dnsbl.h"
#include "mail/Resolver.h"
#include "research/BlacklistTester.h"
#include "research/NameLookups.h"
#include "research/WhoisSession.h"
#include "tests/support/NamespaceRun.h"
#include "tests/ui/DesktopRig.h"
#include "ui/ConfigForm.h"
#include "ui/PaneView.h"
#include "ui/ResearchWindows.h"
#include "ui/sr1.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

const char kInsideVariable[] = "OSTRELA_TESTER_IN_NAMESPACE";

bool insideNamespace()
{
    return qEnvironmentVariableIsSet(kInsideVariable);
}

TEST(TesterDnsmasq, WindowTestsThroughTheSystemResolver)
{
    if (insideNamespace())
        GTEST_SKIP() << "already inside the namespace";
    ASSERT_EQ(::geteuid(), 0u) << "network namespaces need root";
    const QString ns = QStringLiteral("ostrela-tester-%1").arg(QCoreApplication::applicationPid());
    const QStringList answers = {QStringLiteral("--host-record=smtp.ostrela.test,127.0.0.1"),
                                 QStringLiteral("--host-record=1.0.0.10.bl-a.test,127.0.0.2"),
                                 QStringLiteral("--host-record=1.0.0.10.bl-c.test,127.0.0.4"),
                                 QStringLiteral("--host-record=7.2.0.192.bl-b.test,127.0.0.3"),
                                 // Each zone lists its test entry, as a list must.
                                 QStringLiteral("--host-record=2.0.0.127.bl-a.test,127.0.0.2"),
                                 QStringLiteral("--host-record=2.0.0.127.bl-b.test,127.0.0.2"),
                                 QStringLiteral("--host-record=2.0.0.127.bl-c.test,127.0.0.2")};
    ASSERT_EQ(QProcess::execute(netnsDnsScript(), QStringList{QStringLiteral("start"), ns} + answers), 0);
    runTestsInNamespace(ns, QStringLiteral("TesterInside.*"), kInsideVariable);
    QProcess::execute(netnsDnsScript(), {QStringLiteral("stop"), ns});
}

TEST(TesterInside, PastedHeaderGoAndTheScores)
{
    if (!insideNamespace())
        GTEST_SKIP() << "runs only inside the test namespace";
    DesktopRig rig;
    rig.writeConfig();
    loadSettings(*rig.ctx);
    QTcpServer smtp;
    ASSERT_TRUE(smtp.listen(QHostAddress::LocalHost));
    // Every settings save takes these from the dialog's values, so they are set there too.
    rig.ctx->config.SmtpServer = rig.ctx->dialog.smtpServer = QStringLiteral("smtp.ostrela.test");
    rig.ctx->config.SmtpServerPort = rig.ctx->dialog.smtpServerPort = QString::number(smtp.serverPort());
    rig.ctx->config.DnsblThreshold = rig.ctx->dialog.dnsblThreshold = 100;
    rig.ctx->dialog.dnsblInUse = {QStringLiteral("bl-a.test"), QStringLiteral("bl-b.test"), QStringLiteral("bl-c.test")};

    SystemResolver resolver{5s};
    Dnsbl dnsbl(*rig.ctx, resolver);
    BlacklistTester tester({rig.ctx->testerHeader, rig.ctx->testerResults, rig.ctx->testerStatus,
                            rig.ctx->testerMailServer},
                           [&dnsbl](QString header) { return dnsbl.testerGo(std::move(header)); }, rig.prompts);
    SystemNameLookups lookups;
    WhoisSession whois({lookups, rig.prompts, {}, {}, {}}, rig.path(QStringLiteral("whoisList.txt")));
    ResearchWindows windows(*rig.ctx, rig.prompts, tester, whois, {});

    windows.testFromConfiguration(ConfigForm::testerInvitation);
    sr1 *window = windows.tester();
    ASSERT_TRUE(window);
    QPlainTextEdit *input = window->headerBox();
    input->selectAll();
    input->insertPlainText(QStringLiteral("Received: from mail.example ([10.0.0.1])\n\tby mx.example\n"
                                          "Received: from relay ([127.0.0.1])\n"
                                          "Received: from origin [192.0.2.7]\n"));
    rig.boxes.expect(QStringLiteral("Done!"));
    QTest::mouseClick(window->goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !tester.isRunning(); }, 30000));
    window->resultsView()->refresh();
    EXPECT_EQ(window->resultsView()->toPlainText(),
              QStringLiteral("10.0.0.1's score is 66.67 (the lower the better).\n"
                             "bl-a.test Rejected as 127.0.0.2\n"
                             "bl-b.test Accepted\n"
                             "bl-c.test Rejected as 127.0.0.4\n"
                             "\n"
                             "192.0.2.7's score is 33.33 (the lower the better).\n"));
    EXPECT_EQ(rig.ctx->testerMailServer.text(), QStringLiteral("127.0.0.1")) << "the mail server's own address is skipped";
    rig.boxes.verifyAllAsked();
}

} // namespace

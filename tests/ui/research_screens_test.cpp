// The blacklist tester and the whois window on a real X screen (Xvfb), skinned and filled as a user
// sees them: a header tested with "Go!", a whois answer from a scripted server with a route trace to
// this computer. Screenshots go to the build folder's "screenshots" folder.
//
// ResearchScreens.* starts Xvfb and runs ResearchScreensInside.* on it in a second process (this test
// program's own application is offscreen).

#include "mail/Dnsbl.h"
#include "research/BlacklistTester.h"
#include "research/NameLookups.h"
#include "research/RouteTrace.h"
#include "research/WhoisSession.h"
#include "tests/research/WhoisTestServer.h"
#include "tests/support/TableResolver.h"
#include "tests/ui/DesktopRig.h"
#include "ui/ConfigForm.h"
#include "ui/ResearchWindows.h"
#include "ui/sr1.h"
#include "ui/whois1.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

using namespace ostrela;
using namespace ostrela::test;

namespace {

const char kInsideVariable[] = "OSTRELA_SCREENS_INSIDE";
const QString kScreenshots = QStringLiteral(OSTRELA_BIN_DIR "/../screenshots");

TEST(ResearchScreens, TesterAndWhoisUnderXvfb)
{
    if (qEnvironmentVariableIsSet(kInsideVariable))
        GTEST_SKIP() << "already on the X screen";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is missing";
    QString display;
    for (int n = 81; n < 91 && display.isEmpty(); ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            display = QStringLiteral(":%1").arg(n);
    ASSERT_FALSE(display.isEmpty()) << "no free X display number";
    QProcess x;
    x.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)); }, 10000));

    QProcess inside;
    inside.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    inside.setProcessEnvironment(env);
    inside.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ResearchScreensInside.*")});
    EXPECT_TRUE(inside.waitForStarted(10000));
    const bool finished = inside.waitForFinished(120000);
    if (!finished)
        inside.kill();
    x.terminate();
    if (!x.waitForFinished(3000))
        x.kill();
    ASSERT_TRUE(finished);
    EXPECT_EQ(inside.exitCode(), 0) << "the tests on the X screen failed (output above)";
}

// --- on the X screen ----------------------------------------------------------------------------

// Whether a window's part of the screen is drawn: most of it not the black of the empty screen.
bool drawn(const QImage &image, const QRect &area)
{
    qint64 lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            lit += image.pixel(x, y) != qRgb(0, 0, 0);
    return lit * 10 > qint64(area.width()) * area.height() * 9;
}

QImage screenshot(QWidget *window, const QString &name)
{
    // Let the window manager-less screen settle: map, skin and paint.
    waitUntil([] { return false; }, 500);
    QDir().mkpath(kScreenshots);
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    image.save(QDir(kScreenshots).filePath(name));
    EXPECT_TRUE(drawn(image, window->frameGeometry().intersected(image.rect()))) << name.toStdString();
    return image;
}

class ResearchScreensInside : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(kInsideVariable))
            GTEST_SKIP() << "runs only on the test's X screen";
    }
};

TEST_F(ResearchScreensInside, TesterAfterGo)
{
    DesktopRig rig;
    rig.writeConfig();
    loadSettings(*rig.ctx);
    QTcpServer smtp;
    ASSERT_TRUE(smtp.listen(QHostAddress::LocalHost));
    rig.ctx->config.SmtpServer = rig.ctx->dialog.smtpServer = QStringLiteral("127.0.0.1");
    rig.ctx->config.SmtpServerPort = rig.ctx->dialog.smtpServerPort = QString::number(smtp.serverPort());
    rig.ctx->config.DnsblThreshold = rig.ctx->dialog.dnsblThreshold = 100;
    rig.ctx->dialog.dnsblInUse = {QStringLiteral("bl.spamcop.test"), QStringLiteral("zen.spamhaus.test"),
                                  QStringLiteral("b.barracuda.test")};
    TableResolver resolver;
    resolver.list(QStringLiteral("7.2.0.192.bl.spamcop.test."));
    resolver.list(QStringLiteral("7.2.0.192.zen.spamhaus.test."));
    Dnsbl dnsbl(*rig.ctx, resolver);
    BlacklistTester tester({rig.ctx->testerHeader, rig.ctx->testerResults, rig.ctx->testerStatus,
                            rig.ctx->testerMailServer},
                           [&dnsbl](QString header) { return dnsbl.testerGo(std::move(header)); }, rig.prompts);
    SystemNameLookups lookups;
    WhoisSession whois({lookups, rig.prompts, {}, {}, {}}, rig.path(QStringLiteral("whoisList.txt")));
    ResearchWindows windows(*rig.ctx, rig.prompts, tester, whois, {});
    rig.ctx->testerStatus.append(QStringLiteral("Message from someone@example.test accepted: white-listed sender\r\n====\r\n"));

    windows.testFromConfiguration(ConfigForm::testerInvitation);
    sr1 *window = windows.tester();
    ASSERT_TRUE(window);
    window->headerBox()->setPlainText(QStringLiteral("Received: from mail.spam.example.com ([192.0.2.7])\n"
                                                     "\tby mx.example.net with ESMTP id 4F2A\n"
                                                     "Received: from relay.example.org ([198.51.100.20])\n"
                                                     "\tby mail.spam.example.com\n"
                                                     "Subject: You have won\n"));
    rig.boxes.expect(QStringLiteral("Done!"));
    QTest::mouseClick(window->goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !tester.isRunning(); }));
    screenshot(window, QStringLiteral("research-tester.png"));
    rig.boxes.verifyAllAsked();
}

TEST_F(ResearchScreensInside, WhoisWithAnswerAndTrace)
{
    DesktopRig rig;
    rig.writeConfig();
    loadSettings(*rig.ctx);
    WhoisTestServer server;
    server.answer = [](const QByteArray &query) {
        return "% This is a scripted whois server for the screenshot.\n\n"
               "inetnum:        192.0.2.0 - 192.0.2.255\n"
               "netname:        TEST-NET-1\n"
               "descr:          Documentation address block (" + query + ")\n"
               "country:        ZZ\n"
               "abuse-mailbox:  abuse@spam.example.com\n"
               "status:         ASSIGNED\n"
               "source:         TEST\n";
    };
    BlacklistTester tester({rig.ctx->testerHeader, rig.ctx->testerResults, rig.ctx->testerStatus,
                            rig.ctx->testerMailServer},
                           {}, rig.prompts);
    SystemNameLookups lookups;
    WhoisSession whois({lookups, rig.prompts, {}, {}, {}},
                       rig.path(QStringLiteral("whoisList.txt")));
    whois.whoisPort = server.serverPort();
    QFile::copy(QStringLiteral(OSTRELA_SOURCE_DIR "/data/whoisList.txt"), rig.path(QStringLiteral("whoisList.txt")));
    ResearchWindows windows(*rig.ctx, rig.prompts, tester, whois, {});

    // This computer itself: the one target every machine can trace and look up.
    QGuiApplication::clipboard()->setText(QStringLiteral("127.0.0.1"));
    windows.showWhois();
    whois1 *window = windows.whoisWindow();
    ASSERT_TRUE(window);
    QLineEdit *serverBox = window->findChild<QLineEdit *>(QStringLiteral("Text2"));
    serverBox->clear();
    QTest::keyClicks(serverBox, QStringLiteral("127.0.0.1"));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("Command4")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !whois.isBusy() && !whois.routeTrace().isRunning(); }, 60000));
    screenshot(window, QStringLiteral("research-whois.png"));
    EXPECT_TRUE(whois.traceOutput.text().contains(QStringLiteral("Route Trace has Completed")));
}

} // namespace

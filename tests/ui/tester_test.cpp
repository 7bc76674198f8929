// The blacklist tester window driven offscreen: its controls, a pasted header tested with "Go!"
// through the real DNSBL check (zones answered from a table), the chain's status lines shown live,
// "Go!" disabled during a scan, Exit during a scan, the size setting, and "Whois" and "Help".
#include "mail/Dnsbl.h"
#include "research/BlacklistTester.h"
#include "research/NameLookups.h"
#include "research/WhoisSession.h"
#include "tests/support/TableResolver.h"
#include "tests/ui/DesktopRig.h"
#include "ui/ConfigForm.h"
#include "ui/PaneView.h"
#include "ui/ResearchWindows.h"
#include "ui/sr1.h"
#include "ui/whois1.h"

#include <QClipboard>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// A window that unloaded is deleted from the event loop.
bool gone(const QPointer<sr1> &window)
{
    // Each poll delivers pending DeferredDelete events, because a window given to deleteLater is
    // deleted only when they run; the QPointer turns null once the window is destroyed.
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    });
}

const QString kHeader = QStringLiteral("Received: from mail.example ([10.0.0.1])\n\tby mx.example\n"
                                       "Received: from origin [192.0.2.7]\n");

// Builds the tester, its DNSBL check over a table resolver, a whois session and the research
// windows on top of a DesktopRig with loaded settings.
struct TesterRig : DesktopRig {
    TesterRig()
    {
        writeConfig();
        loadSettings(*ctx);
        // A listening socket on a free localhost port stands as the mail server, whose address the
        // scan later reports in the mail-server pane.
        smtp.listen(QHostAddress::LocalHost);
        // Every settings save takes these from the dialog's values, so they are set there too.
        ctx->config.SmtpServer = ctx->dialog.smtpServer = QStringLiteral("127.0.0.1");
        ctx->config.SmtpServerPort = ctx->dialog.smtpServerPort = QString::number(smtp.serverPort());
        ctx->config.DnsblThreshold = ctx->dialog.dnsblThreshold = 100;
        ctx->dialog.dnsblInUse = {QStringLiteral("bl-a.test"), QStringLiteral("bl-b.test"), QStringLiteral("bl-c.test")};
        // The zone names carry the address's octets in reverse and end in a dot; bl-b gets no
        // entry, so it answers Accepted, and the expected results show both entries answered as
        // 127.0.0.2.
        resolver.list(QStringLiteral("1.0.0.10.bl-a.test."));
        resolver.list(QStringLiteral("1.0.0.10.bl-c.test."));
        dnsbl = std::make_unique<Dnsbl>(*ctx, resolver);
        tester = std::make_unique<BlacklistTester>(
            BlacklistTester::Panes{ctx->testerHeader, ctx->testerResults, ctx->testerStatus, ctx->testerMailServer},
            [this](QString header) { return dnsbl->testerGo(std::move(header)); }, prompts);
        whois = std::make_unique<WhoisSession>(WhoisSession::Services{lookups, prompts, {}, {}, {}},
                                               path(QStringLiteral("whoisList.txt")));
        // The help callback records each topic asked for, so the Help button can be checked
        // without a browser.
        windows = std::make_unique<ResearchWindows>(*ctx, prompts, *tester, *whois,
                                                    [this](const QString &topic) { helped.append(topic); });
    }
    // The windows are reset before the box expectations are checked, so anything raised while they
    // close is counted.
    ~TesterRig()
    {
        windows.reset();
        boxes.verifyAllAsked();
    }

    // Null until some entry point has loaded the tester window.
    sr1 *window() const { return windows->tester(); }
    QPushButton *button(const char *name) const { return window()->findChild<QPushButton *>(QLatin1String(name)); }
    // The view only catches up with its pane on refresh, so it is refreshed before its text is
    // read.
    static QString shown(PaneView *view)
    {
        view->refresh();
        return view->toPlainText();
    }
    // Select-all then insert replaces whatever is in the box, the invitation included, as a paste
    // would; "Done!" is expected before the click, and the helper waits until the scan stops.
    void pasteAndGo(const QString &text)
    {
        window()->headerBox()->setFocus();
        window()->headerBox()->selectAll();
        window()->headerBox()->insertPlainText(text);
        boxes.expect(QStringLiteral("Done!"));
        QTest::mouseClick(button("Command1"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !tester->isRunning(); }));
    }

    QTcpServer smtp;
    TableResolver resolver;
    SystemNameLookups lookups;
    std::unique_ptr<Dnsbl> dnsbl;
    std::unique_ptr<BlacklistTester> tester;
    std::unique_ptr<WhoisSession> whois;
    std::unique_ptr<ResearchWindows> windows;
    QStringList helped;
};

TEST(TesterWindow, ControlsAndInitialBoxes)
{
    TesterRig rig;
    rig.prompts.showWindow(Prompts::Window::BlacklistTester);
    ASSERT_TRUE(rig.window());
    EXPECT_TRUE(rig.window()->isVisible());
    EXPECT_EQ(rig.window()->objectName(), QStringLiteral("sr1"));
    EXPECT_EQ(rig.button("Command1")->text(), QStringLiteral("Go!"));
    EXPECT_EQ(rig.button("Command2")->text(), QStringLiteral("Exit"));
    EXPECT_EQ(rig.button("Command3")->text(), QStringLiteral("Help"));
    EXPECT_EQ(rig.button("Command4")->text(), QStringLiteral("Whois"));
    // Shown through showWindow rather than from the configuration, the window keeps Go hidden.
    EXPECT_FALSE(rig.button("Command1")->isVisible()) << "hidden until an entry point offers it";
    EXPECT_FALSE(rig.window()->findChild<QLineEdit *>(QStringLiteral("Text4"))->isVisible());
    EXPECT_TRUE(rig.window()->headerBox()->toPlainText().isEmpty());
    EXPECT_EQ(TesterRig::shown(rig.window()->resultsView()), QStringLiteral("Results will be displayed here.\n"));
    EXPECT_EQ(TesterRig::shown(rig.window()->statusView()),
              QStringLiteral("Status of mesage will appear here, please wait...\n"));
    EXPECT_TRUE(rig.window()->isSkinned());
    // The skinned client area is at least 290 by 400.
    EXPECT_GE(rig.window()->picClientArea()->width(), 290);
    EXPECT_GE(rig.window()->picClientArea()->height(), 400);
}

// A right press in any of the three boxes stays in the box (the header box opens its edit menu);
// one on the bare client area shows the server monitor, as in every skinned window.
TEST(TesterWindow, RightPressInTheBoxesDoesNotShowTheMonitor)
{
    TesterRig rig;
    rig.prompts.showWindow(Prompts::Window::BlacklistTester);
    ASSERT_TRUE(rig.window());
    int monitorShown = 0;
    rig.prompts.setWindowAction(Prompts::Window::ServerMonitor, [&] { ++monitorShown; });
    QPlainTextEdit *boxes[] = {rig.window()->headerBox(), rig.window()->resultsView(), rig.window()->statusView()};
    for (QPlainTextEdit *box : boxes) {
        // The header box's edit menu runs until it is closed.
        QTimer::singleShot(0, box, [] {
            if (QWidget *menu = QApplication::activePopupWidget())
                menu->close();
        });
        QTest::mousePress(box->viewport(), Qt::RightButton, {}, QPoint(20, 20));
        QTest::mouseRelease(box->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    }
    EXPECT_EQ(monitorShown, 0);
    // The same right click on the bare client area shows the monitor exactly once.
    QTest::mouseClick(rig.window()->picClientArea(), Qt::RightButton, {}, QPoint(2, 2));
    EXPECT_EQ(monitorShown, 1);
}

TEST(TesterWindow, PastedHeaderIsTestedWithGo)
{
    TesterRig rig;
    rig.windows->testFromConfiguration(ConfigForm::testerInvitation);
    ASSERT_TRUE(rig.window());
    EXPECT_TRUE(rig.button("Command1")->isVisible());
    // The configuration entry point fills the header box with the invitation and shows Go.
    EXPECT_EQ(rig.window()->headerBox()->toPlainText(), ConfigForm::testerInvitation);
    rig.pasteAndGo(kHeader);
    // The header is stored with each LF turned into CRLF.
    EXPECT_EQ(rig.ctx->testerHeader.text(), QString(kHeader).replace(u'\n', QStringLiteral("\r\n")));
    EXPECT_EQ(TesterRig::shown(rig.window()->resultsView()),
              QStringLiteral("10.0.0.1's score is 66.67 (the lower the better).\n"
                             "bl-a.test Rejected as 127.0.0.2\n"
                             "bl-b.test Accepted\n"
                             "bl-c.test Rejected as 127.0.0.2\n"
                             "\n"
                             "192.0.2.7's score is 00.00 (the lower the better).\n"));
    // After the results are written the caret sits at the end of the view.
    EXPECT_TRUE(rig.window()->resultsView()->textCursor().atEnd());
    EXPECT_EQ(rig.ctx->testerMailServer.text(), QStringLiteral("127.0.0.1"));
}

TEST(TesterWindow, InvitationAloneFindsNothingAndStillSaysDone)
{
    TesterRig rig;
    rig.windows->testFromConfiguration(ConfigForm::testerInvitation);
    rig.boxes.expect(QStringLiteral("Done!"));
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !rig.tester->isRunning() && rig.boxes.seen.size() == 1; }));
    // The invitation holds no Received addresses, so nothing is scored, yet the scan still ends
    // with "Done!".
    EXPECT_TRUE(rig.ctx->testerResults.text().isEmpty());
}

TEST(TesterWindow, GoIsDisabledWhileTheScanRuns)
{
    TesterRig rig;
    // A 300 ms answer delay keeps the scan running long enough to inspect the button.
    rig.resolver.delay = 300ms;
    rig.windows->testFromConfiguration(ConfigForm::testerInvitation);
    rig.window()->headerBox()->setPlainText(kHeader);
    rig.boxes.expect(QStringLiteral("Done!"));
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    ASSERT_TRUE(rig.tester->isRunning());
    EXPECT_FALSE(rig.button("Command1")->isEnabled());
    // Under the skin's colours too, the switched-off button looks so.
    const QPalette &palette = rig.button("Command1")->palette();
    // The disabled text colour must differ from the active one even under the skin's palette.
    EXPECT_NE(palette.color(QPalette::Disabled, QPalette::ButtonText), palette.color(QPalette::Active, QPalette::ButtonText));
    // A click on the disabled Go is ignored: one "Done!" and one score line for 10.0.0.1.
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !rig.tester->isRunning(); }));
    EXPECT_TRUE(rig.button("Command1")->isEnabled());
    EXPECT_EQ(rig.boxes.seen.size(), 1) << "one scan, one \"Done!\"";
    EXPECT_EQ(rig.ctx->testerResults.text().count(QStringLiteral("10.0.0.1's score")), 1);
}

TEST(TesterWindow, ExitDuringAScanHidesAndTheScanFinishes)
{
    TesterRig rig;
    rig.resolver.delay = 200ms;
    rig.windows->testFromConfiguration(ConfigForm::testerInvitation);
    rig.window()->headerBox()->setPlainText(kHeader);
    rig.boxes.expect(QStringLiteral("Done!"));
    QTest::mouseClick(rig.button("Command1"), Qt::LeftButton);
    // The QPointer lets the test watch the window be deleted without holding a dangling pointer.
    QPointer<sr1> window = rig.window();
    QTest::mouseClick(rig.button("Command2"), Qt::LeftButton);
    // Exit during a scan only hides the window; it is deleted once the scan ends, and "Done!"
    // still shows once.
    EXPECT_TRUE(window) << "not destroyed while its scan runs";
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(gone(window));
    EXPECT_FALSE(rig.tester->isRunning());
    EXPECT_EQ(rig.boxes.seen.size(), 1);
    // A new entry point shows a freshly loaded window.
    rig.prompts.showWindow(Prompts::Window::BlacklistTester);
    ASSERT_TRUE(rig.window());
    EXPECT_TRUE(rig.window()->headerBox()->toPlainText().isEmpty());
    EXPECT_EQ(TesterRig::shown(rig.window()->resultsView()), QStringLiteral("Results will be displayed here.\n"));
    EXPECT_FALSE(rig.button("Command1")->isVisible());
}

TEST(TesterWindow, StatusLinesShowLiveAndExitStoresTheSize)
{
    TesterRig rig;
    rig.prompts.showWindow(Prompts::Window::BlacklistTester);
    // CRLF line ends appended to the pane show as plain line breaks in the view.
    rig.ctx->testerStatus.append(QStringLiteral("Accepted by the white list\r\n====\r\n"));
    ASSERT_TRUE(waitUntil([&] { return rig.window()->statusView()->isCurrent(); }));
    EXPECT_TRUE(rig.window()->statusView()->toPlainText().endsWith(QStringLiteral("Accepted by the white list\n====\n")));
    // Exit stores the window's size on unload, so 611 by 622 comes back as TesterWidth and
    // TesterHeight.
    rig.window()->resize(611, 622);
    QPointer<sr1> window = rig.window();
    QTest::mouseClick(rig.button("Command2"), Qt::LeftButton);
    ASSERT_TRUE(gone(window));
    const auto stored = rig.storedConfig();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->TesterWidth, 611);
    EXPECT_EQ(stored->TesterHeight, 622);
}

TEST(TesterWindow, ConfigurationExitHidesTheWindowAndGo)
{
    TesterRig rig;
    rig.windows->testFromConfiguration(ConfigForm::testerInvitation);
    // Hiding from the configuration keeps the window loaded but invisible, and Go hidden.
    rig.windows->hideTesterFromConfiguration();
    ASSERT_TRUE(rig.window());
    EXPECT_FALSE(rig.window()->isVisible());
    EXPECT_FALSE(rig.tester->isGoShown());
}

TEST(TesterWindow, WhoisTakesTheSelectedAddressAndHelpItsTopic)
{
    TesterRig rig;
    rig.windows->testFromConfiguration(ConfigForm::testerInvitation);
    rig.pasteAndGo(kHeader);
    PaneView *results = rig.window()->resultsView();
    // The view catches up with the last results first (a later catch-up would move the caret).
    waitUntil([] { return false; }, 2 * PaneView::refreshMs);
    // find() returns a cursor selecting the address; Whois copies the selection to the clipboard,
    // shows the whois window and sets the session's search to it.
    QTextCursor cursor = results->document()->find(QStringLiteral("192.0.2.7"));
    ASSERT_FALSE(cursor.isNull());
    results->setTextCursor(cursor);
    QTest::mouseClick(rig.button("Command4"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("192.0.2.7"));
    ASSERT_TRUE(rig.windows->whoisWindow());
    EXPECT_TRUE(rig.windows->whoisWindow()->isVisible());
    EXPECT_EQ(rig.whois->search, QStringLiteral("192.0.2.7"));
    // Help passes the window's object name, "sr1", as its topic.
    QTest::mouseClick(rig.button("Command3"), Qt::LeftButton);
    EXPECT_EQ(rig.helped, QStringList{QStringLiteral("sr1")});
}

TEST(TesterWindow, DebugModeShowsTheWindowForTheChain)
{
    TesterRig rig;
    // Text written to the header pane before the window exists is shown when the window loads.
    rig.ctx->testerHeader.setText(QStringLiteral("written by the chain before the window opened"));
    rig.prompts.showWindow(Prompts::Window::BlacklistTester);
    EXPECT_EQ(rig.window()->headerBox()->toPlainText(), QStringLiteral("written by the chain before the window opened"));
}

} // namespace

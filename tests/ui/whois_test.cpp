// The whois window driven offscreen: its controls and captions, a lookup against a scripted whois
// server on loopback with the answer shown as it arrives, the server list and Refresh, the pop-up
// menu's Copy and Abuse Contact Lookup, the clipboard read at load only, and Exit in the middle of a
// lookup.
#include "research/BlacklistTester.h"
#include "research/NameLookups.h"
#include "research/TraceProbe.h"
#include "research/WhoisSession.h"
#include "tests/research/WhoisTestServer.h"
#include "tests/ui/DesktopRig.h"
#include "ui/PaneView.h"
#include "ui/ResearchWindows.h"
#include "ui/whois1.h"

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// A window that unloaded is deleted from the event loop.
bool gone(const QPointer<whois1> &window)
{
    // deleteLater waits for DeferredDelete events; flushing them on each poll lets the QPointer
    // turn null once the window is deleted.
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    });
}

// A fixed name lookup: one name and one address map to each other, and anything else gives an
// empty string. This keeps the forward and reverse boxes predictable.
class FixedLookups : public NameLookups {
public:
    QCoro::Task<QString> lookupAddress(QString name) override
    {
        co_return name == QLatin1String("mail.spam.example.com") ? QStringLiteral("192.0.2.7") : QString();
    }
    QCoro::Task<QString> lookupName(QString address) override
    {
        co_return address == QLatin1String("192.0.2.7") ? QStringLiteral("mail.spam.example.com") : QString();
    }
};

// Builds the whois window's dependencies: the configuration, the blacklist tester, the whois
// session, and the research windows that own the window.
struct WhoisRig : DesktopRig {
    WhoisRig()
    {
        // The configuration is written and loaded first, because the tester takes its panes from
        // ctx.
        writeConfig();
        loadSettings(*ctx);
        tester = std::make_unique<BlacklistTester>(
            BlacklistTester::Panes{ctx->testerHeader, ctx->testerResults, ctx->testerStatus, ctx->testerMailServer},
            BlacklistTester::Scan{}, prompts);
        // In order: the fixed lookups, the prompts, a browse callback that records title and page,
        // the DNS server shown read-only in Text1, and a probe factory. The factory gives no probe
        // and sets a reason, so no trace can run.
        WhoisSession::Services services{lookups, prompts,
                                        [this](const QString &title, const QUrl &page) { browsed.append({title, page}); },
                                        [] { return QStringLiteral("192.0.2.53"); },
                                        [](QString *whyNot) {
                                            *whyNot = QStringLiteral("no probes in window tests");
                                            return std::unique_ptr<TraceProbe>();
                                        }};
        // The server list is kept in whoisList.txt in the rig's folder; the list test writes that
        // file before opening the window.
        session = std::make_unique<WhoisSession>(services, path(QStringLiteral("whoisList.txt")));
        session->whoisPort = server.serverPort();
        // The answer echoes the query back and carries an abuse-mailbox line. Tests read what was
        // sent from it, and the Copy test selects text in it.
        server.answer = [](const QByteArray &query) { return "% whois answer\nquery: " + query + "\nabuse-mailbox: abuse@spam.example.com\n"; };
        windows = std::make_unique<ResearchWindows>(*ctx, prompts, *tester, *session,
                                                    [this](const QString &topic) { helped.append(topic); });
    }
    // The windows are destroyed first; then every expected message box must have been shown.
    ~WhoisRig()
    {
        windows.reset();
        boxes.verifyAllAsked();
    }

    whois1 *open(const QString &clipboard)
    {
        // The window reads the clipboard only when it loads, so the text is set before the window
        // is shown.
        QGuiApplication::clipboard()->setText(clipboard);
        prompts.showWindow(Prompts::Window::Whois);
        return windows->whoisWindow();
    }
    template<typename T>
    T *child(const char *name) const
    {
        // Always searches the current whois window, so open() must come first.
        T *found = windows->whoisWindow()->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString text(const char *name) const { return child<QLineEdit>(name)->text(); }
    void click(const char *name) const { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // Points the window at the scripted server and turns the trace off.
    void useTestServer()
    {
        // The server is typed as keys after clearing, as a user would enter it; Option4 is the
        // "No" answer to "Tracert?".
        QLineEdit *serverBox = child<QLineEdit>("Text2");
        serverBox->clear();
        QTest::keyClicks(serverBox, QStringLiteral("127.0.0.1"));
        child<QRadioButton>("Option4")->click();
    }

    WhoisTestServer server;
    FixedLookups lookups;
    std::unique_ptr<BlacklistTester> tester;
    std::unique_ptr<WhoisSession> session;
    std::unique_ptr<ResearchWindows> windows;
    QList<QPair<QString, QUrl>> browsed;
    QStringList helped;
};

TEST(WhoisWindow, ControlsAndCaptions)
{
    WhoisRig rig;
    whois1 *window = rig.open(QString());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isSkinned());
    // Minimums, so a larger client area also passes.
    EXPECT_GE(window->picClientArea()->width(), 590);
    EXPECT_GE(window->picClientArea()->height(), 520);
    const struct {
        const char *name;
        const char *caption;
    } labels[] = {{"Label1", "Select a whois server"}, {"Label2", "Whois server to use"}, {"Label3", "IP/Name to lookup"},
                  {"Label4", "Your DNS Server"},        {"Label5", "Name/IP"},             {"Label6", "Forward"},
                  {"Label7", "Reverse"},                {"Label8", "Whois Information:"},  {"Label9", "Tracert Information:"}};
    for (const auto &l : labels)
        EXPECT_EQ(rig.child<QLabel>(l.name)->text(), QLatin1String(l.caption)) << l.name;
    const struct {
        const char *name;
        const char *caption;
    } buttons[] = {{"Command1", "Refresh"}, {"Command4", "lookup"}, {"Command2", "Exit"}, {"Command3", "Help"}};
    for (const auto &b : buttons)
        EXPECT_EQ(rig.child<QPushButton>(b.name)->text(), QLatin1String(b.caption)) << b.name;
    EXPECT_EQ(rig.child<QGroupBox>("Frame1")->title(), QStringLiteral("Query Whois With"));
    EXPECT_EQ(rig.child<QGroupBox>("Frame2")->title(), QStringLiteral("Tracert?"));
    EXPECT_EQ(rig.child<QRadioButton>("Option1")->text(), QStringLiteral("Name"));
    // By default the query uses the IP (Option2) and the trace is on (Option3).
    EXPECT_TRUE(rig.child<QRadioButton>("Option2")->isChecked());
    EXPECT_EQ(rig.child<QRadioButton>("Option2")->text(), QStringLiteral("IP"));
    EXPECT_TRUE(rig.child<QRadioButton>("Option3")->isChecked());
    EXPECT_EQ(rig.child<QRadioButton>("Option3")->text(), QStringLiteral("Yes"));
    EXPECT_EQ(rig.child<QRadioButton>("Option4")->text(), QStringLiteral("No"));
    // Filled from the services' DNS server function set up in the rig.
    EXPECT_EQ(rig.text("Text1"), QStringLiteral("192.0.2.53"));
    EXPECT_TRUE(rig.child<QLineEdit>("Text1")->isReadOnly());
    QStringList menu;
    for (QAction *action : window->responseMenu()->actions())
        menu.append(action->text());
    EXPECT_EQ(menu, (QStringList{QStringLiteral("&Copy"), QStringLiteral("&Abuse Contact Lookup")}));
    const QFont answerFont = window->responseView()->font();
    EXPECT_EQ(answerFont.family(), QStringLiteral("Courier New"));
    // 8.25 points, compared as a double.
    EXPECT_DOUBLE_EQ(answerFont.pointSizeF(), 8.25);
    EXPECT_EQ(window->responseView()->lineWrapMode(), QPlainTextEdit::NoWrap);
    rig.click("Command3");
    EXPECT_EQ(rig.helped, QStringList{QStringLiteral("whois")});
}

TEST(WhoisWindow, ListFileFillsTheDropDownAndPickingSetsTheServer)
{
    WhoisRig rig;
    QFile list(rig.path(QStringLiteral("whoisList.txt")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Eight comment lines, the RIPE line with doubled spaces, another comment, and the ARIN line.
    // The expected texts below show runs of spaces shrunk to one.
    list.write(";\r\n;\r\n;\r\n;\r\n;\r\n;\r\n;\r\n;\r\nwhois.ripe.net  European  addresses\r\n; a comment\r\n"
               "whois.arin.net American addresses\r\n");
    list.close();
    rig.open(QString());
    QComboBox *combo = rig.child<QComboBox>("Combo1");
    ASSERT_EQ(combo->count(), 4);
    // The ARIN line is current, and Text2 takes its first word as the server.
    EXPECT_EQ(combo->currentText(), QStringLiteral("whois.arin.net American addresses"));
    EXPECT_EQ(rig.text("Text2"), QStringLiteral("whois.arin.net"));
    const int ripe = combo->findText(QStringLiteral("whois.ripe.net European addresses"));
    ASSERT_GE(ripe, 0);
    combo->setCurrentIndex(ripe);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's pick, so the test
    // emits it itself.
    emit combo->activated(ripe);
    EXPECT_EQ(rig.text("Text2"), QStringLiteral("whois.ripe.net"));
    // A pick sets both the server box and the session's server.
    EXPECT_EQ(rig.session->server, QStringLiteral("whois.ripe.net"));
}

TEST(WhoisWindow, LookupShowsTheLookupsAndTheAnswer)
{
    WhoisRig rig;
    // The clipboard text is trimmed and cut at its first line break, so only
    // "mail.spam.example.com" reaches txtSearch.
    whois1 *window = rig.open(QStringLiteral("  mail.spam.example.com \r\nReceived: more lines"));
    EXPECT_EQ(rig.text("txtSearch"), QStringLiteral("mail.spam.example.com"));
    rig.useTestServer();
    rig.click("Command4");
    // Done once the session is idle and the server has received a query.
    ASSERT_TRUE(waitUntil([&] { return !rig.session->isBusy() && !rig.server.queries.isEmpty(); }));
    // Text3 holds the name, Text4 the forward address and Text5 the reverse name.
    EXPECT_EQ(rig.text("Text3"), QStringLiteral("mail.spam.example.com"));
    EXPECT_EQ(rig.text("Text4"), QStringLiteral("192.0.2.7"));
    EXPECT_EQ(rig.text("Text5"), QStringLiteral("mail.spam.example.com"));
    EXPECT_EQ(rig.server.queries, QList<QByteArray>{"mail.spam.example.com"});
    // refresh() brings the answer view up to date here, instead of waiting out PaneView::refreshMs
    // as the Copy test does.
    window->responseView()->refresh();
    EXPECT_EQ(window->responseView()->toPlainText(),
              QStringLiteral("% whois answer\nquery: mail.spam.example.com\nabuse-mailbox: abuse@spam.example.com\n"));
    EXPECT_TRUE(window->traceView()->toPlainText().isEmpty()) << "no trace with \"No\"";
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST(WhoisWindow, QueryWithNameSendsTheLastTwoLabels)
{
    WhoisRig rig;
    rig.open(QStringLiteral("192.0.2.7"));
    rig.useTestServer();
    rig.child<QRadioButton>("Option1")->click();
    rig.click("Command4");
    ASSERT_TRUE(waitUntil([&] { return !rig.session->isBusy() && !rig.server.queries.isEmpty(); }));
    EXPECT_EQ(rig.server.queries, QList<QByteArray>{"example.com"});
    EXPECT_EQ(rig.text("txtSearch"), QStringLiteral("example.com"));
}

TEST(WhoisWindow, ClipboardIsReadOnlyWhenTheWindowLoads)
{
    WhoisRig rig;
    rig.open(QStringLiteral("first.example"));
    EXPECT_EQ(rig.text("txtSearch"), QStringLiteral("first.example"));
    // While the window is open, a second open keeps the first text.
    rig.open(QStringLiteral("second.example"));
    EXPECT_EQ(rig.text("txtSearch"), QStringLiteral("first.example"));
    QPointer<whois1> window = rig.windows->whoisWindow();
    rig.click("Command2");
    ASSERT_TRUE(gone(window));
    // Exit deleted the window, so this open builds a new one, which reads the clipboard again.
    rig.open(QStringLiteral("second.example"));
    EXPECT_EQ(rig.text("txtSearch"), QStringLiteral("second.example"));
}

TEST(WhoisWindow, CopyAndAbuseContactLookupOnTheSelection)
{
    WhoisRig rig;
    whois1 *window = rig.open(QStringLiteral("192.0.2.7"));
    rig.useTestServer();
    rig.click("Command4");
    ASSERT_TRUE(waitUntil([&] { return !rig.session->isBusy() && !rig.server.queries.isEmpty(); }));
    PaneView *answer = window->responseView();
    // A predicate that never holds makes this a plain wait of two refresh periods, so the answer
    // is in the document before the search.
    waitUntil([] { return false; }, 2 * PaneView::refreshMs);
    // The first match lies inside mail.spam.example.com on the query line; selecting it gives both
    // actions their text.
    QTextCursor cursor = answer->document()->find(QStringLiteral("spam.example.com"));
    ASSERT_FALSE(cursor.isNull());
    answer->setTextCursor(cursor);
    // Action 0 is Copy and action 1 is Abuse Contact Lookup, as the captions test lists them.
    window->responseMenu()->actions().at(0)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("spam.example.com"));

    rig.boxes.expect(QStringLiteral("Is it OK to launch the Ostrela Web Browser"), QMessageBox::Yes);
    window->responseMenu()->actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !rig.browsed.isEmpty(); }));
    EXPECT_EQ(rig.browsed[0].first, QStringLiteral("ICANN Abuse Contact Lookup"));
    // The selected domain goes into the lookup page's name parameter.
    EXPECT_EQ(rig.browsed[0].second.toString(), QStringLiteral("https://lookup.icann.org/en/lookup?name=spam.example.com"));

    // Moving to the end clears the selection, so Abuse Contact Lookup shows a box and browses
    // nothing.
    answer->moveCursor(QTextCursor::End);
    rig.boxes.expect(QStringLiteral("You must select an DOMAIN in the Whois window"));
    window->responseMenu()->actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 2; }));
    EXPECT_EQ(rig.browsed.size(), 1);
}

// A right press in the answer opens the answer's menu and nothing else; one on the bare client
// area shows the server monitor, as in every skinned window.
TEST(WhoisWindow, RightPressInTheAnswerOpensItsMenuOnly)
{
    WhoisRig rig;
    whois1 *window = rig.open(QString());
    int monitorShown = 0;
    rig.prompts.setWindowAction(Prompts::Window::ServerMonitor, [&] { ++monitorShown; });
    for (PaneView *box : {window->responseView(), window->findChild<PaneView *>(QStringLiteral("Text6"))}) {
        ASSERT_TRUE(box);
        // Presses at 20,20 on each view's viewport; the answer's menu is hidden after each, so the
        // next press starts from a closed menu.
        QTest::mousePress(box->viewport(), Qt::RightButton, {}, QPoint(20, 20));
        QTest::mouseRelease(box->viewport(), Qt::RightButton, {}, QPoint(20, 20));
        window->responseMenu()->hide();
    }
    EXPECT_EQ(monitorShown, 0);
    // The bare client area at 2,2 shows the server monitor once.
    QTest::mouseClick(window->picClientArea(), Qt::RightButton, {}, QPoint(2, 2));
    EXPECT_EQ(monitorShown, 1);
}

TEST(WhoisWindow, ExitDuringALookupEndsItAndEmptiesTheBoxes)
{
    WhoisRig rig;
    // A silent server never answers, so the lookup is still busy when Exit is pressed.
    rig.server.manner = WhoisTestServer::Manner::Silent;
    rig.open(QStringLiteral("192.0.2.7"));
    rig.useTestServer();
    rig.click("Command4");
    ASSERT_TRUE(waitUntil([&] { return !rig.server.queries.isEmpty(); }));
    EXPECT_TRUE(rig.session->isBusy());
    QPointer<whois1> window = rig.windows->whoisWindow();
    window->resize(700, 650);
    rig.click("Command2");
    ASSERT_TRUE(gone(window));
    EXPECT_FALSE(rig.session->isBusy());
    // Exit ends the lookup and empties the search and the answer.
    EXPECT_TRUE(rig.session->search.isEmpty());
    EXPECT_TRUE(rig.session->response.text().isEmpty());
    // The window size is written to the stored configuration, not only kept in memory.
    const auto stored = rig.storedConfig();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->WhoisWidth, 700);
    EXPECT_EQ(stored->WhoisHeight, 650);
}

TEST(WhoisWindow, RefreshRebuildsTheListFromTheServer)
{
    WhoisRig rig;
    whois1 *window = rig.open(QString());
    // Refresh is pointed at the scripted server and given two keys instead of its own.
    rig.session->refreshHost = QStringLiteral("127.0.0.1");
    rig.session->refreshPort = rig.server.serverPort();
    rig.session->refreshKeys = {QStringLiteral("23.0.0.0"), QStringLiteral("com")};
    rig.server.answer = [](const QByteArray &key) {
        // Each key gets its own answer: "com" names the VeriSign server and any other key names
        // ARIN, so two servers are listed.
        return key == "com" ? ianaAnswer(key, "whois.verisign-grs.com", "VeriSign") : ianaAnswer(key, "whois.arin.net", "ARIN");
    };
    rig.click("Command1");
    ASSERT_TRUE(waitUntil([&] { return !rig.session->isBusy(); }));
    window->responseView()->refresh();
    EXPECT_TRUE(window->responseView()->toPlainText().endsWith(
        QStringLiteral("whoisList.txt now lists 2 whois servers, as 127.0.0.1 names them.\n")));
    QComboBox *combo = rig.child<QComboBox>("Combo1");
    // The rebuilt list again fills the drop-down with four entries, and Text2 ends on
    // whois.arin.net.
    EXPECT_EQ(combo->count(), 4);
    EXPECT_GE(combo->findText(QStringLiteral("whois.verisign-grs.com .com (VeriSign)")), 0);
    EXPECT_EQ(rig.text("Text2"), QStringLiteral("whois.arin.net"));
}

} // namespace

// The blacklist tester's rules without its window: the boxes of a fresh load, one scan at a time,
// Exit during a scan, the entry points of the configuration dialog and of "Research", and "Whois".
#include "base/TextPane.h"
#include "research/BlacklistTester.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// A scan the test lets finish.
class HeldScan : public QObject {
    Q_OBJECT
public:
    // Counts calls to run. The tests use it to show that a second "Go!" during a scan started
    // nothing, and that a message file that cannot be read starts no scan.
    int started = 0;
    // While true, run stops after clearing the results box and waits for release. Tests that need
    // a scan to finish at once set it to false before pressing.
    bool held = true;
    // Each text handed to run, in call order, so a test can check which header a scan was given
    // and in what order two scans came.
    QStringList headersSeen;
    // Both pointers are set by TesterRig before the tester exists. run dereferences them, so a
    // HeldScan used outside the rig needs them set first.
    TextPane *header = nullptr;
    TextPane *results = nullptr;

    // Mimics the real scan's effect on the boxes: it writes the given text to the header and
    // empties the results. It then waits while held, and ends by appending one fixed score line.
    // Because it clears first, two finished scans still leave exactly one line in results.
    QCoro::Task<> run(QString given)
    {
        ++started;
        headersSeen.append(given);
        header->setText(given);
        results->clear();
        // held is checked again after each released signal. With held already false the coroutine
        // never suspends, so runTask finds it finished.
        while (held)
            co_await qCoro(this, &HeldScan::released);
        results->append(QStringLiteral("192.0.2.7's score is 50.00 (the lower the better).\r\n"));
    }
    // held is cleared before the signal, so the loop in run finds it false when it resumes on
    // released and goes on to the score line.
    void release()
    {
        held = false;
        emit released();
    }
signals:
    void released();
};

// Builds a BlacklistTester over four local panes, with HeldScan as its scan function and the
// fixture's scripted prompts.
struct TesterRig {
    TesterRig()
    {
        scan.header = &header;
        scan.results = &results;
        // Set before the tester is built, so FreshBoxesKeepTheMailServer can show that
        // construction leaves this pane alone.
        mailServer.setText(QStringLiteral("192.0.2.25"));
        // The lambda captures this and forwards each text to scan.run, returning its task. The
        // tester therefore depends on scan, the panes and fx.prompts, which is why tester is
        // declared last.
        tester = std::make_unique<BlacklistTester>(BlacklistTester::Panes{header, results, status, mailServer},
                                                   [this](QString given) { return scan.run(std::move(given)); }, fx.prompts);
    }
    // Fails the test if a prompt registered with expect was never asked. It runs before the
    // members are destroyed.
    ~TesterRig() { fx.prompts.verifyAllAsked(); }

    ProgramFixture fx;
    TextPane header, results, status, mailServer;
    HeldScan scan;
    // Declared after everything it refers to, so it is destroyed first and never outlives the
    // panes, the scan or the prompts.
    std::unique_ptr<BlacklistTester> tester;
};

// Construction alone gives an empty header and the default texts in results and status. The tester
// starts unloaded with "Go!" hidden.
TEST(BlacklistTester, FreshBoxesKeepTheMailServer)
{
    TesterRig rig;
    EXPECT_TRUE(rig.header.text().isEmpty());
    EXPECT_EQ(rig.results.text(), QStringLiteral("Results will be displayed here.\r\n"));
    EXPECT_EQ(rig.status.text(), QStringLiteral("Status of mesage will appear here, please wait...\r\n"));
    EXPECT_EQ(rig.mailServer.text(), QStringLiteral("192.0.2.25"));
    EXPECT_FALSE(rig.tester->isLoaded());
    EXPECT_FALSE(rig.tester->isGoShown());
}

TEST(BlacklistTester, OneScanAtATime)
{
    TesterRig rig;
    rig.tester->load();
    QList<bool> running;
    // Records every runningChanged value. Exactly {true, false} shows that the refused second
    // press emitted nothing.
    QObject::connect(rig.tester.get(), &BlacklistTester::runningChanged, [&](bool r) { running.append(r); });
    // The task is kept in a variable so the held scan stays alive while the test inspects the
    // tester.
    auto first = rig.tester->go();
    EXPECT_TRUE(rig.tester->isRunning());
    auto second = rig.tester->go(); // the window has "Go!" disabled; a press in code does nothing either
    EXPECT_EQ(rig.scan.started, 1);
    rig.scan.release();
    // The end of the scan is waited for, not assumed to happen inside release().
    ASSERT_TRUE(waitUntil([&] { return !rig.tester->isRunning(); }));
    EXPECT_EQ(running, (QList<bool>{true, false}));
    EXPECT_EQ(rig.results.text(), QStringLiteral("192.0.2.7's score is 50.00 (the lower the better).\r\n"));
    // A second press after the end runs the whole test again, from an empty results box.
    runTask(rig.tester->go());
    EXPECT_EQ(rig.scan.started, 2);
    EXPECT_EQ(rig.results.text(), QStringLiteral("192.0.2.7's score is 50.00 (the lower the better).\r\n"));
}

// An Exit while a scan runs is deferred. The tester stays loaded with the unload marked pending,
// and unloaded is emitted only when the scan ends. It fires once, and the boxes get their fresh
// texts back.
TEST(BlacklistTester, ExitDuringAScanUnloadsAtItsEnd)
{
    TesterRig rig;
    // A configuration test loads the tester, as ConfigurationTestAndExit shows, so unload has
    // something to unload.
    rig.tester->testFromConfiguration(QStringLiteral("Paste here"));
    rig.scan.held = true;
    int unloaded = 0;
    QObject::connect(rig.tester.get(), &BlacklistTester::unloaded, [&] { ++unloaded; });
    auto scan = rig.tester->go();
    rig.tester->unload();
    EXPECT_TRUE(rig.tester->isUnloadPending());
    EXPECT_TRUE(rig.tester->isLoaded());
    EXPECT_EQ(unloaded, 0);
    rig.scan.release();
    // Exactly one unloaded signal, only after the scan's end.
    ASSERT_TRUE(waitUntil([&] { return unloaded == 1; }));
    EXPECT_FALSE(rig.tester->isLoaded());
    EXPECT_FALSE(rig.tester->isGoShown());
    EXPECT_TRUE(rig.header.text().isEmpty());
    EXPECT_EQ(rig.results.text(), QStringLiteral("Results will be displayed here.\r\n"));
}

// A load that comes while an unload is pending cancels it. When the scan ends, the tester stays
// loaded and the results are kept.
TEST(BlacklistTester, ShowingAgainDuringTheScanKeepsItLoaded)
{
    TesterRig rig;
    rig.tester->load();
    auto scan = rig.tester->go();
    rig.tester->unload();
    rig.tester->load();
    EXPECT_FALSE(rig.tester->isUnloadPending());
    rig.scan.release();
    ASSERT_TRUE(waitUntil([&] { return !rig.tester->isRunning(); }));
    EXPECT_TRUE(rig.tester->isLoaded());
    EXPECT_TRUE(rig.results.text().contains(QStringLiteral("'s score is")));
}

// After Exit and a new load, the header is empty and "Go!" is hidden. The status box holds the
// default text followed only by lines appended after the unload; "old status" from before the
// unload is gone.
TEST(BlacklistTester, ExitGivesTheNextLoadFreshBoxesWithLaterStatusLines)
{
    TesterRig rig;
    rig.tester->testFromConfiguration(QStringLiteral("Paste your i.p.s or email headers here, then press the GO button."));
    EXPECT_TRUE(rig.tester->isGoShown());
    rig.status.append(QStringLiteral("old status\r\n====\r\n"));
    rig.tester->unload();
    rig.status.append(QStringLiteral("new status\r\n====\r\n"));
    rig.tester->load();
    EXPECT_TRUE(rig.header.text().isEmpty());
    EXPECT_EQ(rig.status.text(),
              QStringLiteral("Status of mesage will appear here, please wait...\r\nnew status\r\n====\r\n"));
    EXPECT_FALSE(rig.tester->isGoShown());
}

// testFromConfiguration loads the tester, shows "Go!" and puts the given text in the header.
// hideFromConfiguration hides "Go!" and emits hiddenByConfiguration once, but leaves the tester
// loaded.
TEST(BlacklistTester, ConfigurationTestAndExit)
{
    TesterRig rig;
    int hidden = 0;
    QObject::connect(rig.tester.get(), &BlacklistTester::hiddenByConfiguration, [&] { ++hidden; });
    rig.tester->testFromConfiguration(QStringLiteral("Paste your i.p.s or email headers here, then press the GO button."));
    EXPECT_TRUE(rig.tester->isLoaded());
    EXPECT_TRUE(rig.tester->isGoShown());
    EXPECT_EQ(rig.header.text(), QStringLiteral("Paste your i.p.s or email headers here, then press the GO button."));
    rig.tester->hideFromConfiguration();
    EXPECT_FALSE(rig.tester->isGoShown());
    EXPECT_EQ(hidden, 1);
    EXPECT_TRUE(rig.tester->isLoaded()) << "hidden, not unloaded";
}

// research shows the blacklist tester window through the prompts, shows "Go!" and scans exactly
// the given text. It leaves the status box holding only the WHOIS hint; the earlier line is
// replaced, not kept.
TEST(BlacklistTester, ResearchRunsGoAndAddsTheHint)
{
    TesterRig rig;
    rig.status.append(QStringLiteral("earlier status\r\n"));
    // Not held, so the research task can run to its end inside runTask.
    rig.scan.held = false;
    runTask(rig.tester->research(QStringLiteral("Received: from x ([192.0.2.7])\r\n")));
    EXPECT_EQ(rig.fx.prompts.shown, QList<Prompts::Window>{Prompts::Window::BlacklistTester});
    EXPECT_TRUE(rig.tester->isGoShown());
    EXPECT_EQ(rig.scan.headersSeen, QStringList{QStringLiteral("Received: from x ([192.0.2.7])\r\n")});
    EXPECT_EQ(rig.status.text(),
              QStringLiteral("Select and copy an IP you wish to do a WHOIS on and press the WHOIS button."));
}

// A research that arrives during a scan waits for it. The header keeps the user's text until the
// first scan ends, and only then is the research text scanned, second.
TEST(BlacklistTester, ResearchWaitsForARunningScan)
{
    TesterRig rig;
    rig.tester->load();
    rig.header.setText(QStringLiteral("the user's own text"));
    auto running = rig.tester->go();
    bool researched = false;
    // The state goes in as parameters, not captures: a coroutine frame keeps its parameters, while
    // captures live in the lambda object, which is a temporary here.
    auto research = [](BlacklistTester &t, bool &done) -> QCoro::Task<> {
        auto researching = t.research(QStringLiteral("[192.0.2.8]"));
        co_await std::move(researching);
        done = true;
    };
    auto task = research(*rig.tester, researched);
    // The header still shows the user's text, so research has not touched the boxes while the
    // first scan is held.
    EXPECT_EQ(rig.header.text(), QStringLiteral("the user's own text"));
    rig.scan.release();
    ASSERT_TRUE(waitUntil([&] { return researched; }));
    EXPECT_EQ(rig.scan.headersSeen, (QStringList{QStringLiteral("the user's own text"), QStringLiteral("[192.0.2.8]")}));
}

// The database manager's Research fills the boxes itself and presses "Go!" through this seam, on
// the header it put there; "Go!" pressed by the user tests the box as it stood at the press.
TEST(BlacklistTester, ResearchMessageTakesTheHeaderOfTheFile)
{
    TesterRig rig;
    rig.scan.held = false;
    // An answer as stored: a "+OK" size line, header lines, a blank line, then a body and a
    // closing "." line. Only the part before the blank line counts as header.
    rig.fx.writeFile(QStringLiteral("stored.txt"), "+OK 120 octets\r\nReceived: from a ([192.0.2.7])\r\n"
                                                   "Subject: hi\r\n\r\nbody 198.51.100.1 is not header\r\n.\r\n");
    runTask(rig.tester->researchMessage(rig.fx.path(QStringLiteral("stored.txt"))));
    ASSERT_EQ(rig.scan.headersSeen.size(), 1);
    EXPECT_TRUE(rig.scan.headersSeen[0].contains(QStringLiteral("[192.0.2.7]")));
    // The body's address must not reach the scan, proving that the text after the blank line was
    // left out.
    EXPECT_FALSE(rig.scan.headersSeen[0].contains(QStringLiteral("198.51.100.1")));

    // Registers a prompt text that must be asked. The rig's destructor checks that it was.
    rig.fx.prompts.expect(QStringLiteral("Cannot read"));
    runTask(rig.tester->researchMessage(rig.fx.path(QStringLiteral("missing.txt"))));
    // Still 1: the unreadable file gave the prompt but started no scan.
    EXPECT_EQ(rig.scan.started, 1);
}

TEST(BlacklistTester, WhoisPutsTheSelectionsFirstLineOnTheClipboard)
{
    // Overrides setClipboardText only to record what would have gone to the clipboard.
    struct ClipboardPrompts : ScriptedPrompts {
        QStringList clipboard;
        void setClipboardText(const QString &text) override { clipboard.append(text); }
    } prompts;
    TextPane header, results, status, mailServer;
    // The scan function is left empty because whois starts no scan.
    BlacklistTester tester({header, results, status, mailServer}, {}, prompts);
    tester.whois(QStringLiteral(" 192.0.2.7 \nmore"));
    tester.whois(QString());
    EXPECT_EQ(prompts.clipboard, QStringList{QStringLiteral("192.0.2.7")});
    EXPECT_EQ(prompts.shown, (QList<Prompts::Window>{Prompts::Window::Whois, Prompts::Window::Whois}));
}

} // namespace

#include "blacklisttester_test.moc"

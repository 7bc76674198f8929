// The first-run setup wizard driven through its pages: the system test, going back and forth, the
// blank-field notice, the server and DNS tests, Finish with and without "Launch", and Cancel, alone
// and as part of a program's first start.
#include "mail/Resolver.h"
#include "tests/support/TestDatabase.h"
#include "settings/Settings.h"
#include "app/Setup.h"
#include "ui/SetupPages.h"
#include "ui/SetupWizard.h"
#include "base/MailCheck.h"
#include "app/Program.h"
#include "app/WindowSteps.h"
#include "tests/support/TableResolver.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpgradeTestServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// Drives the pages of one wizard the way a person does.
struct Driver {
    // Set by the owning rig before any page is driven; every helper dereferences it.
    SetupWizard *wizard = nullptr;
    // The servers' ports typed on page 2, plain unless chosen otherwise.
    quint16 pop3Port = 0;
    // Zero until the rig stores a listening server's port; a test may overwrite it to point at a
    // closed port.
    quint16 smtpPort = 0;
    // Must be an entry of the page-2 combo box, or choose() fails its assertion.
    QString pop3Tls = QStringLiteral("None");
    QString smtpTls = QStringLiteral("None");

    // Looks a widget up by object name among the page's descendants; a miss is a non-fatal failure
    // and returns null, which the callers then use as given.
    template<typename T>
    T *child(SetupPage *page, const QString &name) const
    {
        T *found = page->findChild<T *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    // The assertions here return from this helper only; the calling test carries on after a
    // failure.
    void click(SetupPage *page, const QString &name) const
    {
        QAbstractButton *button = child<QAbstractButton>(page, name);
        ASSERT_TRUE(button);
        // A hidden or disabled button fails the test instead of being clicked, so a click only
        // succeeds where a person could make it.
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void next(SetupPage *page) const { click(page, QStringLiteral("cmdNext")); }
    void back(SetupPage *page) const { click(page, QStringLiteral("cmdBack")); }
    void cancel(SetupPage *page) const { click(page, QStringLiteral("cmdCancel")); }
    // Every text box and choice the driver touches lives on page 2.
    QLineEdit *box(const QString &name) const { return child<QLineEdit>(wizard->page2(), name); }
    // Select-all then Delete clears the box through key events, so typing an empty text leaves it
    // blank, as the blank-field test needs.
    void type(const QString &name, const QString &text) const
    {
        QLineEdit *edit = box(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    QComboBox *choice(const QString &name) const { return child<QComboBox>(wizard->page2(), name); }
    // Looked up by visible text, so it fails if the combo box offers no such entry.
    void choose(const QString &name, const QString &text) const
    {
        QComboBox *box = choice(name);
        ASSERT_GE(box->findText(text), 0) << text.toStdString();
        box->setCurrentIndex(box->findText(text));
    }
    // The ports are typed before the protections are chosen, because typing a port can change the
    // protection choice; choosing last keeps the one the test asked for.
    void fillServers(const QString &server = QStringLiteral("127.0.0.1")) const
    {
        type(QStringLiteral("txtSmtpServer"), server);
        type(QStringLiteral("txtPop3Server"), server);
        type(QStringLiteral("txtUserName"), QStringLiteral("joe"));
        type(QStringLiteral("txtPassword"), QStringLiteral("secret pw"));
        type(QStringLiteral("txtPop3Port"), QString::number(pop3Port));
        type(QStringLiteral("txtSmtpPort"), QString::number(smtpPort));
        choose(QStringLiteral("cboPop3Tls"), pop3Tls);
        choose(QStringLiteral("cboSmtpTls"), smtpTls);
    }
    // From page 0 to page 2.
    void toServers() const
    {
        next(wizard->page0());
        next(wizard->page1());
    }
    // Page 2's tests, then page 3.
    bool testAndWaitForFinishPage() const
    {
        next(wizard->page2());
        return waitUntil([this] { return wizard->currentPage() == wizard->page3() || !wizard->currentPage(); });
    }
    // Finish reads the tick boxes, so tests untick them before clicking Next on page 3.
    void untick(const QString &name) const { child<QCheckBox>(wizard->page3(), name)->setChecked(false); }
};

// A first run's settings loaded in a fresh folder, loopback servers for the tests, a resolver that
// answers the DNS test, and the wizard's hooks recorded.
struct WizardRig : Driver {
    // Holds the temporary folder and the context the wizard reads and saves into.
    ProgramFixture fx;
    TableResolver resolver;
    QTcpServer pop3, smtp;
    // One entry per call of the minute-timer hook, in call order.
    QList<bool> timerEnabled;
    int ended = 0;
    int panelShown = 0;
    int managerHidden = 0;
    QStringList opened;
    // Snapshot taken right after loading, so nothingWritten can tell whether the lists file was
    // written again.
    QByteArray listsAfterLoad;
    std::unique_ptr<SetupWizard> owned;

    // Servers listen on port 0 so the system picks free ports; the real ports are read afterwards.
    WizardRig()
    {
        // loadSettings reports true for a folder with no saved settings; the later restart test
        // expects false once settings exist.
        EXPECT_TRUE(loadSettings(*fx.ctx)) << "a first run";
        listsAfterLoad = fx.readFile(QStringLiteral("BLs.dat"));
        EXPECT_TRUE(pop3.listen(QHostAddress::LocalHost, 0));
        EXPECT_TRUE(smtp.listen(QHostAddress::LocalHost, 0));
        // The resolver answers only the DNS-test name built from the lists in use; any other
        // lookup gets no answer.
        resolver.answers[dnsTestName(fx.ctx->dialog.dnsblInUse)] = {QHostAddress(QStringLiteral("127.0.0.2"))};

        SetupWizard::Hooks hooks;
        hooks.setMinuteTimerEnabled = [this](bool on) { timerEnabled.append(on); };
        hooks.endProgram = [this] { ++ended; };
        hooks.showControlPanel = [this] { ++panelShown; };
        hooks.openDocument = [this](const QString &path) { opened.append(path); };
        hooks.hideDatabaseManager = [this] { ++managerHidden; };
        owned = std::make_unique<SetupWizard>(*fx.ctx, hooks, &resolver);
        wizard = owned.get();
        pop3Port = pop3.serverPort();
        smtpPort = smtp.serverPort();
        // A connection test gives up after five seconds.
        wizard->connectTimeout = 5s;
    }
    // Fails the test if any prompt it was told to expect was never shown.
    ~WizardRig() { fx.prompts.verifyAllAsked(); }

    // True only when neither config.dat nor stats.dat exists and BLs.dat still matches its bytes
    // after loading.
    bool nothingWritten() const
    {
        return !QFile::exists(fx.path(QStringLiteral("config.dat"))) &&
               !QFile::exists(fx.path(QStringLiteral("stats.dat"))) &&
               fx.readFile(QStringLiteral("BLs.dat")) == listsAfterLoad;
    }
    // Decodes whatever config.dat holds at the moment of the call.
    std::optional<ConfigRecord> stored() const { return decodeConfigRecord(fx.readFile(QStringLiteral("config.dat"))); }
};

} // namespace

// Starting the wizard pauses the checks, turns the minute timer off once and hides the database
// manager once.
TEST(WizardPage0, TheSystemTestPassesAndTheScheduleRests)
{
    WizardRig s;
    s.wizard->start();
    SetupForm0 *page = s.wizard->page0();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Ostrela Setup Wizard"));
    EXPECT_EQ(s.child<QLabel>(page, QStringLiteral("lblHeading"))->text(), QStringLiteral("Ostrela Setup Wizard Testing"));
    // The version of the engine that shows the program's web pages ("none" in a build without it).
    EXPECT_EQ(s.child<QLabel>(page, QStringLiteral("lblIEVersion"))->text(), thisSystemCheck().webEngineVersion);
    EXPECT_EQ(s.child<QLineEdit>(page, QStringLiteral("txtIEResult"))->text(), QStringLiteral("OK"));
    EXPECT_TRUE(s.child<QLabel>(page, QStringLiteral("lblOSVersion"))->text().contains(QStringLiteral("Linux")));
    EXPECT_EQ(s.child<QLineEdit>(page, QStringLiteral("txtOSResult"))->text(), QStringLiteral("OK"));
    EXPECT_TRUE(s.child<QPushButton>(page, QStringLiteral("cmdNext"))->isEnabled());
    EXPECT_FALSE(s.child<QPushButton>(page, QStringLiteral("cmdBack"))->isVisible());
    EXPECT_EQ(s.child<QLabel>(page, QStringLiteral("picTrain"))->toolTip(), QStringLiteral("The great 20th Century Limited."));
    EXPECT_TRUE(s.fx.ctx->run.checksPaused);
    EXPECT_EQ(s.timerEnabled, QList<bool>{false});
    EXPECT_EQ(s.managerHidden, 1);

    // A save requested while the wizard is up must leave every settings file as it was.
    saveSettings(*s.fx.ctx); // any window's save while the wizard is up
    EXPECT_TRUE(s.nothingWritten());
}

TEST(WizardPage0, AnUnsupportedSystemEndsSetup)
{
    WizardRig s;
    // Replaces the system check with one that reports an unsupported system, so start() shows the
    // expected prompt and ends the program.
    s.wizard->checkSystem = [] { return systemCheck(QStringLiteral("winnt"), QStringLiteral("Windows 95"), {}, {}); };
    s.fx.prompts.expect(unsupportedSystemText);
    s.wizard->start();
    // The end hook can come after start() returns, so the test waits for it.
    EXPECT_TRUE(waitUntil([&] { return s.ended == 1; }));
    EXPECT_EQ(s.child<QLineEdit>(s.wizard->page0(), QStringLiteral("txtOSResult"))->text(), QStringLiteral("NOT OK"));
    EXPECT_FALSE(s.wizard->page0()->isVisible());
    EXPECT_TRUE(s.nothingWritten());
}

TEST(WizardPages, GoingBackAndForthKeepsWhatWasTyped)
{
    WizardRig s;
    s.wizard->start();
    s.next(s.wizard->page0());
    EXPECT_TRUE(s.wizard->page1()->isVisible());
    EXPECT_FALSE(s.wizard->page0()->isVisible());
    // The terms box is read through its plainText property, so the widget's exact class is not
    // needed.
    EXPECT_TRUE(s.child<QWidget>(s.wizard->page1(), QStringLiteral("txtTerms"))
                    ->property("plainText").toString().startsWith(QStringLiteral(
                        "Welcome to the Ostrela program!  To set up the program just")));
    s.next(s.wizard->page1());
    ASSERT_TRUE(s.wizard->page2()->isVisible());
    s.fillServers(QStringLiteral("mail.example.test"));
    EXPECT_EQ(s.box(QStringLiteral("txtPassword"))->echoMode(), QLineEdit::Password);

    // Goes back two pages and forward again; page 2 must still hold what was typed.
    s.back(s.wizard->page2());
    EXPECT_TRUE(s.wizard->page1()->isVisible());
    s.back(s.wizard->page1());
    EXPECT_TRUE(s.wizard->page0()->isVisible());
    s.toServers();
    EXPECT_EQ(s.box(QStringLiteral("txtSmtpServer"))->text(), QStringLiteral("mail.example.test"));
    EXPECT_EQ(s.box(QStringLiteral("txtPop3Server"))->text(), QStringLiteral("mail.example.test"));
    EXPECT_EQ(s.box(QStringLiteral("txtUserName"))->text(), QStringLiteral("joe"));
    EXPECT_EQ(s.box(QStringLiteral("txtPassword"))->text(), QStringLiteral("secret pw"));
    EXPECT_TRUE(s.nothingWritten());
}

TEST(WizardPage2, ABlankBoxGivesTheNoticeAndTestsNothing)
{
    // A fresh rig per blank box, so prompts, connections and lookups start empty each time.
    for (const char *blank : {"txtSmtpServer", "txtPop3Server", "txtUserName", "txtPassword"}) {
        WizardRig s;
        s.wizard->start();
        s.toServers();
        s.fillServers();
        // Clears one box after all were filled.
        s.type(QString::fromLatin1(blank), QString());
        s.fx.prompts.expect(blankFieldsText);
        s.next(s.wizard->page2());
        ASSERT_EQ(s.fx.prompts.asked.size(), 1) << blank;
        EXPECT_EQ(s.fx.prompts.asked[0].box.title, QStringLiteral("Notice"));
        EXPECT_EQ(s.fx.prompts.asked[0].box.text,
                  QStringLiteral("You cannot leave any fields blank.  Please fill in all the blanks, or else click CANCEL."));
        EXPECT_TRUE(s.wizard->page2()->isVisible()) << blank;
        EXPECT_FALSE(s.wizard->page3()->isVisible()) << blank;
        // Lets any connection attempt reach the server before checking that none arrived.
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.pop3.hasPendingConnections()) << blank;
        // No DNS lookup either: the notice stops page 2 before any test runs.
        EXPECT_TRUE(s.resolver.asked.isEmpty()) << blank;
    }
}

TEST(WizardFinish, SavesTheServersAndHandsOverToTheProgram)
{
    WizardRig s;
    s.wizard->start();
    s.toServers();
    s.fillServers();
    ASSERT_TRUE(s.testAndWaitForFinishPage());
    // The connection may still be queued, so a zero-wait check covers one not yet noticed.
    EXPECT_TRUE(s.pop3.hasPendingConnections() || s.pop3.waitForNewConnection(0)) << "the POP3 server was tried";
    // The DNS test asks for "2.0.0.127." followed by the first list in use.
    EXPECT_EQ(s.resolver.asked, QStringList{QStringLiteral("2.0.0.127.") + s.fx.ctx->dialog.dnsblInUse.first()});
    const QString text = s.child<QLabel>(s.wizard->page3(), QStringLiteral("lblFinish"))->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Congratulations!  Wasn't that easy?  The only thing you have left to do is to")));
    EXPECT_TRUE(text.contains(QStringLiteral("port 1110"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("port 1025"))) << text.toStdString();
    EXPECT_TRUE(s.nothingWritten()) << "nothing is written before Finish";

    // With the readme left unticked, no document is opened on Finish.
    s.untick(QStringLiteral("chkReadme"));
    // Next on page 3 is Finish.
    s.next(s.wizard->page3());
    const std::optional<ConfigRecord> stored = s.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->SmtpServer, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored->Pop3Server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored->UserName, QStringLiteral("joe"));
    // The password is kept both in the dialog data and in the configuration.
    EXPECT_EQ(s.fx.ctx->dialog.password, QStringLiteral("secret pw"));
    EXPECT_EQ(s.fx.ctx->config.Password, QStringLiteral("secret pw"));
    EXPECT_FALSE(s.fx.ctx->run.checksPaused);
    EXPECT_EQ(s.timerEnabled.last(), true);
    EXPECT_EQ(s.panelShown, 1);
    EXPECT_EQ(s.ended, 0);
    EXPECT_TRUE(s.opened.isEmpty());
    // No page is current after Finish and page 3 is hidden.
    EXPECT_EQ(s.wizard->currentPage(), nullptr);
    EXPECT_FALSE(s.wizard->page3()->isVisible());
}

TEST(WizardFinish, WithoutLaunchTheSettingsAreWrittenAndTheProgramEnds)
{
    WizardRig s;
    s.wizard->start();
    s.toServers();
    s.fillServers();
    ASSERT_TRUE(s.testAndWaitForFinishPage());
    // The readme box stays ticked, so the readme is the one document opened.
    s.untick(QStringLiteral("chkLaunch"));
    s.next(s.wizard->page3());
    // Without Launch the end hook runs and the control panel is never shown.
    EXPECT_EQ(s.ended, 1);
    EXPECT_EQ(s.panelShown, 0);
    EXPECT_EQ(s.opened, QStringList{s.fx.path(QStringLiteral("readme.txt"))});
    ASSERT_TRUE(s.stored());

    // The next start runs normally, without the wizard.
    Context next(s.fx.dir.path(), &s.fx.prompts);
    // Settings now exist, so loading does not report a first run.
    EXPECT_FALSE(loadSettings(next));
    EXPECT_EQ(next.config.Pop3Server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(next.config.Password, QStringLiteral("secret pw"));
}

TEST(WizardPage2, AnUnreachableServerAnsweredYesStillReachesTheEnd)
{
    WizardRig s;
    // freeTcpPort gives a port with nothing listening, so the POP3 test fails and asks.
    s.pop3Port = freeTcpPort();
    s.wizard->start();
    s.toServers();
    s.fillServers();
    // A leading space is typed to show that the record stores the server name exactly as entered.
    s.type(QStringLiteral("txtPop3Server"), QStringLiteral(" 127.0.0.1"));
    // Answering Yes lets the wizard carry on to page 3 despite the failed test.
    s.fx.prompts.expect(QStringLiteral("I cannot connect to 127.0.0.1\r\non port"), Prompts::Answer::Yes);
    ASSERT_TRUE(s.testAndWaitForFinishPage());
    EXPECT_TRUE(s.wizard->page3()->isVisible());
    s.next(s.wizard->page3());
    EXPECT_EQ(s.stored()->Pop3Server, QStringLiteral(" 127.0.0.1")) << "saved as typed";
}

TEST(WizardPage2, NoToAFailedTestEndsWithNothingWritten)
{
    WizardRig s;
    // Here the SMTP test fails, and the prompt is matched by the protocol name it contains.
    s.smtpPort = freeTcpPort();
    s.wizard->start();
    s.toServers();
    s.fillServers();
    s.fx.prompts.expect(QStringLiteral("(SMTP)"), Prompts::Answer::No);
    // Plain next instead of testAndWaitForFinishPage, since page 3 is never reached here.
    s.next(s.wizard->page2());
    // Answering No ends the program before anything is saved.
    EXPECT_TRUE(waitUntil([&] { return s.ended == 1; }));
    EXPECT_TRUE(s.nothingWritten());
    EXPECT_FALSE(s.wizard->page2()->isVisible());
}

TEST(WizardPage2, EachServerHasItsPortAndProtectionAndTheTestUsesThem)
{
    WizardRig s;
    // Points certificate checks at the test authority, so the test servers' certificates can be
    // verified.
    s.fx.ctx->options.caCertificates = TestCertificates::get().caFile();
    UpgradeTestServer pop3(QStringLiteral("good"), true, UpgradeTestServer::Protocol::Pop3, true);
    UpgradeTestServer smtp(QStringLiteral("good"), false, UpgradeTestServer::Protocol::Smtp, true);
    ASSERT_TRUE(pop3.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(smtp.listen(QHostAddress::LocalHost, 0));
    s.wizard->start();
    s.toServers();
    // A first run: the standard ports, each upgraded with STARTTLS.
    EXPECT_EQ(s.box(QStringLiteral("txtPop3Port"))->text(), QStringLiteral("110"));
    EXPECT_EQ(s.box(QStringLiteral("txtSmtpPort"))->text(), QStringLiteral("25"));
    EXPECT_EQ(s.choice(QStringLiteral("cboPop3Tls"))->currentText(), QStringLiteral("STARTTLS"));
    EXPECT_EQ(s.choice(QStringLiteral("cboSmtpTls"))->currentText(), QStringLiteral("STARTTLS"));
    EXPECT_EQ(s.choice(QStringLiteral("cboPop3Tls"))->count(), 3);
    // A port that tells the protection selects it; one that does not leaves the choice alone.
    const struct {
        const char *box, *choice, *port, *shown;
    } typed[] = {{"txtPop3Port", "cboPop3Tls", "995", "TLS"},   {"txtPop3Port", "cboPop3Tls", "110", "STARTTLS"},
                 {"txtSmtpPort", "cboSmtpTls", "465", "TLS"},   {"txtSmtpPort", "cboSmtpTls", "587", "STARTTLS"},
                 {"txtSmtpPort", "cboSmtpTls", "2525", "STARTTLS"}};
    // Each entry is typed in turn, so an entry that leaves the choice alone is checked against the
    // choice the entry before it made.
    for (const auto &t : typed) {
        s.type(QString::fromLatin1(t.box), QString::fromLatin1(t.port));
        EXPECT_EQ(s.choice(QString::fromLatin1(t.choice))->currentText(), QString::fromLatin1(t.shown)) << t.port;
    }

    // Switches to the TLS-capable servers; fillServers retypes both ports and then sets the chosen
    // protections.
    s.pop3Port = pop3.serverPort();
    s.pop3Tls = QStringLiteral("TLS");
    s.smtpPort = smtp.serverPort();
    s.smtpTls = QStringLiteral("STARTTLS");
    s.fillServers();
    ASSERT_TRUE(s.testAndWaitForFinishPage());
    // No prompt means every test passed with the protections chosen.
    EXPECT_TRUE(s.fx.prompts.asked.isEmpty());
    // Each was tested with the protection chosen (with another the test would have asked).
    EXPECT_EQ(pop3.connections, 1);
    EXPECT_EQ(smtp.connections, 1);
    s.next(s.wizard->page3());
    const std::optional<ConfigRecord> stored = s.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Pop3ServerPort, QString::number(pop3.serverPort()));
    EXPECT_EQ(stored->SmtpServerPort, QString::number(smtp.serverPort()));
    // The protections are saved in options.dat, while the ports go into the configuration record.
    const QByteArray options = s.fx.readFile(QStringLiteral("options.dat"));
    EXPECT_TRUE(options.contains("Pop3Tls=TLS")) << options.toStdString();
    EXPECT_TRUE(options.contains("SmtpTls=STARTTLS")) << options.toStdString();
}

TEST(WizardPage2, ACertificateForAnotherNameAsksAndNoEnds)
{
    WizardRig s;
    s.fx.ctx->options.caCertificates = TestCertificates::get().caFile();
    // A server whose certificate names another host, so the STARTTLS test fails verification and
    // asks.
    UpgradeTestServer pop3(QStringLiteral("wrongname"), false, UpgradeTestServer::Protocol::Pop3, true);
    ASSERT_TRUE(pop3.listen(QHostAddress::LocalHost, 0));
    s.pop3Port = pop3.serverPort();
    s.pop3Tls = QStringLiteral("STARTTLS");
    s.wizard->start();
    s.toServers();
    s.fillServers();
    s.fx.prompts.expect(QStringLiteral("the certificate is for another name"), Prompts::Answer::No);
    s.next(s.wizard->page2());
    // Answering No ends the program with nothing saved.
    EXPECT_TRUE(waitUntil([&] { return s.ended == 1; }));
    EXPECT_TRUE(s.nothingWritten());
}

TEST(WizardCancel, NoStaysAndYesEndsWithNothingWrittenOnEveryPage)
{
    // One fresh rig per page, from 0 to 3.
    for (int pageNumber = 0; pageNumber < 4; ++pageNumber) {
        WizardRig s;
        s.wizard->start();
        const QList<SetupPage *> pages = {s.wizard->page0(), s.wizard->page1(), s.wizard->page2(), s.wizard->page3()};
        if (pageNumber >= 1)
            s.next(pages[0]);
        if (pageNumber >= 2)
            s.next(pages[1]);
        // Page 3 is reached only by filling page 2 and passing its tests.
        if (pageNumber >= 3) {
            s.fillServers();
            ASSERT_TRUE(s.testAndWaitForFinishPage());
        }
        SetupPage *page = pages[pageNumber];
        ASSERT_TRUE(page->isVisible()) << pageNumber;

        // Answering No keeps the same page up and leaves the program running.
        s.fx.prompts.expect(QStringLiteral("Are you SURE you want to cancel?"), Prompts::Answer::No);
        s.cancel(page);
        EXPECT_TRUE(page->isVisible()) << pageNumber;
        EXPECT_EQ(s.ended, 0) << pageNumber;

        // Answering Yes ends the program at once, without waiting, and hides the page.
        s.fx.prompts.expect(QStringLiteral("Are you SURE you want to cancel?"), Prompts::Answer::Yes);
        s.cancel(page);
        EXPECT_EQ(s.ended, 1) << pageNumber;
        EXPECT_FALSE(page->isVisible()) << pageNumber;
        EXPECT_TRUE(s.nothingWritten()) << pageNumber;
        // The last prompt asked is the Yes one just answered.
        const Prompts::Box &asked = s.fx.prompts.asked.last().box;
        EXPECT_EQ(asked.title, QStringLiteral("Confirm"));
        EXPECT_EQ(asked.text, QStringLiteral("Are you SURE you want to cancel?  If you click YES then no changes will be "
                                             "made.  If you click NO then you will return to the program."));
    }
}

// --- the wizard in a program's first start ---------------------------------------------------------

namespace {

// Counts each mail check and reports success without touching a network.
class QuietMailCheck : public MailCheck {
public:
    QCoro::Task<bool> checkMail() override
    {
        ++checks;
        co_return true;
    }
    bool isRunning() const override { return false; }
    StoredMessages takeStoredMessages() override { return {}; }
    void closeUpstream() override {}
    int checks = 0;
};

// The desktop's first-run step with the real wizard; the other steps as plain as headless mode.
class WizardSteps : public QObject, public WindowSteps {
public:
    explicit WizardSteps(Resolver &resolver) : m_resolver(resolver) {}
    void attach(Program &p) override { program = &p; }
    // Starts the wizard and finishes straight away, so the program's start-up carries on while the
    // wizard is up.
    QCoro::Task<bool> firstRun(Context &) override
    {
        wizard = startSetupWizard(*program, this, &m_resolver);
        co_return true;
    }
    // Saves as the control panel would; while the wizard is up this save writes nothing.
    QCoro::Task<> skinControlPanel(Context &ctx) override
    {
        saveSettings(ctx);
        co_return;
    }
    void paintTitles() override {}
    void openHelp(const QString &) override {}
    void minimiseAndHide() override {}
    void loadTrayHost() override {}
    void removeTrayIcon() override {}
    void repaintControlPanel() override {}

    Program *program = nullptr;
    // Becomes null once the wizard is deleted, which the handover test relies on.
    QPointer<SetupWizard> wizard;

private:
    // Borrowed; FirstStart declares its resolver before the program that owns these steps, so the
    // resolver is destroyed after them.
    Resolver &m_resolver;
};

struct FirstStart : Driver {
    ProgramFixture fx;
    TableResolver resolver;
    QTcpServer pop3, smtp;
    // Owned by the program; kept to read the check count.
    QuietMailCheck *check = nullptr;
    WizardSteps *steps = nullptr;
    // Empty until the program's end hook is called with a code.
    std::optional<int> endCode;
    std::unique_ptr<Program> program;

    FirstStart()
    {
        EXPECT_TRUE(pop3.listen(QHostAddress::LocalHost, 0));
        EXPECT_TRUE(smtp.listen(QHostAddress::LocalHost, 0));
        // A 20 ms minute makes any countdown fire quickly, so a check caused by the timer would
        // show up during the test.
        fx.ctx->minuteMs = 20;
        Program::Parts parts;
        auto mailCheck = std::make_unique<QuietMailCheck>();
        check = mailCheck.get();
        parts.mailCheck = std::move(mailCheck);
        auto windows = std::make_unique<WizardSteps>(resolver);
        steps = windows.get();
        parts.windows = std::move(windows);
        parts.end = [this](int code) { endCode = code; };
        program = std::make_unique<Program>(*fx.ctx, test::databaseOf(*fx.ctx), std::move(parts));
        // Start-up runs the first-run step, which leaves the wizard open.
        EXPECT_TRUE(runTask(program->startUp()));
        wizard = steps->wizard;
        EXPECT_TRUE(wizard);
        // Set after start-up; the DNS test only runs from page 2.
        resolver.answers[dnsTestName(fx.ctx->dialog.dnsblInUse)] = {QHostAddress(QStringLiteral("127.0.0.2"))};
        pop3Port = pop3.serverPort();
        // Taken after start-up and before any page is filled.
        smtpPort = smtp.serverPort();
    }
};

} // namespace

// Start-up finishes with the wizard open, the minute timer stopped, no mail check and no saved
// settings.
TEST(WizardFirstStart, StartUpRunsOnWhileTheWizardHoldsTheScheduleAndTheSaves)
{
    FirstStart s;
    EXPECT_TRUE(s.wizard->page0()->isVisible());
    EXPECT_FALSE(s.program->minuteTimerActive());
    EXPECT_EQ(s.check->checks, 0) << "no check while the wizard is up";
    EXPECT_FALSE(QFile::exists(s.fx.path(QStringLiteral("config.dat")))) << "the first save waits for Finish";

    s.toServers();
    s.fillServers();
    ASSERT_TRUE(s.testAndWaitForFinishPage());
    EXPECT_TRUE(s.fx.prompts.asked.isEmpty()) << "no first-start question over the wizard's pages";
    QPointer<SetupWizard> wizard = s.wizard;
    // A one-minute countdown cannot fire during the test, so the single check comes from Finish.
    s.fx.ctx->minuteMs = 60000; // a check from now on comes from Finish, not from the countdown
    // A start-up question that waited for the wizard is asked only after Finish.
    s.fx.prompts.expect(QStringLiteral("Did you remember"), Prompts::Answer::Yes);
    s.untick(QStringLiteral("chkReadme"));
    s.next(s.wizard->page3());
    EXPECT_TRUE(QFile::exists(s.fx.path(QStringLiteral("config.dat"))));
    EXPECT_TRUE(s.program->minuteTimerActive());
    EXPECT_FALSE(s.fx.ctx->run.checksPaused);
    // The control panel is the only window shown through the prompts.
    EXPECT_EQ(s.fx.prompts.shown, QList<Prompts::Window>{Prompts::Window::ControlPanel});
    EXPECT_FALSE(s.endCode);
    EXPECT_TRUE(waitUntil([&] { return s.check->checks == 1; })) << "Finish checks mail at once";
    ASSERT_TRUE(waitUntil([&] { return !s.fx.prompts.asked.isEmpty(); })) << "the question follows Finish";
    s.fx.prompts.verifyAllAsked();
    // Finish ran outside any event loop here, so the deferred deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wizard.isNull()) << "the wizard goes once it has handed over";
}

// Cancel on page 2 of a first start ends the program with code 0 and saves nothing.
TEST(WizardFirstStart, CancelEndsTheProgramWithoutSettings)
{
    FirstStart s;
    s.toServers();
    s.fx.prompts.expect(QStringLiteral("Are you SURE"), Prompts::Answer::Yes);
    s.cancel(s.wizard->page2());
    EXPECT_EQ(s.endCode, 0);
    EXPECT_TRUE(s.program->hasEnded());
    EXPECT_FALSE(QFile::exists(s.fx.path(QStringLiteral("config.dat"))));
    Context next(s.fx.dir.path(), &s.fx.prompts);
    // No settings were saved, so loading reports a first run again.
    EXPECT_TRUE(loadSettings(next)) << "the next start is a first run again";
}

// Saves each page as a PNG when OSTRELA_UI_GRABS names a folder, so a person can look.
TEST(WizardLook, Screenshots)
{
    // An unset or empty variable skips the test.
    const QString folder = qEnvironmentVariable("OSTRELA_UI_GRABS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set OSTRELA_UI_GRABS to a folder to save screenshots";
    WizardRig s;
    s.wizard->start();
    s.wizard->page0()->grab().save(folder + QStringLiteral("/wizard-0.png"));
    s.next(s.wizard->page0());
    s.wizard->page1()->grab().save(folder + QStringLiteral("/wizard-1.png"));
    s.next(s.wizard->page1());
    // Filled with a readable name for the picture, then refilled with the loopback address so the
    // tests pass and page 3 can be grabbed.
    s.fillServers(QStringLiteral("mail.example.test"));
    s.wizard->page2()->grab().save(folder + QStringLiteral("/wizard-2.png"));
    s.fillServers();
    ASSERT_TRUE(s.testAndWaitForFinishPage());
    s.wizard->page3()->grab().save(folder + QStringLiteral("/wizard-3.png"));
}

// The configuration dialog driven through its controls: every control shows its setting and edits
// it, the DNSBL lists, "Exit", the skin preview and "&Apply", the statistics and "More Info".
#include "settings/Settings.h"
#include "tests/support/TestDatabase.h"
#include "settings/Statistics.h"
#include "ui/AdditionalInfo.h"
#include "ui/StatisticsChart.h"
#include "ui/ConfigForm.h"
#include "ui/ConfigFormOwner.h"
#include "tests/support/TestSupport.h"

#include <lumora/clsLumora.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// A program folder with settings loaded from a stored record, and the dialog's hooks recorded.
struct FormRig {
    ProgramFixture fx;
    QStringList helpTopics;
    int testerShown = 0;
    int testerHidden = 0;
    QTemporaryDir autostartHome;
    QList<DayCount> days;
    std::unique_ptr<ConfigForm> form;

    FormRig()
    {
        clsLumora::setSkinsFolder(QStringLiteral(OSTRELA_SOURCE_DIR "/skins"));
        ConfigRecord record = firstRecord(QStringLiteral("RororereVorid"));
        record.Pop3Server = QStringLiteral("pop.example.test");
        fx.writeFile(QStringLiteral("config.dat"), encodeConfigRecord(record));
        EXPECT_FALSE(loadSettings(*fx.ctx));
    }
    ~FormRig()
    {
        form.reset();
        fx.prompts.verifyAllAsked();
    }
    ConfigForm::Hooks hooks()
    {
        ConfigForm::Hooks h;
        h.openHelp = [this](const QString &topic) { helpTopics.append(topic); };
        h.showTester = [this] { ++testerShown; };
        h.hideTester = [this] { ++testerHidden; };
        h.autostartEntry = autostartEntry();
        h.lastDays = [this] { return days; };
        return h;
    }
    QString autostartEntry() const { return autostartHome.filePath(QStringLiteral("autostart/ostrela.desktop")); }
    ConfigForm &make()
    {
        form = std::make_unique<ConfigForm>(*fx.ctx, test::databaseOf(*fx.ctx), hooks());
        return *form;
    }
    template<typename T>
    T *child(const QString &name) const
    {
        T *found = form->findChild<T *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    QLineEdit *box(const QString &name) const { return child<QLineEdit>(name); }
    QRadioButton *option(const QString &name) const { return child<QRadioButton>(name); }
    // Brings the tabs that hold a control to the front, so it is laid out as a person sees it.
    void reveal(const QString &name) const
    {
        for (QWidget *w = child<QWidget>(name); w && w->parentWidget(); w = w->parentWidget()) {
            if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget()->parentWidget()))
                tabs->setCurrentWidget(w);
        }
        QApplication::processEvents();
    }
    void click(const QString &name) const
    {
        QAbstractButton *button = child<QAbstractButton>(name);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        // An option or check button takes clicks on its mark and caption only, which need not reach its middle.
        const QPoint at = qobject_cast<QRadioButton *>(button) || qobject_cast<QCheckBox *>(button)
                              ? QPoint(6, button->height() / 2)
                              : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }
    void type(const QString &name, const QString &text) const
    {
        QLineEdit *edit = box(name);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    void select(const QString &listName, const QString &entry) const
    {
        QListWidget *list = child<QListWidget>(listName);
        const QList<QListWidgetItem *> items = list->findItems(entry, Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty()) << entry.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
    }
    QStringList entries(const QString &listName) const
    {
        QStringList out;
        QListWidget *list = child<QListWidget>(listName);
        for (int i = 0; i < list->count(); ++i)
            out.append(list->item(i)->text());
        return out;
    }
};

// The ten boxes and the record field each edits.
const struct BoxCase {
    const char *control;
    QString ConfigRecord::*field;
    const char *stored;
    const char *typed;
} kBoxes[] = {
    {"Text5", &ConfigRecord::SmtpServer, "smtp.stored.test", "smtp.typed.test"},
    {"Text10", &ConfigRecord::SmtpLocalPort, "2525", "2526"},
    {"Text11", &ConfigRecord::SmtpServerPort, "587", "465"},
    {"Text6", &ConfigRecord::Pop3Server, "pop.stored.test", "pop.typed.test"},
    {"Text12", &ConfigRecord::Pop3LocalPort, "1111", "1112"},
    {"Text13", &ConfigRecord::Pop3ServerPort, "995", "1995"},
    {"Text7", &ConfigRecord::UserName, "stored user", "typed user"},
    {"Text8", &ConfigRecord::Password, "stored pw", "typed pw"},
    {"Text14", &ConfigRecord::LartAddress, "lart@stored.test", "lart@typed.test"},
    {"Text17", &ConfigRecord::SpamCopUrl, "https://spamcop.test/stored", "https://spamcop.test/typed"},
};

// Every option button, the record field it sets and the value it stands for.
struct OptionCase {
    QString control;
    std::function<void(ConfigRecord &, int)> set; // stores the value
    std::function<int(const ConfigRecord &)> get;
    int value;
    int other; // another value of the same group
};

QList<OptionCase> optionCases()
{
    QList<OptionCase> out;
    auto numbers = [&out](const QString &prefix, auto field, const QList<int> &values, const QStringList &suffixes) {
        for (qsizetype i = 0; i < values.size(); ++i) {
            out.append({prefix + suffixes[i], [field](ConfigRecord &r, int v) { r.*field = decltype(+(r.*field))(v); },
                        [field](const ConfigRecord &r) { return int(r.*field); }, values[i],
                        values[(i + 1) % values.size()]});
        }
    };
    auto texts = [](const QList<int> &values) {
        QStringList s;
        for (int v : values)
            s.append(QString::number(v));
        return s;
    };
    const QList<int> percents = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    const QList<int> minutes = {1, 2, 3, 5, 10, 15, 30};
    numbers(QStringLiteral("optInterval"), &ConfigRecord::CheckInterval, minutes, texts(minutes));
    numbers(QStringLiteral("optRbl"), &ConfigRecord::DnsblThreshold, percents, texts(percents));
    numbers(QStringLiteral("optWords"), &ConfigRecord::WordThreshold, percents, texts(percents));
    QList<int> maxNew = percents;
    maxNew.append(9999);
    QStringList maxNames = texts(percents);
    maxNames.append(QStringLiteral("NoLimit"));
    numbers(QStringLiteral("optMaxNew"), &ConfigRecord::MaxNewMessages, maxNew, maxNames);
    const QStringList yesNo = {QStringLiteral("Yes"), QStringLiteral("No")};
    numbers(QStringLiteral("optScripts"), &ConfigRecord::FilterScripts, {-1, 0}, yesNo);
    numbers(QStringLiteral("optOffsite"), &ConfigRecord::FilterOffsite, {-1, 0}, yesNo);
    numbers(QStringLiteral("optAutoAdd"), &ConfigRecord::AutoAddReceivers, {-1, 0}, yesNo);
    numbers(QStringLiteral("optDebug"), &ConfigRecord::DebugMode, {-1, 0}, yesNo);
    const QStringList action = {QStringLiteral("Sequester"), QStringLiteral("Delete")};
    numbers(QStringLiteral("optRbl"), &ConfigRecord::DnsblAction, {1, 2}, action);
    numbers(QStringLiteral("optWords"), &ConfigRecord::WordAction, {1, 2}, action);
    numbers(QStringLiteral("optBlacklist"), &ConfigRecord::BlacklistAction, {1, 2}, action);
    numbers(QStringLiteral("optChoice"), &ConfigRecord::FilterOrder, {0, 1}, {QStringLiteral("1"), QStringLiteral("2")});
    numbers(QStringLiteral("optToolTips"), &ConfigRecord::ToolTips, {-1, 0}, {QStringLiteral("On"), QStringLiteral("Off")});
    return out;
}

} // namespace

TEST(ConfigFormShows, EveryBoxShowsItsStoredSetting)
{
    FormRig s;
    for (const BoxCase &c : kBoxes)
        s.fx.ctx->config.*c.field = QString::fromLatin1(c.stored);
    s.make();
    for (const BoxCase &c : kBoxes)
        EXPECT_EQ(s.box(c.control)->text(), QString::fromLatin1(c.stored)) << c.control;
    EXPECT_EQ(s.box(QStringLiteral("Text8"))->echoMode(), QLineEdit::Password);
}

TEST(ConfigFormShows, EveryOptionButtonShowsItsStoredSetting)
{
    for (const OptionCase &c : optionCases()) {
        FormRig s;
        c.set(s.fx.ctx->config, c.value);
        s.make();
        EXPECT_TRUE(s.option(c.control)->isChecked()) << c.control.toStdString();
    }
}

TEST(ConfigFormTakes, EveryTypedBoxReachesTheRecordAtTheNextTake)
{
    FormRig s;
    s.make();
    for (const BoxCase &c : kBoxes)
        s.type(c.control, QString::fromLatin1(c.typed));
    takeSettings(*s.fx.ctx);
    for (const BoxCase &c : kBoxes)
        EXPECT_EQ(s.fx.ctx->config.*c.field, QString::fromLatin1(c.typed)) << c.control;
}

TEST(ConfigFormTakes, EveryClickedOptionButtonReachesTheRecordAtTheNextTake)
{
    FormRig s;
    s.make();
    s.fx.prompts.allowUnexpected = true; // "Off" under ToolTips says its piece; tested on its own
    s.form->show();
    for (const OptionCase &c : optionCases()) {
        // Start from another button of the group so the click changes something.
        c.set(s.fx.ctx->config, c.other);
        showSettings(*s.fx.ctx);
        s.form->showValues();
        ASSERT_FALSE(s.option(c.control)->isChecked()) << c.control.toStdString();
        s.reveal(c.control);
        s.click(c.control);
        takeSettings(*s.fx.ctx);
        EXPECT_EQ(c.get(s.fx.ctx->config), c.value) << c.control.toStdString();
    }
}

TEST(ConfigFormTls, EachServerShowsItsChoiceAndATypedWellKnownPortSuggestsOne)
{
    FormRig s;
    const QString fingerprint = QStringLiteral("AB:CD");
    s.fx.ctx->options.pop3Tls = TlsMode::Tls;
    s.fx.ctx->options.smtpTls = TlsMode::None;
    s.fx.ctx->options.smtpCertificate = fingerprint;
    showSettings(*s.fx.ctx);
    s.make();
    QComboBox *pop3 = s.child<QComboBox>(QStringLiteral("cboPop3Tls"));
    QComboBox *smtp = s.child<QComboBox>(QStringLiteral("cboSmtpTls"));
    ASSERT_TRUE(pop3 && smtp);
    EXPECT_EQ(pop3->currentText(), QStringLiteral("TLS"));
    EXPECT_EQ(smtp->currentText(), QStringLiteral("None"));
    EXPECT_EQ(s.box(QStringLiteral("txtSmtpCertificate"))->text(), fingerprint);
    EXPECT_EQ(s.box(QStringLiteral("txtPop3Certificate"))->text(), QString());

    const struct {
        const char *box;
        const char *port;
        QComboBox *choice;
        const char *shows;
    } typed[] = {
        {"Text11", "587", smtp, "STARTTLS"}, {"Text11", "2525", smtp, "STARTTLS"}, {"Text11", "465", smtp, "TLS"},
        {"Text13", "110", pop3, "STARTTLS"}, {"Text13", "995", pop3, "TLS"},       {"Text13", "1995", pop3, "TLS"},
    };
    for (const auto &t : typed) {
        s.type(QString::fromLatin1(t.box), QString::fromLatin1(t.port));
        EXPECT_EQ(t.choice->currentText(), QString::fromLatin1(t.shows)) << t.box << " " << t.port;
    }
    // The user's own choice, and a fingerprint typed in.
    const int none = pop3->findText(QStringLiteral("None"));
    pop3->setCurrentIndex(none);
    emit pop3->activated(none);
    s.type(QStringLiteral("txtPop3Certificate"), QStringLiteral(" 01:02 "));
    takeSettings(*s.fx.ctx);
    EXPECT_EQ(s.fx.ctx->options.pop3Tls, TlsMode::None);
    EXPECT_EQ(s.fx.ctx->options.smtpTls, TlsMode::Tls);
    EXPECT_EQ(s.fx.ctx->options.pop3Certificate, QStringLiteral("01:02"));
    EXPECT_EQ(s.fx.ctx->options.smtpCertificate, fingerprint);
}

TEST(ConfigFormTls, TheIPv6LookUpsAreOnUntilSwitchedOff)
{
    FormRig s;
    s.make();
    s.form->show();
    EXPECT_TRUE(s.option(QStringLiteral("optIPv6Yes"))->isChecked());
    s.reveal(QStringLiteral("optIPv6No"));
    s.click(QStringLiteral("optIPv6No"));
    takeSettings(*s.fx.ctx);
    EXPECT_FALSE(s.fx.ctx->options.dnsblIPv6);
}

TEST(ConfigFormMisc, TheNoticesOfWaitingMailAreOnUntilSwitchedOff)
{
    FormRig s;
    s.make();
    s.form->show();
    EXPECT_TRUE(s.option(QStringLiteral("optNotifyYes"))->isChecked());
    s.reveal(QStringLiteral("optNotifyNo"));
    s.click(QStringLiteral("optNotifyNo"));
    takeSettings(*s.fx.ctx);
    EXPECT_FALSE(s.fx.ctx->options.notifyWaiting);
}

TEST(ConfigFormTakes, AnEmptiedPortBoxShowsItsDefaultAfterTheTake)
{
    FormRig s;
    s.make();
    const struct {
        const char *control;
        QString value;
    } cases[] = {{"Text10", defaultSmtpLocalPort}, {"Text11", defaultSmtpServerPort},
                 {"Text12", defaultPop3LocalPort}, {"Text13", defaultPop3ServerPort}};
    for (const auto &c : cases) {
        s.type(c.control, QStringLiteral("  "));
        saveSettings(*s.fx.ctx);
        EXPECT_EQ(s.box(c.control)->text(), c.value) << c.control;
    }
}

TEST(ConfigFormLists, MovesLandInAlphabeticalPlace)
{
    FormRig s;
    DialogValues &values = s.fx.ctx->dialog;
    values.dnsblInUse = {QStringLiteral("bl.example"), QStringLiteral("zen.example")};
    values.dnsblPick = {QStringLiteral("alpha.example"), QStringLiteral("psbl.example")};
    s.make();
    EXPECT_EQ(s.entries(QStringLiteral("List1")), values.dnsblInUse);

    s.select(QStringLiteral("List1"), QStringLiteral("zen.example"));
    s.click(QStringLiteral("cmdMoveToPick"));
    EXPECT_EQ(values.dnsblInUse, QStringList{QStringLiteral("bl.example")});
    EXPECT_EQ(values.dnsblPick, (QStringList{QStringLiteral("alpha.example"), QStringLiteral("psbl.example"),
                                             QStringLiteral("zen.example")}));
    EXPECT_EQ(s.entries(QStringLiteral("List2")), values.dnsblPick);

    s.select(QStringLiteral("List2"), QStringLiteral("alpha.example"));
    s.click(QStringLiteral("cmdMoveToInUse"));
    EXPECT_EQ(s.entries(QStringLiteral("List1")),
              (QStringList{QStringLiteral("alpha.example"), QStringLiteral("bl.example")}));

    // Nothing is selected after a move: the buttons do nothing.
    const DialogValues before = values;
    s.click(QStringLiteral("cmdMoveToPick"));
    s.click(QStringLiteral("cmdMoveToInUse"));
    s.click(QStringLiteral("cmdDelete"));
    EXPECT_EQ(values, before);
}

TEST(ConfigFormLists, AddingTheSameZoneTwiceGivesTwoEntriesAndDeleteRemovesOne)
{
    FormRig s;
    DialogValues &values = s.fx.ctx->dialog;
    values.dnsblPick = {QStringLiteral("a.example"), QStringLiteral("z.example")};
    s.make();
    for (int i = 0; i < 2; ++i) {
        QTest::keyClicks(s.box(QStringLiteral("Text3")), QStringLiteral("m.example"));
        s.click(QStringLiteral("cmdAdd"));
        EXPECT_TRUE(s.box(QStringLiteral("Text3"))->text().isEmpty());
    }
    s.click(QStringLiteral("cmdAdd")); // an empty box adds nothing
    const QStringList twice = {QStringLiteral("a.example"), QStringLiteral("m.example"), QStringLiteral("m.example"),
                               QStringLiteral("z.example")};
    EXPECT_EQ(values.dnsblPick, twice);
    EXPECT_EQ(s.entries(QStringLiteral("List2")), twice);

    s.select(QStringLiteral("List2"), QStringLiteral("z.example"));
    s.click(QStringLiteral("cmdDelete"));
    EXPECT_EQ(values.dnsblPick, twice.mid(0, 3));
}

TEST(ConfigFormLists, AnInUseEntryCannotBeDeleted)
{
    FormRig s;
    s.make();
    const QStringList inUse = s.fx.ctx->dialog.dnsblInUse;
    ASSERT_FALSE(inUse.isEmpty());
    s.select(QStringLiteral("List1"), inUse.first());
    s.click(QStringLiteral("cmdDelete"));
    EXPECT_EQ(s.fx.ctx->dialog.dnsblInUse, inUse);
}

// What "Exit" leaves behind (the record, the files, the lists) is leaveConfiguration's, tested with the
// settings; here the button runs it, hides the tester and discards the dialog.
TEST(ConfigFormExit, TakesTheValuesWritesNothingAndDropsUnsavedListEdits)
{
    FormRig s;
    s.make();
    const QStringList inUse = s.fx.ctx->dialog.dnsblInUse;
    s.select(QStringLiteral("List1"), inUse.first());
    s.click(QStringLiteral("cmdMoveToPick"));
    s.type(QStringLiteral("Text6"), QStringLiteral("pop.changed.test"));

    QPushButton *exit = s.child<QPushButton>(QStringLiteral("Command1"));
    QPointer<ConfigForm> alive(s.form.release()); // the dialog deletes itself
    bool exited = false;
    QObject::connect(alive, &ConfigForm::exited, [&] { exited = true; });
    QTest::mouseClick(exit, Qt::LeftButton);
    EXPECT_TRUE(exited);
    EXPECT_EQ(s.testerHidden, 1);
    EXPECT_EQ(s.fx.ctx->config.Pop3Server, QStringLiteral("pop.changed.test"));
    EXPECT_EQ(s.fx.ctx->dialog.dnsblInUse, inUse) << "the list edit went with the dialog";
    // Clicked outside any event loop here, so the deferred deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "the dialog is discarded";
}

TEST(ConfigFormExit, TheOwnerCreatesTheDialogAgainWhenNeeded)
{
    FormRig s;
    ConfigFormOwner owner(*s.fx.ctx, test::databaseOf(*s.fx.ctx), s.hooks());
    EXPECT_FALSE(owner.exists());
    owner.show();
    ConfigForm *first = owner.form();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(owner.form(), first);
    QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    EXPECT_FALSE(owner.exists());
    ConfigForm *second = owner.form();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isVisible()) << "created hidden";
}

TEST(ConfigFormSkins, TheSkinListHoldsTheSkinFolders)
{
    FormRig s;
    s.make();
    EXPECT_EQ(s.entries(QStringLiteral("lstSkins")),
              (QStringList{QStringLiteral("Ember"), QStringLiteral("RororereVorid"), QStringLiteral("Verdant")}));
    EXPECT_EQ(s.child<QLabel>(QStringLiteral("lblSkinUsed"))->text(), QStringLiteral("RororereVorid"));
    EXPECT_FALSE(s.child<QPushButton>(QStringLiteral("cmdApply"))->isEnabled());
    EXPECT_TRUE(s.form->isSkinned());
}

TEST(ConfigFormSkins, APreviewThenATabClickDisablesApplyButKeepsTheSkin)
{
    FormRig s;
    s.make();
    s.form->show();
    s.select(QStringLiteral("lstSkins"), QStringLiteral("Ember"));
    EXPECT_EQ(s.fx.ctx->run.currentSkin, QStringLiteral("Ember"));
    EXPECT_TRUE(s.child<QPushButton>(QStringLiteral("cmdApply"))->isEnabled());
    EXPECT_TRUE(s.form->isSkinned());

    QTabBar *tabs = s.child<QTabWidget>(QStringLiteral("SSTab1"))->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_FALSE(s.child<QPushButton>(QStringLiteral("cmdApply"))->isEnabled());
    EXPECT_EQ(s.fx.ctx->run.currentSkin, QStringLiteral("Ember")) << "windows opened later use the picked skin";
    EXPECT_NE(decodeConfigRecord(s.fx.readFile(QStringLiteral("config.dat")))->SkinName, QStringLiteral("Ember"));

    // Back on the tab, a click on the skin already picked previews it again, and "&Apply" can be used.
    s.reveal(QStringLiteral("lstSkins"));
    s.select(QStringLiteral("lstSkins"), QStringLiteral("Ember"));
    EXPECT_TRUE(s.child<QPushButton>(QStringLiteral("cmdApply"))->isEnabled());
    EXPECT_TRUE(s.form->isSkinned());
}

TEST(ConfigFormSkins, ApplyStoresThePickedSkinAndAsksForARestart)
{
    FormRig s;
    s.make();
    s.fx.prompts.expect(QStringLiteral("For the changes to take effect\r\nyou must exit and reload."));
    s.select(QStringLiteral("lstSkins"), QStringLiteral("Verdant"));
    s.click(QStringLiteral("cmdApply"));
    const std::optional<ConfigRecord> stored = decodeConfigRecord(s.fx.readFile(QStringLiteral("config.dat")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->SkinName, QStringLiteral("Verdant"));
    EXPECT_EQ(s.child<QLabel>(QStringLiteral("lblSkinUsed"))->text(), QStringLiteral("Verdant"));
}

TEST(ConfigFormSpecials, ToolTipsOffAndChoiceOne)
{
    FormRig s;
    s.fx.ctx->config.ToolTips = -1;
    s.fx.ctx->config.FilterOrder = 1;
    s.make();
    s.fx.prompts.expect(QStringLiteral("ToolTips will be disabled the\r\nNEXT time you restart the program."));
    s.click(QStringLiteral("optToolTipsOff"));

    s.click(QStringLiteral("optChoice1"));
    EXPECT_EQ(s.fx.ctx->config.FilterOrder, 0) << "Choice #1 takes effect at once";
    s.click(QStringLiteral("optChoice2"));
    EXPECT_EQ(s.fx.ctx->config.FilterOrder, 0) << "Choice #2 waits for the next take";
    takeSettings(*s.fx.ctx);
    EXPECT_EQ(s.fx.ctx->config.FilterOrder, 1);
}

TEST(ConfigFormSpecials, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    FormRig s;
    s.make();
    s.reveal(QStringLiteral("chkAutostart"));
    QCheckBox *box = s.child<QCheckBox>(QStringLiteral("chkAutostart"));
    EXPECT_EQ(box->text(), QStringLiteral("Start Ostrela when I log in"));
    EXPECT_FALSE(box->isChecked());
    s.click(QStringLiteral("chkAutostart"));
    EXPECT_TRUE(box->isChecked());
    const QByteArray entry = s.fx.readFile(s.autostartEntry());
    EXPECT_TRUE(entry.contains("\nExec=")) << entry.toStdString();
    EXPECT_TRUE(entry.contains(("--folder " + s.fx.ctx->programFolder()).toUtf8())) << entry.toStdString();

    // A dialog made again shows the entry that is there.
    s.make();
    s.reveal(QStringLiteral("chkAutostart"));
    EXPECT_TRUE(s.child<QCheckBox>(QStringLiteral("chkAutostart"))->isChecked());
    s.click(QStringLiteral("chkAutostart"));
    EXPECT_FALSE(QFile::exists(s.autostartEntry()));
}

TEST(ConfigFormSpecials, AnAutostartEntryThatCannotBeWrittenIsSaidAndUnticked)
{
    FormRig s;
    s.fx.writeFile(s.autostartHome.filePath(QStringLiteral("autostart")), "a file, not a folder");
    s.make();
    s.reveal(QStringLiteral("chkAutostart"));
    s.fx.prompts.expect(QStringLiteral("cannot be written"));
    s.click(QStringLiteral("chkAutostart"));
    EXPECT_FALSE(s.child<QCheckBox>(QStringLiteral("chkAutostart"))->isChecked());
}

TEST(ConfigFormSpecials, TestFillsTheTesterBoxAndShowsTheTester)
{
    FormRig s;
    s.make();
    s.click(QStringLiteral("cmdTest"));
    EXPECT_EQ(s.testerShown, 1);
    EXPECT_EQ(s.fx.ctx->testerHeader.text(),
              QStringLiteral("Paste your i.p.s or email headers here, then press the GO button."));
}

TEST(ConfigFormSpecials, WithoutATesterHookTheTesterIsAskedForThroughThePrompts)
{
    FormRig s;
    s.form = std::make_unique<ConfigForm>(*s.fx.ctx, test::databaseOf(*s.fx.ctx), ConfigForm::Hooks{});
    s.click(QStringLiteral("cmdTest"));
    EXPECT_EQ(s.fx.prompts.shown, QList<Prompts::Window>{Prompts::Window::BlacklistTester});
}

TEST(ConfigFormSpecials, EveryHelpButtonOpensItsTopic)
{
    FormRig s;
    s.make();
    const QStringList topics = {"configform", "upstream", "misc", "blacklists", "filterorder",
                                "tempemail", "import", "stats", "skins"};
    for (const QString &topic : topics) {
        QPushButton *help = s.form->findChild<QPushButton *>(topic == QStringLiteral("configform")
                                                                 ? QStringLiteral("Command9")
                                                                 : QStringLiteral("cmdHelp_") + topic);
        ASSERT_TRUE(help) << topic.toStdString();
        EXPECT_EQ(help->text(), QStringLiteral("Help"));
        QTest::mouseClick(help, Qt::LeftButton);
    }
    EXPECT_EQ(s.helpTopics, topics);
}

TEST(ConfigFormSpecials, TheSkinsCloseButtonOnlyHides)
{
    FormRig s;
    s.make();
    s.form->show();
    ASSERT_TRUE(s.form->lumora());
    emit s.form->lumora()->Unload();
    EXPECT_FALSE(s.form->isVisible());
}

TEST(ConfigFormStatistics, TheReportAndMoreInfo)
{
    FormRig s;
    const QDate today = QDate::currentDate();
    s.days = lastDays({{today.addDays(-3), 4, 1, 400, 100}, {today, 2, 6, 200, 600}}, today);
    countGood(*s.fx.ctx, QStringLiteral("300"));
    countGood(*s.fx.ctx, QStringLiteral("300"));
    countGood(*s.fx.ctx, QStringLiteral("300"));
    countSpam(*s.fx.ctx, QStringLiteral("100"));
    s.make();
    const QString report = s.child<QPlainTextEdit>(QStringLiteral("Text2"))->toPlainText();
    EXPECT_EQ(report, statisticsReport(s.fx.ctx->stats).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("      Percentage of spam emails: 25")));

    s.click(QStringLiteral("cmdMoreInfo"));
    QPointer<AdditionalInfo> info = s.form->findChild<AdditionalInfo *>(QStringLiteral("lc1"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->windowTitle(), QStringLiteral("Additional Information"));
    const QString note = info->findChild<QPlainTextEdit *>(QStringLiteral("Text1"))->toPlainText();
    EXPECT_TRUE(note.startsWith(QStringLiteral("CAUTION\nA sense of humor is required when reading this!\n")));
    EXPECT_TRUE(note.contains(QStringLiteral("electron cycle")));

    // Beside the note, the chart of the last 30 days, in the skin's colours.
    StatisticsChart *chart = info->findChild<StatisticsChart *>(QStringLiteral("chartDays"));
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->days(), s.days);
    EXPECT_EQ(chart->palette().color(QPalette::Window), clsLumora::toQColor(info->lumora()->BackColor()));
    const QImage picture = chart->grab().toImage();
    int good = 0, spam = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            good += pixel == StatisticsChart::goodColour.rgb();
            spam += pixel == StatisticsChart::spamColour.rgb();
        }
    }
    // Today's bar holds three times the spam of the other day's: more red than the legend's box.
    EXPECT_GT(good, 2 * 12 * 12);
    EXPECT_GT(spam, 3 * 12 * 12);
    // Pointing at today's bar names its counts.
    const int last = chart->barAt(QPoint(chart->width() - 8, chart->height() / 2));
    EXPECT_EQ(last, 29);
    EXPECT_TRUE(StatisticsChart::dayText(chart->days().at(last)).contains(QStringLiteral("Spam: 6")));

    QTest::mouseClick(info->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(info.isNull()) << "Exit unloads the window";
}

// Saves each window of the dialog as a PNG when OSTRELA_UI_GRABS names a folder, so a person can look.
TEST(StatisticsChart, TheScaleEndsAtARoundNumber)
{
    const struct {
        double most;
        double top;
    } cases[] = {{0, 5}, {1, 5}, {5, 5}, {6, 10}, {11, 20}, {20, 20}, {21, 50}, {99, 100}, {101, 200}, {4500, 5000}};
    for (const auto &c : cases)
        EXPECT_EQ(chartScaleTop(c.most), c.top) << c.most;
}

TEST(ConfigFormLook, Screenshots)
{
    const QString folder = qEnvironmentVariable("OSTRELA_UI_GRABS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set OSTRELA_UI_GRABS to a folder to save screenshots";
    for (const QString &skin : {QStringLiteral("RororereVorid"), QStringLiteral("Ember"), QStringLiteral("Verdant")}) {
        FormRig s;
        s.fx.ctx->run.currentSkin = skin;
        s.make();
        s.form->show();
        QTabWidget *outer = s.child<QTabWidget>(QStringLiteral("SSTab1"));
        QTabWidget *inner = s.child<QTabWidget>(QStringLiteral("SSTab2"));
        for (int i = 0; i < inner->count(); ++i) {
            inner->setCurrentIndex(i);
            s.form->grab().save(QDir(folder).filePath(QStringLiteral("configform-%1-email-%2.png").arg(skin).arg(i)));
        }
        for (int i = 1; i < outer->count(); ++i) {
            outer->setCurrentIndex(i);
            s.form->grab().save(QDir(folder).filePath(QStringLiteral("configform-%1-tab-%2.png").arg(skin).arg(i)));
        }
    }
    FormRig s;
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 30; i += 2)
        s.days.append({today.addDays(-i), double(i % 7), double(i % 5 + 1), 0, 0});
    s.days = lastDays(s.days, today);
    s.make();
    s.click(QStringLiteral("cmdMoreInfo"));
    AdditionalInfo *info = s.form->findChild<AdditionalInfo *>(QStringLiteral("lc1"));
    ASSERT_TRUE(info);
    info->grab().save(QDir(folder).filePath(QStringLiteral("additional-information.png")));
}

// The configuration dialog's "Import" tab driven through its controls: the formats, "Select File"
// with its filters, "Import Selected File" and the box of counts, and the white list afterwards.
#include "base/WorkProgress.h"
#include "mail/ListFilters.h"
#include "tests/support/TestDatabase.h"
#include "mail/MailDatabase.h"
#include "settings/Settings.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/FakeDialogs.h"
#include "ui/ConfigForm.h"
#include "ui/ImportTab.h"
#include "ui/ProgressStrip.h"

#include <lumora/clsLumora.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;

namespace {

// Builds one configuration form over a fresh fixture. The form gets fake file dialogs and a help
// hook that records topics. Each test then drives the "tabImport" page through its named child
// controls.
struct ImportRig {
    ProgramFixture fx;
    FakeDialogs dialogs;
    QStringList helpTopics;
    std::unique_ptr<ConfigForm> form;
    ImportTab *tab = nullptr;

    ImportRig()
    {
        clsLumora::setSkinsFolder(QStringLiteral(OSTRELA_SOURCE_DIR "/skins"));
        ConfigRecord record = firstRecord(QStringLiteral("RororereVorid"));
        fx.writeFile(QStringLiteral("config.dat"), encodeConfigRecord(record));
        EXPECT_FALSE(loadSettings(*fx.ctx));
        // The form takes this database by reference, so the database is set up before the form is
        // constructed.
        EXPECT_TRUE(test::databaseOf(*fx.ctx).ensureDatabase());
        ConfigForm::Hooks hooks;
        // Each help request is appended rather than stored once, so Controls can check that a
        // single click asked for exactly one topic.
        hooks.openHelp = [this](const QString &topic) { helpTopics.append(topic); };
        hooks.dialogs = &dialogs;
        form = std::make_unique<ConfigForm>(*fx.ctx, test::databaseOf(*fx.ctx), hooks);
        tab = form->findChild<ImportTab *>(QStringLiteral("tabImport"));
        EXPECT_TRUE(tab);
    }
    ~ImportRig()
    {
        // The form is destroyed before the prompts are checked, so any box it raises while closing
        // is counted too.
        form.reset();
        fx.prompts.verifyAllAsked();
    }
    // Finds a control under the tab by object name. A missing control records a failure that names
    // it and yields null.
    template<typename T>
    T *child(const char *name) const
    {
        T *found = tab->findChild<T *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void click(const char *name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // Flattens the white list to "entry|Memo" strings in the order the database returns them. A
    // failed read counts as an empty list through value_or.
    QStringList whiteList() const
    {
        QStringList out;
        for (const ListEntry &e : test::databaseOf(*fx.ctx).listEntries(Table::WhiteList).value_or(QList<ListEntry>()))
            out.append(e.entry + QLatin1Char('|') + e.Memo);
        return out;
    }
};

// The five format captions must match exactly, including the trailing space on the Outlook Express
// one. WAB starts selected, and Import stays disabled until a file is chosen.
TEST(ImportTab, Controls)
{
    ImportRig rig;
    const struct {
        const char *name;
        const char *caption;
    } formats[] = {
        {"optWab", "WAB (Windows Address Book)"},
        {"optOutlookExpress", "Outlook Express 5.x (Comma Delimited) "},
        {"optPegasus", "Pegasus Mail (Tab delimited)"},
        {"optVCard", "vCard (Thunderbird, Evolution, GNOME Contacts, web mail)"},
        {"optCsv", "CSV with a header row (Thunderbird, Google, Outlook)"},
    };
    for (const auto &f : formats)
        EXPECT_EQ(rig.child<QRadioButton>(f.name)->text(), QLatin1String(f.caption));
    EXPECT_TRUE(rig.child<QRadioButton>("optWab")->isChecked());
    EXPECT_EQ(rig.tab->format(), BookFormat::Wab);
    EXPECT_FALSE(rig.child<QPushButton>("cmdImport")->isEnabled());
    QTest::mouseClick(rig.child<QPushButton>("cmdHelp_import"), Qt::LeftButton);
    EXPECT_EQ(rig.helpTopics, QStringList{QStringLiteral("import")});
}

// The dialog opens on the filter of the chosen format; a cancelled dialog changes nothing.
TEST(ImportTab, SelectFile)
{
    ImportRig rig;
    rig.click("cmdSelectFile");
    ASSERT_EQ(rig.dialogs.opened.size(), 1);
    // value(filterIndex) gives the filter the dialog opened on. An out-of-range index yields an
    // empty string, so it fails the comparison instead of crashing.
    EXPECT_EQ(rig.dialogs.opened[0].filters.value(rig.dialogs.opened[0].filterIndex), QStringLiteral("WAB (*.wab)"));
    // No answer was queued for the first dialog, so it behaves as cancelled and leaves the path
    // empty.
    EXPECT_TRUE(rig.child<QLineEdit>("Text1")->text().isEmpty());
    EXPECT_FALSE(rig.child<QPushButton>("cmdImport")->isEnabled());

    rig.child<QRadioButton>("optOutlookExpress")->click();
    // Answers are queued before the click; the next dialog opened consumes them.
    rig.dialogs.openAnswers = {QStringLiteral("/home/u/contacts.csv")};
    rig.click("cmdSelectFile");
    ASSERT_EQ(rig.dialogs.opened.size(), 2);
    EXPECT_EQ(rig.dialogs.opened[1].filters.value(rig.dialogs.opened[1].filterIndex), QStringLiteral("Text (*.txt *.csv *.tab)"));
    EXPECT_EQ(rig.child<QLineEdit>("Text1")->text(), QStringLiteral("/home/u/contacts.csv"));
    EXPECT_TRUE(rig.child<QPushButton>("cmdImport")->isEnabled());
}

// Calls the import directly with an empty path. runTask drives the returned task to completion
// before the error box is checked.
TEST(ImportTab, NoFileSelected)
{
    ImportRig rig;
    rig.fx.prompts.expect(QStringLiteral("You must select a file first!"));
    runTask(rig.tab->importSelectedFile());
    ASSERT_EQ(rig.fx.prompts.asked.size(), 1);
    EXPECT_EQ(rig.fx.prompts.asked[0].box.title, QStringLiteral("Error"));
}

// One vCard with two EMAIL lines gives two addresses, both with the FN name as memo. Importing
// again finds both already on the list.
TEST(ImportTab, ImportTwice)
{
    ImportRig rig;
    rig.fx.writeFile(QStringLiteral("contacts.vcf"), "BEGIN:VCARD\r\nFN:Ann Able\r\nEMAIL:ann@example.com\r\n"
                                                     "EMAIL:zed@amazon.com\r\nEND:VCARD\r\n");
    rig.child<QRadioButton>("optVCard")->click();
    rig.dialogs.openAnswers = {rig.fx.path(QStringLiteral("contacts.vcf"))};
    rig.click("cmdSelectFile");
    EXPECT_EQ(rig.dialogs.opened[0].filters.value(rig.dialogs.opened[0].filterIndex), QStringLiteral("vCard (*.vcf *.vcard)"));

    rig.fx.prompts.expect(QStringLiteral("Addresses found: 2\r\nNew on the white list: 2\r\nAlready trusted: 0"));
    rig.click("cmdImport");
    // The import finishes asynchronously, so the test waits for the box. Only then does it queue
    // the second expected text.
    ASSERT_TRUE(waitUntil([&] { return rig.fx.prompts.asked.size() == 1; }));
    rig.fx.prompts.expect(QStringLiteral("Addresses found: 2\r\nNew on the white list: 0\r\nAlready trusted: 2"));
    // The second click only counts once Import is enabled again after the first run.
    ASSERT_TRUE(waitUntil([&] { return rig.child<QPushButton>("cmdImport")->isEnabled(); }));
    rig.click("cmdImport");
    ASSERT_TRUE(waitUntil([&] { return rig.fx.prompts.asked.size() == 2; }));
    EXPECT_EQ(rig.fx.prompts.asked[1].box.title, QStringLiteral("Import"));
    // Each address appears once, so the second run added no duplicates.
    EXPECT_EQ(rig.whiteList(), (QStringList{QStringLiteral("ann@example.com|Ann Able"), QStringLiteral("zed@amazon.com|Ann Able")}));
    EXPECT_TRUE(rig.fx.readFile(QStringLiteral("log.txt")).contains("Address book imported: "));
}

// WAB is still the selected format, and the path is typed straight into Text1 without the dialog.
// The text content is refused with a warning, and nothing is imported.
TEST(ImportTab, ForeignFile)
{
    ImportRig rig;
    rig.fx.writeFile(QStringLiteral("contacts.vcf"), "BEGIN:VCARD\r\nEMAIL:ann@example.com\r\nEND:VCARD\r\n");
    rig.child<QLineEdit>("Text1")->setText(rig.fx.path(QStringLiteral("contacts.vcf")));
    rig.fx.prompts.expect(QStringLiteral("This is a text file, not a Windows Address Book (.wab) file."));
    runTask(rig.tab->importSelectedFile());
    EXPECT_EQ(rig.fx.prompts.asked.value(0).box.icon, Prompts::Icon::Warning);
    EXPECT_TRUE(rig.whiteList().isEmpty());
}

// While the addresses go in, the tab shows their count with a Stop; Stop keeps those imported so
// far, imports none of the rest, and says so in the box.
TEST(ImportTab, ImportShowsItsCountAndStopKeepsWhatIsIn)
{
    ImportRig rig;
    // The header row is not counted as an address; the expected box reports 300 found for 300 data
    // rows.
    QByteArray book = "Name\tAddress\tNotes\r\n";
    for (int i = 0; i < 300; ++i)
        book += QStringLiteral("Person %1\tp%1@example.org\t\r\n").arg(i).toLatin1();
    rig.fx.writeFile(QStringLiteral("book.txt"), book);
    // The form must be shown and the import page made current, because isVisible on the strip and
    // its Stop button is false while any ancestor is hidden.
    rig.form->show();
    // The user opens the "Import" tab.
    for (QTabWidget *tabs : rig.form->findChildren<QTabWidget *>())
        if (tabs->indexOf(rig.tab) >= 0)
            tabs->setCurrentWidget(rig.tab);
    rig.child<QRadioButton>("optPegasus")->click();
    rig.dialogs.openAnswers = {rig.fx.path(QStringLiteral("book.txt"))};
    rig.click("cmdSelectFile");
    ProgressStrip *line = rig.tab->importLine();
    EXPECT_TRUE(line->isHidden());
    WorkProgress &progress = rig.tab->progress();
    QString shown;
    bool lineVisible = false;
    bool importDisabled = false;
    // Runs on every progress change, using the strip as the connection context. At exactly 150 of
    // 300, it snapshots the bar text, visibility and Import state, then presses Stop. The
    // stopRequested check keeps a later change at 150 from pressing it again.
    QObject::connect(&progress, &WorkProgress::changed, line, [&] {
        if (progress.running() && progress.done() == 150 && !progress.stopRequested()) {
            shown = line->bar()->text();
            lineVisible = line->isVisible() && line->stopButton()->isVisible();
            importDisabled = !rig.child<QPushButton>("cmdImport")->isEnabled();
            line->stopButton()->click();
        }
    });
    // With Stop pressed at 150, 150 addresses are new, none are already trusted, and the box adds
    // a line naming 150 of 300.
    rig.fx.prompts.expect(QStringLiteral("Addresses found: 300\r\nNew on the white list: 150\r\nAlready trusted: 0\r\n"
                                         "Stopped after 150 of 300 addresses; the rest were not imported."));
    QTest::mouseClick(rig.child<QPushButton>("cmdImport"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.fx.prompts.asked.size() == 1; }));
    EXPECT_EQ(shown, QStringLiteral("150 of 300"));
    EXPECT_TRUE(lineVisible);
    EXPECT_TRUE(importDisabled);
    EXPECT_EQ(rig.whiteList().size(), 150);
    // The strip is hidden by the time the box appears. Import may re-enable only afterwards, hence
    // the separate wait.
    EXPECT_TRUE(line->isHidden());
    EXPECT_TRUE(waitUntil([&] { return rig.child<QPushButton>("cmdImport")->isEnabled(); }));
}

} // namespace

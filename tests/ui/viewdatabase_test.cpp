// The database manager driven through its controls offscreen: the tables behind the buttons, the
// title line and tooltips, the row colours, the cell editor and its key rules, the pop-up menu and its
// actions, the grid following the database, and Exit.
#include "tests/manager/ManagerTestSupport.h"
#include "ui/ManagerGridModel.h"
#include "ui/ManagerWindows.h"
#include "ui/ProgressStrip.h"
#include "ui/ViewDatabase.h"

#include <lumora/clsLumora.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace ostrela;
using namespace ostrela::test;
using namespace ostrela::test::manager;

namespace {

using Answer = Prompts::Answer;

// Test fixture that records what the manager windows call back into the program. Help topics go to
// helpTopics, control panel restores go to restored, and viewed emails go to the fixture's viewed
// list. Every helper below reads through windows, so open() must run before any of them.
struct WindowRig : ManagerFixture {
    // Each topic given to openHelp, in the order asked; the help tests compare the whole list, so
    // one extra call would fail them.
    QStringList helpTopics;
    // Counts restoreControlPanel calls; the Exit test expects exactly one after a single Exit
    // click.
    int restored = 0;
    // Stays null until open() builds it; each open() replaces the windows built before.
    std::unique_ptr<ManagerWindows> windows;

    WindowRig()
    {
        // Set in the constructor, so it is in place before open() builds any window.
        clsLumora::setSkinsFolder(QStringLiteral(OSTRELA_SOURCE_DIR "/skins"));
        // Becomes the last part of the title line, as in "Database Managment - PendingEmail -
        // pop.example.test".
        ctx().config.Pop3Server = QStringLiteral("pop.example.test");
        ctx().run.currentSkin = QStringLiteral("RororereVorid");
    }
    // The callbacks handed over in open() capture this rig, so the windows are destroyed first,
    // while the rig's members and the fixture's context and database are still alive.
    ~WindowRig() { windows.reset(); }

    // Wires each callback to a rig member, builds the windows, shows the pending mail and returns
    // the manager window.
    ViewDatabase &open()
    {
        ManagerWindows::Parts parts;
        parts.filter = chain.get();
        parts.window.openHelp = [this](const QString &topic) { helpTopics.append(topic); };
        parts.window.updatePage = [] { return QUrl(QStringLiteral("file:///updates.html")); };
        parts.window.restoreControlPanel = [this] { ++restored; };
        // Records the path that View Email passes; the ViewEmail test expects the URI of the
        // active row.
        parts.viewEmail = [this](const QString &path) { viewed.append(path); };
        // Moving parts hands the callbacks to ManagerWindows; they keep pointing at this rig.
        windows = std::make_unique<ManagerWindows>(ctx(), db(), fx.prompts, std::move(parts));
        // After this the window is visible on PendingEmail; the first test and the Exit test both
        // check that.
        windows->showPending();
        return *windows->window();
    }
    ViewDatabase &window() { return *windows->window(); }
    QTableView &grid() { return *window().grid(); }
    ManagerGridModel &model() { return *window().model(); }
    template<typename T>
    T *child(const QString &name)
    {
        T *found = window().findChild<T *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    void click(const QString &button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    // Model column 0 is the hidden one, so field n is read from column n + 1; for example, cell(2,
    // 2) reads row 2, column 3.
    QString cell(int row, int field) { return model().data(model().index(row, field + 1)).toString(); }
    QStringList column(int field)
    {
        QStringList out;
        for (int row = 0; row < model().rowCount(); ++row)
            out.append(cell(row, field));
        return out;
    }
    // Makes a cell current with the same shift, so activate(1, 0) lands on model column 1. Copy,
    // View Email and the editor act on this cell.
    void activate(int row, int field) { grid().setCurrentIndex(model().index(row, field + 1)); }
    // Makes the top row current, then replaces any earlier selection with model columns 1 to 7 of
    // rows top to bottom. The current cell is set first, so the explicit ClearAndSelect is the
    // selection that remains.
    void selectRows(int top, int bottom)
    {
        activate(top, 0);
        grid().selectionModel()->select(QItemSelection(model().index(top, 1), model().index(bottom, 7)),
                                        QItemSelectionModel::ClearAndSelect);
    }
    // A menu entry chosen as the user chooses it; its action runs to its end.
    void choose(const QString &entry)
    {
        // Looks the entry up by its menu text; an ASSERT in this void helper only returns from
        // choose, so the calling test carries on and fails later on its own checks.
        QAction *action = window().menuEntry(entry);
        ASSERT_TRUE(action) << entry.toStdString();
        action->trigger();
        // A zero wait lets pending events run once, so work the action queued gets a turn before
        // the test reads the result.
        QTest::qWait(0);
    }
};

TEST(ViewDatabase, OpensOnThePendingMailWithItsTitleAndTooltip)
{
    WindowRig rig;
    // fileThree files three messages whose senders, in grid order, are alice, bob and carol.
    const QList<Filed> filed = rig.fileThree(Table::PendingEmail);
    ViewDatabase &w = rig.open();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.currentTable(), Table::PendingEmail);
    // The title joins the table name with the Pop3Server set in the rig's constructor.
    EXPECT_EQ(w.titleLine()->text(), QStringLiteral("Database Managment - PendingEmail - pop.example.test"));
    EXPECT_EQ(rig.column(0), (QStringList{QStringLiteral("alice@a.example"), QStringLiteral("bob@b.example"),
                                          QStringLiteral("carol@c.example")}));
    // Only the start is compared, so the tooltip may carry more text after this sentence.
    EXPECT_TRUE(rig.child<QPushButton>(QStringLiteral("Command8"))->toolTip().startsWith(
        QStringLiteral("This contains email that has passed all tests but the sender was not found in your white list.  "
                       "These are awaiting for you to either validate/whitelist them or delete them.")));
    // This hidden column is why the rig's helpers add 1 to every field.
    EXPECT_TRUE(rig.grid().isColumnHidden(0));
    // Widths in pixels of field 0 and field 5.
    EXPECT_EQ(rig.grid().columnWidth(1), 190);
    EXPECT_EQ(rig.grid().columnWidth(6), 439);
    QStringList entries;
    // Only visible actions are listed, so entries the menu holds but hides are left out of the
    // comparison.
    for (QAction *a : w.menu()->actions())
        if (a->isVisible())
            entries.append(a->text());
    EXPECT_EQ(entries, (QStringList{"Copy", "Paste", "View Email", "Research", "Retest", "Delete Record (s)",
                                    "Delete + Blacklist Sender", "Delete All", "Validate", "Validate+Whitelist Sender",
                                    "Compact Database", "Add New Record", "Archive", "Archive and Delete",
                                    "Check For Updates", "Help"}));
    // The drop-down's order gives each table its index; index 1 is RejectedEmail, which the Exit
    // test uses.
    const QStringList combo{"ValidEmail", "RejectedEmail", "PendingEmail", "WhiteList", "BlackList", "Topics"};
    for (int i = 0; i < combo.size(); ++i)
        EXPECT_EQ(w.tableList()->itemText(i), combo[i]);
    // The list of tables exists but is not shown; the buttons choose the table instead.
    EXPECT_FALSE(w.tableList()->isVisible());
}

TEST(ViewDatabase, TheButtonsShowTheirTablesInTheirOrder)
{
    WindowRig rig;
    rig.file(Table::RejectedEmail, QStringLiteral("r1.txt"), QStringLiteral("x@x.example"), QString(), QStringLiteral("[BL]x"));
    rig.file(Table::RejectedEmail, QStringLiteral("r2.txt"), QStringLiteral("y@y.example"), QString(), QStringLiteral("[WORDS]y"));
    // Rowids 1 and 2 are the two rejected messages in filing order; their dates are stored as
    // text.
    rig.db().updateField(Table::RejectedEmail, 1, QStringLiteral("TimeDate"), QStringLiteral("9/30/2024 1:00:00 PM"));
    rig.db().updateField(Table::RejectedEmail, 2, QStringLiteral("TimeDate"), QStringLiteral("10/1/2024 1:00:00 PM"));
    // The memos decide the order first: c (Amy) comes before a and b (both Zed). Between the two
    // Zed rows the address decides, so a comes before b even though b was added first.
    for (auto [address, memo] : {std::pair{"b@x.example", "Zed"}, {"a@x.example", "Zed"}, {"c@x.example", "Amy"}})
        rig.db().addListEntryUnlessPresent(Table::WhiteList, QLatin1String(address), QLatin1String(memo));
    rig.db().addListEntryUnlessPresent(Table::BlackList, QStringLiteral("spam"), QString());
    // One empty record, so the Topics grid expects exactly one row.
    rig.db().addEmptyRecord(Table::Topics);
    rig.open();

    rig.click(QStringLiteral("Command9"));
    EXPECT_EQ(rig.window().currentTable(), Table::RejectedEmail);
    // By the text of the date: the first of October sorts before the thirtieth of September.
    EXPECT_EQ(rig.column(0), (QStringList{QStringLiteral("y@y.example"), QStringLiteral("x@x.example")}));
    EXPECT_EQ(rig.window().titleLine()->text(), QStringLiteral("Database Managment - RejectedEmail - pop.example.test"));
    EXPECT_EQ(rig.child<QPushButton>(QStringLiteral("Command9"))->toolTip(),
              QStringLiteral("This contains email that has been rejected by one or more filters."));

    // Command10 shows the white list, Command11 the black list, Command12 Topics, and Command2
    // asks for help.
    rig.click(QStringLiteral("Command10"));
    EXPECT_EQ(rig.column(0), (QStringList{QStringLiteral("c@x.example"), QStringLiteral("a@x.example"),
                                          QStringLiteral("b@x.example")}));
    rig.click(QStringLiteral("Command11"));
    EXPECT_EQ(rig.column(0), QStringList{QStringLiteral("spam")});
    rig.click(QStringLiteral("Command12"));
    EXPECT_EQ(rig.window().currentTable(), Table::Topics);
    EXPECT_EQ(rig.model().rowCount(), 1);
    rig.click(QStringLiteral("Command2"));
    // The button's help topic differs from the pop-up menu's Help topic, "mhelpdbpopup".
    EXPECT_EQ(rig.helpTopics, QStringList{QStringLiteral("viewdatabase")});
}

TEST(ViewDatabase, RowsTakeTheColoursOfTheirTags)
{
    WindowRig rig;
    // Rows appear in filing order, so row n carries the nth topic. Only a tag at the start of the
    // topic counts: "Re: [BL] later" gets no colour.
    for (auto [name, topic] : {std::pair{"1.txt", "[BL]Blocked"}, {"2.txt", "[WORDS]Cheap"}, {"3.txt", "Re: [BL] later"},
                               {"4.txt", "[OFFSITE]Pixel"}})
        rig.file(Table::RejectedEmail, QLatin1String(name), QStringLiteral("x@x.example"), QString(), QLatin1String(topic));
    rig.open();
    rig.click(QStringLiteral("Command9"));
    auto colourOf = [&](int row, int role) {
        // Reads model column 1, that is field 0, for the given role.
        return rig.model().data(rig.model().index(row, 1), role).value<QBrush>().color();
    };
    EXPECT_EQ(colourOf(0, Qt::BackgroundRole), QColor(0, 0, 0));
    EXPECT_EQ(colourOf(0, Qt::ForegroundRole), QColor(255, 255, 255));
    EXPECT_EQ(colourOf(1, Qt::BackgroundRole), QColor(179, 21, 0));
    // An invalid variant means the model supplies no foreground and the view draws its default
    // text colour.
    EXPECT_FALSE(rig.model().data(rig.model().index(1, 1), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(rig.model().data(rig.model().index(2, 1), Qt::BackgroundRole).isValid());
    EXPECT_EQ(colourOf(3, Qt::BackgroundRole), QColor(255, 0, 255));
}

TEST(ViewDatabase, TypingOnACellEditsItAndEnterSaves)
{
    WindowRig rig;
    rig.db().addListEntryUnlessPresent(Table::WhiteList, QStringLiteral("a@x.example"), QStringLiteral("Old"));
    rig.open();
    rig.click(QStringLiteral("Command10"));
    // Field 1 of a white list row is the memo, shown as the part after "|" in entries().
    rig.activate(0, 1);
    rig.grid().setFocus();
    // A printable key opens the editor with that key alone, so the cell's old text is replaced
    // rather than extended.
    QTest::keyClick(&rig.grid(), 'N');
    QLineEdit *editor = rig.window().editor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("N"));
    // Escape discards.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    // Escape leaves the stored memo as it was.
    EXPECT_EQ(rig.entries(Table::WhiteList), QStringList{QStringLiteral("a@x.example|Old")});
    // A letter, more letters, Enter: stored.
    QTest::keyClick(&rig.grid(), 'N');
    QTest::keyClicks(editor, QStringLiteral("ew"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    // Saving is awaited, so the test polls the database and then the grid until both show the new
    // memo.
    ASSERT_TRUE(waitUntil([&] { return rig.entries(Table::WhiteList) == QStringList{QStringLiteral("a@x.example|New")}; }));
    ASSERT_TRUE(waitUntil([&] { return rig.cell(0, 1) == QStringLiteral("New"); }));
    // Space (a key of code 32 or below) and a double click start from the cell's text.
    QTest::keyClick(&rig.grid(), Qt::Key_Space);
    EXPECT_EQ(editor->text(), QStringLiteral("New"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(rig.entries(Table::WhiteList), QStringList{QStringLiteral("a@x.example|New")});
}

TEST(ViewDatabase, ArrowKeysSaveAndMove)
{
    WindowRig rig;
    for (const char *address : {"a@x.example", "b@x.example", "c@x.example"})
        rig.db().addListEntryUnlessPresent(Table::BlackList, QLatin1String(address), QString());
    rig.open();
    rig.click(QStringLiteral("Command11"));
    rig.activate(1, 1);
    rig.grid().setFocus();
    QTest::keyClick(&rig.grid(), 'x');
    // The editor holds just "x"; Down stores it in row 1 and moves the current cell to row 2.
    QTest::keyClick(rig.window().editor(), Qt::Key_Down);
    EXPECT_EQ(rig.grid().currentIndex().row(), 2);
    QTest::keyClick(&rig.grid(), 'y');
    QTest::keyClick(rig.window().editor(), Qt::Key_Up);
    EXPECT_EQ(rig.grid().currentIndex().row(), 1);
    ASSERT_TRUE(waitUntil([&] {
        return rig.entries(Table::BlackList)
               == QStringList{QStringLiteral("a@x.example|"), QStringLiteral("b@x.example|x"), QStringLiteral("c@x.example|y")};
    }));
}

TEST(ViewDatabase, TextsThatDoNotFitTheFieldAreRefusedWithABox)
{
    WindowRig rig;
    const QList<Filed> filed = rig.fileThree(Table::PendingEmail);
    rig.open();
    // Field 4 is Size; the letter "a" cannot be stored there, so a box is expected instead of a
    // save.
    rig.fx.prompts.expect(QStringLiteral("Size holds a number; \"a\" is not one."));
    rig.activate(0, 4);
    rig.grid().setFocus();
    QTest::keyClick(&rig.grid(), 'a');
    QTest::keyClick(rig.window().editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.fx.prompts.asked.size() == 1; }));
    // A URI that points out of the program folder would delete another file with its record.
    rig.fx.prompts.expect(QStringLiteral("is not such a file"));
    // Field 5 is the URI; the typed text is "/etc/passwd" after the first key opens the editor.
    rig.activate(0, 5);
    QTest::keyClick(&rig.grid(), '/');
    QTest::keyClicks(rig.window().editor(), QStringLiteral("etc/passwd"));
    QTest::keyClick(rig.window().editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.fx.prompts.asked.size() == 2; }));
    // Both refused edits left the record as filed: Size and URI keep their original values.
    const QList<MailRow> rows = rig.rows(Table::PendingEmail);
    EXPECT_EQ(rows[0].Size, std::optional<double>(filed[0].size));
    EXPECT_EQ(rows[0].URI, filed[0].file);
    // The grid cell also returns to the filed path.
    ASSERT_TRUE(waitUntil([&] { return rig.cell(0, 5) == filed[0].file; }));
    // Fails unless both expected boxes were actually shown.
    rig.fx.prompts.verifyAllAsked();
}

TEST(ViewDatabase, CopyAndPasteTouchOnlyTheGrid)
{
    WindowRig rig;
    rig.fileThree(Table::PendingEmail);
    rig.open();
    rig.activate(1, 0);
    // Copy takes the current cell, row 1 field 0, which is bob's address.
    rig.choose(QStringLiteral("Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bob@b.example"));
    rig.activate(2, 2);
    // Paste writes into row 2 field 2, the Topic. The Exit click that follows shows the database
    // still holds "Third", so Paste changed the grid only.
    rig.choose(QStringLiteral("Paste"));
    EXPECT_EQ(rig.cell(2, 2), QStringLiteral("bob@b.example"));
    QTest::mouseClick(rig.child<QPushButton>(QStringLiteral("Command4")), Qt::LeftButton);
    EXPECT_FALSE(rig.window().isVisible());
    EXPECT_EQ(rig.rows(Table::PendingEmail)[2].Topic, QStringLiteral("Third"));
}

TEST(ViewDatabase, MenuActionsWorkOnTheSelectedRows)
{
    WindowRig rig;
    const QList<Filed> filed = rig.fileThree(Table::PendingEmail);
    rig.open();
    rig.selectRows(0, 1);
    // Answering Yes lets the delete go ahead; rows 0 and 1 go and carol's row is left.
    rig.fx.prompts.expect(QStringLiteral("Delete this range of records?"), Answer::Yes);
    rig.choose(QStringLiteral("Delete Record (s)"));
    ASSERT_TRUE(waitUntil([&] { return rig.model().rowCount() == 1; }));
    EXPECT_EQ(rig.cell(0, 0), QStringLiteral("carol@c.example"));
    rig.activate(0, 0);
    rig.fx.prompts.expect(QStringLiteral("Validate?"), Answer::Yes);
    // Validate moves carol's record out of the pending table, and its file now appears among the
    // ValidEmail URIs.
    rig.choose(QStringLiteral("Validate"));
    ASSERT_TRUE(waitUntil([&] { return rig.model().rowCount() == 0; }));
    EXPECT_EQ(rig.uris(Table::ValidEmail), QStringList{filed[2].file});
    // Add New Record asks nothing; the grid grows from zero to one row.
    rig.choose(QStringLiteral("Add New Record"));
    ASSERT_TRUE(waitUntil([&] { return rig.model().rowCount() == 1; }));
    rig.choose(QStringLiteral("Help"));
    // The pop-up's Help uses its own topic, not the button's "viewdatabase".
    EXPECT_EQ(rig.helpTopics, QStringList{QStringLiteral("mhelpdbpopup")});
    rig.fx.prompts.verifyAllAsked();
}

TEST(ViewDatabase, ViewEmailOpensTheActiveRowsMessage)
{
    WindowRig rig;
    const QList<Filed> filed = rig.fileThree(Table::PendingEmail);
    rig.open();
    rig.activate(1, 0);
    // View Email passes the URI of the current row, row 1, to the viewEmail callback.
    rig.choose(QStringLiteral("View Email"));
    EXPECT_EQ(rig.viewed, QStringList{filed[1].file});
}

TEST(ViewDatabase, ArchiveThroughTheSaveDialog)
{
    WindowRig rig;
    const QList<Filed> filed = rig.fileThree(Table::PendingEmail);
    rig.open();
    rig.selectRows(0, 2);
    rig.fx.prompts.expect(QStringLiteral("Archive files?"), Answer::Yes);
    rig.choose(QStringLiteral("Archive and Delete"));
    // The save dialog appears after the confirmation, so the test polls for it rather than reading
    // it at once.
    ASSERT_TRUE(waitUntil([&] { return rig.windows->archiveDialog() != nullptr; }));
    QFileDialog *dialog = rig.windows->archiveDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose ZIP archive filename"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("All Files (*.*)")});
    const QString zip = rig.ctx().path(QStringLiteral("saved.zip"));
    // The user types the name into the dialog's name box and presses Save.
    QLineEdit *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("saved.zip"));
    // selectedFiles resolves the typed name against the dialog's folder, the program folder given
    // by ctx().path.
    EXPECT_EQ(dialog->selectedFiles(), QStringList{zip});
    // accept is a slot, so invoking it by name stands in for the Save press.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_TRUE(waitUntil([&] { return rig.windows->archiveDialog() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return rig.model().rowCount() == 0; }));
    // Archive and Delete both writes the zip and deletes every selected message file, which
    // empties the grid.
    EXPECT_TRUE(QFileInfo::exists(zip));
    for (const Filed &f : filed)
        EXPECT_FALSE(QFileInfo::exists(f.file));
}

// The archive's save dialog answered with `name` in the program folder.
void answerArchiveDialog(WindowRig &rig, const QString &name)
{
    // The same steps as the archive test above, without its checks on the dialog.
    ASSERT_TRUE(waitUntil([&] { return rig.windows->archiveDialog() != nullptr; }));
    QFileDialog *dialog = rig.windows->archiveDialog();
    dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
    QMetaObject::invokeMethod(dialog, "accept");
}

// An archive being written shows its line with the share done and a Stop, and the long actions wait
// meanwhile; Stop drops the archive and deletes nothing.
TEST(ViewDatabase, ArchiveShowsItsProgressAndStopDropsIt)
{
    WindowRig rig;
    // Twelve messages, each about 40,000 bytes of a single repeated letter plus CRLF.
    for (int i = 0; i < 12; ++i)
        rig.file(Table::PendingEmail, QStringLiteral("m%1.txt").arg(i), QStringLiteral("s%1@x.example").arg(i), QString(),
                 QStringLiteral("Message %1").arg(i), QByteArray(40000, char('a' + i)) + "\r\n");
    ViewDatabase &w = rig.open();
    ProgressStrip *line = w.workLine();
    // The work line is hidden while no work runs.
    EXPECT_TRUE(line->isHidden());
    rig.selectRows(0, 11);
    WorkProgress &progress = rig.windows->actions().progress();
    QString label;
    bool stopShown = false;
    bool entriesWait = false;
    // The handler runs on every progress report. At the first report while work runs it records
    // what is shown and presses Stop. After that stopRequested is true, so later reports return at
    // once and it acts only once. Passing line as the context ends the connection if the line is
    // destroyed.
    QObject::connect(&progress, &WorkProgress::changed, line, [&] {
        if (!progress.running() || progress.stopRequested())
            return;
        label = line->findChild<QLabel *>(QStringLiteral("lblWork"))->text();
        stopShown = line->isVisible() && line->stopButton()->isVisible() && line->bar()->isVisible();
        // While the archive runs, the Archive and Retest entries are disabled.
        entriesWait = !w.menuEntry(QStringLiteral("Archive"))->isEnabled()
                      && !w.menuEntry(QStringLiteral("Retest"))->isEnabled();
        QTest::mouseClick(line->stopButton(), Qt::LeftButton);
    });
    rig.fx.prompts.expect(QStringLiteral("Archive files?"), Answer::Yes);
    rig.choose(QStringLiteral("Archive and Delete"));
    answerArchiveDialog(rig, QStringLiteral("stopped.zip"));
    // Waits until the handler has recorded a label and the work has ended.
    ASSERT_TRUE(waitUntil([&] { return !label.isEmpty() && !progress.running(); }));
    EXPECT_EQ(label, QStringLiteral("Archiving 12 messages"));
    EXPECT_TRUE(stopShown);
    EXPECT_TRUE(entriesWait);
    EXPECT_TRUE(line->isHidden());
    EXPECT_TRUE(w.menuEntry(QStringLiteral("Archive"))->isEnabled());
    // After Stop no zip exists, and all 12 rows are still there, so nothing was deleted.
    EXPECT_FALSE(QFileInfo::exists(rig.ctx().path(QStringLiteral("stopped.zip"))));
    EXPECT_EQ(rig.model().rowCount(), 12);
    rig.fx.prompts.verifyAllAsked();
}

// Retest of a selected range counts the records; Stop ends it after the record being retested.
TEST(ViewDatabase, RetestOfARangeCountsAndStops)
{
    WindowRig rig;
    const QList<Filed> filed = rig.fileThree(Table::PendingEmail);
    // Whitelisting each sender lets a retested message pass and move to ValidEmail.
    for (const Filed &f : filed)
        rig.db().addListEntryUnlessPresent(Table::WhiteList, f.from, QString());
    ViewDatabase &w = rig.open();
    ProgressStrip *line = w.workLine();
    rig.selectRows(0, 2);
    WorkProgress &progress = rig.windows->actions().progress();
    QString shown;
    QObject::connect(&progress, &WorkProgress::changed, line, [&] {
        // The first report with done() equal to 1 comes after the first record; the bar then reads
        // "1 of 3" and Stop is pressed.
        if (progress.running() && progress.done() == 1 && !progress.stopRequested()) {
            shown = line->bar()->text();
            QTest::mouseClick(line->stopButton(), Qt::LeftButton);
        }
    });
    rig.fx.prompts.expect(QStringLiteral("Retest this range of records?"), Answer::Yes);
    rig.choose(QStringLiteral("Retest"));
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty() && !progress.running(); }));
    EXPECT_TRUE(rig.settle());
    EXPECT_EQ(shown, QStringLiteral("1 of 3"));
    EXPECT_TRUE(line->isHidden());
    // The first went through the filters again and was accepted; the other two were not touched.
    EXPECT_EQ(rig.uris(Table::ValidEmail), QStringList{filed[0].file});
    EXPECT_EQ(rig.uris(Table::PendingEmail), (QStringList{filed[1].file, filed[2].file}));
    // The grid catches up with the database once the retest has ended.
    ASSERT_TRUE(waitUntil([&] { return rig.model().rowCount() == rig.rows(Table::PendingEmail).size(); }));
    rig.fx.prompts.verifyAllAsked();
}

TEST(ViewDatabase, MailFiledWhileTheWindowIsOpenAppearsWithoutAClick)
{
    WindowRig rig;
    rig.fileThree(Table::PendingEmail);
    rig.open();
    // Row 1 holds rowid 2, bob's message; the new filing must not move the selection off it.
    rig.selectRows(1, 1);
    rig.file(Table::PendingEmail, QStringLiteral("4.txt"), QStringLiteral("dave@d.example"), QString(), QStringLiteral("Fourth"));
    // No button is clicked, yet the grid picks up the fourth message.
    ASSERT_TRUE(waitUntil([&] { return rig.model().rowCount() == 4; }));
    // The selection stays on its record.
    EXPECT_EQ(rig.window().selection().current->rowid, 2);
    // Another program's change (the command-line review) is seen too.
    MailDatabase other(rig.ctx().programFolder());
    const QList<RecordKey> keys = other.recordKeys(Table::PendingEmail).value();
    ASSERT_TRUE(other.deleteRecords(Table::PendingEmail, {keys[0]}));
    ASSERT_TRUE(waitUntil([&] { return rig.model().rowCount() == 3; }));
}

TEST(ViewDatabase, ExitKeepsTheSizeAndRestoresTheControlPanel)
{
    WindowRig rig;
    rig.open();
    rig.window().resize(900, 600);
    QTest::mouseClick(rig.child<QPushButton>(QStringLiteral("Command4")), Qt::LeftButton);
    EXPECT_FALSE(rig.window().isVisible());
    // Exit stores the window's actual width and height in the configuration.
    EXPECT_EQ(rig.ctx().config.ManagerWidth, rig.window().width());
    EXPECT_EQ(rig.ctx().config.ManagerHeight, rig.window().height());
    // One Exit, one restore of the control panel.
    EXPECT_EQ(rig.restored, 1);
    // Shown again, it is on the pending mail.
    rig.window().chooseIndex(1);
    rig.windows->showPending();
    EXPECT_EQ(rig.window().currentTable(), Table::PendingEmail);
}

} // namespace

// The complaint editor driven through its window offscreen: a stored message opened by "View Email",
// saved and opened again, then replayed by the local POP3 server byte for byte; the pop-up menu in
// its order with every research and reporting entry reaching its target; the file and edit
// functions with their questions.
#include "mail/ListFilters.h"
#include "tests/support/TestDatabase.h"
#include "servers/DownstreamServers.h"
#include "tests/servers/ServerTestSupport.h"
#include "tests/ui/DesktopRig.h"
#include "tests/ui/FakeDialogs.h"
#include "ui/frmEdit.h"

#include <QAction>
#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace ostrela;
using namespace ostrela::test;
using namespace std::chrono_literals;

namespace {

// A DesktopRig with a Desktop built over the rig's own context and database. It records what the
// research action and the Whois window receive instead of letting them act, and it answers the
// common dialogs from FakeDialogs. The POP3 servers are started only by the first call to retr, so
// most tests never open a listener.
struct EditorRig : DesktopRig {
    EditorRig()
    {
        install();
        // The ports are assigned after loadSettings, so these free ports are the ones in force
        // whatever the loaded settings held.
        loadSettings(*ctx);
        // Ports of its own, in the record and in the dialog's values a save takes them from, so that
        // the replay never meets another program's listener on the default ports.
        ctx->config.Pop3LocalPort = ctx->dialog.pop3LocalPort = QString::number(freeTcpPort());
        ctx->config.SmtpLocalPort = ctx->dialog.smtpLocalPort = QString::number(freeTcpPort());
        // The source folder is handed over so that the help pages resolve under it; the update
        // entry is later checked to open help/updates.html there.
        desk = std::make_unique<Desktop>(*ctx, test::databaseOf(*ctx), prompts, web, QStringLiteral(OSTRELA_SOURCE_DIR));
        desk->setCommonDialogs(&dialogs);
        // Research only records the path it was given, so a test can check which file reached it,
        // or that nothing did.
        desk->setResearchAction([this](const QString &path) { researched.append(path); });
        // The Whois window is not shown; a counter tells the test how often it would have been.
        prompts.setWindowAction(Prompts::Window::Whois, [this] { ++whoisShown; });
    }
    ~EditorRig()
    {
        // Every box answered and its asker finished before the windows and the context go.
        waitUntil([this] {
            // A QPointer turns null once its message box is deleted, so any non-null entry is a
            // box still waiting for its answer.
            for (const QPointer<QMessageBox> &box : std::as_const(boxes.open))
                if (box)
                    return false;
            return true;
        });
        // The servers go first, then the desktop, and only then are the expected boxes checked as
        // all asked.
        servers.reset();
        desk.reset();
        boxes.verifyAllAsked();
    }

    // An empty path opens an untitled editor. If an editor is already open, the same window is
    // reused and handed back, as ViewEmailShowsAMinimisedEditorAgain checks.
    frmEdit *viewEmail(const QString &path)
    {
        desk->openComplaintEditor(path);
        return desk->complaintEditor();
    }
    // Looks up an action of the open editor by object name among all its children; a missing name
    // is reported as a test failure naming it.
    QAction *item(const char *name) const
    {
        QAction *found = desk->complaintEditor()->findChild<QAction *>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void trigger(const char *name) const { item(name)->trigger(); }
    // The box changes with Word Wrap, so it is looked up on every call rather than kept.
    QPlainTextEdit *box() const { return desk->complaintEditor()->currentBox(); }
    void select(const QString &text) const
    {
        box()->setPlainText(QStringLiteral("Received: from x (") + text + QStringLiteral(")\nmore"));
        QTextCursor cursor = box()->textCursor();
        const int at = int(box()->toPlainText().indexOf(text));
        cursor.setPosition(at);
        cursor.setPosition(at + int(text.size()), QTextCursor::KeepAnchor);
        box()->setTextCursor(cursor);
    }
    // The editor closed and gone.
    bool closed() { return waitUntil([this] { return desk->complaintEditor() == nullptr; }); }

    // Logs in to the local POP3 server as the configured user and returns the whole reply to RETR,
    // read up to the terminating dot line. The tests compare that reply with the stored bytes,
    // which are themselves stored replies.
    QByteArray retr(int number)
    {
        // Started once and kept for later calls; each call still opens a client connection of its
        // own.
        if (!servers) {
            servers = std::make_unique<DownstreamServers>(*ctx, test::databaseOf(*ctx), ServerTimings{});
            runTask(servers->startDownstreamListen());
        }
        ScriptedPeer client;
        EXPECT_TRUE(client.connectTo(ctx->config.Pop3LocalPort.toUShort()));
        // The greeting is read and dropped. The USER reply is not checked either; only the PASS
        // reply must be +OK.
        client.line();
        // The settings in force (each save takes them from the dialog's values).
        client.send("USER " + ctx->config.UserName.toUtf8() + "\r\n");
        client.line();
        client.send("PASS " + ctx->config.Password.toUtf8() + "\r\n");
        EXPECT_TRUE(client.line().startsWith("+OK"));
        client.send("RETR " + QByteArray::number(number) + "\r\n");
        const QByteArray reply = client.readUntil("\r\n.\r\n");
        client.send("QUIT\r\n");
        // The reply to QUIT is read so the session ends before the client goes out of scope.
        client.line();
        return reply;
    }

    // The fixture's Context is a second one, opened on the same folder as the rig's with the rig's
    // prompts, so files it writes are the ones the editor and the servers see.
    ProgramFixture &fixture()
    {
        // addValidMessage wants a ProgramFixture; ours shares the rig's folder and context.
        if (!m_fx) {
            m_fx = std::make_unique<ProgramFixture>();
            m_fx->ctx = std::make_unique<Context>(dir.path(), &prompts);
        }
        return *m_fx;
    }

    // Reset in the destructor only after every message box is gone.
    std::unique_ptr<Desktop> desk;
    std::unique_ptr<DownstreamServers> servers;
    FakeDialogs dialogs;
    // Filled by the research action, in call order.
    QStringList researched;
    int whoisShown = 0;

private:
    std::unique_ptr<ProgramFixture> m_fx;
};

// A separator becomes "-", so a comparison checks the order of entries and where the separators
// fall, mnemonic ampersands included.
QStringList captions(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// The caption must match exactly, ampersand included; without a match, or for an entry with no
// menu, the result is null.
QMenu *submenu(const QMenu *menu, const QString &caption)
{
    for (QAction *a : menu->actions())
        if (a->text() == caption)
            return a->menu();
    return nullptr;
}

// Stored messages from the corpus, with dot lines, 8-bit bytes and bare CRs among them.
QList<QByteArray> storedMessages()
{
    // Each corpus message is turned by storedReplyOf into the form kept on disk. An empty read is
    // flagged but still added.
    QList<QByteArray> out;
    for (const char *name : {"tricky/20-bare-cr.eml", "tricky/21-lone-dot-lines-ham.eml", "tricky/30-latin1-8bit-heavy.eml",
                             "tricky/25-utf8-8bit-body.eml", "tricky/01-ctrlz-in-body.eml"}) {
        const QByteArray message = corpusMessage(QLatin1String(name));
        EXPECT_FALSE(message.isEmpty()) << name;
        out.append(storedReplyOf(message));
    }
    return out;
}

TEST(Editor, SavedMessagesReplayByteForByte)
{
    EditorRig rig;
    // The files are named m0.txt, m1.txt and so on; the servers are expected to number them from 1
    // in the order they were added.
    const QList<QByteArray> stored = storedMessages();
    QList<StoredMessage> messages;
    for (int i = 0; i < stored.size(); ++i)
        messages.append(addValidMessage(rig.fixture(), QStringLiteral("m%1.txt").arg(i), stored[i]));

    for (const StoredMessage &m : std::as_const(messages)) {
        SCOPED_TRACE(m.path.toStdString());
        // Each message is opened, changed and saved, closed, opened again and saved unchanged. The
        // bytes on disk must come out equal to what was stored, bare CRs, dot lines and 8-bit
        // bytes included.
        frmEdit *editor = rig.viewEmail(m.path);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("OstrelaPad"));
        EXPECT_EQ(editor->currentFile(), m.path);
        EXPECT_FALSE(editor->isChanged());
        // An edit taken back still counts as a change; Save writes the text as it stands.
        rig.box()->moveCursor(QTextCursor::End);
        rig.box()->insertPlainText(QStringLiteral("x"));
        rig.box()->textCursor().deletePreviousChar();
        EXPECT_TRUE(editor->isChanged());
        rig.trigger("mnuSave");
        // The save is waited for rather than checked at once.
        ASSERT_TRUE(waitUntil([&] { return !editor->isChanged(); }));
        // The file must hold exactly the stored bytes after an edit that put the text back as it
        // was.
        EXPECT_EQ(rig.fixture().readFile(QFileInfo(m.path).fileName()), m.bytes);
        rig.trigger("mnuExit");
        ASSERT_TRUE(rig.closed());
        // Opened again and saved unchanged.
        editor = rig.viewEmail(m.path);
        rig.trigger("mnuSave");
        ASSERT_TRUE(waitUntil([&] { return !editor->isChanged(); }));
        rig.trigger("mnuExit");
        ASSERT_TRUE(rig.closed());
    }
    // The replay runs only after every message has been saved twice, so it serves the files as the
    // editor left them.
    for (int i = 0; i < messages.size(); ++i)
        EXPECT_EQ(rig.retr(i + 1), messages[i].bytes) << i;
}

// View Email brings a minimised editor back with the message.
TEST(Editor, ViewEmailShowsAMinimisedEditorAgain)
{
    EditorRig rig;
    // Both files are already in the stored form: a status line, then the message, then the dot
    // line.
    rig.fixture().writeFile(QStringLiteral("first.txt"), "+OK\r\nSubject: first\r\n\r\n.\r\n");
    rig.fixture().writeFile(QStringLiteral("second.txt"), "+OK\r\nSubject: second\r\n\r\n.\r\n");
    frmEdit *editor = rig.viewEmail(rig.path(QStringLiteral("first.txt")));
    ASSERT_TRUE(editor);
    editor->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return editor->isMinimized(); }));
    // The second View Email gives back the same window, which must come back from its minimised
    // state showing the second file.
    EXPECT_EQ(rig.viewEmail(rig.path(QStringLiteral("second.txt"))), editor);
    EXPECT_TRUE(waitUntil([&] { return editor->isVisible() && !editor->isMinimized(); }));
    EXPECT_EQ(editor->currentFile(), rig.path(QStringLiteral("second.txt")));
}

TEST(Editor, PopupMenuInOrder)
{
    EditorRig rig;
    // Untitled editor; the menu does not depend on a file being open.
    frmEdit *editor = rig.viewEmail(QString());
    ASSERT_TRUE(editor);
    const QMenu *popup = editor->popupMenu();
    EXPECT_EQ(captions(popup), (QStringList{"&Special", "-", "&File", "&Edit", "&Search", "&Help"}));
    const QMenu *special = submenu(popup, QStringLiteral("&Special"));
    EXPECT_EQ(captions(special), (QStringList{"&DNSBL Lookup", "&LARTing Functions", "&Whois", "&Research",
                                              "&Edit Word Lists", "-", "&Ostrela Update"}));
    EXPECT_EQ(captions(submenu(special, QStringLiteral("&DNSBL Lookup"))), (QStringList{"&Spamhaus", "Spam&Cop"}));
    const QMenu *larting = submenu(special, QStringLiteral("&LARTing Functions"));
    EXPECT_EQ(captions(larting), (QStringList{"&Report", "&Apply", "Abuse &Contact Lookup"}));
    EXPECT_EQ(captions(submenu(larting, QStringLiteral("&Report"))), QStringList{"&Spamcop"});
    EXPECT_EQ(captions(submenu(larting, QStringLiteral("&Apply"))), (QStringList{"&SpamCop", "&Help"}));
    EXPECT_EQ(captions(submenu(popup, QStringLiteral("&File"))),
              (QStringList{"&New", "&Open...", "&Save", "Save &As...", "Page Se&tup", "&Print", "E&xit"}));
    EXPECT_EQ(captions(submenu(popup, QStringLiteral("&Edit"))),
              (QStringList{"&Undo", "Cu&t", "&Copy", "&Paste", "De&lete", "Select &All", "Time/&Date", "&Word Wrap",
                           "Set &Font..."}));
    EXPECT_EQ(captions(submenu(popup, QStringLiteral("&Search"))), (QStringList{"&Find...", "Find &Next"}));
    EXPECT_EQ(captions(submenu(popup, QStringLiteral("&Help"))), QStringList{"&About  Ostrelaad"});
    // The shortcuts are checked through the actions themselves, which are found by object name
    // rather than by caption.
    EXPECT_EQ(rig.item("mnuTimeDate")->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(rig.item("mnuFindNext")->shortcut(), QKeySequence(Qt::Key_F3));
}

// Every research and reporting entry reaches its target: a page given to the browse operation, a
// window shown, files opened, or the message of the check that stops it.
TEST(Editor, SpecialEntriesReachTheirTargets)
{
    EditorRig rig;
    // Both values are set so that the checks which stop the reporting entries pass;
    // ChecksStopTheEntries shows those checks without them.
    rig.ctx->config.LartAddress = QStringLiteral("lart@example.org");
    rig.ctx->config.SpamCopUrl = QStringLiteral("https://www.spamcop.net/sc?id=z1234abcd");
    rig.fixture().writeFile(QStringLiteral("msg.txt"), "+OK\r\nFrom: a@example.com\r\n\r\nbody\r\n.\r\n");
    frmEdit *editor = rig.viewEmail(rig.path(QStringLiteral("msg.txt")));
    ASSERT_TRUE(editor);
    const QString selection = QStringLiteral("192.0.2.7");
    const struct {
        const char *item;
        const char *title;
        const char *address;
    } pages[] = {
        {"mnuSpamhaus", "Spamhaus Lookup", "https://check.spamhaus.org/query/ip/192.0.2.7"},
        {"mnuSpamCopLookup", "SpamCop Blocking List Lookup", "https://www.spamcop.net/bl.shtml?192.0.2.7"},
        {"mnuReportSpamcop", "Report Spam to SpamCop", "https://www.spamcop.net/sc?id=z1234abcd"},
        {"mnuApplySpamCop", "SpamCop Free Reporting Service Application", "https://www.spamcop.net/fom-serve/cache/285.html"},
        {"mnuAbuseContact", "Abuse Contact Lookup", "https://client.rdap.org/?type=ip&object=192.0.2.7"},
    };
    // The selection is made afresh and browsed is emptied before each entry, so browsed[0] is the
    // page that entry asked for.
    for (const auto &page : pages) {
        SCOPED_TRACE(page.item);
        rig.select(selection);
        rig.browsed.clear();
        rig.trigger(page.item);
        ASSERT_TRUE(waitUntil([&] { return !rig.browsed.isEmpty(); }));
        EXPECT_EQ(rig.browsed[0].first, QLatin1String(page.title));
        // Compared in encoded form, so the address must match byte for byte, query included.
        EXPECT_EQ(rig.browsed[0].second.toEncoded(), QByteArray(page.address));
    }
    rig.browsed.clear();

    rig.select(selection);
    // Whois puts the selected text on the clipboard and shows its window once.
    rig.trigger("mnuWhois");
    EXPECT_EQ(rig.whoisShown, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selection);

    rig.trigger("mnuEditWordLists");
    // Both word list files are opened, in this order, from the rig's folder.
    EXPECT_EQ(rig.opened, QStringList({rig.path(QStringLiteral("single.txt")), rig.path(QStringLiteral("near.txt"))}));

    rig.trigger("mnuUpdate");
    // Exactly one page in browsed also shows that neither Whois nor Edit Word Lists asked for one,
    // since the list was emptied before them.
    ASSERT_EQ(rig.browsed.size(), 1);
    EXPECT_EQ(rig.browsed[0].first, QStringLiteral("Check For Updates - Current Version = %1.%2.%3")
                                        .arg(OSTRELA_VERSION_MAJOR)
                                        .arg(OSTRELA_VERSION_MINOR)
                                        .arg(OSTRELA_VERSION_PATCH));
    // A local help page under the source folder, and it must exist.
    EXPECT_EQ(rig.browsed[0].second, QUrl::fromLocalFile(QStringLiteral(OSTRELA_SOURCE_DIR "/help/updates.html")));
    EXPECT_TRUE(QFileInfo::exists(rig.browsed[0].second.toLocalFile()));

    rig.trigger("mnuResearch");
    // Research receives the path of the file in the editor.
    EXPECT_EQ(rig.researched, QStringList{rig.path(QStringLiteral("msg.txt"))});

    rig.boxes.expect(QStringLiteral("To use these services you must be prepared to give them"));
    rig.trigger("mnuApplyHelp");
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 1; }));
    EXPECT_EQ(rig.boxes.seen[0].text,
              QStringLiteral("To use these services you must be prepared to give them\nan email address.  This should be "
                             "the same email address you that\nyou set up in Configure/LARTing Data.  This should be a "
                             "special\nemail address that you have set up especially for the purpose of LARTing."));
    rig.boxes.expect(QStringLiteral("Access online HELP through the Ostrela browser?"), QMessageBox::No);
    // The help button asks first; answered No, it is expected to leave it at the question.
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("cmdHelp")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 2; }));
    EXPECT_EQ(rig.boxes.seen[1].title, QStringLiteral("ostrelapad HELP"));
}

TEST(Editor, ChecksStopTheEntries)
{
    EditorRig rig;
    frmEdit *editor = rig.viewEmail(QString());
    ASSERT_TRUE(editor);
    // The text holds no selection, so the lookup stops at its check.
    rig.box()->setPlainText(QStringLiteral("nothing selected"));
    rig.boxes.expect(QStringLiteral("You must select an I.P. before using this function!"));
    rig.trigger("mnuSpamhaus");
    // The first record holds the placeholders.
    rig.select(QStringLiteral("192.0.2.7"));
    rig.boxes.expect(QStringLiteral("You must set up an email address in Config/Email Address"));
    rig.trigger("mnuApplySpamCop");
    rig.boxes.expect(QStringLiteral("You cannot use this function until you APPLY"));
    rig.trigger("mnuReportSpamcop");
    // All three checks speak through boxes with the same title, and none of them reaches the
    // browser.
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 3; }));
    for (const auto &seen : rig.boxes.seen)
        EXPECT_EQ(seen.title, QStringLiteral("ZEDOziz"));
    EXPECT_TRUE(rig.browsed.isEmpty());
    // Research without a file does nothing.
    rig.trigger("mnuResearch");
    EXPECT_TRUE(rig.researched.isEmpty());
}

TEST(Editor, WordWrapTwiceKeepsTextAndChangedFlag)
{
    EditorRig rig;
    frmEdit *editor = rig.viewEmail(QString());
    ASSERT_TRUE(editor);
    // The editor starts in box 1 with Word Wrap checked; switching wrap moves the text to the
    // other box and empties the one left.
    EXPECT_EQ(editor->currentBox(), editor->txtEdit(1));
    EXPECT_TRUE(rig.item("mnuWordWrap")->isChecked());
    const QString text = QStringLiteral("a long line\nand\u00a0another");
    editor->currentBox()->setPlainText(text);
    ASSERT_TRUE(editor->isChanged());
    rig.trigger("mnuWordWrap");
    EXPECT_EQ(editor->currentBox(), editor->txtEdit(0));
    EXPECT_TRUE(editor->txtEdit(1)->toPlainText().isEmpty());
    EXPECT_FALSE(rig.item("mnuWordWrap")->isChecked());
    // Setting the text counts as a change, and the switch does not clear it.
    EXPECT_TRUE(editor->isChanged()); // the edit before the switch is not forgotten
    rig.trigger("mnuWordWrap");
    EXPECT_EQ(editor->currentBox(), editor->txtEdit(1));
    // bytesToSave turns each line end into CRLF, adds a final CRLF and writes UTF-8, so the
    // no-break space becomes C2 A0.
    EXPECT_EQ(editor->bytesToSave(), QByteArray("a long line\r\nand\xc2\xa0" "another\r\n"));
    EXPECT_TRUE(editor->isChanged());
    // Undo is disabled after the switch, so the text moved between the boxes cannot be undone.
    EXPECT_FALSE(rig.item("mnuUndo")->isEnabled());
    // The text is changed, so Exit asks; No closes without saving.
    rig.boxes.expect(QStringLiteral("Do you want to save the changes ?"), QMessageBox::No);
    rig.trigger("mnuExit");
    ASSERT_TRUE(rig.closed());
}

TEST(Editor, SearchFromTheTopAgainAfterAMiss)
{
    EditorRig rig;
    frmEdit *editor = rig.viewEmail(QString());
    // The search ignores case: "spam" is found at 0 and "SPAM" at 9, the length of "spam one ".
    editor->currentBox()->setPlainText(QStringLiteral("spam one SPAM two"));
    // Find Next without a search text opens the find dialog.
    rig.trigger("mnuFindNext");
    ASSERT_TRUE(editor->findDialog());
    editor->findDialog()->findWhat()->setText(QStringLiteral("spam"));
    QTest::mouseClick(editor->findDialog()->findNextButton(), Qt::LeftButton);
    EXPECT_EQ(editor->currentBox()->textCursor().selectionStart(), 0);
    // Find Next goes on from the current match without the dialog.
    rig.trigger("mnuFindNext");
    EXPECT_EQ(editor->currentBox()->textCursor().selectionStart(), 9);
    EXPECT_EQ(editor->currentBox()->textCursor().selectedText(), QStringLiteral("SPAM"));
    rig.boxes.expect(QStringLiteral("Cannot find ' spam '"));
    // A third try finds nothing and says so in a box.
    rig.trigger("mnuFindNext");
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 1; }));
    EXPECT_EQ(rig.boxes.seen[0].title, QStringLiteral("ZEDOziz"));
    // After the miss the search starts again from the top.
    rig.trigger("mnuFindNext");
    EXPECT_EQ(editor->currentBox()->textCursor().selectionStart(), 0);
    // Only one find dialog.
    FindDialog *first = editor->findDialog();
    rig.trigger("mnuFind");
    // Find while the dialog exists reuses that dialog.
    EXPECT_EQ(editor->findDialog(), first);
}

TEST(Editor, FilesAndTheSaveQuestion)
{
    EditorRig rig;
    // Exactly 65536 bytes, which still opens in the editor; big.txt is one byte over the limit.
    rig.fixture().writeFile(QStringLiteral("exact.txt"), QByteArray(65536 - 2, 'a') + "\r\n");
    rig.fixture().writeFile(QStringLiteral("big.txt"), QByteArray(65537, 'b'));
    rig.fixture().writeFile(QStringLiteral("notes.txt"), ".LOG\r\nfirst\r\n");
    frmEdit *editor = rig.viewEmail(QString());

    rig.dialogs.openAnswers = {rig.path(QStringLiteral("exact.txt"))};
    rig.trigger("mnuOpen");
    ASSERT_TRUE(waitUntil([&] { return editor->currentFile() == rig.path(QStringLiteral("exact.txt")); }));
    EXPECT_EQ(editor->windowTitle(), rig.path(QStringLiteral("exact.txt")) + QStringLiteral(" - ZEDOziz"));
    EXPECT_FALSE(editor->isChanged());
    // The open dialog offers text files first, then all files.
    EXPECT_EQ(rig.dialogs.opened.value(0).filters, (QStringList{"Text Files (*.txt)", "All Files (*)"}));

    // .LOG gets a time stamp at every opening and counts as changed.
    rig.dialogs.openAnswers = {rig.path(QStringLiteral("notes.txt"))};
    rig.trigger("mnuOpen");
    ASSERT_TRUE(waitUntil([&] { return editor->currentFile() == rig.path(QStringLiteral("notes.txt")); }));
    EXPECT_TRUE(editor->isChanged());
    // The CRLFs show as plain line ends, and an empty line follows the original text; the stamp
    // itself is not checked.
    EXPECT_TRUE(editor->currentBox()->toPlainText().startsWith(QStringLiteral(".LOG\nfirst\n\n")));

    // The question's Cancel keeps the text; Yes saves it.
    rig.boxes.expect(QStringLiteral("The text in the ") + rig.path(QStringLiteral("notes.txt")) +
                         QStringLiteral(" file has changed.\r\n\r\nDo you want to save the changes ?").replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                     QMessageBox::Cancel);
    rig.trigger("mnuNew");
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 1; }));
    // The question offers Yes, No and Cancel; after Cancel the file is still the one in the
    // editor.
    EXPECT_EQ(rig.boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(rig.boxes.seen[0].title, QStringLiteral("ZEDOziz"));
    EXPECT_EQ(editor->currentFile(), rig.path(QStringLiteral("notes.txt")));
    rig.boxes.expect(QStringLiteral("Do you want to save the changes ?"), QMessageBox::Yes);
    rig.trigger("mnuNew");
    // After Yes the file is saved and the editor becomes untitled.
    ASSERT_TRUE(waitUntil([&] { return editor->windowTitle() == QStringLiteral("Untitled - ZEDOziz"); }));
    // On disk the lines end in CRLF again, the empty line included.
    EXPECT_TRUE(rig.fixture().readFile(QStringLiteral("notes.txt")).startsWith(".LOG\r\nfirst\r\n\r\n"));

    // Save of an untitled text is Save As; a cancelled Save As writes nothing.
    editor->currentBox()->setPlainText(QStringLiteral("complaint"));
    // No save answer is queued, so the Save As dialog gives no name and nothing is written.
    rig.trigger("mnuSave");
    ASSERT_TRUE(waitUntil([&] { return editor->saveCancelled(); }));
    rig.dialogs.saveAnswers = {rig.path(QStringLiteral("complaint.txt"))};
    rig.trigger("mnuSave");
    ASSERT_TRUE(waitUntil([&] { return !editor->isChanged(); }));
    // After a Save As the title ends in " - Text Editor", whereas after an open it ends in " -
    // ZEDOziz".
    EXPECT_EQ(editor->windowTitle(), rig.path(QStringLiteral("complaint.txt")) + QStringLiteral(" - Text Editor"));
    EXPECT_EQ(rig.fixture().readFile(QStringLiteral("complaint.txt")), QByteArray("complaint\r\n"));
    // Later saves go to the same file without a dialog.
    editor->currentBox()->appendPlainText(QStringLiteral("more"));
    rig.trigger("mnuSave");
    ASSERT_TRUE(waitUntil([&] { return !editor->isChanged(); }));
    // Two Save As dialogs, the cancelled one and the answered one; the third save went to the same
    // file with no dialog.
    EXPECT_EQ(rig.dialogs.saved.size(), 2);
    EXPECT_EQ(rig.fixture().readFile(QStringLiteral("complaint.txt")), QByteArray("complaint\r\nmore\r\n"));

    // A file over 65536 bytes goes to the desktop's program, and the editor hides.
    rig.boxes.expect(QStringLiteral("This file is too large for ZEDOziz to open."));
    rig.dialogs.openAnswers = {rig.path(QStringLiteral("big.txt"))};
    rig.trigger("mnuOpen");
    // The big file is handed to the desktop's program and the editor hides, leaving its text
    // empty.
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible(); }));
    EXPECT_EQ(rig.opened, QStringList{rig.path(QStringLiteral("big.txt"))});
    EXPECT_TRUE(editor->currentBox()->toPlainText().isEmpty());
}

// The entries of File, Edit and Help that the other tests do not reach, each reaching its target:
// its dialog, the clipboard and the text, the about box; and a file dropped on the text opens.
TEST(Editor, FileEditAndHelpEntriesReachTheirTargets)
{
    EditorRig rig;
    frmEdit *editor = rig.viewEmail(QString());
    ASSERT_TRUE(editor);
    QPlainTextEdit *box = rig.box();

    // Edit: Cut, Undo, Delete, Paste.
    box->setPlainText(QStringLiteral("hello world"));
    // Selects "hello " (positions 0 to 6).
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    rig.trigger("mnuCut");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello "));
    EXPECT_EQ(box->toPlainText(), QStringLiteral("world"));
    // The enabled state of the Edit entries is set when that menu is about to show, so the signal
    // is sent by hand before Undo is checked.
    emit submenu(editor->popupMenu(), QStringLiteral("&Edit"))->aboutToShow();
    EXPECT_TRUE(rig.item("mnuUndo")->isEnabled());
    rig.trigger("mnuUndo");
    EXPECT_EQ(box->toPlainText(), QStringLiteral("hello world"));
    // The same cursor, now selecting "world" (6 to 11) in the restored text.
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    emit submenu(editor->popupMenu(), QStringLiteral("&Edit"))->aboutToShow();
    // Delete removes the selection without touching the clipboard, so Paste still brings back the
    // "hello " that Cut took.
    rig.trigger("mnuDelete");
    EXPECT_EQ(box->toPlainText(), QStringLiteral("hello "));
    rig.trigger("mnuPaste");
    EXPECT_EQ(box->toPlainText(), QStringLiteral("hello hello "));

    // File: Save As with its dialog, Page Setup, Print cancelled and confirmed.
    rig.dialogs.saveAnswers = {rig.path(QStringLiteral("letter.txt"))};
    rig.trigger("mnuSaveAs");
    ASSERT_TRUE(waitUntil([&] { return !editor->isChanged(); }));
    // Save As offers text files only, unlike the open dialog.
    EXPECT_EQ(rig.dialogs.saved.value(0).filters, QStringList{QStringLiteral("Text Files (*.txt)")});
    EXPECT_EQ(rig.fixture().readFile(QStringLiteral("letter.txt")), QByteArray("hello hello \r\n"));
    EXPECT_EQ(editor->windowTitle(), rig.path(QStringLiteral("letter.txt")) + QStringLiteral(" - Text Editor"));
    rig.trigger("mnuPageSetup");
    EXPECT_TRUE(waitUntil([&] { return rig.dialogs.pageSetups == 1; }));
    const QString pdf = rig.path(QStringLiteral("printed.pdf"));
    rig.dialogs.printTo = pdf;
    // The first print dialog is cancelled and the second confirmed, printing into the PDF path.
    rig.dialogs.printAnswers = {false, true};
    rig.trigger("mnuPrint");
    ASSERT_TRUE(waitUntil([&] { return rig.dialogs.prints == 1; }));
    EXPECT_FALSE(QFileInfo::exists(pdf)) << "a cancelled print printed";
    rig.trigger("mnuPrint");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(pdf).size() > 0; })) << "a confirmed print printed nothing";

    // A file dropped on the text opens under its name, unchanged.
    rig.fixture().writeFile(QStringLiteral("dropped.txt"), "dropped\r\n");
    // Enter, move and drop are sent in that order to the viewport, the widget that takes drops for
    // a text box.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(rig.path(QStringLiteral("dropped.txt")))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box->viewport(), &enter);
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box->viewport(), &move);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box->viewport(), &drop);
    ASSERT_TRUE(waitUntil([&] { return editor->currentFile() == rig.path(QStringLiteral("dropped.txt")); }));
    EXPECT_EQ(editor->windowTitle(), rig.path(QStringLiteral("dropped.txt")) + QStringLiteral(" - ZEDOziz"));
    // The CRLF shows as a plain line end, and the opened file counts as unchanged.
    EXPECT_EQ(box->toPlainText(), QStringLiteral("dropped\n"));
    EXPECT_FALSE(editor->isChanged());

    // Help > About: the about box, and its picture's box.
    rig.trigger("mnuAbout");
    QDialog *about = editor->findChild<QDialog *>(QStringLiteral("frmAbout"));
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About OstrelaPad"));
    // The total ends in " KB" with a space; the available figure is only checked to end in "KB".
    EXPECT_TRUE(about->findChild<QLabel *>(QStringLiteral("lblTotal"))->text().endsWith(QStringLiteral(" KB")));
    EXPECT_TRUE(about->findChild<QLabel *>(QStringLiteral("lblAvailable"))->text().endsWith(QStringLiteral("KB")));
    rig.boxes.expect(QStringLiteral("OstrelaPad is a notepad clone that helps users of Ostrela become anti-spam activists"));
    QTest::mouseClick(about->findChild<QWidget *>(QStringLiteral("picIcon")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 1; }));
    EXPECT_EQ(rig.boxes.seen[0].title, QStringLiteral("About ..."));
    // The about box is accepted before Exit so no window is left open.
    about->accept();
    rig.trigger("mnuExit");
    ASSERT_TRUE(rig.closed());
}

// Closing asks the question; Cancel keeps the window open, No closes it and keeps its size.
TEST(Editor, ClosingKeepsTheSize)
{
    EditorRig rig;
    frmEdit *editor = rig.viewEmail(QString());
    // The size that closing is expected to keep; the stored width is later checked to be over 400.
    editor->resize(640, 480);
    editor->currentBox()->setPlainText(QStringLiteral("draft"));
    rig.boxes.expect(QStringLiteral("Do you want to save the changes ?"), QMessageBox::Cancel);
    editor->close();
    // Waits until the box is gone; after Cancel the editor must still be the desktop's.
    ASSERT_TRUE(waitUntil([&] { return rig.boxes.seen.size() == 1 && !rig.boxes.open.last(); }));
    EXPECT_EQ(rig.desk->complaintEditor(), editor);
    rig.boxes.expect(QStringLiteral("Do you want to save the changes ?"), QMessageBox::No);
    // The exit button asks the same question; No closes.
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("cmdExit")), Qt::LeftButton);
    ASSERT_TRUE(rig.closed());
    const auto stored = rig.storedConfig();
    ASSERT_TRUE(stored);
    // The width written to the stored settings equals the one in memory.
    EXPECT_EQ(stored->EditorWidth, rig.ctx->config.EditorWidth);
    EXPECT_GT(stored->EditorWidth, 400);
}

TEST(Editor, FontFromTheSettingsAndSetFont)
{
    EditorRig rig;
    rig.ctx->config.EditorFontName = QStringLiteral("Courier New");
    rig.ctx->config.EditorFontSize = 14;
    // Bold is kept as the string "True" or "False".
    rig.ctx->config.EditorFontBold = QStringLiteral("True");
    frmEdit *editor = rig.viewEmail(QString());
    EXPECT_EQ(editor->currentBox()->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(editor->currentBox()->font().pointSize(), 14);
    EXPECT_TRUE(editor->currentBox()->font().bold());
    QFont chosen(QStringLiteral("DejaVu Sans"));
    // 10.6 points is stored as the whole number 11, and a font that is not bold is stored as
    // "False".
    chosen.setPointSizeF(10.6);
    rig.dialogs.fontAnswers = {chosen};
    rig.trigger("mnuSetFont");
    ASSERT_TRUE(waitUntil([&] { return rig.ctx->config.EditorFontName == QStringLiteral("DejaVu Sans"); }));
    EXPECT_EQ(rig.ctx->config.EditorFontSize, 11);
    EXPECT_EQ(rig.ctx->config.EditorFontBold, QStringLiteral("False"));
}

TEST(Editor, EditMenu)
{
    EditorRig rig;
    frmEdit *editor = rig.viewEmail(QString());
    editor->currentBox()->setPlainText(QStringLiteral("hello world"));
    QMenu *edit = submenu(editor->popupMenu(), QStringLiteral("&Edit"));
    // With an empty clipboard Paste is off, and with no selection Cut is off.
    QGuiApplication::clipboard()->clear();
    emit edit->aboutToShow();
    EXPECT_FALSE(rig.item("mnuCut")->isEnabled());
    EXPECT_FALSE(rig.item("mnuPaste")->isEnabled());
    // Select All selects the whole text, after which Copy becomes available.
    rig.trigger("mnuSelectAll");
    EXPECT_EQ(editor->currentBox()->textCursor().selectedText(), QStringLiteral("hello world"));
    emit edit->aboutToShow();
    EXPECT_TRUE(rig.item("mnuCopy")->isEnabled());
    rig.trigger("mnuCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
    emit edit->aboutToShow();
    EXPECT_TRUE(rig.item("mnuPaste")->isEnabled());
    // The earlier text stays in front, followed by a space and the stamp, and the cursor ends at
    // the end of the text.
    rig.trigger("mnuTimeDate");
    EXPECT_TRUE(editor->currentBox()->toPlainText().startsWith(QStringLiteral("hello world ")));
    EXPECT_EQ(editor->currentBox()->textCursor().position(), editor->currentBox()->toPlainText().size());
    // The text changed, so Exit asks; No closes without saving.
    rig.boxes.expect(QStringLiteral("Do you want to save the changes ?"), QMessageBox::No);
    rig.trigger("mnuExit");
    ASSERT_TRUE(rig.closed());
}

} // namespace

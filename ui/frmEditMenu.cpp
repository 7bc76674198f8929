// The complaint editor's pop-up menu: its entries in order, the Edit menu's states, and the research
// and reporting functions of "Special".
#include "base/WebPages.h"
#include "mail/ReportingLinks.h"
#include "settings/Context.h"
#include "ui/AboutOstrelaPad.h"
#include "ui/CommonDialogs.h"
#include "ui/EditBox.h"
#include "ui/FindDialog.h"
#include "ui/frmEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QTextCursor>

namespace ostrela {

using reporting::Entry;

// Adds a menu entry with an object name others can look it up by, and runs the given function when
// triggered; the entry is returned so that callers can keep the ones whose state changes.
QAction *frmEdit::action(QMenu *menu, const QString &caption, const char *name, std::function<void()> run,
                         const QKeySequence &key)
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
        // The window itself also holds the action, because a QAction's shortcut only fires from a
        // shown widget it belongs to, and the hidden pop-up menu is not one; WindowShortcut makes
        // the key work anywhere in the editor window.
        item->setShortcut(key);
        // The keys work without the menu open.
        addAction(item);
        item->setShortcutContext(Qt::WindowShortcut);
    }
    connect(item, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return item;
}

void frmEdit::buildSpecialMenu()
{
    // Special is added first, so it heads the pop-up menu above the separator.
    QMenu *special = m_popup->addMenu(QStringLiteral("&Special"));
    special->menuAction()->setObjectName(QStringLiteral("mnuSpecial"));
    // The relay tests of old (ORDB, Fabel) closed long ago; they have no entries. The lookup goes to
    // the blacklists' own pages.
    QMenu *lookup = special->addMenu(QStringLiteral("&DNSBL Lookup"));
    lookup->menuAction()->setObjectName(QStringLiteral("mnuDnsblLookup"));
    // Each Special entry passes its reporting::Entry as an int to runSpecial, which starts the
    // special coroutine.
    action(lookup, QStringLiteral("&Spamhaus"), "mnuSpamhaus", [this] { runSpecial(int(Entry::SpamhausLookup)); });
    action(lookup, QStringLiteral("Spam&Cop"), "mnuSpamCopLookup", [this] { runSpecial(int(Entry::SpamCopLookup)); });
    QMenu *larting = special->addMenu(QStringLiteral("&LARTing Functions"));
    larting->menuAction()->setObjectName(QStringLiteral("mnuLarting"));
    QMenu *report = larting->addMenu(QStringLiteral("&Report"));
    report->menuAction()->setObjectName(QStringLiteral("mnuReport"));
    action(report, QStringLiteral("&Spamcop"), "mnuReportSpamcop", [this] { runSpecial(int(Entry::ReportSpamCop)); });
    QMenu *apply = larting->addMenu(QStringLiteral("&Apply"));
    apply->menuAction()->setObjectName(QStringLiteral("mnuApply"));
    action(apply, QStringLiteral("&SpamCop"), "mnuApplySpamCop", [this] { runSpecial(int(Entry::ApplySpamCop)); });
    action(apply, QStringLiteral("&Help"), "mnuApplyHelp", [this] { runSpecial(int(Entry::ApplyHelp)); });
    action(larting, QStringLiteral("Abuse &Contact Lookup"), "mnuAbuseContact", [this] { runSpecial(int(Entry::AbuseContact)); });
    action(special, QStringLiteral("&Whois"), "mnuWhois", [this] { runSpecial(int(Entry::Whois)); });
    action(special, QStringLiteral("&Research"), "mnuResearch", [this] { runSpecial(int(Entry::Research)); });
    action(special, QStringLiteral("&Edit Word Lists"), "mnuEditWordLists", [this] { runSpecial(int(Entry::EditWordLists)); });
    special->addSeparator();
    action(special, QStringLiteral("&Ostrela Update"), "mnuUpdate", [this] { runSpecial(int(Entry::Update)); });
}

void frmEdit::buildFileMenu()
{
    QMenu *file = m_popup->addMenu(QStringLiteral("&File"));
    file->menuAction()->setObjectName(QStringLiteral("mnuFile"));
    action(file, QStringLiteral("&New"), "mnuNew", [this] { newText(); });
    action(file, QStringLiteral("&Open..."), "mnuOpen", [this] {
        QPointer<frmEdit> self(this);
        // The coroutine lambda is called at once and takes the QPointer as a parameter, because
        // parameters live in the coroutine frame while captures would live in a closure that dies
        // when this call returns.
        [](QPointer<frmEdit> self) -> QCoro::Task<> {
            if (!self->m_services.dialogs)
                co_return;
            CommonDialogs::FileRequest request{QStringLiteral("Open"),
                                               {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")}, 0, {}};
            auto choosing = self->m_services.dialogs->openFile(self, request);
            const QString path = co_await std::move(choosing);
            // After the dialog the window may be gone, and an empty path means the dialog was
            // cancelled.
            if (self && !path.isEmpty()) {
                auto opening = self->openFile(path);
                co_await std::move(opening);
            }
        }(self);
    });
    action(file, QStringLiteral("&Save"), "mnuSave", [this] { save(); });
    action(file, QStringLiteral("Save &As..."), "mnuSaveAs", [this] { saveAs(); });
    action(file, QStringLiteral("Page Se&tup"), "mnuPageSetup", [this] { pageSetup(); });
    action(file, QStringLiteral("&Print"), "mnuPrint", [this] { print(); });
    action(file, QStringLiteral("E&xit"), "mnuExit", [this] { closeEditor(); });
}

void frmEdit::buildEditMenu()
{
    QMenu *edit = m_popup->addMenu(QStringLiteral("&Edit"));
    edit->menuAction()->setObjectName(QStringLiteral("mnuEdit"));
    // Cut, copy, delete, paste and undo states are set each time the menu opens, because they
    // depend on the selection and the clipboard at that moment.
    connect(edit, &QMenu::aboutToShow, this, &frmEdit::editMenuOpening);
    m_undo = action(edit, QStringLiteral("&Undo"), "mnuUndo", [this] { currentBox()->undo(); }, QKeySequence::Undo);
    m_cut = action(edit, QStringLiteral("Cu&t"), "mnuCut", [this] { currentBox()->cut(); }, QKeySequence::Cut);
    m_copy = action(edit, QStringLiteral("&Copy"), "mnuCopy", [this] { currentBox()->copy(); }, QKeySequence::Copy);
    m_paste = action(edit, QStringLiteral("&Paste"), "mnuPaste", [this] { currentBox()->paste(); }, QKeySequence::Paste);
    // The cursor copy still edits the same document, so only the selected text is removed.
    m_delete = action(edit, QStringLiteral("De&lete"), "mnuDelete", [this] { currentBox()->textCursor().removeSelectedText(); },
                      QKeySequence(Qt::Key_Delete));
    action(edit, QStringLiteral("Select &All"), "mnuSelectAll", [this] { selectAll(); });
    // F5 appends a time and date stamp at the end of the text.
    action(edit, QStringLiteral("Time/&Date"), "mnuTimeDate", [this] { timeDate(); }, QKeySequence(Qt::Key_F5));
    m_wordWrap = action(edit, QStringLiteral("&Word Wrap"), "mnuWordWrap", [this] { wordWrap(); });
    // The check mark follows the current box, because setCurrent sets it whenever the boxes
    // switch.
    m_wordWrap->setCheckable(true);
    action(edit, QStringLiteral("Set &Font..."), "mnuSetFont", [this] { setFont(); });
}

void frmEdit::buildMenu()
{
    // The window is the menu's parent, so Qt deletes the menu with it.
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("mnuPopup"));
    buildSpecialMenu();
    m_popup->addSeparator();
    buildFileMenu();
    buildEditMenu();

    QMenu *search = m_popup->addMenu(QStringLiteral("&Search"));
    search->menuAction()->setObjectName(QStringLiteral("mnuSearch"));
    action(search, QStringLiteral("&Find..."), "mnuFind", [this] { openFind(); });
    action(search, QStringLiteral("Find &Next"), "mnuFindNext", [this] { findNext(); }, QKeySequence(Qt::Key_F3));

    QMenu *help = m_popup->addMenu(QStringLiteral("&Help"));
    help->menuAction()->setObjectName(QStringLiteral("mnuHelp"));
    action(help, QStringLiteral("&About  Ostrelaad"), "mnuAbout", [this] { showAbout(); });

    // Undo follows the box's own history; the edit keys of the box itself win over the window's.
    for (EditBox *box : m_boxes)
        connect(box, &QPlainTextEdit::undoAvailable, this, [this, box](bool available) {
            // Signals from the hidden box are ignored, so Undo reflects only the box being edited.
            if (box == currentBox())
                m_undo->setEnabled(available);
        });
    // Starts disabled until a box reports that it has something to undo.
    m_undo->setEnabled(false);
}

void frmEdit::editMenuOpening()
{
    const bool selected = currentBox()->textCursor().hasSelection();
    m_cut->setEnabled(selected);
    m_copy->setEnabled(selected);
    m_delete->setEnabled(selected);
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Paste is offered only while the clipboard holds non-empty text.
    m_paste->setEnabled(clipboard && !clipboard->text().isEmpty());
    m_undo->setEnabled(currentBox()->document()->isUndoAvailable());
}

void frmEdit::selectAll()
{
    QPlainTextEdit *box = currentBox();
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(0);
    // characterCount includes the closing paragraph separator, so subtracting 1 gives the last
    // position, capped at 65535. A 100000-character text selects its first 65535 characters, and
    // an empty document selects nothing.
    const int end = int(qMin<qsizetype>(65535, box->document()->characterCount() - 1));
    cursor.setPosition(qMax(0, end), QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
}

void frmEdit::timeDate()
{
    QPlainTextEdit *box = currentBox();
    QTextCursor cursor = box->textCursor();
    // The stamp always goes at the end, not at the cursor, and the cursor is left after it.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(editor::timeDateStamp(QDateTime::currentDateTime()));
    box->setTextCursor(cursor);
}

// The text moves to the other box, which takes the dialog's font. The switch is no edit: the
// changed flag stays as it was, so a text changed before the switch is still saved on closing.
void frmEdit::wordWrap()
{
    const int other = 1 - m_current;
    const QString text = m_boxes[m_current]->rawText();
    const bool changed = m_changed;
    m_loading = true;
    // m_font is the design font or the last Set Font choice, so a font applied only by
    // fontFromSettings is not carried over.
    m_boxes[other]->setFont(m_font);
    m_boxes[other]->setPlainText(text);
    // m_current still points to the old box here, so without m_loading this clear would set the
    // changed flag.
    m_boxes[m_current]->clear();
    m_loading = false;
    setCurrent(other);
    m_changed = changed;
    // setPlainText clears the new box's undo history, so there is nothing to undo right after the
    // switch.
    m_undo->setEnabled(false);
}

QCoro::Task<> frmEdit::setFont()
{
    QPointer<frmEdit> self(this);
    if (!m_services.dialogs)
        co_return;
    auto choosing = m_services.dialogs->chooseFont(this, currentBox()->font());
    const auto font = co_await std::move(choosing);
    // An empty result means the font dialog was cancelled.
    if (!self || !font)
        co_return;
    // The chosen font is kept in m_font so that the other box takes it at the next word-wrap
    // switch.
    m_font = *font;
    currentBox()->setFont(*font);
    ConfigRecord &config = context().config;
    config.EditorFontName = font->family();
    // The size is rounded to whole points, so 8.25 is stored as 8.
    config.EditorFontSize = qint16(qRound(font->pointSizeF()));
    // Stored as the words that readsAsTrue reads back in fontFromSettings.
    config.EditorFontBold = font->bold() ? QStringLiteral("True") : QStringLiteral("False");
}

QCoro::Task<> frmEdit::pageSetup()
{
    if (!m_services.dialogs)
        co_return;
    // Page setup edits the same printer that print uses, so its settings carry over.
    auto asking = m_services.dialogs->pageSetup(this, m_printer.get());
    co_await std::move(asking);
}

QCoro::Task<> frmEdit::print()
{
    QPointer<frmEdit> self(this);
    if (!m_services.dialogs)
        co_return;
    auto asking = m_services.dialogs->print(this, m_printer.get());
    const bool confirmed = co_await std::move(asking);
    // Prints only after the dialog is confirmed and only if the window still exists.
    if (self && confirmed)
        currentBox()->print(m_printer.get());
}

// Only one find dialog is open at a time.
void frmEdit::openFind()
{
    // m_find is a QPointer and becomes null once the dialog is destroyed, which lets a new one be
    // made.
    if (m_find) {
        m_find->raise();
        m_find->activateWindow();
        return;
    }
    // The dialog starts with the last search text, and every find request from it goes to
    // strSearch.
    m_find = new FindDialog(this, m_lastSearch);
    connect(m_find, &FindDialog::findNext, this, &frmEdit::strSearch);
    m_find->show();
}

void frmEdit::findNext()
{
    // F3 with no earlier search opens the dialog instead.
    if (m_lastSearch.isEmpty())
        openFind();
    else
        strSearch(m_lastSearch);
}

void frmEdit::showAbout()
{
    auto *about = new AboutOstrelaPad(this, context().prompts());
    // The dialog deletes itself once it is closed.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

void frmEdit::runSpecial(int entry)
{
    special(entry);
}

QCoro::Task<> frmEdit::special(int which)
{
    // Converts the int back to the entry it was made from in buildSpecialMenu.
    const auto entry = Entry(which);
    Context &ctx = context();
    // The query is built from the current box's selection.
    const QString query = reporting::queryText(currentBox()->textCursor().selectedText());
    // If reporting::refusal returns a message for this entry, query and the configured addresses,
    // only that message is shown.
    if (const auto refused = reporting::refusal(entry, query, ctx.config.LartAddress, ctx.config.SpamCopUrl)) {
        auto telling = ctx.prompts().message(editor::boxTitle, *refused);
        co_await std::move(telling);
        co_return;
    }
    // Entries that map to a web page open it and stop here; the switch handles the rest.
    if (const auto page = reporting::pageFor(entry, query, ctx.config.SpamCopUrl)) {
        if (m_services.web)
            m_services.web->browse(page->title, page->address);
        co_return;
    }
    switch (entry) {
    case Entry::ApplyHelp:
    {
        auto telling = ctx.prompts().message(editor::boxTitle, reporting::applyHelpMessage);
        co_await std::move(telling);
        break;
    }
    case Entry::Whois:
        // The query is put on the clipboard before the Whois window is shown.
        ctx.prompts().setClipboardText(query);
        ctx.prompts().showWindow(Prompts::Window::Whois);
        break;
    case Entry::Research:
        // A text without a file has no header to test.
        if (!m_file.isEmpty() && m_services.research)
            m_services.research(m_file);
        break;
    case Entry::EditWordLists:
        if (m_services.web) {
            // Both word list files are opened by the shell, one after the other.
            m_services.web->shellOpen(ctx.path(QStringLiteral("single.txt")));
            m_services.web->shellOpen(ctx.path(QStringLiteral("near.txt")));
        }
        break;
    case Entry::Update:
        if (m_services.web)
            m_services.web->browse(reporting::updateTitle(OSTRELA_VERSION_MAJOR, OSTRELA_VERSION_MINOR, OSTRELA_VERSION_PATCH),
                                   m_services.updatePage);
        break;
    // Entries already handled by the refusal or page steps come here and do nothing more.
    default:
        break;
    }
}

} // namespace ostrela

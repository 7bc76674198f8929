/*
 * Implements the editor window's file handling around two editing boxes, only one of them shown at
 * a time, and a change flag kept by their textChanged signals. Open, new, save and close are
 * coroutines, and each of them passes through askToSave before it discards any text. Each one
 * holds a QPointer to the window and returns early if the window is gone after an awaited prompt
 * or dialog. A successful writeTo and putText clear the change flag. Closing always funnels into
 * closeEditor, which asks the save question, stores the size, hides the window and deletes it
 * later.
 */
#include "ui/frmEdit.h"

#include "base/WebPages.h"
#include "settings/Context.h"
#include "ui/CommonDialogs.h"
#include "ui/EditBox.h"
#include "ui/FindDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrela {

using namespace editor;

namespace {

// Gives SkinnedWindow the size limits and the config fields that remember the editor's size.
SkinnedWindow::Layout editorLayout()
{
    SkinnedWindow::Layout layout;
    layout.minClientWidth = 400;
    layout.minClientHeight = 300;
    layout.widthField = &ConfigRecord::EditorWidth;
    layout.heightField = &ConfigRecord::EditorHeight;
    layout.designSize = QSize(560, 440);
    return layout;
}

// The font both boxes start with; setFont replaces it in m_font, and fontFromSettings may change
// the current box's font without touching m_font.
QFont designFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    return font;
}

// EditorFontBold "reads as true": the word True in any letter case, or a number other than 0.
bool readsAsTrue(const QString &text)
{
    bool number = false;
    // Both branches trim first, so " 2 " and "-1" read as true, "0" as false, "TRUE" as true, and
    // "yes" as false because it is neither a number nor the word true.
    const int value = text.trimmed().toInt(&number);
    return number ? value != 0 : text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

frmEdit::frmEdit(Context &ctx, Services services, QWidget *parent)
    : SkinnedWindow(ctx, editorLayout(), parent),
      m_services(std::move(services)),
      m_boxes{new EditBox(picClientArea()), new EditBox(picClientArea())},
      m_title(new QLabel(QStringLiteral("ZEDOziz"), picClientArea())),
      m_cmdHelp(new QPushButton(QStringLiteral("Help"), picClientArea())),
      m_cmdExit(new QPushButton(QStringLiteral("Exit"), picClientArea())),
      m_printer(std::make_unique<QPrinter>()),
      m_font(designFont())
{
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(loadCaption);
    // Qt must not delete the window on close, because closeEvent refuses the first close and
    // closeEditor decides after the save question, deleting with deleteLater itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_title->setObjectName(QStringLiteral("lblTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    m_cmdExit->setObjectName(QStringLiteral("cmdExit"));

    for (int i = 0; i < 2; ++i) {
        EditBox *box = m_boxes[i];
        box->setObjectName(QStringLiteral("txtEdit%1").arg(i));
        box->setFont(m_font);
        box->setAcceptDrops(true);
        // Box 0 never wraps and scrolls sideways; box 1 wraps at the widget width, so it never
        // needs a horizontal bar.
        box->setLineWrapMode(i == 0 ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        box->setHorizontalScrollBarPolicy(i == 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        connect(box, &QPlainTextEdit::textChanged, this, [this, i] {
            // Only the shown box counts, and never while m_loading is set, so loads by putText or
            // the word-wrap switch do not mark the text changed.
            if (!m_loading && i == m_current)
                m_changed = true;
        });
        connect(box, &EditBox::popupRequested, this, [this](const QPoint &at) { m_popup->popup(at); });
        // A dropped file goes through openFile, so the save question comes first and the caption
        // becomes the dropped path.
        connect(box, &EditBox::fileDropped, this, [this](const QString &path) { openFile(path); });
    }

    auto *layout = new QVBoxLayout(picClientArea());
    layout->setContentsMargins(20, 4, 20, 8);
    layout->addWidget(m_title);
    layout->addWidget(m_boxes[0], 1);
    layout->addWidget(m_boxes[1], 1);
    auto *row = new QHBoxLayout;
    row->addWidget(m_cmdHelp);
    row->addStretch(1);
    row->addWidget(m_cmdExit);
    layout->addLayout(row);

    connect(m_cmdHelp, &QPushButton::clicked, this, [this] {
        // The help service is optional; without it the button does nothing.
        if (m_services.openHelp)
            m_services.openHelp(QStringLiteral("ostrelapad"));
    });
    connect(m_cmdExit, &QPushButton::clicked, this, [this] { closeEditor(); });

    // The menu must exist before setCurrent, so that m_wordWrap is built and its check mark starts
    // in line with box 1.
    buildMenu();
    setCurrent(1);
    wearSkin();
    // Runs after setCurrent because it only changes the current box.
    fontFromSettings();
}

frmEdit::~frmEdit() = default;

QPlainTextEdit *frmEdit::txtEdit(int index) const
{
    // Any index other than 0 maps to the wrapping box, so txtEdit(5) returns box 1.
    return m_boxes[index == 0 ? 0 : 1];
}

QPlainTextEdit *frmEdit::currentBox() const
{
    return m_boxes[m_current];
}

QByteArray frmEdit::bytesToSave() const
{
    // Only the current box is written, encoded with the coding detected when the file was read, or
    // UTF-8 for a new text.
    return bytesForSave(m_boxes[m_current]->rawText(), m_coding);
}

void frmEdit::setCurrent(int index)
{
    // The index must be 0 or 1, because 1 - index picks the other box; the check mark is set only
    // once the menu has been built.
    m_current = index;
    m_boxes[index]->show();
    m_boxes[1 - index]->hide();
    if (m_wordWrap)
        m_wordWrap->setChecked(index == 1);
}

// The size is kept when the editor closes, not at every resize.
void frmEdit::onResize()
{
}

void frmEdit::onUnload()
{
    // The skin's own unload path also goes through the save question.
    closeEditor();
}

void frmEdit::closeEvent(QCloseEvent *event)
{
    // Once closeEditor has set m_closed, the close is let through; before that, a desktop close is
    // refused and closeEditor decides asynchronously.
    if (m_closed) {
        event->accept();
        return;
    }
    event->ignore();
    closeEditor();
}

void frmEdit::changeEvent(QEvent *event)
{
    // The font settings are read again on every activation, so a font stored while the window was
    // inactive shows when the user returns.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        fontFromSettings();
    SkinnedWindow::changeEvent(event);
}

void frmEdit::fontFromSettings()
{
    const ConfigRecord &config = context().config;
    // With no stored font name, the box keeps its whole current font, including its size and
    // weight.
    if (config.EditorFontName.isEmpty())
        return;
    QFont font = currentBox()->font();
    font.setFamily(config.EditorFontName);
    // A stored size of zero or less leaves the point size as it is.
    if (config.EditorFontSize > 0)
        font.setPointSize(config.EditorFontSize);
    font.setBold(readsAsTrue(config.EditorFontBold));
    currentBox()->setFont(font);
}

void frmEdit::message(const QString &title, const QString &text, int icon)
{
    context().prompts().message(title, text, Prompts::Icon(icon));
}

void frmEdit::putText(const QString &text)
{
    // m_loading silences the textChanged handler during the load, and the flag is cleared
    // afterwards so that freshly loaded text counts as unchanged.
    m_loading = true;
    currentBox()->setPlainText(text);
    m_loading = false;
    m_changed = false;
}

QCoro::Task<bool> frmEdit::askToSave()
{
    // Unchanged text needs no question, and the caller may go on.
    if (!m_changed)
        co_return true;
    QPointer<frmEdit> self(this);
    Prompts::Box box{boxTitle, saveQuestion(windowTitle()), Prompts::Icon::Warning, Prompts::Buttons::YesNoCancel,
                     Prompts::Answer::Cancel};
    auto asking = context().prompts().ask(std::move(box));
    const Prompts::Answer answer = co_await std::move(asking);
    // Cancel, or the window disappearing while the box was up, stops the caller; No discards the
    // changes and lets it go on.
    if (!self || answer == Prompts::Answer::Cancel)
        co_return false;
    if (answer == Prompts::Answer::No)
        co_return true;
    auto saving = save();
    co_await std::move(saving);
    // Yes lets the caller go on only if the save really finished. A cancelled Save As or a failed
    // write sets m_saveCancelled and leaves m_changed set, so either one returns false.
    co_return self && !m_saveCancelled && !m_changed;
}

QCoro::Task<> frmEdit::openMessage(QString path)
{
    auto opening = open(std::move(path), Caption::Keep);
    co_await std::move(opening);
}

QCoro::Task<> frmEdit::openFile(QString path)
{
    auto opening = open(std::move(path), Caption::Opened);
    co_await std::move(opening);
}

QCoro::Task<> frmEdit::open(QString path, Caption caption)
{
    QPointer<frmEdit> self(this);
    auto asking = askToSave();
    if (!co_await std::move(asking) || !self)
        co_return;
    // The file is read synchronously here, after the question has been answered.
    const FileRead read = readFile(path);
    switch (read.status) {
    case FileStatus::Missing:
        // A missing file changes nothing: the old text and caption stay.
        co_return;
    case FileStatus::Unreadable:
        message(boxTitle, QStringLiteral("Cannot open ") + path + QStringLiteral(":\r\n") + read.error,
                int(Prompts::Icon::Warning));
        co_return;
    case FileStatus::TooLarge: {
        // An oversized file empties the box and clears the flag. The shell then opens the file,
        // and the editor is only hidden: it is not closed, deleted or unloaded.
        putText(QString());
        auto telling = context().prompts().message(QStringLiteral("Error"), tooLargeMessage, Prompts::Icon::Information);
        co_await std::move(telling);
        if (!self)
            co_return;
        if (m_services.web)
            m_services.web->shellOpen(path);
        hide();
        co_return;
    }
    case FileStatus::Ok:
        break;
    }
    const ShownText shown = textFromBytes(read.bytes);
    // The detected coding is kept so that bytesToSave writes the text back the same way.
    m_coding = shown.coding;
    m_file = path;
    putText(shown.text);
    // The stamp goes in after putText has reset m_loading, so this insertion fires textChanged and
    // the loaded text counts as changed.
    if (wantsLogStamp(shown.text)) {
        QTextCursor end = currentBox()->textCursor();
        end.movePosition(QTextCursor::End);
        end.insertText(logStamp(QDateTime::currentDateTime()));
    }
    // openMessage passes Keep, so the caption stays as it was.
    if (caption == Caption::Opened)
        setWindowTitle(openedCaption(path));
}

QCoro::Task<> frmEdit::newText()
{
    QPointer<frmEdit> self(this);
    auto asking = askToSave();
    if (!co_await std::move(asking) || !self)
        co_return;
    putText(QString());
    m_file.clear();
    // A new text saves as UTF-8, and the untitled caption sends the next save through Save As.
    m_coding = Coding::Utf8;
    setWindowTitle(untitledCaption);
}

QCoro::Task<> frmEdit::save()
{
    // A text that never had a file goes through Save As, whatever the caption says.
    if (windowTitle() == untitledCaption || m_file.isEmpty()) {
        auto saving = saveAs();
        co_await std::move(saving);
        co_return;
    }
    auto writing = writeTo(m_file);
    // A failed write is recorded as a cancelled save, so askToSave reports that the close or open
    // must not go on.
    m_saveCancelled = !co_await std::move(writing);
}

QCoro::Task<> frmEdit::saveAs()
{
    QPointer<frmEdit> self(this);
    // The dialog starts at the current file's path, which is empty for a new text.
    CommonDialogs::FileRequest request{QStringLiteral("Save As"), {QStringLiteral("Text Files (*.txt)")}, 0, m_file};
    QString path;
    if (m_services.dialogs) {
        auto choosing = m_services.dialogs->saveFile(this, request);
        path = co_await std::move(choosing);
    }
    if (!self)
        co_return;
    // An empty path, whether the user cancelled or no dialog service exists, counts as a cancelled
    // save.
    if (path.isEmpty()) {
        m_saveCancelled = true;
        co_return;
    }
    auto writing = writeTo(path);
    // A failed write keeps the old file name and caption.
    if (!co_await std::move(writing) || !self) {
        if (self)
            m_saveCancelled = true;
        co_return;
    }
    m_file = path;
    setWindowTitle(savedAsCaption(path));
    m_saveCancelled = false;
}

QCoro::Task<bool> frmEdit::writeTo(QString path)
{
    QString error;
    // On failure the message is awaited before returning false, and m_changed stays set.
    if (!saveFile(path, bytesToSave(), &error)) {
        auto telling = context().prompts().message(boxTitle, QStringLiteral("Cannot save ") + path + QStringLiteral(":\r\n") + error,
                                                   Prompts::Icon::Warning);
        co_await std::move(telling);
        co_return false;
    }
    m_changed = false;
    co_return true;
}

QCoro::Task<bool> frmEdit::closeEditor()
{
    // A close that arrives while the question is open, such as Exit followed by the desktop close,
    // returns false at once; after m_closed, every call does nothing.
    if (m_closing || m_closed)
        co_return false;
    m_closing = true;
    QPointer<frmEdit> self(this);
    auto asking = askToSave();
    const bool goOn = co_await std::move(asking);
    // The window was destroyed during the question, so nothing is left to close.
    if (!self)
        co_return true;
    // Cleared so that a close refused by Cancel can be tried again.
    m_closing = false;
    if (!goOn)
        co_return false;
    // Set before hiding, so that closeEvent accepts any close that follows.
    m_closed = true;
    if (m_find)
        m_find->close();
    storeSizeAndSave();
    hide();
    emit unloaded();
    // The window is deleted later because this coroutine, and possibly a signal handler, is still
    // running on it.
    deleteLater();
    co_return true;
}

void frmEdit::strSearch(const QString &text)
{
    m_lastSearch = text;
    QPlainTextEdit *box = currentBox();
    // The search starts at m_searchStart. For "ab ab" and "ab", the first hit is 0 and the start
    // becomes 2, the next hit is 3 and the start becomes 5, and the third search fails, resets to
    // 0 and reports.
    const auto hit = findFrom(box->toPlainText(), text, m_searchStart);
    if (!hit) {
        m_searchStart = 0;
        message(boxTitle, notFoundMessage(text), int(Prompts::Icon::Information));
        return;
    }
    box->setFocus();
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(*hit);
    cursor.setPosition(*hit + text.size(), QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    m_searchStart = *hit + text.size();
}

} // namespace ostrela

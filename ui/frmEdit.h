#pragma once

#include "mail/EditorText.h"
#include "ui/FindDialog.h"
#include "ui/SkinnedWindow.h"

#include <QCoro/QCoroTask>
#include <QFont>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace ostrela {

class CommonDialogs;
class EditBox;
class WebPages;

// The complaint editor ZEDOziz, shown as OstrelaPad: a plain-text editor for reading a stored spam
// message and writing complaints, with a pop-up menu of research and reporting functions.
//
// Two editing boxes, txtEdit(0) without and txtEdit(1) with word wrap; exactly one is shown and
// current (txtEdit(1) at load). The text of a file keeps every byte: Save writes it back with CR LF
// line ends and adds nothing after a last "." line, so a stored message saved unchanged is the same
// file (see mail/EditorText.h).
//
// Closing (the "Exit" button, File > Exit, the skin's close button, the desktop's close) asks the
// save question when the text has changed; then the size goes into EditorWidth and EditorHeight, the
// settings are saved, unloaded() is emitted and the window deletes itself later.
class frmEdit : public SkinnedWindow {
    Q_OBJECT
public:
    struct Services {
        WebPages *web = nullptr;
        CommonDialogs *dialogs = nullptr;
        std::function<void(const QString &topic)> openHelp;
        // The blacklist tester on the header of a message file ("Research").
        std::function<void(const QString &messageFile)> research;
        // The page of "Ostrela Update".
        QUrl updatePage;
    };

    // Creating the editor loads it: the skin, the font from the settings, the search from the start.
    frmEdit(Context &ctx, Services services, QWidget *parent = nullptr);
    ~frmEdit() override;

    // The database manager's "View Email": after the save question (when the text has changed), the
    // message file at `path` becomes the editor's file; the caption stays as it is.
    QCoro::Task<> openMessage(QString path);
    // File > Open... with a chosen path, and a file dropped on the editing box: the caption becomes
    // the path + " - ZEDOziz".
    QCoro::Task<> openFile(QString path);
    QCoro::Task<> newText();
    QCoro::Task<> save();
    QCoro::Task<> saveAs();
    // Closing as the user does it; false when the user kept the window open.
    QCoro::Task<bool> closeEditor();
    // Finds the next occurrence of `text` (strSearch).
    void strSearch(const QString &text);

    // txtEdit(0) and txtEdit(1).
    QPlainTextEdit *txtEdit(int index) const;
    QPlainTextEdit *currentBox() const;
    QMenu *popupMenu() const { return m_popup; }
    FindDialog *findDialog() const { return m_find.data(); }
    bool isChanged() const { return m_changed; }
    bool saveCancelled() const { return m_saveCancelled; }
    QString currentFile() const { return m_file; }
    // The text of the current box as Save would write it.
    QByteArray bytesToSave() const;

signals:
    void unloaded();

protected:
    void onResize() override;
    void onUnload() override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Menu and handlers (frmEditMenu.cpp).
    void buildMenu();
    // The pop-up menu's Special (research and reporting), File and Edit entries.
    void buildSpecialMenu();
    void buildFileMenu();
    void buildEditMenu();
    QAction *action(QMenu *menu, const QString &caption, const char *name, std::function<void()> run,
                    const QKeySequence &key = {});
    void editMenuOpening();
    void runSpecial(int entry);
    QCoro::Task<> special(int entry);
    void openFind();
    void findNext();
    void wordWrap();
    QCoro::Task<> setFont();
    QCoro::Task<> pageSetup();
    QCoro::Task<> print();
    void timeDate();
    void selectAll();
    void showAbout();

    // Files (frmEdit.cpp).
    enum class Caption { Keep, Opened };
    QCoro::Task<> open(QString path, Caption caption);
    QCoro::Task<bool> askToSave();
    QCoro::Task<bool> writeTo(QString path);
    void putText(const QString &text);
    void fontFromSettings();
    void message(const QString &title, const QString &text, int icon);
    void setCurrent(int index);

    Services m_services;
    EditBox *m_boxes[2];
    int m_current = 1;
    QLabel *m_title;
    QPushButton *m_cmdHelp;
    QPushButton *m_cmdExit;
    QMenu *m_popup = nullptr;
    QAction *m_wordWrap = nullptr;
    QAction *m_undo = nullptr;
    QAction *m_cut = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_paste = nullptr;
    QAction *m_delete = nullptr;
    QPointer<FindDialog> m_find;
    std::unique_ptr<QPrinter> m_printer;
    QFont m_font;

    QString m_file;
    editor::Coding m_coding = editor::Coding::Utf8;
    bool m_changed = false;
    bool m_saveCancelled = false;
    bool m_loading = false;
    bool m_closing = false;
    bool m_closed = false;
    QString m_lastSearch;
    qsizetype m_searchStart = 0;
};

} // namespace ostrela

#pragma once

#include "mail/MailDatabase.h"
#include "manager/ManagerActions.h"
#include "ui/SkinnedWindow.h"

#include <QUrl>

#include <functional>

class QAction;
class QComboBox;
class QFileSystemWatcher;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace ostrela {

class ManagerCellEditor;
class ManagerGridModel;
class ProgressStrip;

// The database manager: one table of the mail database at a time in the grid DBGrid1, chosen by
// the buttons along the bottom (the hidden list Combo1 holds the six table names), coloured by the
// filters' tags, edited in place with the cell editor Text1, and the record actions on the pop-up
// menu dMenu.
//
// The grid follows the database: every change of the table shown (a message filed, a DELE, a purge,
// a list add, this window's own actions, and changes another program makes to the file, such as the
// command-line review) reloads it, keeping the selected records selected. While the window is hidden
// the reload waits until it is shown.
//
// An action takes the keys of the selected records when it starts (ManagerSelection); what happens
// to the grid while its question is open cannot move it onto other records.
class ViewDatabase : public SkinnedWindow {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString &topic)> openHelp;
        // "Check For Updates": the page that tells about newer versions, and where it is shown.
        std::function<QUrl()> updatePage;
        std::function<void(const QString &title, const QUrl &address)> browse;
        // Closing restores the control panel from minimised (without showing a hidden one).
        std::function<void()> restoreControlPanel;
    };

    // The table names of Combo1, by index.
    static const Table comboTables[6];

    ViewDatabase(Context &ctx, MailDatabase &db, ManagerActions &actions, Hooks hooks, QWidget *parent = nullptr);
    ~ViewDatabase() override;

    // The load steps: the skin, the database file when it is missing, the six table names with
    // PendingEmail chosen, "Research" made visible.
    void load();
    // "Database Managment" and the tray's pending item: the window shown, in front, on the pending mail.
    void showPending();
    // Sets Combo1's index; the chooser runs even when the index is the current one.
    void chooseIndex(int index);
    Table currentTable() const;

    // Redraws the grid from the database and colours the rows (done at once when shown, else when
    // next shown).
    void DBGrid1MyRefresh();
    void refreshColors();

    // What an action started now would work on.
    ManagerSelection selection() const;

    // Controls, for the tests.
    QTableView *grid() const { return m_grid; }
    ManagerGridModel *model() const { return m_model; }
    QMenu *menu() const { return m_dMenu; }
    QLineEdit *editor() const;
    QLabel *titleLine() const { return m_title; }
    QComboBox *tableList() const { return m_tableList; }
    QAction *menuEntry(const QString &caption) const;
    ProgressStrip *workLine() const { return m_work; }

protected:
    void onResize() override;
    void onUnload() override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    // The records' grid, with its cell editor and context menu.
    void buildGrid(QWidget *area);
    // A button for each table, Help and Exit.
    QHBoxLayout *buildButtonRow();
    void buildMenu();
    QPushButton *addButton(const QString &name, const QString &caption, const std::function<void()> &action);
    void tableChosen(int index);
    void setColumnWidths();
    void setTableTooltip(Table table);
    void reload();
    void scheduleReload();
    void watchFile(bool on);
    // The file's change count as the manager's connection sees it (PRAGMA data_version).
    qint64 dataVersion();
    void exitWindow();
    void closeTable();

    // Copy and Paste act on the active cell only.
    void copyCell();
    void pasteCell();
    void checkForUpdates();

    MailDatabase &m_db;
    ManagerActions &m_actions;
    Hooks m_hooks;
    ManagerGridModel *m_model;
    QTableView *m_grid = nullptr;
    ManagerCellEditor *m_editor = nullptr;
    ProgressStrip *m_work = nullptr;
    QLabel *m_title = nullptr;
    QComboBox *m_tableList = nullptr;
    QMenu *m_dMenu = nullptr;
    QPushButton *m_tableButtons[6] = {};
    QFileSystemWatcher *m_watcher = nullptr;
    bool m_reloadWanted = false;
    bool m_reloadScheduled = false;
    bool m_loaded = false;
    qint64 m_loadedVersion = -1;
};

} // namespace ostrela

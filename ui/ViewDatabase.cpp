#include "ui/ViewDatabase.h"

#include "settings/Context.h"
#include "settings/Settings.h"
#include "ui/ManagerCellEditor.h"
#include "ui/ManagerGridModel.h"
#include "ui/ProgressStrip.h"
#include "ui/WrapButton.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrela {

namespace {

const QSize kButtonSize(92, 40);

SkinnedWindow::Layout managerLayout()
{
    SkinnedWindow::Layout layout;
    layout.minClientWidth = 675;
    layout.minClientHeight = 440;
    layout.widthField = &ConfigRecord::ManagerWidth;
    layout.heightField = &ConfigRecord::ManagerHeight;
    layout.designSize = QSize(820, 560);
    return layout;
}

// Grid column widths in pixels (twips / 15): the selector column, then the fields.
constexpr int kColumnWidths[] = {10, 190, 134, 172, 135, 64, 439};

const QString kRejectedTip = QStringLiteral("This contains email that has ") + QStringLiteral("been rejected by one or more filters.");
const QString kPendingTip = QStringLiteral("This contains email that has ") + QStringLiteral("passed all tests but the sender was not ")
                            + QStringLiteral("found in your white list.  These are awaiting ")
                            + QStringLiteral("for you to either validate/whitelist them or ") + QStringLiteral("delete them.");

// The menu entries in their order; the record actions of the selection and the window's own.
const char *const kMenuEntries[] = {"Copy",     "Paste",  "View Email", "Research", "Retest", "Delete Record (s)",
                                    "Delete + Blacklist Sender", "Delete All", "Validate",
                                    "Validate+Whitelist Sender", "Compact Database", "Add New Record", "Archive",
                                    "Archive and Delete", "Check For Updates", "Help"};

} // namespace

const Table ViewDatabase::comboTables[6] = {Table::ValidEmail, Table::RejectedEmail, Table::PendingEmail,
                                            Table::WhiteList,  Table::BlackList,     Table::Topics};

ViewDatabase::ViewDatabase(Context &ctx, MailDatabase &db, ManagerActions &actions, Hooks hooks, QWidget *parent)
    : SkinnedWindow(ctx, managerLayout(), parent),
      m_db(db),
      m_actions(actions),
      m_hooks(std::move(hooks)),
      m_model(new ManagerGridModel(this))
{
    setObjectName(QStringLiteral("ViewDatabase"));
    setWindowTitle(QStringLiteral("Database Managment"));
    buildControls();
    buildMenu();
    connect(&m_db, &MailDatabase::changed, this, [this](Table table) {
        if (m_loaded && table == currentTable())
            scheduleReload();
    });
    connect(&m_actions, &ManagerActions::finished, this, &ViewDatabase::DBGrid1MyRefresh);
}

ViewDatabase::~ViewDatabase() = default;

void ViewDatabase::buildControls()
{
    QWidget *area = picClientArea();
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(6);

    m_title = new QLabel(area);
    m_title->setObjectName(QStringLiteral("Label2"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont(QStringLiteral("Tahoma"));
    titleFont.setPointSizeF(11.25);
    m_title->setFont(titleFont);
    column->addWidget(m_title);

    buildGrid(area);
    column->addWidget(m_grid, 1);

    // An archive or a retest of many records shows how far it has come, with its Stop.
    m_work = new ProgressStrip(m_actions.progress(),
                               QStringLiteral("Stop the work: an archive is dropped whole (nothing is written, nothing "
                                              "deleted); a retest stops after the message being retested."),
                               area);
    m_work->setObjectName(QStringLiteral("workLine"));
    column->addWidget(m_work);

    m_tableList = new QComboBox(area);
    m_tableList->setObjectName(QStringLiteral("Combo1"));
    m_tableList->hide();
    connect(m_tableList, &QComboBox::currentIndexChanged, this, &ViewDatabase::tableChosen);

    column->addLayout(buildButtonRow());
}

void ViewDatabase::buildGrid(QWidget *area)
{
    m_grid = new QTableView(area);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->setFixedWidth(kColumnWidths[0]);
    connect(m_grid, &QTableView::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_dMenu->popup(m_grid->viewport()->mapToGlobal(pos)); });

    m_editor = new ManagerCellEditor(
        m_grid, m_model,
        [this](Table table, const RecordKey &key, int field, const QString &text) {
            m_actions.editCell(table, key, field, text);
        },
        this);
    // What changed while the editor was open is shown once it closes.
    connect(m_editor, &ManagerCellEditor::discarded, this, [this] {
        if (m_reloadWanted)
            reload();
    });
}

QHBoxLayout *ViewDatabase::buildButtonRow()
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch();
    const struct {
        const char *name;
        const char *caption;
        int table;
    } tableButtons[] = {{"Command8", "Waiting Your Decision", 2},
                        {"Command9", "Rejected SPAM Email", 1},
                        {"Command10", "WhiteListed Senders", 3},
                        {"Command11", "BlackListed Senders", 4},
                        {"Command12", "Whitelisted Topics", 5}};
    for (const auto &b : tableButtons) {
        const int index = b.table;
        m_tableButtons[index] = addButton(QLatin1String(b.name), QLatin1String(b.caption), [this, index] { chooseIndex(index); });
        buttons->addWidget(m_tableButtons[index]);
    }
    buttons->addWidget(addButton(QStringLiteral("Command2"), QStringLiteral("Help"), [this] {
        if (m_hooks.openHelp)
            m_hooks.openHelp(QStringLiteral("viewdatabase"));
    }));
    buttons->addWidget(addButton(QStringLiteral("Command4"), QStringLiteral("Exit"), [this] { exitWindow(); }));
    buttons->addStretch();
    return buttons;
}

QPushButton *ViewDatabase::addButton(const QString &name, const QString &caption, const std::function<void()> &action)
{
    auto *button = new WrapButton(caption, picClientArea());
    button->setObjectName(name);
    button->setFixedSize(kButtonSize);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

void ViewDatabase::buildMenu()
{
    m_dMenu = new QMenu(this);
    m_dMenu->setObjectName(QStringLiteral("dMenu"));
    for (const char *caption : kMenuEntries)
        m_dMenu->addAction(QLatin1String(caption));
    // Hidden in the form; the load makes it visible.
    menuEntry(QStringLiteral("Research"))->setVisible(false);

    auto on = [this](const char *caption, auto handler) {
        connect(menuEntry(QLatin1String(caption)), &QAction::triggered, this, handler);
    };
    on("Copy", [this] { copyCell(); });
    on("Paste", [this] { pasteCell(); });
    on("View Email", [this] { m_actions.viewEmail(selection()); });
    on("Research", [this] { m_actions.research(selection()); });
    on("Retest", [this] { m_actions.retest(selection()); });
    on("Delete Record (s)", [this] { m_actions.deleteRecords(selection()); });
    on("Delete + Blacklist Sender", [this] { m_actions.deleteAndBlacklist(selection()); });
    on("Delete All", [this] { m_actions.deleteAll(selection()); });
    on("Validate", [this] { m_actions.validate(selection(), false); });
    on("Validate+Whitelist Sender", [this] { m_actions.validate(selection(), true); });
    on("Compact Database", [this] { m_actions.compact(); });
    on("Add New Record", [this] { m_actions.addNewRecord(currentTable()); });
    on("Archive", [this] { m_actions.archive(selection(), false); });
    on("Archive and Delete", [this] { m_actions.archive(selection(), true); });
    on("Check For Updates", [this] { checkForUpdates(); });
    on("Help", [this] {
        if (m_hooks.openHelp)
            m_hooks.openHelp(QStringLiteral("mhelpdbpopup"));
    });
    // One long piece of work at a time.
    connect(&m_actions.progress(), &WorkProgress::changed, this, [this] {
        const bool idle = !m_actions.progress().running();
        for (const char *caption : {"Retest", "Archive", "Archive and Delete"})
            menuEntry(QLatin1String(caption))->setEnabled(idle);
    });
}

QLineEdit *ViewDatabase::editor() const
{
    return m_editor->lineEdit();
}

QAction *ViewDatabase::menuEntry(const QString &caption) const
{
    for (QAction *action : m_dMenu->actions())
        if (action->text() == caption)
            return action;
    return nullptr;
}

void ViewDatabase::load()
{
    wearSkin();
    if (!QFileInfo::exists(m_db.filePath()))
        m_db.ensureDatabase();
    m_loaded = true;
    const QSignalBlocker block(m_tableList);
    m_tableList->clear();
    for (Table table : comboTables)
        m_tableList->addItem(tableName(table));
    chooseIndex(2);
    menuEntry(QStringLiteral("Research"))->setVisible(true);
}

void ViewDatabase::showPending()
{
    if (!m_loaded)
        load();
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    chooseIndex(2);
}

void ViewDatabase::chooseIndex(int index)
{
    if (index < 0 || index >= m_tableList->count())
        return;
    if (m_tableList->currentIndex() == index)
        tableChosen(index);
    else
        m_tableList->setCurrentIndex(index); // runs the chooser
}

Table ViewDatabase::currentTable() const
{
    const int index = m_tableList->currentIndex();
    return index >= 0 && index < 6 ? comboTables[index] : Table::PendingEmail;
}

// The table chooser.
void ViewDatabase::tableChosen(int index)
{
    if (index < 0 || index >= 6)
        return;
    const Table table = comboTables[index];
    m_editor->discard();
    m_loadedVersion = dataVersion();
    if (!m_model->load(m_db, table))
        context().log().write(QStringLiteral("Cannot show %1: %2").arg(tableName(table), m_db.lastError())
                              + QStringLiteral("\r\n"));
    m_reloadWanted = false;
    m_grid->setColumnHidden(0, true);
    refreshColors();
    m_title->setText(QStringLiteral("Database Managment - ") + tableName(table) + QStringLiteral(" - ")
                      + context().config.Pop3Server);
    setColumnWidths();
    setTableTooltip(table);
}

void ViewDatabase::setColumnWidths()
{
    // The widths of a mail table; a table with fewer than three fields keeps the grid's own.
    const int gridColumns = m_model->columnCount(); // the hidden rowid stands for the selector column
    if (gridColumns < 4)
        return;
    for (int c = 1; c < gridColumns && c < int(std::size(kColumnWidths)); ++c)
        m_grid->setColumnWidth(c, kColumnWidths[c]);
}

void ViewDatabase::setTableTooltip(Table table)
{
    if (table == Table::RejectedEmail)
        m_tableButtons[1]->setToolTip(kRejectedTip);
    else if (table == Table::PendingEmail)
        m_tableButtons[2]->setToolTip(kPendingTip);
}

void ViewDatabase::refreshColors()
{
    m_model->refreshColors();
}

void ViewDatabase::DBGrid1MyRefresh()
{
    if (!m_loaded)
        return;
    m_reloadWanted = true;
    if (isVisible())
        reload();
}

void ViewDatabase::scheduleReload()
{
    m_reloadWanted = true;
    if (m_reloadScheduled || !isVisible())
        return;
    // Many changes in a row (a sweep filing hundreds of messages) give one reload.
    m_reloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadScheduled = false;
        if (m_reloadWanted && isVisible())
            reload();
    });
}

// Reloads the current table and selects again the records that were selected.
void ViewDatabase::reload()
{
    if (m_editor->isOpen())
        return; // the editor's cell must stay where it is; closing the editor reloads
    m_reloadWanted = false;
    QList<qint64> selected;
    for (const QModelIndex &index : m_grid->selectionModel()->selectedIndexes())
        if (!selected.contains(m_model->keyAt(index.row()).rowid))
            selected.append(m_model->keyAt(index.row()).rowid);
    const QModelIndex current = m_grid->currentIndex();
    const qint64 currentRowid = current.isValid() ? m_model->keyAt(current.row()).rowid : 0;
    const int currentColumn = current.isValid() ? current.column() : 1;
    const int scroll = m_grid->verticalScrollBar()->value();

    m_loadedVersion = dataVersion();
    m_model->load(m_db, currentTable());
    m_grid->setColumnHidden(0, true);
    refreshColors();

    QItemSelectionModel *sel = m_grid->selectionModel();
    const int row = currentRowid ? m_model->rowOf(currentRowid) : -1;
    if (row >= 0)
        sel->setCurrentIndex(m_model->index(row, currentColumn), QItemSelectionModel::NoUpdate);
    QItemSelection restored;
    for (qint64 rowid : std::as_const(selected)) {
        const int r = m_model->rowOf(rowid);
        if (r >= 0)
            restored.select(m_model->index(r, 1), m_model->index(r, m_model->columnCount() - 1));
    }
    sel->select(restored, QItemSelectionModel::ClearAndSelect);
    m_grid->verticalScrollBar()->setValue(scroll);
}

ManagerSelection ViewDatabase::selection() const
{
    ManagerSelection s;
    s.table = currentTable();
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid() || m_model->rowCount() == 0)
        return s;
    int top = current.row();
    int bottom = current.row();
    for (const QModelIndex &index : m_grid->selectionModel()->selectedIndexes()) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
    }
    for (int row = top; row <= bottom; ++row)
        s.range.append(m_model->keyAt(row));
    s.current = m_model->keyAt(current.row());
    return s;
}

// --- the window's own menu entries ------------------------------------------------------------

void ViewDatabase::copyCell()
{
    const QModelIndex index = m_grid->currentIndex();
    if (index.isValid() && m_model->rowCount() > 0)
        QApplication::clipboard()->setText(m_model->data(index).toString());
}

void ViewDatabase::pasteCell()
{
    const QModelIndex index = m_grid->currentIndex();
    if (index.isValid() && index.column() > 0 && m_model->rowCount() > 0)
        m_model->setShownText(index, QApplication::clipboard()->text());
}

void ViewDatabase::checkForUpdates()
{
    const QString title = QStringLiteral("Check For Updates - Current Version = %1.%2.%3")
                              .arg(OSTRELA_VERSION_MAJOR)
                              .arg(OSTRELA_VERSION_MINOR)
                              .arg(OSTRELA_VERSION_PATCH);
    if (m_hooks.updatePage && m_hooks.browse)
        m_hooks.browse(title, m_hooks.updatePage());
}

// --- showing and closing ----------------------------------------------------------------------

void ViewDatabase::showEvent(QShowEvent *event)
{
    SkinnedWindow::showEvent(event);
    watchFile(true);
    if (m_loaded && (m_reloadWanted || !m_model->isLoaded()))
        reload();
}

// Another program (the command-line review) changes the file without a signal of ours: its commits
// grow the write-ahead log, which is watched while the window is shown.
void ViewDatabase::watchFile(bool on)
{
    if (!on) {
        delete m_watcher;
        m_watcher = nullptr;
        return;
    }
    if (m_watcher)
        return;
    m_watcher = new QFileSystemWatcher(this);
    const QStringList files{m_db.filePath(), m_db.filePath() + QStringLiteral("-wal")};
    for (const QString &file : files)
        if (QFileInfo::exists(file))
            m_watcher->addPath(file);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        // A file replaced by rename drops out of the watch; it is watched again under its name.
        if (m_watcher && !m_watcher->files().contains(path) && QFileInfo::exists(path))
            m_watcher->addPath(path);
        // Reading touches the files too; only a commit of another connection changes the data.
        if (dataVersion() != m_loadedVersion)
            scheduleReload();
    });
}

qint64 ViewDatabase::dataVersion()
{
    QSqlDatabase connection = m_db.connection(Slot::Manager);
    if (!connection.isOpen())
        return -1;
    QSqlQuery query(connection);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

void ViewDatabase::onResize()
{
    // The size is kept when the window is closed with "Exit".
}

void ViewDatabase::exitWindow()
{
    storeSizeAndSave();
    close();
}

void ViewDatabase::closeTable()
{
    m_editor->discard();
    m_model->unload();
    watchFile(false);
}

void ViewDatabase::onUnload()
{
    close();
}

void ViewDatabase::closeEvent(QCloseEvent *event)
{
    // Closed, the window is only hidden: it lives for the whole run.
    event->ignore();
    closeTable();
    if (m_hooks.restoreControlPanel)
        m_hooks.restoreControlPanel();
    hide();
}

} // namespace ostrela

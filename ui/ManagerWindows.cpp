#include "ui/ManagerWindows.h"

#include "base/WebPages.h"

#include "settings/Context.h"
#include "ui/ControlPanel.h"
#include "ui/DialogEnd.h"
#include "ui/Desktop.h"
#include "ui/OnlineHelp.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>

namespace ostrela {

ManagerWindows::ManagerWindows(Context &ctx, MailDatabase &db, Prompts &prompts, Parts parts, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_operations(ctx, db)
{
    ManagerActions::Seams seams;
    seams.filter = parts.filter;
    seams.research = std::move(parts.research);
    seams.pop3SessionOpen = std::move(parts.pop3SessionOpen);
    seams.chooseArchiveFile = [this] { return chooseArchiveFile(); };
    seams.viewEmail = std::move(parts.viewEmail);
    m_actions = std::make_unique<ManagerActions>(ctx, m_operations, prompts, std::move(seams));
    m_window = std::make_unique<ViewDatabase>(ctx, db, *m_actions, std::move(parts.window));
}

ManagerWindows::~ManagerWindows()
{
    delete m_dialog;
}

ManagerWindows::Parts ManagerWindows::desktopParts(Context &ctx, Desktop &desktop, const QString &deliveredFolder)
{
    Parts parts;
    Desktop *desk = &desktop;
    parts.window.openHelp = [desk](const QString &topic) { desk->openHelp(topic); };
    // Newer versions are told of by a page of the help; nothing leaves the computer unless the help
    // root is a web address the user chose.
    parts.window.updatePage = [&ctx, deliveredFolder] {
        return helpPage(helpRoot(ctx, deliveredFolder), QStringLiteral("updates"));
    };
    parts.window.browse = [desk](const QString &title, const QUrl &address) { desk->web().browse(title, address); };
    parts.window.restoreControlPanel = [desk] {
        if (ControlPanel *panel = desk->controlPanel())
            panel->setWindowState(panel->windowState() & ~Qt::WindowMinimized);
    };
    return parts;
}

void ManagerWindows::attach(Desktop &desktop)
{
    desktop.setDatabaseManagerActions([this] { showPending(); }, [this] { hide(); });
}

void ManagerWindows::showPending()
{
    m_window->showPending();
}

void ManagerWindows::hide()
{
    if (m_window->isVisible())
        m_window->close();
}

// The save dialog, shown without a nested event loop and awaited until the user closes it.
QCoro::Task<QString> ManagerWindows::chooseArchiveFile()
{
    if (m_dialog)
        co_return QString(); // one archive at a time
    auto *dialog = new QFileDialog(m_window.get(), QStringLiteral("Choose ZIP archive filename"), m_ctx.programFolder(),
                                   QStringLiteral("All Files (*.*)"));
    m_dialog = dialog;
    dialog->setObjectName(QStringLiteral("ArchiveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // An existing archive is added to, not replaced: there is nothing to confirm.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ManagerWindows> self(this);
    auto end = std::make_unique<DialogEnd>(dialog);
    auto chosen = std::make_shared<QString>();
    connect(dialog, &QFileDialog::fileSelected, end.get(), [chosen](const QString &file) { *chosen = file; });
    dialog->open();
    if (!end->done())
        co_await qCoro(end.get(), &DialogEnd::ended);
    if (!self || end->result() != QDialog::Accepted)
        co_return QString();
    co_return chosen->trimmed();
}

} // namespace ostrela

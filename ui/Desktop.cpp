#include "ui/Desktop.h"

#include "base/WebPages.h"
#include "ui/CommonDialogs.h"
#include "ui/OnlineHelp.h"
#include "ui/frmEdit.h"
#include "ui/Form1.h"
#include "settings/Context.h"
#include "app/Program.h"
#include "ui/ControlPanel.h"
#include "ui/Form2.h"
#include "ui/GuiPrompts.h"
#include "ui/ProgramIcon.h"
#include "ui/SkinnedWindow.h"

#include <lumora/clsLumora.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <utility>

namespace ostrela {

Desktop::Desktop(Context &ctx, MailDatabase &db, GuiPrompts &prompts, WebPages &web, QString deliveredFolder, QObject *parent)
    : QObject(parent),
      m_ctx(ctx),
      m_db(db),
      m_prompts(prompts),
      m_web(web),
      m_ownDialogs(std::make_unique<CommonDialogs>()),
      m_dialogs(m_ownDialogs.get()),
      m_deliveredFolder(std::move(deliveredFolder))
{
    m_prompts.setWindowAction(Prompts::Window::ServerMonitor, [this] { showServerMonitor(); });
    m_prompts.setWindowAction(Prompts::Window::ControlPanel, [this] { showControlPanel(); });
}

Desktop::~Desktop()
{
    m_prompts.setWindowAction(Prompts::Window::ServerMonitor, {});
    m_prompts.setWindowAction(Prompts::Window::ControlPanel, {});
    delete m_editor.data();
}

void Desktop::setCommonDialogs(CommonDialogs *dialogs)
{
    m_dialogs = dialogs ? dialogs : m_ownDialogs.get();
}

frmEdit *Desktop::complaintEditor() const
{
    return m_editor.data();
}

void Desktop::openComplaintEditor(const QString &path)
{
    if (!m_editor) {
        frmEdit::Services services;
        services.web = &m_web;
        services.dialogs = m_dialogs;
        services.openHelp = [this](const QString &topic) { openHelp(topic); };
        services.research = [this](const QString &messageFile) {
            if (m_research)
                m_research(messageFile);
        };
        services.updatePage = helpPage(helpRoot(m_ctx, m_deliveredFolder), QStringLiteral("updates"));
        m_editor = new frmEdit(m_ctx, std::move(services));
        // A closed editor is gone for the desktop at once, though Qt deletes it a moment later.
        connect(m_editor, &frmEdit::unloaded, this, [this] { m_editor.clear(); });
    }
    // A minimised editor comes back for the message, as the other windows do.
    if (m_editor->isMinimized())
        m_editor->showNormal();
    else
        m_editor->show();
    m_editor->raise();
    m_editor->activateWindow();
    if (!path.isEmpty())
        m_editor->openMessage(path);
}

void Desktop::attach(Program &program)
{
    m_program = &program;
}

void Desktop::setDatabaseManagerActions(std::function<void()> show, std::function<void()> hide)
{
    m_showDatabaseManager = std::move(show);
    m_hideDatabaseManager = std::move(hide);
    m_prompts.setWindowAction(Prompts::Window::DatabaseManager, m_showDatabaseManager);
}

QCoro::Task<bool> Desktop::firstRun(Context &ctx)
{
    if (m_firstRunWizard && m_program) {
        const bool showing = co_await m_firstRunWizard(ctx, *m_program);
        co_return showing;
    }
    co_await ctx.prompts().message(QStringLiteral("Ostrela"),
                                   QStringLiteral("Ostrela has no settings yet, and this build has no setup wizard.\r\n"
                                                  "Start it once with --headless from a terminal to enter them."),
                                   Prompts::Icon::Critical);
    co_return false;
}

void Desktop::createWindows()
{
    if (m_controlPanel)
        return;
    const auto help = [this](const QString &topic) { openHelp(topic); };
    ControlPanel::Actions actions;
    actions.showDatabaseManager = [this] { call(m_showDatabaseManager); };
    actions.hideDatabaseManager = [this] {
        if (m_hideDatabaseManager)
            m_hideDatabaseManager();
    };
    actions.checkForNewMail = [this] { checkForNewMail(); };
    actions.showConfiguration = [this] { call(m_showConfiguration); };
    actions.exitProgram = [this] { exitProgram(); };
    actions.openHelp = help;
    actions.shellOpen = [this](const QString &path) { m_web.shellOpen(path); };
    m_controlPanel = std::make_unique<ControlPanel>(m_ctx, std::move(actions));
    m_serverMonitor = std::make_unique<Form1>(m_ctx, help);
}

QCoro::Task<> Desktop::skinControlPanel(Context &ctx)
{
    createWindows();
    m_controlPanel->showLogo(ctx.config.LogoIndex);
    // The panel's skinning ends with its first save of the run (its Resize handler).
    m_controlPanel->wearSkin();
    if (!m_serverMonitor->wearSkin())
        co_await ctx.prompts().message(QStringLiteral("Error"), QStringLiteral("Error!"));
}

void Desktop::paintTitles()
{
    if (m_controlPanel)
        m_controlPanel->paintTitles();
}

void Desktop::openHelp(const QString &topic)
{
    onlineHelp(m_ctx, m_web, topic, m_deliveredFolder);
}

void Desktop::minimiseAndHide()
{
    if (!m_controlPanel)
        return;
    m_controlPanel->setWindowState(m_controlPanel->windowState() | Qt::WindowMinimized);
    m_controlPanel->hide();
}

void Desktop::loadTrayHost()
{
    if (m_trayHost)
        return;
    Form2::Actions actions;
    actions.showControlPanel = [this] { showControlPanel(); };
    actions.showDatabaseManager = [this] { call(m_showDatabaseManager); };
    actions.exitProgram = [this] { exitProgram(); };
    m_trayHost = std::make_unique<Form2>(m_ctx, m_db, std::move(actions));
    if (m_trayProbe)
        m_trayHost->setTrayProbe(m_trayProbe);
    connect(m_trayHost.get(), &Form2::trayChanged, this, &Desktop::trayChanged);
    m_trayHost->load();
    m_trayHost->setWaiting(m_mailWaiting);
    if (!m_noticeTitle.isEmpty())
        m_trayHost->showNotice(std::exchange(m_noticeTitle, QString()), std::exchange(m_noticeText, QString()));
}

void Desktop::showDownload(int done, int count)
{
    if (m_trayHost)
        m_trayHost->showDownload(done, count);
    if (!m_serverMonitor)
        return;
    m_serverMonitor->setStopDownload([this] {
        if (m_stopDownload)
            m_stopDownload();
    });
    m_serverMonitor->showDownload(done, count);
}

void Desktop::setMailWaiting(int count)
{
    m_mailWaiting = count;
    if (m_trayHost)
        m_trayHost->setWaiting(count);
}

void Desktop::showWaitingNotice(const QString &title, const QString &text)
{
    if (m_trayHost) {
        m_trayHost->showNotice(title, text);
        return;
    }
    m_noticeTitle = title;
    m_noticeText = text;
}

// Without a tray the control panel is the user's only way in: it is shown, and its minimise button
// minimises it instead of hiding it.
void Desktop::trayChanged(bool available)
{
    if (!m_controlPanel)
        return;
    m_controlPanel->setHideOnMinimize(available);
    // Without a tray the panel stays on the screen; while the setup wizard runs it waits for the
    // wizard's Finish, which shows it, instead of covering the wizard's pages.
    if (!available && !(m_program && m_program->setupShowing()))
        showControlPanel();
}

void Desktop::removeTrayIcon()
{
    if (m_trayHost)
        m_trayHost->removeTrayIcon();
}

void Desktop::repaintControlPanel()
{
    if (m_controlPanel)
        m_controlPanel->update();
}

void Desktop::showControlPanel()
{
    createWindows();
    m_controlPanel->showNormalInFront();
}

void Desktop::showServerMonitor()
{
    createWindows();
    m_serverMonitor->showInFront();
}

void Desktop::checkForNewMail()
{
    if (m_program)
        m_program->checkForNewMail();
}

void Desktop::exitProgram()
{
    if (m_program)
        m_program->exitProgram();
}

void Desktop::call(const std::function<void()> &action)
{
    if (action)
        action();
}

void prepareDesktopApplication(const QString &programFolder, const QString &deliveredFolder, GuiPrompts &prompts)
{
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    const QString ownSkins = QDir(programFolder).filePath(QStringLiteral("Skins"));
    clsLumora::setSkinsFolder(QFileInfo(ownSkins).isDir() ? ownSkins
                                                          : QDir(deliveredFolder).filePath(QStringLiteral("Skins")));
    SkinnedWindow::routeFatalErrors(&prompts);
}

} // namespace ostrela

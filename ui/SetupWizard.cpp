#include "ui/SetupWizard.h"

#include "mail/Resolver.h"
#include "ui/SetupPages.h"
#include "settings/Context.h"
#include "app/Program.h"

#include "ui/Browse.h"

#include <QPointer>
#include <QPushButton>

namespace ostrela {

namespace {

const QString kConfirmTitle = QStringLiteral("Confirm");
const QString kConfirmText = QStringLiteral(
    "Are you SURE you want to cancel?  If you click YES then no changes will be made.  If you click NO then you "
    "will return to the program.");

} // namespace

SetupWizard::Hooks SetupWizard::hooksFor(Program &program)
{
    const QPointer<Program> alive(&program);
    Hooks hooks;
    hooks.setMinuteTimerEnabled = [alive](bool enabled) {
        if (alive)
            alive->setMinuteTimerEnabled(enabled);
    };
    hooks.endProgram = [alive] {
        if (alive)
            alive->closeAndEnd(0);
    };
    hooks.showControlPanel = [alive] {
        if (alive)
            alive->context().prompts().showWindow(Prompts::Window::ControlPanel);
    };
    hooks.openDocument = [alive](const QString &path) {
        if (alive)
            shellOpen(path, &alive->context().prompts());
    };
    hooks.setupFinished = [alive] {
        if (alive)
            alive->setupFinished();
    };
    return hooks;
}

SetupWizard::SetupWizard(Context &ctx, Hooks hooks, Resolver *resolver, QObject *parent)
    : QObject(parent),
      m_ctx(ctx),
      m_hooks(std::move(hooks)),
      m_ownResolver(resolver ? nullptr : std::make_shared<SystemResolver>()),
      m_resolver(resolver ? resolver : m_ownResolver.get()),
      m_page0(std::make_unique<SetupForm0>()),
      m_page1(std::make_unique<SetupForm1>()),
      m_page2(std::make_unique<SetupForm2>()),
      m_page3(std::make_unique<SetupForm3>())
{
    const QList<SetupPage *> pages = {m_page0.get(), m_page1.get(), m_page2.get(), m_page3.get()};
    for (SetupPage *page : pages) {
        connect(page->cancelButton(), &QPushButton::clicked, this, [this] { cancel(); });
        connect(page, &SetupPage::closeRequested, this, [this] { cancel(); });
    }
    for (int i = 1; i < pages.size(); ++i)
        connect(pages[i]->backButton(), &QPushButton::clicked, this, [this, to = pages[i - 1]] { go(to); });
    connect(m_page0->forwardButton(), &QPushButton::clicked, this, [this] { go(m_page1.get()); });
    connect(m_page1->forwardButton(), &QPushButton::clicked, this, [this] { go(m_page2.get()); });
    connect(m_page2->forwardButton(), &QPushButton::clicked, this, [this] { testServers(); });
    connect(m_page3->forwardButton(), &QPushButton::clicked, this, &SetupWizard::finish);
    m_page2->showConnections(serverConnectionsOf(m_ctx));
}

SetupWizard::~SetupWizard() = default;

void SetupWizard::start()
{
    m_current = m_page0.get();
    m_page0->showCentred();
    loadPage0();
}

// Every page's load: the database manager goes out of sight and the schedule rests while the wizard runs.
void SetupWizard::pageLoaded()
{
    if (m_hooks.hideDatabaseManager)
        m_hooks.hideDatabaseManager();
    if (m_hooks.setMinuteTimerEnabled)
        m_hooks.setMinuteTimerEnabled(false);
    beginSetup(m_ctx);
}

QCoro::Task<> SetupWizard::loadPage0()
{
    const QPointer<SetupWizard> self(this);
    pageLoaded();
    const SystemCheck check = checkSystem();
    m_page0->showCheck(check);
    if (!check.accepted) {
        co_await m_ctx.prompts().message(setupTitle, unsupportedSystemText, Prompts::Icon::Critical);
        if (self && !m_done)
            endProgram();
        co_return;
    }
    m_page0->forwardButton()->setEnabled(true);
}

void SetupWizard::go(SetupPage *to)
{
    if (m_done || !m_current)
        return;
    m_current->hide();
    m_current = to;
    if (to == m_page1.get())
        pageLoaded();
    if (to == m_page3.get())
        m_page3->showPorts(m_ctx.dialog.pop3LocalPort, m_ctx.dialog.smtpLocalPort);
    to->showCentred();
}

QCoro::Task<> SetupWizard::testServers()
{
    if (m_testing || m_done)
        co_return;
    const QPointer<SetupWizard> self(this);
    const ServerAnswers answers = m_page2->answers();
    const ServerConnections connections = m_page2->connections();
    if (anyServerFieldBlank(answers)) {
        co_await m_ctx.prompts().message(blankFieldsTitle, blankFieldsText);
        co_return;
    }
    m_testing = true;
    m_page2->setTesting(true);
    SetupTestPlan plan;
    plan.pop3Server = answers.pop3Server.trimmed();
    plan.pop3Port = portOf(connections.pop3Port);
    plan.pop3Tls = connections.pop3Tls;
    plan.smtpServer = answers.smtpServer.trimmed();
    plan.smtpPort = portOf(connections.smtpPort);
    plan.smtpTls = connections.smtpTls;
    plan.caCertificates = m_ctx.options.caCertificates;
    plan.pop3Certificate = m_ctx.dialog.pop3Certificate;
    plan.smtpCertificate = m_ctx.dialog.smtpCertificate;
    plan.dnsName = dnsTestName(m_ctx.dialog.dnsblInUse);
    plan.connectTimeout = connectTimeout;
    // The tests use the resolver after waits of their own; a resolver of the wizard's stays alive
    // with them even if the wizard goes meanwhile.
    const std::shared_ptr<Resolver> keepResolver = m_ownResolver;
    const bool goOn = co_await runSetupTests(m_ctx, *m_resolver, plan);
    // Cancel may have ended the program while the tests ran.
    if (!self || m_done)
        co_return;
    m_testing = false;
    m_page2->setTesting(false);
    if (!goOn) {
        endProgram();
        co_return;
    }
    go(m_page3.get());
}

void SetupWizard::finish()
{
    if (m_done)
        return;
    finishSetup(m_ctx, m_page2->answers(), m_page2->connections());
    if (m_page3->readReadme() && m_hooks.openDocument)
        m_hooks.openDocument(m_ctx.path(QStringLiteral("readme.txt")));
    if (!m_page3->launch()) {
        endProgram();
        return;
    }
    m_done = true;
    hideAll();
    resumeAfterSetup(m_ctx);
    if (m_hooks.showControlPanel)
        m_hooks.showControlPanel();
    if (m_hooks.setMinuteTimerEnabled)
        m_hooks.setMinuteTimerEnabled(true);
    if (m_hooks.setupFinished)
        m_hooks.setupFinished();
    emit finished();
}

QCoro::Task<> SetupWizard::cancel()
{
    if (m_askingCancel || m_done)
        co_return;
    const QPointer<SetupWizard> self(this);
    m_askingCancel = true;
    const bool sure = co_await m_ctx.prompts().yesNo(kConfirmTitle, kConfirmText, Prompts::Answer::No);
    if (!self)
        co_return;
    m_askingCancel = false;
    if (sure && !m_done)
        endProgram();
}

void SetupWizard::endProgram()
{
    m_done = true;
    hideAll();
    if (m_hooks.endProgram)
        m_hooks.endProgram();
    emit ended();
}

void SetupWizard::hideAll()
{
    for (SetupPage *page : {static_cast<SetupPage *>(m_page0.get()), static_cast<SetupPage *>(m_page1.get()),
                            static_cast<SetupPage *>(m_page2.get()), static_cast<SetupPage *>(m_page3.get())})
        page->hide();
    m_current = nullptr;
}

SetupWizard *startSetupWizard(Program &program, QObject *owner, Resolver *resolver)
{
    auto *wizard = new SetupWizard(program.context(), SetupWizard::hooksFor(program), resolver, owner);
    QObject::connect(wizard, &SetupWizard::finished, wizard, &QObject::deleteLater);
    wizard->start();
    return wizard;
}

QCoro::Task<bool> firstRunWizard(Program &program, QObject *owner, Resolver *resolver)
{
    startSetupWizard(program, owner, resolver);
    co_return true;
}

} // namespace ostrela

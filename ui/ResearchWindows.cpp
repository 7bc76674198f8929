#include "ui/ResearchWindows.h"

#include "research/BlacklistTester.h"
#include "research/WhoisSession.h"
#include "ui/GuiPrompts.h"
#include "ui/sr1.h"
#include "ui/whois1.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ostrela {

ResearchWindows::ResearchWindows(Context &ctx, GuiPrompts &prompts, BlacklistTester &tester, WhoisSession &whois,
                                 std::function<void(const QString &)> openHelp, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_prompts(prompts), m_tester(tester), m_whois(whois),
      m_openHelp(std::move(openHelp))
{
    m_prompts.setWindowAction(Prompts::Window::BlacklistTester, [this] { showTester(); });
    m_prompts.setWindowAction(Prompts::Window::Whois, [this] { showWhois(); });
}

ResearchWindows::~ResearchWindows()
{
    m_prompts.setWindowAction(Prompts::Window::BlacklistTester, {});
    m_prompts.setWindowAction(Prompts::Window::Whois, {});
    delete m_sr1;
    delete m_whois1;
}

sr1 *ResearchWindows::tester() const
{
    return m_sr1;
}

whois1 *ResearchWindows::whoisWindow() const
{
    return m_whois1;
}

void ResearchWindows::showTester()
{
    m_tester.load();
    if (!m_sr1) {
        m_sr1 = new sr1(m_ctx, m_tester, m_openHelp);
        connect(m_sr1, &sr1::exited, m_sr1, &QObject::deleteLater);
        m_sr1->wearSkin();
    }
    m_sr1->showInFront();
}

void ResearchWindows::showWhois()
{
    if (!m_whois1) {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        m_whois.load(clipboard ? clipboard->text() : QString());
        m_whois1 = new whois1(m_ctx, m_whois, m_openHelp);
        connect(m_whois1, &whois1::exited, m_whois1, &QObject::deleteLater);
        m_whois1->wearSkin();
    }
    m_whois1->showInFront();
}

void ResearchWindows::testFromConfiguration(const QString &invitation)
{
    m_tester.testFromConfiguration(invitation);
    showTester();
}

void ResearchWindows::hideTesterFromConfiguration()
{
    m_tester.hideFromConfiguration();
}

} // namespace ostrela

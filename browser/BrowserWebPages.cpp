#include "browser/BrowserWebPages.h"

#include "base/EventLog.h"
#include "browser/Browser.h"
#include "settings/Context.h"

#include <QLabel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace ostrela {

namespace {

// The engine's own agent with the program's token after it: pages see which program asks, and
// sites that refuse agents they do not know still serve the page.
QString userAgent(const QWebEngineProfile &profile)
{
    return profile.httpUserAgent() + QStringLiteral(" Ostrela Client v.%1.%2.%3")
                                         .arg(OSTRELA_VERSION_MAJOR)
                                         .arg(OSTRELA_VERSION_MINOR)
                                         .arg(OSTRELA_VERSION_PATCH);
}

} // namespace

BrowserWebPages::BrowserWebPages(Context &ctx, QString engineMissing, Prompts *prompts)
    : m_ctx(ctx), m_desktop(prompts), m_engineMissing(std::move(engineMissing))
{
}

BrowserWebPages::~BrowserWebPages()
{
    // Every page goes before the profile it was made with.
    delete m_window.data();
    for (const QPointer<Browser> &window : std::as_const(m_leaving))
        delete window.data();
}

void BrowserWebPages::browse(const QString &title, const QUrl &address)
{
    if (!m_engineMissing.isEmpty()) {
        // Said once, with the first page that goes elsewhere.
        if (!m_told) {
            m_told = true;
            m_ctx.log().write(QStringLiteral("The built-in browser cannot start (") + m_engineMissing +
                              QStringLiteral("); web pages open in the desktop's browser.\r\n"));
        }
        browseOnDesktop(title, address);
        return;
    }
    if (!m_window) {
        if (!m_profile) {
            // No storage name: an off-the-record profile, nothing of the pages kept on disk.
            m_profile = std::make_unique<QWebEngineProfile>();
            m_profile->setHttpUserAgent(userAgent(*m_profile));
            // The local help pages link to pages on the web.
            m_profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        }
        m_window = new Browser(m_ctx, *m_profile, [this](const QString &topic) {
            if (m_openHelp)
                m_openHelp(topic);
        });
        QObject::connect(m_window, &Browser::engineFailed, m_window, [this, window = m_window.data()](const QString &reason) {
            // A window already let go tells nothing about the next one.
            if (window == m_window)
                engineFailed(reason);
        });
        // An unloaded window is gone for the next page at once, though Qt deletes it a moment later.
        QObject::connect(m_window, &Browser::unloaded, m_window, [this] { letGo(); });
    }
    m_window->browse(title, address);
}

Browser *BrowserWebPages::window() const
{
    return m_window.data();
}

bool BrowserWebPages::shellOpen(const QString &path)
{
    if (m_desktopOpen)
        return m_desktopOpen(QUrl::fromLocalFile(path));
    return m_desktop.shellOpen(path);
}

// The page the browser was showing goes to the desktop's browser; the window is done with.
void BrowserWebPages::engineFailed(const QString &reason)
{
    if (!m_engineMissing.isEmpty())
        return;
    m_engineMissing = reason;
    m_told = true;
    m_ctx.log().write(QStringLiteral("The built-in browser stopped (") + reason +
                      QStringLiteral("); web pages open in the desktop's browser.\r\n"));
    Browser *window = m_window.data();
    if (!window)
        return;
    letGo();
    const QString title = window->Label1()->text();
    const QUrl address = window->address();
    window->hide();
    // Not from inside the page's own signal.
    window->deleteLater();
    if (!address.isEmpty())
        browseOnDesktop(title, address);
}

void BrowserWebPages::letGo()
{
    if (m_window)
        m_leaving.append(m_window);
    m_window.clear();
}

void BrowserWebPages::browseOnDesktop(const QString &title, const QUrl &address)
{
    if (m_desktopOpen)
        m_desktopOpen(address);
    else
        m_desktop.browse(title, address);
}

} // namespace ostrela

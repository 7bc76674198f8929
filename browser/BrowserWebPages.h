#pragma once

#include "base/WebPages.h"
#include "ui/Browse.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class QWebEngineProfile;

namespace ostrela {

class Browser;
class Context;
class Prompts;

// Where the program's web pages and files open on a desktop: pages in the built-in browser, files
// with the desktop's program for them.
//
// Where the web engine cannot start (told at construction, or its page process ends abnormally),
// pages open in the desktop's browser instead, for the rest of the run, and the log says so once.
// The browser window is made at the first page and again after the user unloaded it; its profile
// keeps nothing on disk.
class BrowserWebPages : public WebPages {
public:
    // `engineMissing` is why the web engine cannot start here ("" when it can; webEngineMissing()).
    // The desktop's opener tells of its failures through `prompts` (none when null).
    BrowserWebPages(Context &ctx, QString engineMissing, Prompts *prompts = nullptr);
    ~BrowserWebPages() override;

    // The online help the browser's "Help" button asks for.
    void setOpenHelp(std::function<void(const QString &topic)> openHelp) { m_openHelp = std::move(openHelp); }
    // Where a page goes when the built-in browser cannot show it, and where files open; the desktop's
    // programs unless tests record them.
    void setDesktopOpen(std::function<bool(const QUrl &address)> open) { m_desktopOpen = std::move(open); }

    void browse(const QString &title, const QUrl &address) override;
    bool shellOpen(const QString &path) override;

    // The browser window while it is loaded.
    Browser *window() const;
    // Whether pages go to the desktop's browser.
    bool usesDesktopBrowser() const { return !m_engineMissing.isEmpty(); }

private:
    void engineFailed(const QString &reason);
    void letGo();
    void browseOnDesktop(const QString &title, const QUrl &address);

    Context &m_ctx;
    DesktopWebPages m_desktop;
    QString m_engineMissing;
    std::function<void(const QString &)> m_openHelp;
    std::function<bool(const QUrl &)> m_desktopOpen;
    std::unique_ptr<QWebEngineProfile> m_profile;
    QPointer<Browser> m_window;
    // Windows unloaded or failed, until Qt deletes them.
    QList<QPointer<Browser>> m_leaving;
    bool m_told = false;
};

} // namespace ostrela

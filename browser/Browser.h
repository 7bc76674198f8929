#pragma once

#include "ui/SkinnedWindow.h"

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QLabel;
class QPushButton;
class QWebEngineProfile;
class QWebEngineView;

namespace ostrela {

// The page of the browser's view: it tells of every navigation of the view (a typed load, a clicked
// link, a redirect) before it starts, and opens pages meant for a new window in the same view.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile *profile, QObject *parent);

signals:
    void navigating(const QUrl &address);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
};

// The built-in browser, shown as the Ostrela Browser: the title of the page's function (Label1), the
// address being shown (Label2, updated before every navigation of the view), the page view
// WebBrowser1, and the "Help" and "Exit" buttons. Back, Forward and Reload are in the page's pop-up
// menu and on Alt+Left, Alt+Right and F5.
//
// Its size goes into BrowserWidth and BrowserHeight at every skin Resize. "Exit" only hides it (it
// keeps its page); the skin's close button unloads it: unloaded() is emitted and the window deletes
// itself later. When the page's process ends abnormally the window reports engineFailed() and shows
// nothing more.
class Browser : public SkinnedWindow {
    Q_OBJECT
public:
    Browser(Context &ctx, QWebEngineProfile &profile, std::function<void(const QString &topic)> openHelp,
            QWidget *parent = nullptr);
    ~Browser() override;

    // Browse (title, address): shows the window in front and navigates to the page.
    void browse(const QString &title, const QUrl &address);

    QLabel *Label1() const { return m_title; }
    QLabel *Label2() const { return m_address; }
    QWebEngineView *WebBrowser1() const { return m_view; }
    QPushButton *Command1() const { return m_help; }
    QPushButton *Command2() const { return m_exit; }
    // The address last shown in Label2.
    QUrl address() const { return m_current; }

signals:
    void unloaded();
    void engineFailed(const QString &reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void addNavigationKeys();
    void showAddress(const QUrl &address);
    void placeControls();

    std::function<void(const QString &)> m_openHelp;
    BrowserPage *m_page;
    QWebEngineView *m_view;
    QLabel *m_title;
    QLabel *m_addressCaption;
    QLabel *m_address;
    QPushButton *m_help;
    QPushButton *m_exit;
    QUrl m_current;
};

} // namespace ostrela

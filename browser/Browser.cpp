#include "browser/Browser.h"

#include "settings/Context.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QWebEngineView>

namespace ostrela {

namespace {

SkinnedWindow::Layout browserLayout()
{
    SkinnedWindow::Layout layout;
    layout.minClientWidth = 500;
    layout.minClientHeight = 300;
    layout.widthField = &ConfigRecord::BrowserWidth;
    layout.heightField = &ConfigRecord::BrowserHeight;
    layout.designSize = QSize(800, 600);
    return layout;
}

QFont labelFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(12);
    return font;
}

QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->resize(80, 28);
    return b;
}

} // namespace

BrowserPage::BrowserPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
}

bool BrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    if (isMainFrame)
        emit navigating(url);
    return true;
}

// The browser has one window: a link meant for a new one opens here.
QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
    return this;
}

Browser::Browser(Context &ctx, QWebEngineProfile &profile, std::function<void(const QString &)> openHelp,
                 QWidget *parent)
    : SkinnedWindow(ctx, browserLayout(), parent),
      m_openHelp(std::move(openHelp)),
      m_page(nullptr),
      m_view(new QWebEngineView(picClientArea())),
      m_title(new QLabel(picClientArea())),
      m_addressCaption(new QLabel(QStringLiteral("Address:"), picClientArea())),
      m_address(new QLabel(picClientArea())),
      m_help(button(QStringLiteral("Command1"), QStringLiteral("Help"), picClientArea())),
      m_exit(button(QStringLiteral("Command2"), QStringLiteral("Exit"), picClientArea()))
{
    setObjectName(QStringLiteral("Browser"));
    setWindowTitle(QStringLiteral("Ostrela Browser"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The page belongs to the view, which goes before the profile the page was made with.
    m_page = new BrowserPage(&profile, m_view);
    m_view->setPage(m_page);
    buildControls();
    addNavigationKeys();
    picClientArea()->installEventFilter(this);
    wearSkin();
    placeControls();
}

Browser::~Browser() = default;

void Browser::buildControls()
{
    m_view->setObjectName(QStringLiteral("WebBrowser1"));
    m_title->setObjectName(QStringLiteral("Label1"));
    m_title->setFont(labelFont());
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    m_addressCaption->setObjectName(QStringLiteral("Label3"));
    m_address->setObjectName(QStringLiteral("Label2"));
    m_address->setFont(labelFont());
    // An address is shown as it is: no mnemonic, no markup, ampersands and all.
    m_address->setTextFormat(Qt::PlainText);
    m_address->setFrameShape(QFrame::Box);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);

    connect(m_page, &BrowserPage::navigating, this, &Browser::showAddress);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                emit engineFailed(QStringLiteral("its page process ended with status %1, code %2")
                                      .arg(int(status))
                                      .arg(code));
            });
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (m_openHelp)
            m_openHelp(QStringLiteral("browser"));
    });
    connect(m_exit, &QPushButton::clicked, this, &QWidget::hide);
}

void Browser::addNavigationKeys()
{
    const std::pair<QWebEnginePage::WebAction, QKeySequence> keys[] = {
        {QWebEnginePage::Back, QKeySequence(Qt::ALT | Qt::Key_Left)},
        {QWebEnginePage::Forward, QKeySequence(Qt::ALT | Qt::Key_Right)},
        {QWebEnginePage::Reload, QKeySequence(Qt::Key_F5)},
    };
    for (const auto &[webAction, key] : keys) {
        QAction *action = m_page->action(webAction);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
}

void Browser::browse(const QString &title, const QUrl &address)
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    m_title->setText(title);
    showAddress(address);
    m_view->setFocus();
    m_page->load(address);
}

void Browser::showAddress(const QUrl &address)
{
    m_current = address;
    m_address->setText(address.toString());
}

bool Browser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == picClientArea() && event->type() == QEvent::Resize)
        placeControls();
    return SkinnedWindow::eventFilter(watched, event);
}

// The page view fills the client area less 20 pixels at either side and 120 in height (the two
// labels above it, the buttons below); the labels span the width; "Exit" keeps to the right edge.
void Browser::placeControls()
{
    const QSize inner = picClientArea()->size();
    const int lineHeight = qMax(24, m_title->sizeHint().height());
    m_title->setGeometry(0, 2, inner.width(), lineHeight);
    m_addressCaption->setGeometry(20, 2 + lineHeight, inner.width() - 40, 16);
    m_address->setGeometry(0, 18 + lineHeight, inner.width(), lineHeight);
    const int viewTop = qMax(80, 22 + 2 * lineHeight);
    m_view->setGeometry(20, viewTop, qMax(0, inner.width() - 40), qMax(0, inner.height() - 120));
    const int buttonTop = qMax(viewTop, inner.height() - 120 + viewTop + 6);
    m_help->move(20, buttonTop);
    m_exit->move(qMax(20, inner.width() - 20 - m_exit->width()), buttonTop);
}

// The skin's close button and the desktop's close both unload the window; its page goes with it.
void Browser::closeEvent(QCloseEvent *event)
{
    event->accept();
    emit unloaded();
    SkinnedWindow::closeEvent(event);
}

} // namespace ostrela

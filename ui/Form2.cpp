#include "ui/Form2.h"

#include "mail/MailDatabase.h"
#include "settings/Context.h"
#include "base/EventLog.h"
#include "ui/ProgramIcon.h"

#include <QAction>
#include <QMenu>
#include <QSqlQuery>
#include <QSystemTrayIcon>

#include <utility>

namespace ostrela {

namespace {

constexpr int kTipLimit = 63;

QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(OSTRELA_VERSION_MAJOR).arg(OSTRELA_VERSION_MINOR).arg(OSTRELA_VERSION_PATCH);
}

// A menu caption shows "&" as a mnemonic mark; a server name shows as it is.
QString literalCaption(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QString trayTipText(const QString &pop3Server)
{
    return (QStringLiteral("Ostrela Professional - v.") + versionText() + QLatin1Char(' ') + pop3Server).left(kTipLimit);
}

QString pendingCaption(int count)
{
    return QString::number(count) + QStringLiteral(" email(s) waiting for review");
}

int pendingEmailCount(MailDatabase &db)
{
    return db.countMail(Table::PendingEmail).value_or(0);
}

Form2::Form2(Context &ctx, MailDatabase &db, Actions actions, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_db(db), m_actions(std::move(actions)), m_menu(std::make_unique<QMenu>())
{
    setObjectName(QStringLiteral("Form2"));
    buildMenu();
    m_icon = std::make_unique<QSystemTrayIcon>(programIcon());
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick && m_actions.showControlPanel)
            m_actions.showControlPanel();
    });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, [this] {
        if (m_actions.showDatabaseManager)
            m_actions.showDatabaseManager();
    });
    m_stTimer.setInterval(1000);
    connect(&m_stTimer, &QTimer::timeout, this, &Form2::watchTray);
    // Every take of the settings: the tip and the first item name the POP3 server in use, also the one
    // the setup wizard has just saved on a first run.
    connect(&m_ctx, &Context::minuteTimerRestart, this, &Form2::showServer);
}

Form2::~Form2()
{
    if (m_icon)
        m_icon->hide();
}

void Form2::buildMenu()
{
    m_mnuPOP3 = m_menu->addAction(QString());
    m_mnuPOP3->setObjectName(QStringLiteral("mnuPOP3"));
    m_mnuPOP3->setEnabled(false);
    m_menu->addSeparator();
    m_controlPanelItem = m_menu->addAction(QStringLiteral("Control Panel"));
    m_controlPanelItem->setObjectName(QStringLiteral("mi1"));
    m_mnuPending = m_menu->addAction(pendingCaption(0));
    m_mnuPending->setObjectName(QStringLiteral("mnuPending"));
    m_mnuExit = m_menu->addAction(QStringLiteral("Exit"));
    m_mnuExit->setObjectName(QStringLiteral("mnuExit"));

    auto call = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };
    connect(m_controlPanelItem, &QAction::triggered, this, call(m_actions.showControlPanel));
    connect(m_mnuPending, &QAction::triggered, this, call(m_actions.showDatabaseManager));
    connect(m_mnuExit, &QAction::triggered, this, call(m_actions.exitProgram));
    connect(m_menu.get(), &QMenu::aboutToShow, this, &Form2::refreshPending);
}

void Form2::load()
{
    m_loaded = true;
    m_stTimer.start();
    addTrayIcon();
    watchTray();
}

void Form2::addTrayIcon()
{
    m_iconWanted = true;
    showServer();
    m_icon->show();
}

void Form2::showDownload(int done, int count)
{
    m_downloadLine = count > 0 ? QStringLiteral("Downloading %1 of %2").arg(done).arg(count) : QString();
    showServer();
}

void Form2::showServer()
{
    const QString tip = trayTipText(m_ctx.config.Pop3Server);
    m_icon->setToolTip(m_downloadLine.isEmpty() ? tip : tip + QLatin1Char('\n') + m_downloadLine);
    m_mnuPOP3->setText(literalCaption(m_ctx.config.Pop3Server));
}

void Form2::removeTrayIcon()
{
    m_iconWanted = false;
    m_stTimer.stop();
    m_icon->hide();
}

void Form2::setWaiting(int count)
{
    count = std::max(count, 0);
    if (count == m_waiting)
        return;
    m_waiting = count;
    m_icon->setIcon(waitingIcon(count));
    m_mnuPending->setText(pendingCaption(count));
}

void Form2::showNotice(const QString &title, const QString &text)
{
    if (!m_iconWanted || !m_trayAvailable)
        return;
    m_noticeTitle = title;
    m_noticeText = text;
    m_noticeWaits = 0;
    showHeldNotice();
}

void Form2::showHeldNotice()
{
    if (m_noticeTitle.isEmpty())
        return;
    if (!m_iconWanted || !m_trayAvailable) {
        m_noticeTitle.clear();
        return;
    }
    // Until the tray embeds it the icon has no place on the screen: its geometry is empty or sits at
    // the origin. Three ticks of the watch are time enough for any tray that is there at all.
    constexpr int mostWaits = 3;
    const QRect place = m_icon->geometry();
    if ((place.isEmpty() || place.topLeft().isNull()) && m_noticeWaits < mostWaits) {
        ++m_noticeWaits;
        return;
    }
    m_icon->showMessage(std::exchange(m_noticeTitle, QString()), std::exchange(m_noticeText, QString()),
                        waitingIcon(m_waiting), 15000);
}

void Form2::refreshPending()
{
    m_mnuPending->setText(pendingCaption(pendingEmailCount(m_db)));
}

void Form2::watchTray()
{
    if (!m_loaded)
        return;
    const bool available = m_probe ? m_probe() : QSystemTrayIcon::isSystemTrayAvailable();
    if (m_trayKnown && available == m_trayAvailable) {
        showHeldNotice();
        return;
    }
    const bool first = !m_trayKnown;
    m_trayKnown = true;
    m_trayAvailable = available;
    if (available) {
        if (!first)
            m_ctx.log().write(QStringLiteral("A system tray is on the desktop now; the tray icon is placed in it.\r\n"));
        if (m_iconWanted) {
            // Placed afresh, as after a restart of the tray's host.
            m_icon->hide();
            addTrayIcon();
        }
    } else {
        m_ctx.log().write(QStringLiteral("The desktop has no system tray: the tray icon cannot be shown, so the "
                                       "control panel stays on the screen.\r\n"));
    }
    emit trayChanged(available);
}

} // namespace ostrela

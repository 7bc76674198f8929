// The tray host: its menu (pending count counted afresh at each opening), its tip, double click, and
// what happens on a desktop without a tray.
#include "mail/MailDatabase.h"
#include "tests/support/TestDatabase.h"
#include "ui/ControlPanel.h"
#include "ui/Form2.h"
#include "ui/ProgramIcon.h"
#include "tests/ui/DesktopRig.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

using namespace ostrela;
using namespace ostrela::test;

namespace {

struct TrayRig : DesktopRig {
    TrayRig()
    {
        writeConfig();
        loadSettings(*ctx);
        Form2::Actions actions;
        actions.showControlPanel = [this] { calls.append(QStringLiteral("panel")); };
        actions.showDatabaseManager = [this] { calls.append(QStringLiteral("manager")); };
        actions.exitProgram = [this] { calls.append(QStringLiteral("exit")); };
        tray = std::make_unique<Form2>(*ctx, test::databaseOf(*ctx), std::move(actions));
        tray->setTrayProbe([this] { return trayPresent; });
    }
    void addPending(int count)
    {
        MailDatabase &db = test::databaseOf(*ctx);
        ASSERT_TRUE(QFileInfo::exists(db.filePath()) || db.ensureDatabase());
        for (int i = 0; i < count; ++i) {
            MailRow row;
            row.FromAddress = QStringLiteral("sender%1@example.test").arg(i);
            row.Topic = QStringLiteral("Subject %1").arg(i);
            row.TimeDate = QStringLiteral("2024-06-05 10:00:%1").arg(i, 2, 10, QLatin1Char('0'));
            row.Size = 100 + i;
            row.URI = path(QStringLiteral("m%1.txt").arg(i));
            ASSERT_TRUE(db.insertMail(Table::PendingEmail, row)) << db.lastError().toStdString();
        }
    }
    // Opens the menu as a right click does and closes it again.
    QString pendingCaptionShown()
    {
        tray->menu()->popup(QPoint(10, 10));
        const QString caption = tray->mnuPending()->text();
        tray->menu()->hide();
        return caption;
    }
    QByteArray log() const
    {
        QFile file(path(QStringLiteral("log.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<Form2> tray;
    QStringList calls;
    bool trayPresent = true;
};

TEST(Tray, PendingCaptionCountsAtEachOpening)
{
    TrayRig rig;
    rig.addPending(0);
    rig.tray->load();
    EXPECT_EQ(rig.pendingCaptionShown(), QStringLiteral("0 email(s) waiting for review"));
    rig.addPending(12);
    EXPECT_EQ(rig.pendingCaptionShown(), QStringLiteral("12 email(s) waiting for review"));
    rig.addPending(1);
    EXPECT_EQ(rig.pendingCaptionShown(), QStringLiteral("13 email(s) waiting for review"));
}

TEST(Tray, PendingCaptionWithoutDatabaseIsZero)
{
    TrayRig rig;
    rig.tray->load();
    EXPECT_EQ(rig.pendingCaptionShown(), QStringLiteral("0 email(s) waiting for review"));
}

TEST(Tray, MenuItemsInOrder)
{
    TrayRig rig;
    rig.tray->load();
    QStringList captions;
    for (QAction *action : rig.tray->menu()->actions())
        captions.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(captions, QStringList({QStringLiteral("pop.example.test"), QStringLiteral("-"),
                                     QStringLiteral("Control Panel"), QStringLiteral("0 email(s) waiting for review"),
                                     QStringLiteral("Exit")}));
    EXPECT_FALSE(rig.tray->mnuPOP3()->isEnabled());

    rig.tray->controlPanelItem()->trigger();
    rig.tray->mnuPending()->trigger();
    rig.tray->mnuExit()->trigger();
    EXPECT_EQ(rig.calls, QStringList({QStringLiteral("panel"), QStringLiteral("manager"), QStringLiteral("exit")}));
}

TEST(Tray, TipIsCutButTheMenuShowsTheWholeServer)
{
    const QString version = QStringLiteral("%1.%2.%3").arg(OSTRELA_VERSION_MAJOR).arg(OSTRELA_VERSION_MINOR).arg(OSTRELA_VERSION_PATCH);
    const struct {
        QString server;
        QString tip;
    } rows[] = {
        {QStringLiteral("pop.example.test"), QStringLiteral("Ostrela Professional - v.") + version + QStringLiteral(" pop.example.test")},
        {QStringLiteral("a-very-long-host-name-of-the-users-mail-provider.example.test"),
         (QStringLiteral("Ostrela Professional - v.") + version +
          QStringLiteral(" a-very-long-host-name-of-the-users-mail-provider.example.test")).left(63)},
        {QStringLiteral("mail&co.example"), QStringLiteral("Ostrela Professional - v.") + version + QStringLiteral(" mail&co.example")},
    };
    for (const auto &row : rows) {
        TrayRig rig;
        rig.ctx->config.Pop3Server = row.server;
        rig.tray->load();
        EXPECT_EQ(rig.tray->icon()->toolTip(), row.tip);
        EXPECT_LE(rig.tray->icon()->toolTip().size(), 63);
        // "&&" is how a menu shows one "&".
        EXPECT_EQ(rig.tray->mnuPOP3()->text().replace(QStringLiteral("&&"), QStringLiteral("&")), row.server);
    }
}

// A first run places the icon before the wizard has the server; the save at Finish names it at once.
TEST(Tray, TipAndServerItemFollowTheSavedServer)
{
    TrayRig rig;
    rig.ctx->config.Pop3Server.clear();
    rig.tray->load();
    EXPECT_EQ(rig.tray->mnuPOP3()->text(), QString());
    rig.ctx->dialog.pop3Server = QStringLiteral("pop.wizard.test");
    saveSettings(*rig.ctx);
    EXPECT_EQ(rig.tray->mnuPOP3()->text(), QStringLiteral("pop.wizard.test"));
    EXPECT_TRUE(rig.tray->icon()->toolTip().endsWith(QStringLiteral(" pop.wizard.test")));
}

TEST(Tray, DoubleClickShowsThePanelSingleClickNothing)
{
    TrayRig rig;
    rig.tray->load();
    emit rig.tray->icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(rig.calls.isEmpty());
    emit rig.tray->icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(rig.calls, QStringList{QStringLiteral("panel")});
}

TEST(Tray, NoTrayIsLoggedAndReported)
{
    TrayRig rig;
    rig.trayPresent = false;
    QSignalSpy changes(rig.tray.get(), &Form2::trayChanged);
    rig.tray->load();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(changes.at(0).at(0).toBool());
    EXPECT_TRUE(rig.log().contains("The desktop has no system tray"));

    // The watch sees a tray appear.
    rig.trayPresent = true;
    rig.tray->watchTray();
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.at(1).at(0).toBool());
    EXPECT_TRUE(rig.log().contains("A system tray is on the desktop now"));
    // Nothing new while nothing changes.
    rig.tray->watchTray();
    EXPECT_EQ(changes.count(), 2);
}

// On the desktop: without a tray the control panel is shown and its minimise button keeps it on
// the screen; when a tray comes, the panel hides on minimise again.
TEST(Tray, DesktopKeepsThePanelReachableWithoutATray)
{
    DesktopRig rig;
    rig.trayPresent = false;
    rig.install();
    rig.make();
    ASSERT_TRUE(rig.startUp());
    ASSERT_NE(rig.desktop->trayHost(), nullptr);
    Form2 *tray = rig.desktop->trayHost();
    ControlPanel *panel = rig.desktop->controlPanel();
    EXPECT_TRUE(panel->isVisible());
    emit panel->lumora()->Minimize();
    EXPECT_TRUE(panel->isVisible());

    rig.trayPresent = true;
    tray->watchTray();
    emit panel->lumora()->Minimize();
    EXPECT_FALSE(panel->isVisible());
}

TEST(Tray, ExitRemovesTheIcon)
{
    DesktopRig rig;
    rig.install();
    rig.make();
    ASSERT_TRUE(rig.startUp());
    Form2 *tray = rig.desktop->trayHost();
    ASSERT_TRUE(tray->icon()->isVisible());
    tray->mnuExit()->trigger();
    EXPECT_FALSE(tray->icon()->isVisible());
    EXPECT_EQ(rig.endCode, 0);
}

} // namespace

// Mail waiting for review: the icon wears the count and the pending item shows it; a click on the
// notice opens the database manager's pending view; a desktop without a tray gets no notice.
TEST(Tray, WaitingMailChangesTheIconAndTheNoticeOpensTheManager)
{
    TrayRig rig;
    rig.tray->load();
    const QImage plain = rig.tray->icon()->icon().pixmap(32, 32).toImage();
    rig.tray->setWaiting(3);
    const QImage badged = rig.tray->icon()->icon().pixmap(32, 32).toImage();
    EXPECT_NE(plain, badged);
    EXPECT_EQ(badged, waitingIconImage(32, 3).convertToFormat(badged.format()));
    EXPECT_EQ(rig.tray->mnuPending()->text(), QStringLiteral("3 email(s) waiting for review"));
    // The badge sits in the top right corner, amber.
    const QColor corner = waitingIconImage(64, 3).pixelColor(60, 14);
    EXPECT_GT(corner.red(), 200);
    EXPECT_GT(corner.green(), 120);
    EXPECT_LT(corner.blue(), 80);
    rig.tray->setWaiting(0);
    EXPECT_EQ(rig.tray->icon()->icon().pixmap(32, 32).toImage(), plain);

    emit rig.tray->icon()->messageClicked();
    EXPECT_EQ(rig.calls, QStringList{QStringLiteral("manager")});
}

// A download under way adds its count to the tip as a second line; its end gives the tip back.
TEST(Tray, ADownloadCountsInTheTip)
{
    TrayRig rig;
    rig.tray->load();
    const QString tip = rig.tray->icon()->toolTip();
    rig.tray->showDownload(7, 250);
    EXPECT_EQ(rig.tray->icon()->toolTip(), tip + QStringLiteral("\nDownloading 7 of 250"));
    rig.tray->showDownload(0, 0);
    EXPECT_EQ(rig.tray->icon()->toolTip(), tip);
}

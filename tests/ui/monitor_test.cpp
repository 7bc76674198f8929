// The server monitor: the run's panes shown live, hidden never destroyed, "Help" and "Exit".
#include "ui/Form1.h"
#include "tests/ui/DesktopRig.h"
#include "ui/PaneView.h"

#include <lumora/clsLumora.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>

using namespace ostrela;
using namespace ostrela::test;

namespace {

struct MonitorRig : DesktopRig {
    MonitorRig()
    {
        writeConfig();
        loadSettings(*ctx);
        monitor = std::make_unique<Form1>(*ctx, [this](const QString &topic) { helped.append(topic); });
    }
    QPushButton *button(const char *name) const { return monitor->findChild<QPushButton *>(QLatin1String(name)); }
    std::unique_ptr<Form1> monitor;
    QStringList helped;
};

TEST(Monitor, ControlsAndCaptions)
{
    MonitorRig rig;
    EXPECT_EQ(rig.monitor->windowTitle(), QStringLiteral("Email Server Monitor"));
    EXPECT_EQ(rig.monitor->findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("From Upstream"));
    EXPECT_EQ(rig.monitor->findChild<QLabel *>(QStringLiteral("Label2"))->text(), QStringLiteral("From Downstream"));
    EXPECT_EQ(rig.button("Command3")->text(), QStringLiteral("Help"));
    EXPECT_EQ(rig.button("Command2")->text(), QStringLiteral("Exit"));
    EXPECT_EQ(rig.button("Command1")->text(), QStringLiteral("Manual Test"));
    rig.monitor->show();
    EXPECT_FALSE(rig.button("Command1")->isVisible());
}

TEST(Monitor, PanesShowTrafficLiveWithTheNewestInView)
{
    MonitorRig rig;
    rig.monitor->show();
    rig.ctx->upstreamPane.append(QStringLiteral("USER user\r\n"));
    rig.ctx->upstreamPane.append(QStringLiteral("PASS **PRIVATE**\r\n+OK logged in\r\n"));
    rig.ctx->downstreamPane.append(QStringLiteral("PASS **PRIVATE**\r\n"));
    ASSERT_TRUE(waitUntil([&] { return rig.monitor->upstreamView()->isCurrent() && rig.monitor->downstreamView()->isCurrent(); }));
    EXPECT_EQ(rig.monitor->upstreamView()->toPlainText(), QStringLiteral("USER user\nPASS **PRIVATE**\n+OK logged in\n"));
    EXPECT_EQ(rig.monitor->downstreamView()->toPlainText(), QStringLiteral("PASS **PRIVATE**\n"));
    EXPECT_TRUE(rig.monitor->upstreamView()->textCursor().atEnd());
    EXPECT_TRUE(rig.monitor->upstreamView()->isReadOnly());
}

TEST(Monitor, TrimmedPaneIsShownAfresh)
{
    MonitorRig rig;
    rig.monitor->show();
    rig.ctx->downstreamPane.append(QStringLiteral("first line\r\nsecond line\r\n"));
    PaneView *view = rig.monitor->downstreamView();
    ASSERT_TRUE(waitUntil([&] { return view->isCurrent(); }));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("first line\nsecond line\n"));
    rig.ctx->downstreamPane.keepFrom(13);
    ASSERT_TRUE(waitUntil([&] { return view->isCurrent(); }));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("second line\n"));
    rig.ctx->downstreamPane.append(QStringLiteral("third\r\n"));
    ASSERT_TRUE(waitUntil([&] { return view->isCurrent(); }));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("second line\nthird\n"));
}

// A CR LF split across two appends shows as one line break.
TEST(Monitor, LineEndSplitAcrossAppends)
{
    MonitorRig rig;
    rig.monitor->show();
    PaneView *view = rig.monitor->upstreamView();
    rig.ctx->upstreamPane.append(QStringLiteral("+OK 2 messages\r"));
    ASSERT_TRUE(waitUntil([&] { return view->isCurrent(); }));
    rig.ctx->upstreamPane.append(QStringLiteral("\nRETR 1\r\n"));
    ASSERT_TRUE(waitUntil([&] { return view->isCurrent(); }));
    EXPECT_EQ(rig.monitor->upstreamView()->toPlainText(), QStringLiteral("+OK 2 messages\nRETR 1\n"));
}

// Closing hides the window; its panes keep filling and show everything when it opens again.
TEST(Monitor, ClosedWhileTrafficFlowsShowsItAllAgain)
{
    MonitorRig rig;
    QPointer<Form1> alive(rig.monitor.get());
    ASSERT_TRUE(rig.monitor->wearSkin());
    rig.monitor->show();
    rig.ctx->downstreamPane.append(QStringLiteral("USER someone\r\n"));
    ASSERT_TRUE(waitUntil([&] { return rig.monitor->downstreamView()->isCurrent(); }));
    emit rig.monitor->lumora()->Unload(); // the skin's close button
    EXPECT_FALSE(rig.monitor->isVisible());
    rig.monitor->close();
    ASSERT_TRUE(alive);
    rig.ctx->downstreamPane.append(QStringLiteral("+OK\r\nSTAT\r\n"));
    QTest::qWait(3 * PaneView::refreshMs);
    EXPECT_FALSE(rig.monitor->downstreamView()->isCurrent()); // nothing is drawn while hidden
    rig.monitor->showInFront();
    EXPECT_EQ(rig.monitor->downstreamView()->toPlainText(), QStringLiteral("USER someone\n+OK\nSTAT\n"));
}

TEST(Monitor, ExitHidesHelpAsksForForm1)
{
    MonitorRig rig;
    rig.monitor->show();
    QTest::mouseClick(rig.button("Command3"), Qt::LeftButton);
    EXPECT_EQ(rig.helped, QStringList{QStringLiteral("form1")});
    QTest::mouseClick(rig.button("Command2"), Qt::LeftButton);
    EXPECT_FALSE(rig.monitor->isVisible());
}

TEST(Monitor, ResizeStoresTheSize)
{
    MonitorRig rig;
    rig.ctx->config.MonitorWidth = 520;
    rig.ctx->config.MonitorHeight = 460;
    ASSERT_TRUE(rig.monitor->wearSkin());
    rig.monitor->lumora()->setWidth(600);
    const auto stored = rig.storedConfig();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->MonitorWidth, rig.monitor->width());
    EXPECT_GT(stored->MonitorWidth, 560);
    EXPECT_EQ(stored->MonitorHeight, rig.monitor->height());
    EXPECT_GE(rig.monitor->picClientArea()->height(), 300);
}

// Dragging the corner resizes the window a tile at a time; the size is stored and saved once, when the
// button comes up.
TEST(Monitor, AResizeDragSavesOnceAtTheRelease)
{
    MonitorRig rig;
    ASSERT_TRUE(rig.monitor->wearSkin());
    rig.monitor->show();
    QSignalSpy saves(rig.ctx.get(), &Context::minuteTimerRestart);
    QSignalSpy resized(rig.monitor->lumora(), &clsLumora::Resize);
    const QSize before = rig.monitor->size();
    auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, rig.monitor->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(rig.monitor.get(), &event);
    };
    const QPointF corner(before.width() - 2, before.height() - 2);
    mouse(QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 12; ++step)
        mouse(QEvent::MouseMove, corner + QPointF(10 * step, 10 * step), Qt::NoButton, Qt::LeftButton);
    EXPECT_GE(resized.count(), 2) << "the drag crossed several tiles";
    EXPECT_EQ(saves.count(), 0) << "nothing is saved while the button is down";
    mouse(QEvent::MouseButtonRelease, corner + QPointF(120, 120), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(saves.count(), 1);
    const auto stored = rig.storedConfig();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->MonitorWidth, rig.monitor->width());
    EXPECT_EQ(stored->MonitorHeight, rig.monitor->height());
    EXPECT_GT(rig.monitor->width(), before.width());

    // A size set by the program itself is saved at once.
    rig.monitor->lumora()->setWidth(rig.monitor->width() + 80);
    EXPECT_EQ(saves.count(), 2);
}

TEST(Monitor, RightClickInAnySkinnedWindowShowsTheMonitor)
{
    DesktopRig rig;
    rig.install();
    rig.make();
    ASSERT_TRUE(rig.startUp());
    Form1 *monitor = rig.desktop->serverMonitor();
    ASSERT_FALSE(monitor->isVisible());
    QTest::mouseClick(monitor->picClientArea(), Qt::RightButton);
    EXPECT_TRUE(monitor->isVisible());
}

} // namespace

// A download under way shows its count and "Stop"; the stop is asked for once, and the end of the
// download hides both.
TEST(Monitor, ADownloadShowsItsCountAndCanBeStopped)
{
    MonitorRig rig;
    int stops = 0;
    rig.monitor->setStopDownload([&] { ++stops; });
    rig.monitor->show();
    QProgressBar *bar = rig.monitor->downloadBar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(rig.button("cmdStopDownload")->isVisible());

    rig.monitor->showDownload(0, 120);
    rig.monitor->showDownload(3, 120);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), QStringLiteral("Downloading 3 of 120"));
    QPushButton *stop = rig.button("cmdStopDownload");
    ASSERT_TRUE(stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(stop->isEnabled());

    rig.monitor->showDownload(0, 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(stop->isVisible());
    // The next download can be stopped again.
    rig.monitor->showDownload(0, 5);
    EXPECT_TRUE(stop->isEnabled());
}

// The control panel driven through its controls: the logo counter, the Shift-key pause, the buttons,
// and what its skin events store.
#include "ui/ControlPanel.h"
#include "ui/TrainLogos.h"
#include "tests/ui/DesktopRig.h"
#include "ui/PictureBox.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace ostrela;
using namespace ostrela::test;

namespace {

struct PanelRig : DesktopRig {
    PanelRig()
    {
        writeConfig();
        loadSettings(*ctx);
        ControlPanel::Actions actions;
        // Each action appends one word to `calls`, so a test compares `calls` with the exact list
        // it expects; `openHelp` appends "help:" plus the topic, e.g. "help:controlpanel".
        actions.showDatabaseManager = [this] { calls.append(QStringLiteral("manager")); };
        actions.hideDatabaseManager = [this] { calls.append(QStringLiteral("hideManager")); };
        actions.checkForNewMail = [this] { calls.append(QStringLiteral("check")); };
        actions.showConfiguration = [this] { calls.append(QStringLiteral("configure")); };
        actions.exitProgram = [this] { calls.append(QStringLiteral("exit")); };
        actions.openHelp = [this](const QString &topic) { calls.append(QStringLiteral("help:") + topic); };
        // `shellOpen` is not recorded in `calls`; it goes to the rig's `web` helper, which is why
        // the "Edit Word Filters" button has no row in the button table.
        actions.shellOpen = [this](const QString &path) { web.shellOpen(path); };
        panel = std::make_unique<ControlPanel>(*ctx, std::move(actions));
    }
    // This is a lookup by object name, and it returns null when no button has that name; the
    // button test asserts against that before clicking.
    QPushButton *button(const char *name) const { return panel->findChild<QPushButton *>(QLatin1String(name)); }
    void clickLogo() const { QTest::mouseClick(panel->logo(), Qt::LeftButton); }

    std::unique_ptr<ControlPanel> panel;
    QStringList calls;
};

// QImage equality compares pixel data, so this holds only when the panel's logo is exactly the
// stored picture for that index.
bool shows(const PictureBox *picture, int logo)
{
    return picture->image() == trainLogo(logo);
}

TEST(ControlPanel, ButtonsCarryTheirCaptionsAndActions)
{
    PanelRig rig;
    // Each row holds a button's object name, its expected caption and the exact `calls` one click
    // on it must produce.
    const struct {
        const char *name;
        const char *caption;
        QStringList calls;
    } rows[] = {
        {"Command1", "Database Managment", {"manager"}},
        {"Command2", "Check For New Mail", {"check"}},
        {"Command4", "Configure", {"configure"}},
        {"Command5", "Exit", {"exit"}},
        {"Command6", "Help", {"help:controlpanel"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QPushButton *b = rig.button(row.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QLatin1String(row.caption));
        // Clearing before each click leaves only the current button's action in `calls` for the
        // comparison.
        rig.calls.clear();
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(rig.calls, row.calls);
    }
}

TEST(ControlPanel, EditWordFiltersOpensSingleThenNear)
{
    PanelRig rig;
    ASSERT_EQ(rig.button("Command3")->text(), QStringLiteral("Edit Word Filters"));
    QTest::mouseClick(rig.button("Command3"), Qt::LeftButton);
    // The order counts: the single-word list is opened before the near-word list.
    EXPECT_EQ(rig.opened, QStringList({rig.path(QStringLiteral("single.txt")), rig.path(QStringLiteral("near.txt"))}));
}

TEST(ControlPanel, SlogansAndLogoTip)
{
    PanelRig rig;
    QStringList texts;
    for (QLabel *label : rig.panel->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Delivering the content you want.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Leaving the SPAM behind!")));
    EXPECT_EQ(rig.panel->logo()->toolTip(), QStringLiteral("I love trains, don't you?"));
    EXPECT_EQ(rig.panel->logo()->image().size(), QSize(140, 140));
}

// The display follows the counter (ControlPanelState): 12 leaves it as it is, then 0 follows.
TEST(ControlPanel, LogoClicksRunThroughThePictures)
{
    PanelRig rig;
    // The first click below expects picture 1, not 8: the counter the clicks advance does not
    // start from LogoIndex 7.
    rig.ctx->config.LogoIndex = 7;
    rig.panel->showLogo(7);
    ASSERT_TRUE(shows(rig.panel->logo(), 7));

    // Clicks 1 to 11 each show that picture and store the same number in LogoIndex.
    for (int expected = 1; expected <= 11; ++expected) {
        rig.clickLogo();
        SCOPED_TRACE(expected);
        EXPECT_TRUE(shows(rig.panel->logo(), expected));
        EXPECT_EQ(rig.ctx->config.LogoIndex, expected);
    }
    rig.clickLogo(); // 12: the display keeps picture 11
    EXPECT_TRUE(shows(rig.panel->logo(), 11));
    // The click after the twelfth wraps the display to picture 0, and the one after that to 1.
    rig.clickLogo();
    EXPECT_TRUE(shows(rig.panel->logo(), 0));
    rig.clickLogo();
    EXPECT_TRUE(shows(rig.panel->logo(), 1));
}

TEST(ControlPanel, ThirteenDifferentLogos)
{
    for (int a = 0; a < trainLogoCount; ++a) {
        EXPECT_EQ(trainLogo(a).size(), QSize(140, 140));
        EXPECT_EQ(trainLogo(a).format(), QImage::Format_RGB888);
        // Each pair is compared once: n logos give n(n-1)/2 comparisons.
        for (int b = a + 1; b < trainLogoCount; ++b)
            EXPECT_NE(trainLogo(a), trainLogo(b)) << a << " and " << b;
    }
}

// A key on the panel or on any of its controls reaches ControlPanelState (Shift pauses the automatic
// checks), and every key hides the database manager.
TEST(ControlPanel, ShiftKeyPausesChecks)
{
    const struct {
        const char *control;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool paused;
    } rows[] = {
        {"Command2", Qt::Key_A, Qt::ShiftModifier, true},
        {"Command4", Qt::Key_Shift, Qt::ShiftModifier, true},
        {"", Qt::Key_F5, Qt::ShiftModifier | Qt::ControlModifier, true},
        {"Command2", Qt::Key_A, Qt::NoModifier, false},
        {"Command6", Qt::Key_A, Qt::ControlModifier, false},
        {"", Qt::Key_Space, Qt::AltModifier, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.control) + " " + std::to_string(int(row.key)));
        // A fresh rig per row keeps `checksPaused` from one row out of the next.
        PanelRig rig;
        // The cast gives both branches of the conditional the type QWidget *.
        QWidget *target = *row.control ? static_cast<QWidget *>(rig.button(row.control)) : rig.panel.get();
        QTest::keyPress(target, row.key, row.modifiers);
        // The rows pause exactly when the Shift modifier is held, whatever the key: Shift with
        // Ctrl pauses, while Ctrl or Alt alone does not.
        EXPECT_EQ(rig.ctx->run.checksPaused, row.paused);
        EXPECT_TRUE(rig.calls.contains(QStringLiteral("hideManager")));
    }
}

TEST(ControlPanel, SkinningStoresTheSizeAndSaves)
{
    PanelRig rig;
    rig.ctx->config.ControlPanelWidth = 0; // none stored: the design size is asked for
    ASSERT_TRUE(rig.panel->wearSkin());
    // The saved settings must carry the width and height the panel took on after skinning.
    const auto stored = rig.storedConfig();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ControlPanelWidth, rig.panel->width());
    EXPECT_EQ(stored->ControlPanelHeight, rig.panel->height());
    EXPECT_GE(rig.panel->picClientArea()->width(), 250);
    EXPECT_NEAR(rig.panel->width(), 306, 10);
    // The first save takes the dialog's interval: the countdown runs.
    EXPECT_EQ(rig.ctx->run.minutesPerCheck, 3);
}

TEST(ControlPanel, SkinColoursReachTheControlsButNotTheLogo)
{
    PanelRig rig;
    rig.ctx->run.currentSkin = QStringLiteral("Ember");
    ASSERT_TRUE(rig.panel->wearSkin());
    // The skin's font colour is converted to a QColor so that it can be compared with the button's
    // palette entry.
    const QColor fore = clsLumora::toQColor(rig.panel->lumora()->FontColor());
    EXPECT_EQ(rig.button("Command2")->palette().color(QPalette::ButtonText), fore);
    EXPECT_TRUE(rig.button("Command2")->font().bold()); // Ember's FontBold
    // The logo keeps a plain font, so the skin's bold setting does not reach it.
    EXPECT_FALSE(rig.panel->logo()->font().bold());
}

TEST(ControlPanel, TitlesArePaintedEngraved)
{
    PanelRig rig;
    ASSERT_TRUE(rig.panel->wearSkin());
    auto *title = rig.panel->findChild<PictureBox *>(QStringLiteral("Picture2"));
    ASSERT_NE(title, nullptr);
    // The titles are painted explicitly after `wearSkin`, and the image is then read back from the
    // "Picture2" picture box.
    rig.panel->paintTitles();
    const QImage image = title->image();
    ASSERT_FALSE(image.isNull());
    // Only exact matches are counted: pure black, pure white and mid grey (128). Any other shade,
    // such as an antialiased edge, counts toward none of them, so the thresholds below need all
    // three shades to be drawn.
    int black = 0, white = 0, grey = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            black += p == qRgb(0, 0, 0);
            white += p == qRgb(255, 255, 255);
            grey += p == qRgb(128, 128, 128);
        }
    }
    EXPECT_GT(black, 20);
    EXPECT_GT(white, 5);
    EXPECT_GT(grey, 5);
}

TEST(ControlPanel, MinimiseHidesUnlessThereIsNoTray)
{
    PanelRig rig;
    ASSERT_TRUE(rig.panel->wearSkin());
    rig.panel->showNormalInFront();
    ASSERT_TRUE(rig.panel->isVisible());
    // While hide-on-minimize is on, as it is after construction here, the skin's Minimize signal
    // hides the panel.
    emit rig.panel->lumora()->Minimize();
    EXPECT_FALSE(rig.panel->isVisible());

    // With hiding off, as when there is no tray, Minimize leaves the panel on the screen.
    rig.panel->setHideOnMinimize(false);
    rig.panel->showNormalInFront();
    emit rig.panel->lumora()->Minimize();
    EXPECT_TRUE(rig.panel->isVisible());
}

TEST(ControlPanel, CloseButtonAndCloseAreExit)
{
    PanelRig rig;
    ASSERT_TRUE(rig.panel->wearSkin());
    rig.panel->show();
    // The skin's Unload signal runs `exitProgram` once; `calls` is then cleared so the check after
    // `close()` counts only that call.
    emit rig.panel->lumora()->Unload();
    EXPECT_EQ(rig.calls, QStringList{QStringLiteral("exit")});
    rig.calls.clear();
    rig.panel->close();
    EXPECT_EQ(rig.calls, QStringList{QStringLiteral("exit")});
}

TEST(ControlPanel, RightClickShowsNothing)
{
    PanelRig rig;
    ASSERT_TRUE(rig.panel->wearSkin());
    bool monitorShown = false;
    // The flag records any request to show the server monitor; a right click on the client area
    // must not set it.
    rig.prompts.setWindowAction(Prompts::Window::ServerMonitor, [&] { monitorShown = true; });
    QTest::mouseClick(rig.panel->picClientArea(), Qt::RightButton);
    EXPECT_FALSE(monitorShown);
}

} // namespace

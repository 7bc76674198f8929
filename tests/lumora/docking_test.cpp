// Edge docking: the snap rule with plain numbers, and the handler moving a window against a given
// work area.
#include "LumoraTestSupport.h"

#include <lumora/clsDockingHandler.h>

using namespace lumora;
using namespace lumoratest;

namespace {

constexpr int kTwips = 15;         // per pixel at 96 dpi
constexpr int kSnap = 10 * kTwips; // the default snap distance

// Work area 0..1024 x 0..728 pixels (a 40-pixel task bar under it), in twips.
const TwipRect kWork{0, 0, 1024 * kTwips, 728 * kTwips};

QRect twips(int x, int y, int w, int h)
{
    return QRect(x * kTwips, y * kTwips, w * kTwips, h * kTwips);
}

struct SnapCase
{
    const char *name;
    QRect window; // twips
    int dx, dy;   // twips
    DockEdges before;
    QPoint to; // twips
    DockEdges after;
};

bool operator==(const DockEdges &a, const DockEdges &b)
{
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

TEST(SnapRule, Table)
{
    const QRect w = twips(100, 100, 300, 200);
    const SnapCase cases[] = {
        {"free move", w, 15 * 20, 15 * 10, {}, QPoint(120, 110) * kTwips, {}},
        {"left side 8 px from the edge snaps flush", w, -92 * kTwips, 0, {}, QPoint(0, 100) * kTwips, {false, true}},
        {"exactly the snap distance snaps", w, -90 * kTwips, 0, {}, QPoint(0, 100) * kTwips, {false, true}},
        {"just beyond it does not", w, -90 * kTwips + 1, 0, {}, QPoint(10 * kTwips + 1, 100 * kTwips), {}},
        {"snapped left stays while within the distance", twips(0, 100, 300, 200), 6 * kTwips, 0, {false, true},
         QPoint(0, 100) * kTwips, {false, true}},
        {"snapped left follows past the distance", twips(0, 100, 300, 200), 11 * kTwips, 0, {false, true},
         QPoint(11, 100) * kTwips, {}},
        {"right edge", w, 620 * kTwips, 0, {}, QPoint(724, 100) * kTwips, {true}},
        {"top edge", w, 0, -95 * kTwips, {}, QPoint(100, 0) * kTwips, {false, false, true}},
        {"bottom of the work area, not of the screen", w, 0, 425 * kTwips, {},
         QPoint(100, 528) * kTwips, {false, false, false, true}},
        {"snapped bottom stays", twips(100, 528, 300, 200), 0, -9 * kTwips, {false, false, false, true},
         QPoint(100, 528) * kTwips, {false, false, false, true}},
        {"snapped bottom lets go", twips(100, 528, 300, 200), 0, -11 * kTwips, {false, false, false, true},
         QPoint(100, 517) * kTwips, {}},
        {"corner snaps both ways", w, -95 * kTwips, -97 * kTwips, {}, QPoint(0, 0), {false, true, true}},
        {"too tall for the work area ends at its top", twips(100, 5, 300, 725), 0, 1, {},
         QPoint(100 * kTwips, 0), {false, false, true, true}},
    };
    for (const SnapCase &c : cases) {
        DockEdges snapped = c.before;
        EXPECT_EQ(dockPosition(c.window, kWork, c.dx, c.dy, kSnap, snapped), c.to) << c.name;
        EXPECT_TRUE(snapped == c.after) << c.name;
    }
}

// The handler on a real (offscreen) window, with the pointer given in window pixels as a skinned
// window passes it (converted to twips).
class DockingHandlerTest : public ::testing::Test
{
protected:
    DockingHandlerTest()
        : handler([] { return DockScreen{QRect(0, 0, 1024, 728), 15, 15}; })
    {
        window.setGeometry(100, 100, 300, 200);
        handler.setParentForm(&window);
    }

    // Press at a point of the window and drag the pointer to a screen position.
    void start(QPoint inWindow)
    {
        grabScreen = window.pos() + inWindow;
        handler.StartDockDrag(inWindow.x() * kTwips, inWindow.y() * kTwips);
    }
    void pointerAt(QPoint screen)
    {
        const QPoint inWindow = screen - window.pos();
        handler.UpdateDockDrag(inWindow.x() * kTwips, inWindow.y() * kTwips);
    }

    QWidget window;
    clsDockingHandler handler;
    QPoint grabScreen;
};

TEST_F(DockingHandlerTest, SnapsAtEightHoldsAtSixFollowsAtEleven)
{
    EXPECT_EQ(handler.SnapDistance(), kSnap);
    start({50, 10});
    pointerAt(grabScreen + QPoint(-92, 0)); // the left side would be 8 from the edge
    EXPECT_EQ(window.pos(), QPoint(0, 100));
    pointerAt(grabScreen + QPoint(-94, 0)); // would be 6 from the snapped place
    EXPECT_EQ(window.pos(), QPoint(0, 100));
    pointerAt(grabScreen + QPoint(-89, 0)); // would be 11 away
    EXPECT_EQ(window.pos(), QPoint(11, 100));
}

TEST_F(DockingHandlerTest, SnapsToTheWorkAreaBottomAboveTheTaskBar)
{
    start({50, 10});
    pointerAt(grabScreen + QPoint(0, 425)); // the window's bottom 3 pixels from the work area's
    EXPECT_EQ(window.geometry(), QRect(100, 528, 300, 200));
    EXPECT_TRUE(handler.snapped().bottom);
}

TEST_F(DockingHandlerTest, LessThanHalfATwipChangesNothing)
{
    start({50, 10});
    handler.UpdateDockDrag(50 * kTwips + 0.4f, 10 * kTwips - 0.4f);
    handler.UpdateDockDrag(50 * kTwips + 0.5f, 10 * kTwips); // halves to even: still 0
    EXPECT_EQ(window.pos(), QPoint(100, 100));
    handler.UpdateDockDrag(50 * kTwips + 15, 10 * kTwips);
    EXPECT_EQ(window.pos(), QPoint(101, 100));
}

TEST_F(DockingHandlerTest, SnappedEdgesCarryOverToTheNextDrag)
{
    start({50, 10});
    pointerAt(grabScreen + QPoint(-95, 0));
    ASSERT_TRUE(handler.snapped().left);
    start({50, 10});
    pointerAt(window.pos() + QPoint(50 + 5, 10)); // within the distance: held
    EXPECT_EQ(window.pos(), QPoint(0, 100));
}

TEST_F(DockingHandlerTest, WithoutAWindowNothingHappens)
{
    clsDockingHandler alone([] { return DockScreen{QRect(0, 0, 100, 100), 15, 15}; });
    alone.StartDockDrag(0, 0);
    alone.UpdateDockDrag(1500, 1500); // no window to move: no crash
    EXPECT_EQ(alone.ParentForm(), nullptr);
}

TEST_F(DockingHandlerTest, AlwaysOnTopSurvivesADrag)
{
    window.show();
    handler.setAlwaysOnTop(true);
    EXPECT_TRUE(handler.AlwaysOnTop());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), QRect(100, 100, 300, 200));
    start({50, 10});
    pointerAt(grabScreen + QPoint(200, 200));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    handler.setAlwaysOnTop(false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The skinned window hands its title-strip drags to a fresh handler made at every SkinForm.
TEST(SkinnedDocking, SkinFormForgetsAnEarlierAlwaysOnTop)
{
    TempSkins skins;
    skins.write("A");
    FatalErrors errors;
    HostedWindow host;
    host.lumora->setAlwaysOnTop(true);
    EXPECT_TRUE(host.lumora->AlwaysOnTop());
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    EXPECT_FALSE(host.lumora->AlwaysOnTop());
    EXPECT_EQ(host.state().DockingHandler->ParentForm(), host.window.get());
}

} // namespace

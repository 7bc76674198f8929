// The mouse on a skinned window: title-bar buttons, moving, resizing in whole tiles, pointers and the
// client area's events. Also the button and bitmap classes themselves.
#include "LumoraTestSupport.h"

#include <QSignalSpy>

using namespace lumora;
using namespace lumoratest;

namespace {

// The hosted test window is 392 x 288: the exit button covers x 376..387, y 4..13 and the minimise
// button x 362..373 of the same rows; the title strip is y <= 24; the bottom band is within 8 pixels
// of the bottom edge, the right band within 6 of the right edge below y 24.
class MouseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        skins.write("A");
        ASSERT_GE(host.lumora->SkinForm("A"), 0);
        ASSERT_EQ(host.window->size(), QSize(392, 288));
        resized.clear();
    }

    TempSkins skins;
    FatalErrors errors;
    HostedWindow host{400, 300};
    QSignalSpy unload{host.lumora.get(), &clsLumora::Unload};
    QSignalSpy minimize{host.lumora.get(), &clsLumora::Minimize};
    QSignalSpy down{host.lumora.get(), &clsLumora::FormMouseDown};
    QSignalSpy moved{host.lumora.get(), &clsLumora::FormMouseMove};
    QSignalSpy up{host.lumora.get(), &clsLumora::FormMouseUp};
    QSignalSpy resized{host.lumora.get(), &clsLumora::Resize};
};

const QPointF kOnExit(380, 8);
const QPointF kOnMin(365, 8);
const QPointF kElsewhere(3, 150); // on the left edge, clear of every band

TEST_F(MouseTest, ExitButtonClickUnloads)
{
    host.press(kOnExit);
    EXPECT_TRUE(host.state().exitDrawnDown);
    EXPECT_EQ(down.count(), 0); // a press on a title-bar button is no form event
    host.release(kOnExit);
    EXPECT_FALSE(host.state().exitDrawnDown);
    EXPECT_EQ(unload.count(), 1);
    EXPECT_EQ(up.count(), 1); // its release is
}

TEST_F(MouseTest, PressDragReleaseCountsOnlyOnTheSameButton)
{
    struct Case
    {
        const char *name;
        QList<QPointF> path; // press at the first point, move through the rest, release at the last
        int unloads;
        int minimizes;
    };
    const Case cases[] = {
        {"press on exit, release elsewhere", {kOnExit, kElsewhere}, 0, 0},
        {"press on exit, drag off and back", {kOnExit, kElsewhere, QPointF(383, 12)}, 1, 0},
        {"press on exit, release on minimise", {kOnExit, kOnMin}, 0, 0},
        {"press on minimise, release on exit", {kOnMin, kOnExit}, 0, 0},
        {"press elsewhere, release on exit", {kElsewhere, kOnExit}, 0, 0},
        {"right edge of the exit button is outside", {kOnExit, QPointF(388, 8)}, 0, 0},
        {"minimise click", {kOnMin, kOnMin}, 0, 1},
    };
    for (const Case &c : cases) {
        unload.clear();
        minimize.clear();
        host.window->setWindowState(Qt::WindowNoState);
        host.press(c.path.first());
        for (qsizetype i = 1; i + 1 < c.path.size(); ++i)
            host.move(c.path[i]);
        host.release(c.path.last());
        EXPECT_EQ(unload.count(), c.unloads) << c.name;
        EXPECT_EQ(minimize.count(), c.minimizes) << c.name;
    }
}

TEST_F(MouseTest, MinimiseClickMinimisesTheWindow)
{
    host.press(kOnMin);
    host.release(kOnMin);
    EXPECT_EQ(minimize.count(), 1);
    EXPECT_TRUE(host.window->windowState().testFlag(Qt::WindowMinimized));
}

// A press counts for its own release only: a later right click on the exit button closes nothing.
TEST_F(MouseTest, AnotherButtonsReleaseAfterAClickIsNoClick)
{
    host.press(kOnExit);
    host.release(kOnExit);
    ASSERT_EQ(unload.count(), 1);
    host.press(kOnExit, Qt::RightButton);
    host.release(kOnExit, Qt::RightButton);
    EXPECT_EQ(unload.count(), 1);
    EXPECT_EQ(down.count(), 1); // the right press is a form event
    EXPECT_EQ(down.first().at(0).value<short>(), 2);
}

TEST_F(MouseTest, ResizableWindowReportsMovesAndAFixedOneDoesNot)
{
    host.move(kElsewhere, Qt::NoButton);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.first().at(0).value<short>(), 0);
    EXPECT_EQ(moved.first().at(2).value<float>(), 3.0f);
    host.move({200, 100}, Qt::NoButton); // over the client area: its event, not the frame's
    EXPECT_EQ(moved.count(), 1);
    host.lumora->setResizable(false);
    host.move(kElsewhere, Qt::NoButton);
    host.move(QPointF(389, 100), Qt::NoButton);
    EXPECT_EQ(moved.count(), 1);
}

TEST_F(MouseTest, TitleStripMovesTheWindowWithoutMoveEvents)
{
    const QPoint start = host.window->pos();
    host.press({150, 10});
    EXPECT_TRUE(host.state().Moving);
    EXPECT_EQ(down.count(), 1);
    host.move({180, 30}); // the pointer went 30 right and 20 down
    EXPECT_EQ(host.window->pos(), start + QPoint(30, 20));
    host.move({150, 10}); // the window followed: the pointer is at its grab point again
    EXPECT_EQ(host.window->pos(), start + QPoint(30, 20));
    EXPECT_EQ(moved.count(), 0);
    host.release({150, 10});
    EXPECT_FALSE(host.state().Moving);
    host.lumora->setMovable(false);
    host.press({150, 10});
    EXPECT_FALSE(host.state().Moving);
}

TEST_F(MouseTest, BottomBandResizesInWholeRows)
{
    host.press({200, 285}); // 3 above the bottom edge
    EXPECT_TRUE(host.state().SizingHeight);
    EXPECT_FALSE(host.state().SizingWidth);
    host.move({200, 292}); // (292 - 32 + 3) / 16 = 16.44: less than half a row from 16
    EXPECT_EQ(resized.count(), 0);
    EXPECT_EQ(host.window->height(), 288);
    host.move({200, 294}); // 16.56: the next row
    EXPECT_EQ(resized.count(), 1);
    EXPECT_EQ(host.state().PadRows, 17);
    EXPECT_EQ(host.window->height(), 32 + 17 * 16);
    EXPECT_EQ(host.client->height(), 17 * 16);
    EXPECT_TRUE(host.window->mask().contains(QPoint(200, 32 + 17 * 16 - 1)));
    EXPECT_EQ(moved.count(), 2);

    host.move({200, -500}); // far above the top: held at the minimum
    EXPECT_EQ(host.state().PadRows, host.state().limits.MinRows);
    EXPECT_EQ(host.window->height(), 32 + 16 * host.state().limits.MinRows);
    host.release({200, -500});
    EXPECT_FALSE(host.state().SizingHeight);
}

TEST_F(MouseTest, RightBandResizesInWholeColumnsBelowTheTopRightPiece)
{
    host.press({389, 20}); // in the title strip: moves, does not size
    EXPECT_FALSE(host.state().SizingWidth);
    host.release({389, 20});

    host.press({389, 100});
    EXPECT_TRUE(host.state().SizingWidth);
    host.move({429, 100}); // (429 - 40 + 3) / 16 = 24.5, halves to even: 24 columns
    EXPECT_EQ(host.state().PadColumns, 24);
    EXPECT_EQ(host.window->width(), 40 + 24 * 16);
    EXPECT_EQ(host.state().ExitButton.AbsX(), 40 + 24 * 16 - 16); // the button follows the edge
    host.move({0, 100}); // held at the minimum
    EXPECT_EQ(host.state().PadColumns, host.state().limits.MinColumns);
    host.release({0, 100});
    EXPECT_EQ(resized.count(), 2);
}

TEST_F(MouseTest, PointerShowsTheSizingDirection)
{
    const std::pair<QPointF, Qt::CursorShape> cases[] = {
        {QPointF(389, 100), Qt::SizeHorCursor},
        {QPointF(200, 285), Qt::SizeVerCursor},
        {QPointF(389, 285), Qt::SizeFDiagCursor},
        {QPointF(389, 20), Qt::ArrowCursor}, // beside top_right: no band
        {kElsewhere, Qt::ArrowCursor},
    };
    for (const auto &[at, shape] : cases) {
        host.move(at, Qt::NoButton);
        EXPECT_EQ(host.window->cursor().shape(), shape) << at.x() << "," << at.y();
    }
    host.move({389, 100}, Qt::NoButton);
    host.mouse(QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::NoButton, Qt::NoModifier, host.client);
    EXPECT_EQ(host.window->cursor().shape(), Qt::ArrowCursor); // the client area restores the skin's
}

TEST_F(MouseTest, ClientAreaEventsCarryButtonAndShift)
{
    QSignalSpy cDown(host.lumora.get(), &clsLumora::ClientAreaMouseDown);
    QSignalSpy cMove(host.lumora.get(), &clsLumora::ClientAreaMouseMove);
    QSignalSpy cUp(host.lumora.get(), &clsLumora::ClientAreaMouseUp);
    host.mouse(QEvent::MouseButtonPress, {5, 6}, Qt::RightButton, Qt::RightButton,
               Qt::ShiftModifier | Qt::ControlModifier, host.client);
    host.mouse(QEvent::MouseMove, {7, 8}, Qt::NoButton, Qt::RightButton | Qt::LeftButton, Qt::AltModifier,
               host.client);
    host.mouse(QEvent::MouseButtonRelease, {7, 8}, Qt::RightButton, Qt::NoButton, Qt::NoModifier, host.client);
    ASSERT_EQ(cDown.count(), 1);
    EXPECT_EQ(cDown.first(), QVariantList({short(2), short(3), 5.0f, 6.0f}));
    ASSERT_EQ(cMove.count(), 1);
    EXPECT_EQ(cMove.first(), QVariantList({short(3), short(4), 7.0f, 8.0f}));
    ASSERT_EQ(cUp.count(), 1);
    EXPECT_EQ(cUp.first().at(0).value<short>(), 2);
    EXPECT_EQ(down.count() + up.count(), 0);
    EXPECT_EQ(moved.count(), 0);
}

// The client area ignores mouse events, so Qt passes them on to the window; they are not the frame's.
TEST_F(MouseTest, ClientAreaEventsPassedOnToTheWindowAreNotFrameEvents)
{
    host.mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, host.client);
    host.mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, host.client);
    EXPECT_EQ(down.count() + up.count(), 0);

    // A drag that began on the frame is followed over the client area.
    host.press({200, 285});
    host.move({200, 200});
    EXPECT_EQ(moved.count(), 1);
    host.release({200, 200});
    EXPECT_EQ(up.count(), 1);
}

TEST(UnskinnedWindow, IgnoresItsOwnMouseButPassesTheClientAreasOn)
{
    HostedWindow host;
    QSignalSpy down(host.lumora.get(), &clsLumora::FormMouseDown);
    QSignalSpy up(host.lumora.get(), &clsLumora::FormMouseUp);
    QSignalSpy cDown(host.lumora.get(), &clsLumora::ClientAreaMouseDown);
    host.press({10, 10});
    host.release({10, 10});
    host.mouse(QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, host.client);
    EXPECT_EQ(down.count() + up.count(), 0);
    EXPECT_EQ(cDown.count(), 1);
}

// --- buttons and bitmaps ----------------------------------------------------------------------

class ButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(solid(12, 10, qRgb(1, 1, 1)).save(dir.filePath("up.bmp"), "BMP"));
        ASSERT_TRUE(solid(14, 12, qRgb(2, 2, 2)).save(dir.filePath("down.bmp"), "BMP"));
    }
    QTemporaryDir dir;
    QWidget window;
};

TEST_F(ButtonTest, NegativePositionsFollowTheRightAndBottomEdges)
{
    clsButton button;
    window.resize(300, 200);
    button.Init(dir.filePath("up.bmp"), dir.filePath("down.bmp"), -20, -15, &window);
    EXPECT_EQ(button.AbsX(), 280);
    EXPECT_EQ(button.AbsY(), 185);
    window.resize(400, 250);
    EXPECT_EQ(button.AbsX(), 380);
    EXPECT_EQ(button.AbsY(), 235);
    button.Init(dir.filePath("up.bmp"), dir.filePath("down.bmp"), 7, 0, &window);
    EXPECT_EQ(button.AbsX(), 7);
    EXPECT_EQ(button.AbsY(), 0);
}

TEST_F(ButtonTest, HitAreaIsTheUpImage)
{
    clsButton button;
    window.resize(300, 200);
    button.Init(dir.filePath("up.bmp"), dir.filePath("down.bmp"), 100, 50, &window);
    EXPECT_EQ(button.Width(), 12);
    EXPECT_EQ(button.Height(), 10);
    const std::pair<QPoint, bool> cases[] = {
        {{100, 50}, true},  {{111, 59}, true},  {{112, 50}, false}, {{100, 60}, false},
        {{99, 50}, false},  {{100, 49}, false}, {{113, 61}, false}, // inside the larger down image only
    };
    for (const auto &[p, hit] : cases)
        EXPECT_EQ(button.HitTest(p.x(), p.y()), hit) << p.x() << "," << p.y();
}

TEST_F(ButtonTest, MissingImagesMakeAButtonThatIsNeverHit)
{
    clsButton button;
    window.resize(300, 200);
    button.Init(dir.filePath("none.bmp"), dir.filePath("none2.bmp"), 10, 10, &window);
    EXPECT_EQ(button.Width(), 0);
    for (int x = 8; x < 14; ++x)
        EXPECT_FALSE(button.HitTest(x, 10));
}

TEST_F(ButtonTest, ReloadingABitmapReplacesItAndAFailedLoadEmptiesIt)
{
    clsBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    ASSERT_TRUE(bitmap.LoadFile(dir.filePath("up.bmp")));
    EXPECT_EQ(bitmap.size(), QSize(12, 10));
    ASSERT_TRUE(bitmap.LoadFile(dir.filePath("down.bmp")));
    EXPECT_EQ(bitmap.size(), QSize(14, 12));
    EXPECT_EQ(bitmap.image().pixel(0, 0), qRgb(2, 2, 2));
    EXPECT_FALSE(bitmap.LoadFile(dir.filePath("none.bmp")));
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_FALSE(bitmap.isLoaded());
}

} // namespace

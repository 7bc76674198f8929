// The skinned window: SkinForm and its failures, tile geometry, limits, SetPadSize and properties.
#include "LumoraTestSupport.h"

#include <lumora/Geometry.h>
#include <lumora/Screens.h>

#include <QMessageBox>
#include <QSignalSpy>

using namespace lumora;
using namespace lumoratest;

namespace {

// The test skin's measures (see TestSkin).
constexpr int kFixedWidth = 40, kSegmentWidth = 16, kFixedHeight = 32, kSegmentHeight = 16;

// Mirrors the test skin's measures so the geometry functions can be checked without loading files.
// SideWidth adds to the client width in the minimum-column sums below.
SkinMetrics testMetrics()
{
    SkinMetrics m;
    m.FixedWidth = kFixedWidth;
    m.FixedHeight = kFixedHeight;
    m.SideWidth = 12;
    m.CapHeight = 32;
    m.SegmentWidth = kSegmentWidth;
    m.SegmentHeight = kSegmentHeight;
    return m;
}

// --- pure geometry ----------------------------------------------------------------------------

TEST(Geometry, RoundUpGoesToTheNextIntegerForFractions)
{
    // RoundUp acts as a ceiling: any fraction, however small, goes up, and negative values go
    // toward zero. So -2.5 gives -2, while whole numbers stay as they are.
    const std::pair<double, int> cases[] = {
        {2.5, 3}, {3.0, 3}, {2.0000001, 3}, {0.1, 1}, {0.0, 0}, {47.5, 48}, {-0.5, 0}, {-2.5, -2}, {-3.0, -3},
    };
    for (const auto &[value, up] : cases)
        EXPECT_EQ(RoundUp(value), up) << value;
}

TEST(Geometry, Limits)
{
    const SkinMetrics m = testMetrics();
    EXPECT_EQ(CalcMinColumns(m, 0), 3);   // RoundUp(40 / 16 = 2.5)
    EXPECT_EQ(CalcMinColumns(m, 250), 14); // RoundUp((250 + 12 - 40) / 16 = 13.875)
    // The maximum takes the form size less the fixed part: (800 - 40) / 16 = 47.5 columns and (600
    // - 32) / 16 = 35.5 rows, each rounded up.
    EXPECT_EQ(CalcMaxColumns(m, 800), 48); // RoundUp(47.5)
    EXPECT_EQ(CalcMinRows(m, 0), 2);
    EXPECT_EQ(CalcMinRows(m, 60), 4); // RoundUp((60 + 32 - 32) / 16 = 3.75)
    EXPECT_EQ(CalcMaxRows(m, 600), 36); // RoundUp(35.5)
}

TEST(Geometry, ConflictingLimits)
{
    // Limits are given as minimum and maximum columns, then minimum and maximum rows, as the
    // normal case 3, 48, 2, 36 shows.
    const PadLimits conflict{10, 5, 10, 5};
    EXPECT_EQ(clampColumns(7, conflict), 10); // the minimum wins for columns
    EXPECT_EQ(clampRows(7, conflict), 5);     // the maximum wins for rows
    const PadLimits normal{3, 48, 2, 36};
    EXPECT_EQ(clampColumns(1, normal), 3);
    EXPECT_EQ(clampColumns(99, normal), 48);
    EXPECT_EQ(clampRows(1, normal), 2);
    EXPECT_EQ(clampRows(99, normal), 36);
    // padCount floors the spare length over the tile size. (400 - 40) / 16 = 22.5 gives 22, and
    // (30 - 40) / 16 = -0.625 gives -1, not 0, so a size below the fixed part yields a negative
    // count.
    EXPECT_EQ(padCount(400, 40, 16), 22);
    EXPECT_EQ(padCount(30, 40, 16), -1);
}

TEST(Geometry, TileStepNeedsHalfATile)
{
    // In every case the result is wanted rounded to the nearest whole count, with halves going to
    // the even one, whatever the current count. So 11.5 from 11 steps to 12, while 9.5 and 10.5
    // both stay at 10 and 9.49 drops to 9.
    const std::tuple<float, int, int> cases[] = {
        {10.0f, 10, 10}, {10.49f, 10, 10}, {10.5f, 10, 10}, // 10.5 rounds to even
        {11.5f, 11, 12},  {10.6f, 10, 11}, {9.5f, 10, 10},  {9.49f, 10, 9}, {3.0f, 10, 3},
    };
    for (const auto &[wanted, current, result] : cases)
        EXPECT_EQ(tileStep(wanted, current), result) << wanted << " from " << current;
}

TEST(Geometry, TwipsFollowTheLogicalResolution)
{
    // An inch holds 1440 twips, so 96 dpi gives 15 per pixel, 120 gives 12 and 144 gives 10. The
    // last check ties TwipsPerPixelX to the primary screen's logical horizontal resolution.
    EXPECT_DOUBLE_EQ(twipsPerPixel(96), 15);
    EXPECT_DOUBLE_EQ(twipsPerPixel(120), 12);
    EXPECT_DOUBLE_EQ(twipsPerPixel(144), 10);
    EXPECT_DOUBLE_EQ(TwipsPerPixelX(), twipsPerPixel(QGuiApplication::primaryScreen()->logicalDotsPerInchX()));
}

// --- SkinForm ---------------------------------------------------------------------------------

class SkinnedWindowTest : public ::testing::Test
{
protected:
    // Every test in this fixture starts with skin A written from the default test recipe. The
    // errors member collects the fatal-error titles and texts that the tests inspect.
    void SetUp() override { skins.write("A"); }
    TempSkins skins;
    FatalErrors errors;
};

TEST_F(SkinnedWindowTest, HostSizeBecomesWholeTiles)
{
    HostedWindow host(400, 300);
    // The spies are attached before SkinForm, so the single SkinningComplete and the single Resize
    // it emits are both counted.
    QSignalSpy complete(host.lumora.get(), &clsLumora::SkinningComplete);
    QSignalSpy resized(host.lumora.get(), &clsLumora::Resize);
    const float seconds = host.lumora->SkinForm("A");
    EXPECT_GE(seconds, 0);
    EXPECT_TRUE(errors.texts.isEmpty()) << qPrintable(errors.texts.join('|'));
    EXPECT_EQ(complete.count(), 1);
    EXPECT_EQ(resized.count(), 1);
    // 400 wide gives (400 - 40) / 16 = 22.5, so 22 columns and width 392. 300 high gives (300 -
    // 32) / 16 = 16.75, so 16 rows and height 288. The window shrinks to whole tiles.
    EXPECT_EQ(host.state().PadColumns, 22);
    EXPECT_EQ(host.lumora->Width(), 392); // 40 + 22 x 16
    EXPECT_EQ(host.state().PadRows, 16);  // floor((300 - 32) / 16)
    EXPECT_EQ(host.lumora->Height(), 288);
    EXPECT_TRUE(host.lumora->isSkinned());
    EXPECT_TRUE(host.window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(host.window->palette().color(QPalette::Window), QColor(0, 128, 255));
    EXPECT_EQ(host.client->palette().color(QPalette::Window), QColor(0, 128, 255));
}

TEST_F(SkinnedWindowTest, ClientAreaSitsInsideTheFrame)
{
    HostedWindow host(400, 300);
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    // The client rectangle starts 6 pixels from the left and 24 from the top. It is 12 pixels
    // narrower than the window and has one 16-pixel row per pad row.
    EXPECT_EQ(host.client->geometry(), QRect(6, 24, 392 - 12, 16 * 16));
    // The expected mask is the full 392 by 288 window less the test skin's transparent corner
    // pixels: three at each top corner and one at each bottom corner.
    QRegion expected(QRect(0, 0, 392, 288));
    for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(391, 0), QPoint(390, 0), QPoint(391, 1),
                     QPoint(0, 287), QPoint(391, 287)})
        expected -= QRect(p, QSize(1, 1));
    EXPECT_EQ(host.window->mask(), expected);
    EXPECT_EQ(host.state().WindowRegion, expected);
}

TEST_F(SkinnedWindowTest, HeightReadsBackInWholeRows)
{
    HostedWindow host(400, 300);
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    // Each height reads back as the fixed 32 plus whole 16-pixel rows; for example, 133 gives (133
    // - 32) / 16 = 6 rows and a height of 128. A height of 10 falls below the minimum rows and a
    // width of 1000 above the maximum columns, so both are clamped.
    for (int n : {100, 133, 250, 251, 400}) {
        host.lumora->setHeight(n);
        EXPECT_EQ(host.lumora->Height(), kFixedHeight + kSegmentHeight * ((n - kFixedHeight) / kSegmentHeight)) << n;
    }
    host.lumora->setHeight(10); // below the minimum rows
    EXPECT_EQ(host.lumora->Height(), kFixedHeight + kSegmentHeight * host.state().limits.MinRows);
    host.lumora->setWidth(1000);
    EXPECT_EQ(host.lumora->Width(), kFixedWidth + kSegmentWidth * host.state().limits.MaxColumns);
}

TEST_F(SkinnedWindowTest, MaximumFormSizesOutsideTheScreenOrBelow100AreIgnored)
{
    HostedWindow host(400, 300);
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    const int maxColumns = host.state().limits.MaxColumns;
    // Both 99, which is under 100, and a width one pixel wider than the screen are ignored,
    // leaving MaxColumns and the width of 392 unchanged.
    host.lumora->setMaximumFormWidth(99);
    host.lumora->setMaximumFormWidth(screenSize().width() + 1);
    EXPECT_EQ(host.state().limits.MaxColumns, maxColumns);
    EXPECT_EQ(host.lumora->Width(), 392);

    // 200 gives exactly 10 columns, so the 22-column window shrinks to 200 pixels wide. 100 high
    // gives 5 rows and a height of 112.
    host.lumora->setMaximumFormWidth(200); // RoundUp((200 - 40) / 16) = 10 columns
    EXPECT_EQ(host.state().limits.MaxColumns, 10);
    EXPECT_EQ(host.lumora->Width(), 40 + 160);
    host.lumora->setMaximumFormHeight(100); // RoundUp((100 - 32) / 16 = 4.25) = 5 rows
    EXPECT_EQ(host.lumora->Height(), 32 + 80);
}

TEST_F(SkinnedWindowTest, ConflictingLimitsThroughTheProperties)
{
    HostedWindow host(400, 300);
    host.lumora->setMaximumFormWidth(200);    // 10 columns at most
    host.lumora->setMaximumFormHeight(100);   // 5 rows at most
    // The minimum client width adds the side width and then takes off the fixed width: 400 + 12 -
    // 40 = 372.
    host.lumora->setMinimumClientAreaWidth(400);  // RoundUp(372 / 16) = 24 columns at least
    host.lumora->setMinimumClientAreaHeight(200); // RoundUp(200 / 16) = 13 rows at least
    // The limits are set before SkinForm, so the first tiling already applies them. The 24-column
    // minimum beats the 10-column maximum, while the 5-row maximum beats the 13-row minimum.
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    EXPECT_EQ(host.state().PadColumns, 24);
    EXPECT_EQ(host.state().PadRows, 5);
}

TEST_F(SkinnedWindowTest, RaisingAMinimumGrowsTheWindow)
{
    HostedWindow host(100, 100);
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    QSignalSpy resized(host.lumora.get(), &clsLumora::Resize);
    // 250 needs 14 columns, as in the Limits test, giving a client 40 + 224 - 12 = 252 pixels
    // wide. Each raise resizes the window once, hence two Resize signals.
    host.lumora->setMinimumClientAreaWidth(250);
    EXPECT_EQ(host.state().PadColumns, 14);
    EXPECT_EQ(host.client->width(), 40 + 14 * 16 - 12);
    host.lumora->setMinimumClientAreaHeight(100); // RoundUp(100 / 16 = 6.25) = 7 rows
    EXPECT_EQ(host.state().PadRows, 7);
    EXPECT_EQ(resized.count(), 2);
}

// A host whose resize handler calls SetPadSize again, as a program window might.
class ReentrantHost : public QWidget
{
public:
    // Set after construction; while it is null, the handler does nothing.
    clsLumora *lumora = nullptr;
    int reentries = 0;

protected:
    // Calls SetPadSize again only while the flag shows that an outer SetPadSize is still running,
    // and counts each such reentry.
    void resizeEvent(QResizeEvent *) override
    {
        if (lumora && LumoraTestAccess::state(*lumora).InSetPadSize) {
            ++reentries;
            lumora->SetPadSize(true);
        }
    }
};

TEST_F(SkinnedWindowTest, SetPadSizeIgnoresReentry)
{
    auto window = std::make_unique<ReentrantHost>();
    auto *client = new QWidget(window.get());
    clsLumora lumora;
    window->lumora = &lumora;
    lumora.setLumora(window.get());
    lumora.setClientArea(client);
    window->resize(400, 300);
    window->show(); // visible windows get their resize events at once
    ASSERT_GE(lumora.SkinForm("A"), 0);
    QSignalSpy resized(&lumora, &clsLumora::Resize);
    const int before = window->reentries;
    // (610 - 40) / 16 = 35.6 gives 35 columns and 600 pixels. The resize inside SetPadSize
    // reenters, yet only one Resize is emitted and the flag is cleared afterwards.
    lumora.setWidth(610); // becomes 600, resizing from inside SetPadSize
    EXPECT_GT(window->reentries, before);
    EXPECT_EQ(resized.count(), 1);
    EXPECT_EQ(lumora.Width(), 40 + 35 * 16);
    EXPECT_FALSE(LumoraTestAccess::state(lumora).InSetPadSize);
}

TEST_F(SkinnedWindowTest, UnchangedCountsSkipTheRebuild)
{
    HostedWindow host(400, 300);
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    QSignalSpy resized(host.lumora.get(), &clsLumora::Resize);
    // With the column and row counts unchanged, SetPadSize(false) emits no Resize; passing true
    // rebuilds and emits once.
    host.lumora->SetPadSize(false);
    EXPECT_EQ(resized.count(), 0);
    host.lumora->SetPadSize(true);
    EXPECT_EQ(resized.count(), 1);
}

TEST_F(SkinnedWindowTest, SecondSkinRetilesFromTheCurrentSize)
{
    // Skin B's horizontal tiles are 10 pixels wide instead of 16, with top and bottom strips 24
    // and 8 pixels high.
    TestSkin wide;
    wide.images["hsegment_top.bmp"] = solid(10, 24, qRgb(1, 1, 1));
    wide.images["hsegment_bottom.bmp"] = solid(10, 8, qRgb(1, 1, 1));
    skins.write("B", wide);
    HostedWindow host(400, 300);
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    ASSERT_EQ(host.lumora->Width(), 392);
    host.window->setWindowFlag(Qt::WindowStaysOnTopHint); // would be lost if the frame were stripped again
    ASSERT_GE(host.lumora->SkinForm("B"), 0);
    EXPECT_EQ(host.state().PadColumns, 35); // floor((392 - 40) / 10)
    EXPECT_EQ(host.lumora->Width(), 390);
    EXPECT_TRUE(host.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(SkinnedWindowTest, SkinWithoutMinimiseImagesLoads)
{
    TestSkin recipe;
    // Without the minimise images, the button is kept with zero width, so a point at its own
    // origin must not hit it.
    recipe.images.erase("minbutton_up.bmp");
    recipe.images.erase("minbutton_down.bmp");
    skins.write("B", recipe);
    HostedWindow host;
    ASSERT_GE(host.lumora->SkinForm("B"), 0);
    EXPECT_EQ(host.state().MinButton.Width(), 0);
    EXPECT_FALSE(host.state().MinButton.HitTest(host.state().MinButton.AbsX(), host.state().MinButton.AbsY()));
}

// --- failures ---------------------------------------------------------------------------------

TEST_F(SkinnedWindowTest, MissingWindowOrClientArea)
{
    // The first call has no window at all; the second has a window but no client area. Each fails
    // with -1 and its own fatal message, SkinningComplete is never emitted, and window updates
    // stay enabled.
    clsLumora lumora;
    QSignalSpy complete(&lumora, &clsLumora::SkinningComplete);
    EXPECT_EQ(lumora.SkinForm("A"), -1);
    QWidget window;
    lumora.setLumora(&window);
    EXPECT_EQ(lumora.SkinForm("A"), -1);
    EXPECT_EQ(errors.titles, QStringList({"Fatal Error", "Fatal Error"}));
    EXPECT_EQ(errors.texts, QStringList({"Unable to load skin. \nReason: The Lumora property needs to be populated!",
                                         "Unable to load skin. \nReason: The ClientArea property needs to be populated!"}));
    EXPECT_EQ(complete.count(), 0);
    EXPECT_TRUE(window.updatesEnabled());
}

TEST_F(SkinnedWindowTest, BrokenSkinsShowTheirReason)
{
    struct Case
    {
        const char *name;
        std::function<void(TestSkin &, const QString &path)> spoil;
        QString reason;
    };
    const QString path = skins.skinPath("Bad");
    // Each case spoils one part of a freshly written skin. Where one file is at fault, the reason
    // must name that file by its full path.
    const Case cases[] = {
        {"missing skin.ini", [](TestSkin &, const QString &p) { QFile::remove(p + "skin.ini"); },
         "Can't find " + path + "skin.ini!"},
        {"missing edge bitmap", [](TestSkin &, const QString &p) { QFile::remove(p + "hsegment_bottom.bmp"); },
         "Image file " + path + "hsegment_bottom.bmp not found!"},
        {"unreadable edge bitmap",
         [](TestSkin &, const QString &p) {
             QFile f(p + "vsegment_left.bmp");
             f.open(QIODevice::WriteOnly);
             f.write("BM not really");
         },
         "Could not load image file: " + path + "vsegment_left.bmp"},
        {"edge bitmap without opaque pixels",
         [](TestSkin &, const QString &p) { solid(16, 8, kMagenta).save(p + "hsegment_bottom.bmp", "BMP"); },
         "Could not create region data"},
        {"bad colour",
         [](TestSkin &, const QString &p) {
             QFile f(p + "skin.ini");
             f.open(QIODevice::Append);
             f.write("TitleColor=1,2\r\n");
         },
         "Invalid color value for attribute \"TitleColor\""},
    };
    for (const Case &c : cases) {
        TestSkin recipe;
        // The folder is deleted and rewritten for every case so that one case's damage does not
        // carry into the next. The errors are cleared, so exactly one message is expected.
        QDir(path).removeRecursively();
        skins.write("Bad", recipe);
        c.spoil(recipe, path);
        errors.texts.clear();
        HostedWindow host;
        QSignalSpy complete(host.lumora.get(), &clsLumora::SkinningComplete);
        EXPECT_EQ(host.lumora->SkinForm("Bad"), -1) << c.name;
        EXPECT_EQ(errors.texts, QStringList{"Unable to load skin. \nReason: " + c.reason}) << c.name;
        EXPECT_EQ(complete.count(), 0) << c.name;
        EXPECT_FALSE(host.lumora->isSkinned()) << c.name;
        EXPECT_TRUE(host.window->updatesEnabled()) << c.name;
        EXPECT_TRUE(host.window->windowFlags().testFlag(Qt::FramelessWindowHint)) << c.name; // done before
    }
}

TEST_F(SkinnedWindowTest, AFailedReskinLeavesTheWindowUnskinnedAndAGoodOneSkinsItAgain)
{
    HostedWindow host;
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    // A skin folder that does not exist makes loading fail and leaves the window unskinned. A
    // press at 3,150, left of the client area, then raises no FormMouseDown until A is loaded
    // again.
    EXPECT_EQ(host.lumora->SkinForm("Nowhere"), -1);
    EXPECT_FALSE(host.lumora->isSkinned());
    QSignalSpy down(host.lumora.get(), &clsLumora::FormMouseDown);
    host.press({3, 150});
    EXPECT_EQ(down.count(), 0); // the window's own mouse events are ignored while unskinned
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    host.press({3, 150});
    EXPECT_EQ(down.count(), 1);
}

TEST_F(SkinnedWindowTest, DefaultFatalBoxIsACriticalBoxThatDoesNotBlock)
{
    // An empty handler restores the default fatal-error box. The call still returns at once, and
    // the box is found among the visible top-level widgets.
    clsLumora::setFatalErrorBox({});
    clsLumora lumora;
    EXPECT_EQ(lumora.SkinForm("A"), -1); // returns at once: no nested event loop waits for the box
    QMessageBox *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
            box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Fatal Error"));
    EXPECT_EQ(box->text(), QStringLiteral("Unable to load skin. \nReason: The Lumora property needs to be populated!"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // Closing the box keeps it from staying visible into later tests.
    box->close();
}

} // namespace

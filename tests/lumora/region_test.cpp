// Window shapes from bitmaps: the region of a bitmap, region data, the "trans.dat" cache and the
// placement of the pieces.
#include "LumoraTestSupport.h"

#include <lumora/modRegion.h>
#include <lumora/RegionCache.h>

#include <QProcess>
#include <QtEndian>

#include <algorithm>
#include <utility>

using namespace lumora;
using namespace lumoratest;

namespace {

// Packs each value as four little-endian bytes whatever the host byte order, matching the stored
// region layout.
QByteArray ints(std::initializer_list<std::int32_t> values)
{
    QByteArray out;
    for (std::int32_t v : values) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    }
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty bytes, so comparing it with expected content
    // fails instead of aborting.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// --- the region of one bitmap -----------------------------------------------------------------

struct ShapeCase
{
    const char *name;
    // One string per pixel row: '#' is an opaque pixel and '.' is magenta, as the rows below use
    // them.
    QStringList rows;
    // Expected rectangles in order: bands from top to bottom, then left to right within a band.
    QList<QRect> rects;
};

TEST(RegionFromBitmap, OpaquePixelsBecomeBandedRectangles)
{
    // Each row is cut into runs of opaque pixels. Consecutive rows with the same runs merge into
    // one taller rectangle, while a row that differs starts a new band. In "rounded corner" the
    // last two rows match, giving QRect(0, 2, 4, 2).
    const ShapeCase cases[] = {
        {"1 x 1 opaque", {"#"}, {QRect(0, 0, 1, 1)}},
        {"a row opaque to its last pixel", {"..###"}, {QRect(2, 0, 3, 1)}},
        {"a full row", {"#####"}, {QRect(0, 0, 5, 1)}},
        {"two runs in a row", {"##..##."}, {QRect(0, 0, 2, 1), QRect(4, 0, 2, 1)}},
        {"equal rows merge into one band", {".##.", ".##.", ".##."}, {QRect(1, 0, 2, 3)}},
        {"different rows stay apart", {"###", ".##", ".##"}, {QRect(0, 0, 3, 1), QRect(1, 1, 2, 2)}},
        {"a gap row splits bands", {"##", "..", "##"}, {QRect(0, 0, 2, 1), QRect(0, 2, 2, 1)}},
        {"rounded corner", {"..##", ".###", "####", "####"},
         {QRect(2, 0, 2, 1), QRect(1, 1, 3, 1), QRect(0, 2, 4, 2)}},
        {"two runs over two rows", {"#.#", "#.#"}, {QRect(0, 0, 1, 2), QRect(2, 0, 1, 2)}},
        {"all magenta", {"...", "..."}, {}},
    };
    for (const ShapeCase &c : cases)
        EXPECT_EQ(RegionFromBitmap(picture(c.rows)), c.rects) << c.name;
}

TEST(RegionFromBitmap, OnlyExactMagentaIsTransparent)
{
    QImage image = solid(4, 1, kMagenta);
    // Each of these three pixels is magenta off by one in a single channel, so all three count as
    // opaque and only pixel 0 is transparent.
    image.setPixel(1, 0, qRgb(254, 0, 255));
    image.setPixel(2, 0, qRgb(255, 1, 255));
    image.setPixel(3, 0, qRgb(255, 0, 254));
    EXPECT_EQ(RegionFromBitmap(image), QList<QRect>{QRect(1, 0, 3, 1)});
}

TEST(RegionFromBitmap, ReadsPalettedBitmapsWithTheirExactColours)
{
    QTemporaryDir dir;
    QImage indexed(3, 1, QImage::Format_Indexed8);
    // Index 0 is magenta and index 1 is black, so after the palette is saved and loaded only the
    // middle pixel is opaque.
    indexed.setColorTable({kMagenta, qRgb(0, 0, 0)});
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    indexed.setPixel(2, 0, 0);
    ASSERT_TRUE(indexed.save(dir.filePath("p.bmp"), "BMP"));
    clsBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFile(dir.filePath("p.bmp")));
    EXPECT_EQ(RegionFromBitmap(bitmap.image()), QList<QRect>{QRect(1, 0, 1, 1)});
}

// --- region data ------------------------------------------------------------------------------

TEST(RegionData, OnePixelHasTheStoredLayout)
{
    clsBitmap bitmap;
    QTemporaryDir dir;
    // Any colour other than magenta makes the single pixel opaque.
    ASSERT_TRUE(solid(1, 1, qRgb(1, 2, 3)).save(dir.filePath("one.bmp"), "BMP"));
    ASSERT_TRUE(bitmap.LoadFile(dir.filePath("one.bmp")));
    RegionRecord record;
    GetBitmapRegionData(bitmap, record);
    // RgnSize counts the 32-byte header plus one 16-byte rectangle; RgnData adds 33 zero bytes
    // after them.
    EXPECT_EQ(record.RgnSize, 48);
    EXPECT_EQ(record.RgnData.size(), 48 + 33);
    // The header holds size 32, kind 1, rectangle count 1 and rectangle bytes 16. Then come the
    // bounding rectangle and each rectangle as left, top, right, bottom, with right and bottom
    // exclusive, here 0, 0, 1, 1 twice.
    EXPECT_EQ(record.RgnData.left(48), ints({32, 1, 1, 16, 0, 0, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(record.RgnData.mid(48), QByteArray(33, '\0'));
}

TEST(RegionData, BoundingRectangleCoversAllRectangles)
{
    const QList<QRect> rects = {QRect(2, 0, 2, 1), QRect(1, 1, 3, 1), QRect(0, 2, 4, 2)};
    // QRect(2, 0, 2, 1) is stored as 2, 0, 4, 1. The bounds 0, 0, 4, 4 take the smallest left and
    // top and the largest right and bottom, and 48 is three rectangles of 16 bytes.
    EXPECT_EQ(regionDataFromRects(rects), ints({32, 1, 3, 48, 0, 0, 4, 4, 2, 0, 4, 1, 1, 1, 4, 2, 0, 2, 4, 4}));
}

TEST(RegionData, AllMagentaPieceCannotMakeRegionData)
{
    QTemporaryDir dir;
    ASSERT_TRUE(solid(3, 3, kMagenta).save(dir.filePath("m.bmp"), "BMP"));
    clsBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFile(dir.filePath("m.bmp")));
    RegionRecord record;
    // With no opaque pixel there is no rectangle, and GetBitmapRegionData raises error 1.
    const LumoraError e = errorOf([&] { GetBitmapRegionData(bitmap, record); });
    EXPECT_EQ(e.number, 1);
    EXPECT_EQ(e.description, QStringLiteral("Could not create region data"));
}

TEST(RegionData, SoundDataReadsBack)
{
    const QList<QRect> rects = {QRect(2, 0, 2, 1), QRect(1, 1, 3, 1), QRect(0, 2, 4, 2)};
    const QByteArray data = regionDataFromRects(rects);
    // The size argument is the data length without padding, and the bitmap size bounds the
    // rectangles.
    EXPECT_EQ(rectsFromRegionData(data, std::int32_t(data.size()), QSize(4, 4)), rects);
    // A file written elsewhere may leave the rectangle byte count 0.
    QByteArray zeroCount = data;
    // Offset 12 is the rectangle-byte field, the fourth 32-bit value.
    qToLittleEndian<std::int32_t>(0, zeroCount.data() + 12);
    EXPECT_EQ(rectsFromRegionData(zeroCount, std::int32_t(data.size()), QSize(4, 4)), rects);
}

TEST(RegionData, UnsoundDataIsRefused)
{
    // Header 32, kind 1, 2 rectangles and 32 bytes; bounds 0, 0, 4, 2; then rectangles (0, 0, 4,
    // 1) and (1, 1, 3, 2). Its sound size is 64.
    const QByteArray good = ints({32, 1, 2, 32, 0, 0, 4, 2, 0, 0, 4, 1, 1, 1, 3, 2});
    struct Case
    {
        const char *name;
        QByteArray data;
        std::int32_t size;
    };
    // Copies good with the 32-bit field at the given index replaced: fields 0 to 3 are the header,
    // 4 to 7 the bounds, 8 to 11 the first rectangle and 12 to 15 the second.
    auto with = [&](int field, std::int32_t v) {
        QByteArray d = good;
        qToLittleEndian(v, d.data() + 4 * field);
        return d;
    };
    // 32 is the header alone, 40 leaves half a rectangle, and 80 is more than the 64 bytes given.
    // Field 8 set to 4 makes the first rectangle's left equal its right, and field 12 set to -1
    // gives a negative left. Field 14 set to 5 puts a right edge past the 4-pixel width. The last
    // row lists the lower band before the upper one.
    const Case cases[] = {
        {"size below one rectangle", good, 32},
        {"size not header plus rectangles", good, 40},
        {"size beyond the data", good, 80},
        {"negative size", good, -48},
        {"header size", with(0, 40), 64},
        {"kind", with(1, 2), 64},
        {"count", with(2, 3), 64},
        {"rectangle bytes", with(3, 48), 64},
        {"empty rectangle", with(8, 4), 64},
        {"negative coordinate", with(12, -1), 64},
        {"outside the bitmap", with(14, 5), 64},
        {"bands out of order", ints({32, 1, 2, 32, 0, 0, 4, 2, 0, 1, 4, 2, 1, 0, 3, 1}), 64},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(rectsFromRegionData(c.data, c.size, QSize(4, 2))) << c.name;
}

TEST(RegionData, RectanglesInAnyOrderGiveTheirRegion)
{
    // A crafted cache of a 256 x 256 piece: a checkerboard of single pixels, each band written
    // right to left (the order a region cannot simply append). Uniting it one rectangle at a time
    // took minutes.
    QList<QRect> rects;
    // Even rows get pixels at even x counting down from 254, and odd rows at odd x from 255: 128
    // single-pixel rectangles per row, 32768 in all.
    for (int y = 0; y < 256; ++y) {
        for (int x = 254 + y % 2; x >= 0; x -= 2)
            rects.append(QRect(x, y, 1, 1));
    }
    RegionRecord record;
    // The record carries padding after the data, and RgnSize leaves it out, as in the one-pixel
    // record.
    record.RgnData = regionDataFromRects(rects) + QByteArray(kRgnPadding, '\0');
    record.RgnSize = std::int32_t(record.RgnData.size() - kRgnPadding);
    // Rectangles going right to left within a band must still pass, as long as the bands
    // themselves go downward.
    ASSERT_TRUE(rectsFromRegionData(record.RgnData, record.RgnSize, QSize(256, 256)));

    // The same pixels, each band left to right, as a region takes them directly.
    QList<QRect> banded = rects;
    // Sorting by top and then left gives the banded order that QRegion::setRects takes.
    std::sort(banded.begin(), banded.end(),
              [](const QRect &a, const QRect &b) { return std::pair(a.top(), a.left()) < std::pair(b.top(), b.left()); });
    QRegion expected;
    expected.setRects(banded.constData(), int(banded.size()));
    // No two pixels touch, either in a row or between rows, so nothing merges and the region keeps
    // one rectangle per pixel.
    ASSERT_EQ(expected.rectCount(), rects.size());
    // regionFromRecord must give the same region as the sorted list despite the reversed order.
    EXPECT_EQ(regionFromRecord(record), expected);
}

// --- trans.dat --------------------------------------------------------------------------------

class RegionCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QStandardPaths takes the user cache folder from XDG_CACHE_HOME, so user-cache writes
        // land in this temporary folder; TearDown unsets it again.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
        skins.write("A");
        for (int i = 0; i < kPieceCount; ++i)
            ASSERT_TRUE(pieces[i].LoadFile(skins.skinPath("A") + pieceFileName(i)));
        for (int i = 0; i < kPieceCount; ++i)
            GetBitmapRegionData(pieces[i], built[i]);
    }
    void TearDown() override { qunsetenv("XDG_CACHE_HOME"); }

    // trans.dat inside the skin folder, the first place the cache is read from and written to.
    QString cachePath() const { return skins.skinPath("A") + "trans.dat"; }

    TempSkins skins;
    QTemporaryDir cacheHome;
    PieceBitmaps pieces;
    RegionRecords built;
};

TEST_F(RegionCacheTest, FileHoldsEightEntriesWithTheirPadding)
{
    // Each entry is a 4-byte size, RgnSize bytes of data and 33 bytes of padding, with no file
    // header.
    const QByteArray bytes = serializeRegionCache(built);
    qsizetype expected = 0;
    for (const RegionRecord &r : built)
        expected += 4 + r.RgnSize + 33;
    EXPECT_EQ(bytes.size(), expected);
    EXPECT_EQ(bytes.left(4), ints({built[0].RgnSize}));
    EXPECT_EQ(bytes.mid(4, built[0].RgnSize + 33), built[0].RgnData);

    RegionRecords one;
    for (RegionRecord &r : one) {
        r.RgnSize = 48;
        r.RgnData = ints({32, 1, 1, 16, 0, 0, 1, 1, 0, 0, 1, 1}) + QByteArray(33, '\0');
    }
    // Eight one-pixel entries of 4 + 48 + 33 = 85 bytes each.
    EXPECT_EQ(serializeRegionCache(one).size(), 8 * (4 + 81));
}

TEST_F(RegionCacheTest, RoundTrip)
{
    ASSERT_TRUE(SaveRegionCache(built, cachePath()));
    RegionRecords read;
    // Loading checks the cache against the piece sizes. An absent file gives Missing, which is
    // distinct from Damaged.
    ASSERT_EQ(LoadRegionCache(read, cachePath(), pieceSizes(pieces)), CacheState::Loaded);
    for (int i = 0; i < kPieceCount; ++i) {
        EXPECT_EQ(read[i].RgnSize, built[i].RgnSize);
        EXPECT_EQ(read[i].RgnData, built[i].RgnData);
    }
    EXPECT_EQ(LoadRegionCache(read, skins.skinPath("A") + "none.dat", pieceSizes(pieces)), CacheState::Missing);
}

TEST_F(RegionCacheTest, FirstLoadBuildsTheCacheAndALaterOneReadsIt)
{
    RegionRecords records;
    // No trans.dat exists yet, so the regions are built and written into the skin folder.
    RegionLoad load = loadSkinRegions(records, skins.skinPath("A"), pieces);
    EXPECT_EQ(load.source, RegionLoad::Built);
    EXPECT_EQ(load.writtenTo, cachePath());
    EXPECT_EQ(readFile(cachePath()), serializeRegionCache(built));

    // The second load finds the file just written.
    load = loadSkinRegions(records, skins.skinPath("A"), pieces);
    EXPECT_EQ(load.source, RegionLoad::SkinFolderCache);

    // Deleting it makes the next load rebuild the same bytes.
    const QByteArray before = readFile(cachePath());
    ASSERT_TRUE(QFile::remove(cachePath()));
    load = loadSkinRegions(records, skins.skinPath("A"), pieces);
    EXPECT_EQ(load.source, RegionLoad::Built);
    EXPECT_EQ(readFile(cachePath()), before);
}

TEST_F(RegionCacheTest, DamagedCacheIsNeverTrustedAndIsRebuilt)
{
    const QByteArray good = serializeRegionCache(built);
    // The first entry holds a 500-pixel-wide rectangle, wider than that piece: sound data that
    // does not fit these bitmaps.
    const QByteArray otherSkin = [this] {
        RegionRecords bigger = built;
        bigger[0].RgnData = regionDataFromRects({QRect(0, 0, 500, 1)}) + QByteArray(33, '\0');
        return serializeRegionCache(bigger);
    }();
    // Copies the good cache with the first entry's size field replaced.
    auto sizeAt0 = [&](std::int32_t v) { return QByteArray(good).replace(0, 4, ints({v})); };
    // The lengths cover an empty file, cuts inside a size field, inside an entry and inside the
    // last padding, and one byte past the end. The sizes cover too large, negative, zero, and one
    // rectangle more than the data holds.
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty file", {}},
        {"cut inside a size", good.left(2)},
        {"cut inside an entry", good.left(good.size() / 2)},
        {"cut inside the padding", good.left(good.size() - 1)},
        {"a byte too many", good + '\0'},
        {"size beyond the file", sizeAt0(0x7fffffff)},
        {"negative size", sizeAt0(-1)},
        {"zero size", sizeAt0(0)},
        {"size off by a rectangle", sizeAt0(built[0].RgnSize + 16)},
        {"made for other bitmaps", otherSkin},
        {"garbage", QByteArray(good.size(), '\x5a')},
    };
    for (const auto &[name, bytes] : cases) {
        writeFile(cachePath(), bytes);
        RegionRecords records;
        // LoadRegionCache alone must report Damaged for every one of these files.
        EXPECT_EQ(LoadRegionCache(records, cachePath(), pieceSizes(pieces)), CacheState::Damaged) << name;
        const RegionLoad load = loadSkinRegions(records, skins.skinPath("A"), pieces);
        EXPECT_EQ(load.source, RegionLoad::Built) << name;
        // The damaged file is replaced by the rebuilt cache, byte for byte the good one.
        EXPECT_EQ(readFile(cachePath()), good) << name;
        for (int i = 0; i < kPieceCount; ++i)
            EXPECT_EQ(records[i].RgnData, built[i].RgnData) << name;
    }
}

TEST_F(RegionCacheTest, AnUnwritableCacheGoesToTheUserCacheFolder)
{
    // A directory where the file should be: the skin folder's cache can be neither read nor written.
    ASSERT_TRUE(QDir().mkpath(cachePath()));
    RegionRecords records;
    RegionLoad load = loadSkinRegions(records, skins.skinPath("A"), pieces);
    EXPECT_EQ(load.source, RegionLoad::Built);
    // The fallback path is the one userRegionCachePath gives for this skin folder, under lumora in
    // the user cache folder.
    EXPECT_EQ(load.writtenTo, userRegionCachePath(skins.skinPath("A")));
    EXPECT_TRUE(load.writtenTo.startsWith(cacheHome.path() + "/lumora/"));
    EXPECT_EQ(readFile(load.writtenTo), serializeRegionCache(built));

    load = loadSkinRegions(records, skins.skinPath("A"), pieces);
    // The next load reads that user cache, since the skin folder's trans.dat is still a directory.
    EXPECT_EQ(load.source, RegionLoad::UserCache);
}

TEST_F(RegionCacheTest, WithNowhereToWriteTheSkinStillLoads)
{
    // The skin folder's cache is blocked as in the previous test.
    ASSERT_TRUE(QDir().mkpath(cachePath()));
    const QString blocked = cacheHome.filePath("file");
    writeFile(blocked, "x");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(blocked)); // a file: no folder can be made there
    RegionRecords records;
    const RegionLoad load = loadSkinRegions(records, skins.skinPath("A"), pieces);
    EXPECT_EQ(load.source, RegionLoad::Built);
    // Nothing could be written, yet the regions are still built; piece 3 is checked as a sample.
    EXPECT_TRUE(load.writtenTo.isEmpty());
    EXPECT_EQ(records[3].RgnData, built[3].RgnData);
}

TEST_F(RegionCacheTest, UserCacheNameFollowsTheBitmaps)
{
    const QString before = userRegionCachePath(skins.skinPath("A"));
    // The name stays the same across calls while the bitmaps are unchanged.
    EXPECT_EQ(userRegionCachePath(skins.skinPath("A")), before);
    TestSkin changed;
    // Rewriting top_left.bmp with other pixels must give another user cache name.
    changed.images["top_left.bmp"] = solid(21, 24, qRgb(1, 1, 1));
    skins.write("A", changed);
    EXPECT_NE(userRegionCachePath(skins.skinPath("A")), before);
}

// A skin installed where it cannot be written (a read-only mount) still loads, its cache going to
// the user's cache folder.
TEST_F(RegionCacheTest, ReadOnlySkinFolderStillLoads)
{
    QTemporaryDir mountPoint;
    TempSkins readOnly;
    readOnly.write("A");
    const QString folder = readOnly.path();
    // Binding the folder onto itself needs mount rights; the test is skipped where this fails.
    if (QProcess::execute("mount", {"--bind", folder, folder}) != 0)
        GTEST_SKIP() << "no bind mounts here";
    // The result is kept and acted on only after Unmount exists, so the bind mount is undone even
    // when the remount fails.
    const bool remounted = QProcess::execute("mount", {"-o", "remount,bind,ro", folder, folder}) == 0;
    struct Unmount
    {
        QString path;
        // Runs on every exit after the bind mount, including the skip below and any failed
        // assertion.
        ~Unmount() { QProcess::execute("umount", {path}); }
    } unmount{folder};
    if (!remounted)
        GTEST_SKIP() << "no read-only remounts here";
    // Confirms that the folder really refuses writes before the test relies on it.
    ASSERT_FALSE(QFile(folder + "/A/probe").open(QIODevice::WriteOnly));

    FatalErrors errors;
    HostedWindow host;
    ASSERT_GE(host.lumora->SkinForm("A"), 0) << qPrintable(errors.texts.join('|'));
    EXPECT_FALSE(QFile::exists(folder + "/A/trans.dat"));
    EXPECT_TRUE(host.state().regionLoad.writtenTo.startsWith(cacheHome.path() + "/lumora/"));
    // The read-only copy uses the same default skin as the fixture, so its cache matches built.
    EXPECT_EQ(readFile(host.state().regionLoad.writtenTo), serializeRegionCache(built));
}

// --- placement --------------------------------------------------------------------------------

TEST(Placement, PiecesStandAroundTheTiles)
{
    // The test skin: W0 = W1 = 20, H0 = H1 = 24, H2 = 8, W4 = 16, H5 = 8, W6 = 6, H7 = 16.
    TestSkin recipe;
    PieceSizes sizes;
    for (int i = 0; i < kPieceCount; ++i)
        sizes[i] = recipe.images[pieceFileName(i)].size();
    // The arguments are 2 horizontal and 1 vertical middle tiles. The horizontal tiles start after
    // top_left's 20 pixels, at 20 and 36, and top_right follows at 20 + 2*16 = 52. The vertical
    // tile starts below the 24-pixel corners, and the bottom row starts at 24 + 16 = 40. The right
    // vertical tile sits at 52 + 20 - 6 = 66, flush with the right edge.
    const QList<Placement> placed = edgePlacements(sizes, 2, 1);
    const QList<std::pair<int, QPoint>> expected = {
        {TopLeft, {0, 0}},           {TopRight, {52, 0}},        {BottomLeft, {0, 40}},
        {BottomRight, {52, 40}},     {HSegmentTop, {20, 0}},     {HSegmentBottom, {20, 40}},
        {HSegmentTop, {36, 0}},      {HSegmentBottom, {36, 40}}, {VSegmentLeft, {0, 24}},
        {VSegmentRight, {66, 24}},
    };
    ASSERT_EQ(placed.size(), expected.size());
    for (qsizetype i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(placed[i].piece, expected[i].first) << i;
        EXPECT_EQ(placed[i].pos, expected[i].second) << i;
    }

    // With no tiles, only the four corners are placed.
    const QList<Placement> none = edgePlacements(sizes, 0, 0);
    ASSERT_EQ(none.size(), 4);
    EXPECT_EQ(none[1].pos, QPoint(20, 0)); // top_right right after top_left
}

TEST(Placement, WindowRegionIsTheClientAreaAndEveryOpaqueEdgePixel)
{
    TestSkin recipe;
    PieceBitmaps pieces;
    PieceShapes shapes;
    TempSkins skins;
    skins.write("A", recipe);
    for (int i = 0; i < kPieceCount; ++i) {
        ASSERT_TRUE(pieces[i].LoadFile(skins.skinPath("A") + pieceFileName(i)));
        RegionRecord record;
        GetBitmapRegionData(pieces[i], record);
        shapes[i] = regionFromRecord(record);
    }
    // The client area runs from x 6 to 66 and from y 24 to 40.
    QRegion region(QRect(6, 24, 60, 16));
    // Adds each piece's opaque shape, at its placed position, to the client area.
    CombineEdgeRegions(region, pieceSizes(pieces), shapes, 2, 1);
    // The window is 52 + 20 = 72 wide and 40 + 8 = 48 tall. The test skin's only transparent
    // pixels are three at each top corner and one at each bottom corner.
    QRegion expected(QRect(0, 0, 72, 48));
    for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(71, 0), QPoint(70, 0), QPoint(71, 1),
                     QPoint(0, 47), QPoint(71, 47)})
        expected -= QRect(p, QSize(1, 1));
    EXPECT_EQ(region, expected);
}

} // namespace

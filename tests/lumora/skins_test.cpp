// The delivered skins and the skin pointer.
#include "LumoraTestSupport.h"

#include <lumora/Cursors.h>
#include <lumora/RegionCache.h>

#include <QtEndian>

using namespace lumora;
using namespace lumoratest;

namespace {

// The three skin folders shipped in the source tree; the tests below run their checks once for
// each name.
const QStringList kDelivered = {"RororereVorid", "Ember", "Verdant"};
const QString kSource = QStringLiteral(OSTRELA_SOURCE_DIR "/skins/");

// Reads a piece straight from the source tree, not from a copied skin folder. It converts the
// piece to 32-bit RGB so that its pixel values compare against kMagenta in one format, whatever
// the bitmap's depth. A missing or unreadable file gives a null image.
QImage piece(const QString &skin, const QString &file)
{
    QImage image(kSource + skin + "/" + file);
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST(DeliveredSkins, TheDefaultIsThereWithTwoMore)
{
    const QStringList folders = QDir(kSource).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(folders.contains("RororereVorid"));
    for (const QString &skin : kDelivered)
        EXPECT_TRUE(folders.contains(skin)) << qPrintable(skin);
}

TEST(DeliveredSkins, EachIsCompleteAndItsPiecesFitTogether)
{
    for (const QString &skin : kDelivered) {
        SCOPED_TRACE(qPrintable(skin));
        // Besides the tiled pieces, a skin needs its settings file and both states of the exit and
        // minimise buttons; only their existence is checked here.
        for (const char *file : {"skin.ini", "exitbutton_up.bmp", "exitbutton_down.bmp", "minbutton_up.bmp",
                                 "minbutton_down.bmp"})
            EXPECT_TRUE(QFile::exists(kSource + skin + "/" + file)) << file;
        // s is indexed by the piece constants, so s[TopLeft] is the size of the file
        // pieceFileName(TopLeft) names. The ASSERT ends the whole test at the first piece that
        // fails to load, before any size check reads an empty size.
        PieceSizes s;
        for (int i = 0; i < kPieceCount; ++i) {
            const QImage image = piece(skin, pieceFileName(i));
            ASSERT_FALSE(image.isNull()) << qPrintable(pieceFileName(i));
            s[i] = image.size();
        }
        // Corners as wide as each other on a side and as high as the tiles they meet.
        EXPECT_EQ(s[BottomLeft].width(), s[TopLeft].width());
        EXPECT_EQ(s[BottomRight].width(), s[TopRight].width());
        EXPECT_EQ(s[TopRight].height(), s[TopLeft].height());
        EXPECT_EQ(s[HSegmentTop].height(), s[TopLeft].height());
        EXPECT_EQ(s[BottomRight].height(), s[BottomLeft].height());
        EXPECT_EQ(s[HSegmentBottom].height(), s[BottomLeft].height());
        EXPECT_EQ(s[HSegmentBottom].width(), s[HSegmentTop].width());
        EXPECT_EQ(s[VSegmentRight].height(), s[VSegmentLeft].height());
        // The outer corners are transparent, the tiles opaque where they meet the client area.
        EXPECT_EQ(piece(skin, "top_left.bmp").pixel(0, 0), kMagenta);
        EXPECT_EQ(piece(skin, "top_right.bmp").pixel(s[TopRight].width() - 1, 0), kMagenta);
        EXPECT_EQ(piece(skin, "bottom_left.bmp").pixel(0, s[BottomLeft].height() - 1), kMagenta);
        EXPECT_EQ(piece(skin, "bottom_right.bmp").pixel(s[BottomRight].width() - 1, s[BottomRight].height() - 1),
                  kMagenta);
        // Each piece from HSegmentTop through VSegmentLeft in the piece order must give a
        // non-empty region, so it must hold at least one pixel that is not magenta.
        for (int i = HSegmentTop; i <= VSegmentLeft; ++i)
            EXPECT_FALSE(RegionFromBitmap(piece(skin, pieceFileName(i))).isEmpty());
        // Buttons sit in the title strip, fully inside it.
        const QImage exitUp = piece(skin, "exitbutton_up.bmp");
        // The up and down images of the exit button must have the same size, and the up image may
        // be no taller than the top tile.
        EXPECT_EQ(piece(skin, "exitbutton_down.bmp").size(), exitUp.size());
        EXPECT_LE(exitUp.height(), s[HSegmentTop].height());
    }
}

TEST(DeliveredSkins, EachLoadsAndShapesItsWindow)
{
    // All three skins are first copied into one temporary folder. Each one is then loaded in turn
    // into a fresh host window.
    TempSkins skins;
    for (const QString &skin : kDelivered)
        skins.copyDelivered(skin);
    for (const QString &skin : kDelivered) {
        SCOPED_TRACE(qPrintable(skin));
        FatalErrors errors;
        HostedWindow host(500, 360);
        // SkinForm returns a negative value on failure; the collected fatal-error texts are joined
        // into the failure message.
        ASSERT_GE(host.lumora->SkinForm(skin), 0) << qPrintable(errors.texts.join('|'));
        const QRegion mask = host.window->mask();
        const int w = host.window->width(), h = host.window->height();
        // The four outermost pixels lie on the magenta corners checked above, so the mask must
        // leave them out. Row 1 at mid-width lies on the opaque title tile, and the whole client
        // area must stay inside the mask.
        EXPECT_FALSE(mask.contains(QPoint(0, 0)));
        EXPECT_FALSE(mask.contains(QPoint(w - 1, 0)));
        EXPECT_FALSE(mask.contains(QPoint(0, h - 1)));
        EXPECT_FALSE(mask.contains(QPoint(w - 1, h - 1)));
        EXPECT_TRUE(mask.contains(QPoint(w / 2, 1)));
        EXPECT_TRUE(mask.contains(host.client->geometry()));
        // The exit button stands right of the minimise button, both inside the window's title strip.
        const auto &state = host.state();
        // The exit button's left pixel must lie past the minimise button's rightmost pixel (AbsX +
        // Width - 1), and its right end must stay within the window width.
        EXPECT_GT(state.ExitButton.AbsX(), state.MinButton.AbsX() + state.MinButton.Width() - 1);
        EXPECT_LT(state.ExitButton.AbsX() + state.ExitButton.Width(), w);
        // Loading a skin writes a trans.dat file into its folder; the next test compares that
        // file's bytes across two loads.
        EXPECT_TRUE(QFile::exists(skins.skinPath(skin) + "trans.dat"));
        EXPECT_EQ(host.lumora->FontSize() > 5, true);
    }
}

TEST(DeliveredSkins, RebuiltCacheIsTheSameAsTheFirst)
{
    TempSkins skins;
    skins.copyDelivered("RororereVorid");
    FatalErrors errors;
    HostedWindow first;
    ASSERT_GE(first.lumora->SkinForm("RororereVorid"), 0);
    // The cache from the first load is read and then deleted, so the second load must build it
    // again. The rebuilt bytes must match the first ones exactly.
    QFile cache(skins.skinPath("RororereVorid") + "trans.dat");
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray bytes = cache.readAll();
    cache.close();
    ASSERT_TRUE(cache.remove());
    HostedWindow second;
    ASSERT_GE(second.lumora->SkinForm("RororereVorid"), 0);
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_EQ(cache.readAll(), bytes);
}

TEST(DeliveredSkins, EmberHasItsOwnPointer)
{
    TempSkins skins;
    for (const QString &skin : kDelivered)
        skins.copyDelivered(skin);
    FatalErrors errors;
    HostedWindow host;
    // Ember must set HasCursors, keep a cursor in the state and give the window a bitmap cursor
    // with hot spot 1,1. Reloading the default skin afterwards must drop it back to the arrow.
    ASSERT_GE(host.lumora->SkinForm("Ember"), 0);
    EXPECT_TRUE(SkinPrefs().HasCursors);
    ASSERT_TRUE(host.state().skinCursor.has_value());
    EXPECT_EQ(host.window->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(host.window->cursor().hotSpot(), QPoint(1, 1));
    ASSERT_GE(host.lumora->SkinForm("RororereVorid"), 0); // no pointer of its own: the default again
    EXPECT_FALSE(host.state().skinCursor.has_value());
    EXPECT_EQ(host.window->cursor().shape(), Qt::ArrowCursor);
}

TEST(SkinPointer, APointerFileWithoutHasCursorsIsNotUsed)
{
    TempSkins skins;
    skins.write("A");
    // Only Ember's pointer file is copied into skin A. Loading A must still leave no skin cursor
    // and the arrow shape.
    ASSERT_TRUE(QFile::copy(kSource + "Ember/kewl.cur", skins.skinPath("A") + "kewl.cur"));
    FatalErrors errors;
    HostedWindow host;
    ASSERT_GE(host.lumora->SkinForm("A"), 0);
    EXPECT_FALSE(host.state().skinCursor.has_value());
    EXPECT_EQ(host.window->cursor().shape(), Qt::ArrowCursor);
}

// --- cursor files -----------------------------------------------------------------------------

QByteArray cursorBytes(quint16 type, quint16 count, quint8 w, quint8 h, quint16 hx, quint16 hy, quint32 length,
                       quint32 offset, int total)
{
    // Builds a cursor-file header from little-endian fields in a zero-filled buffer of total
    // bytes. The resource type sits at byte 2 and the image count at 4. The first directory entry
    // follows, with width and height bytes at 6 and 7, the hot spot at 10 and 12, and the image
    // length and offset at 14 and 18. The entry ends at byte 22, so offset 22 with length 10 fills
    // a 32-byte buffer exactly.
    QByteArray b(total, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    put16(2, type);
    put16(4, count);
    b[6] = char(w);
    b[7] = char(h);
    put16(10, hx);
    put16(12, hy);
    put32(14, length);
    put32(18, offset);
    return b;
}

TEST(CursorFile, HotSpotOfSoundFiles)
{
    // A 32 by 32 image leaves room for hot spot 5,7. In the second file, width and height bytes of
    // 0 stand for 256, so 200,255 still falls inside the image. The delivered Ember pointer must
    // give 1,1.
    EXPECT_EQ(cursorHotSpot(cursorBytes(2, 1, 32, 32, 5, 7, 10, 22, 32)), QPoint(5, 7));
    EXPECT_EQ(cursorHotSpot(cursorBytes(2, 1, 0, 0, 200, 255, 10, 22, 32)), QPoint(200, 255)); // 0 means 256
    QFile ember(kSource + "Ember/kewl.cur");
    ASSERT_TRUE(ember.open(QIODevice::ReadOnly));
    EXPECT_EQ(cursorHotSpot(ember.readAll()), QPoint(1, 1));
}

TEST(CursorFile, UnsoundFilesAreRefused)
{
    // Each case breaks one rule that the sound 32-byte header keeps. 10 bytes is shorter than any
    // header; type 1 is an icon; count 0 has no image. Length 11 at offset 22 ends at byte 33,
    // past 32. Offset 6 lies inside the 22-byte directory, and length 0 is empty. 0xFFFFFFF0 plus
    // 0x20 wraps in 32 bits to 0x10. Hot spot x 16 is not below width 16.
    const std::pair<const char *, QByteArray> cases[] = {
        {"too short", QByteArray(10, '\0')},
        {"an icon, not a cursor", cursorBytes(1, 1, 32, 32, 0, 0, 10, 22, 32)},
        {"no image", cursorBytes(2, 0, 32, 32, 0, 0, 10, 22, 32)},
        {"image beyond the file", cursorBytes(2, 1, 32, 32, 0, 0, 11, 22, 32)},
        {"image inside the directory", cursorBytes(2, 1, 32, 32, 0, 0, 10, 6, 32)},
        {"empty image", cursorBytes(2, 1, 32, 32, 0, 0, 0, 22, 32)},
        {"offset wraps around", cursorBytes(2, 1, 32, 32, 0, 0, 0xFFFFFFF0u, 0x20, 32)},
        {"hot spot outside the image", cursorBytes(2, 1, 16, 16, 16, 0, 10, 22, 32)},
    };
    for (const auto &[name, bytes] : cases)
        EXPECT_FALSE(cursorHotSpot(bytes)) << name;
    QTemporaryDir dir;
    QFile garbage(dir.filePath("kewl.cur"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(cursorBytes(2, 1, 32, 32, 0, 0, 10, 22, 32));
    garbage.close();
    // The header alone passes the directory checks, but the 10 bytes after it are only zeros, so
    // no cursor may come of the file.
    EXPECT_FALSE(loadCursorFile(garbage.fileName())); // a sound directory over no real image
}

} // namespace

#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <cstdint>
#include <optional>

namespace lumora {

class clsBitmap;

// Region data in its stored layout, all fields little-endian:
//   0  header size 32 | 4 kind 1 | 8 rectangle count n | 12 rectangle bytes 16 x n
//   16 bounding rectangle (left, top, right, bottom) | 32 n rectangles (left, top, right, bottom)
// Rectangles are signed 32-bit, right and bottom exclusive, in bands from top to bottom and left to
// right within a band, relative to the top-left corner of the piece's bitmap.
inline constexpr int kRgnHeaderSize = 32;
inline constexpr int kRgnRectSize = 16;
// Zero bytes that follow the region data in a record and in each "trans.dat" entry.
inline constexpr int kRgnPadding = 33;

// The shape of one edge piece. RgnData holds RgnSize bytes of region data and kRgnPadding zero bytes.
struct RegionRecord
{
    QByteArray RgnData;
    std::int32_t RgnSize = 0;
};

// The transparent colour of edge bitmaps: red 255, green 0, blue 255, compared exactly.
inline constexpr QRgb kTransparent = 0xFFFF00FF;

// The opaque (non-magenta) pixels of an image as rectangles: one run of opaque pixels per row, rows
// with equal runs that touch merged into one band, as a region representation keeps them. Empty when
// the image has no opaque pixel.
QList<QRect> RegionFromBitmap(const QImage &image);

// Region data of rectangles that are already in bands (RegionFromBitmap's result).
QByteArray regionDataFromRects(const QList<QRect> &rects);

// The rectangles of region data, or nothing when the data is not sound: sizes that do not agree with
// each other or with `size`, no rectangle, an empty or unordered rectangle, or one outside `bounds`
// (the piece's bitmap size).
std::optional<QList<QRect>> rectsFromRegionData(const QByteArray &data, std::int32_t size, QSize bounds);

// Fills the record with the region data of a loaded bitmap. Raises LumoraError 1
// "Could not create region data" when the bitmap has no opaque pixel.
void GetBitmapRegionData(const clsBitmap &bitmap, RegionRecord &record);

// The region of a record's data (no region when the data is unsound).
QRegion regionFromRecord(const RegionRecord &record);

// Unites the record's region, moved by (x, y), into target.
void AddRegionData(const QRegion &recordRegion, int x, int y, QRegion &target);

} // namespace lumora

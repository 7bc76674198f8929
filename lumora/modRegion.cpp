/*
 * Converts between a bitmap's opaque pixels, a list of rectangles, a packed byte block and a
 * QRegion. RegionFromBitmap scans each row for runs of non-transparent pixels and merges
 * consecutive rows with equal runs into bands. regionDataFromRects packs the rectangles
 * little-endian after a header. rectsFromRegionData checks and unpacks such a block.
 * regionFromRecord turns a stored record into a QRegion, and AddRegionData places that region into
 * a window's region at an offset.
 */
#include "lumora/modRegion.h"

#include "lumora/LumoraError.h"
#include "lumora/clsBitmap.h"

#include <QtEndian>

#include <limits>

namespace lumora {
namespace {

using Runs = QList<QPair<int, int>>; // [start, end) of each opaque run in a row

// Returns half-open runs; for example, a 5-pixel row laid out transparent, opaque, opaque,
// transparent, opaque gives [1,3) and [4,5).
Runs rowRuns(const QImage &image, int y)
{
    Runs runs;
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    int start = -1;
    // x == width acts as a transparent pixel that closes a run touching the right edge.
    for (int x = 0; x <= image.width(); ++x) {
        // Alpha is forced to full, so only the colour is compared with kTransparent.
        const bool opaque = x < image.width() && (line[x] | 0xFF000000) != kTransparent;
        if (opaque && start < 0)
            start = x;
        else if (!opaque && start >= 0) {
            runs.append({start, x});
            start = -1;
        }
    }
    return runs;
}

void appendBand(QList<QRect> &rects, const Runs &runs, int top, int bottom)
{
    // Converts to QRect's inclusive corners: run [1,3) over rows 2 to 4 (top 2, bottom 5) becomes
    // x 1 to 2, y 2 to 4.
    for (const auto &run : runs)
        rects.append(QRect(QPoint(run.first, top), QPoint(run.second - 1, bottom - 1)));
}

void putInt(QByteArray &out, qsizetype at, std::int32_t v)
{
    qToLittleEndian<std::int32_t>(v, out.data() + at);
}

std::int32_t getInt(const QByteArray &in, qsizetype at)
{
    return qFromLittleEndian<std::int32_t>(in.constData() + at);
}

// Unites halves, not one rectangle after another: adding to a region costs as much as the region
// is complex, so rectangles in an order the region cannot simply append would cost the square of
// their number (minutes for a crafted cache of a large piece).
QRegion uniteRects(const QList<QRect> &rects, qsizetype from, qsizetype to)
{
    // The range must hold at least one rectangle; regionFromRecord checks for an empty list before
    // calling.
    if (to - from == 1)
        return QRegion(rects[from]);
    const qsizetype mid = from + (to - from) / 2;
    return uniteRects(rects, from, mid).united(uniteRects(rects, mid, to));
}

} // namespace

QList<QRect> RegionFromBitmap(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    QList<QRect> rects;
    Runs band;
    int bandTop = 0;
    // The extra pass at y == height, with no runs, flushes the last band. Rectangles come out band
    // by band from top to bottom, so tops never decrease, as rectsFromRegionData requires.
    for (int y = 0; y <= image.height(); ++y) {
        const Runs runs = y < image.height() ? rowRuns(image, y) : Runs{};
        // Equal non-empty rows extend the band. A fully transparent row closes it and starts an
        // empty band, which appends nothing.
        if (runs == band && !runs.isEmpty())
            continue;
        appendBand(rects, band, bandTop, y);
        band = runs;
        bandTop = y;
    }
    return rects;
}

QByteArray regionDataFromRects(const QList<QRect> &rects)
{
    const qsizetype n = rects.size();
    QByteArray out(kRgnHeaderSize + kRgnRectSize * n, '\0');
    QRect bound;
    for (const QRect &r : rects)
        bound |= r;
    putInt(out, 0, kRgnHeaderSize);
    putInt(out, 4, 1);
    putInt(out, 8, std::int32_t(n));
    // The rectangle byte count is stored for checking; rectsFromRegionData also accepts 0 here.
    putInt(out, 12, std::int32_t(kRgnRectSize * n));
    auto putRect = [&out](qsizetype at, const QRect &r) {
        putInt(out, at, r.left());
        putInt(out, at + 4, r.top());
        // Right and bottom are stored exclusive, so QRect(1,2,2,3) is written as 1, 2, 3, 5.
        putInt(out, at + 8, r.left() + r.width());
        putInt(out, at + 12, r.top() + r.height());
    };
    putRect(16, bound);
    for (qsizetype i = 0; i < n; ++i)
        putRect(kRgnHeaderSize + i * kRgnRectSize, rects[i]);
    return out;
}

std::optional<QList<QRect>> rectsFromRegionData(const QByteArray &data, std::int32_t size, QSize bounds)
{
    // The block must hold at least one rectangle, lie within the data and consist of whole
    // rectangles.
    if (size < kRgnHeaderSize + kRgnRectSize || size > data.size()
        || (size - kRgnHeaderSize) % kRgnRectSize != 0)
        return std::nullopt;
    const std::int32_t n = (size - kRgnHeaderSize) / kRgnRectSize;
    const std::int32_t rectBytes = getInt(data, 12);
    if (getInt(data, 0) != kRgnHeaderSize || getInt(data, 4) != 1 || getInt(data, 8) != n
        || (rectBytes != 0 && rectBytes != n * kRgnRectSize))
        return std::nullopt;
    QList<QRect> rects;
    rects.reserve(n);
    int lastTop = std::numeric_limits<int>::min();
    for (std::int32_t i = 0; i < n; ++i) {
        const qsizetype at = kRgnHeaderSize + qsizetype(i) * kRgnRectSize;
        const std::int32_t l = getInt(data, at), t = getInt(data, at + 4);
        const std::int32_t r = getInt(data, at + 8), b = getInt(data, at + 12);
        // Because l >= 0 and r > l, the widths r - l and heights b - t cannot overflow. Tops that
        // step backwards reject the block.
        if (l < 0 || t < 0 || l >= r || t >= b || r > bounds.width() || b > bounds.height() || t < lastTop)
            return std::nullopt;
        lastTop = t;
        rects.append(QRect(l, t, r - l, b - t));
    }
    return rects;
}

void GetBitmapRegionData(const clsBitmap &bitmap, RegionRecord &record)
{
    const QList<QRect> rects = RegionFromBitmap(bitmap.image());
    // A fully transparent bitmap has no region and raises an error.
    if (rects.isEmpty())
        raiseError(1, QStringLiteral("Could not create region data"));
    const QByteArray data = regionDataFromRects(rects);
    // RgnSize counts only the packed block; the zero padding after it is not included.
    record.RgnSize = std::int32_t(data.size());
    record.RgnData = data + QByteArray(kRgnPadding, '\0');
}

QRegion regionFromRecord(const RegionRecord &record)
{
    // The bounds are set to the largest int, so only the other checks limit a stored record.
    const auto rects = rectsFromRegionData(record.RgnData, record.RgnSize,
                                           QSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));
    // Data from a file is only known to be sound, not to be perfectly banded, so it is united.
    if (!rects || rects->isEmpty())
        return QRegion();
    return uniteRects(*rects, 0, rects->size());
}

void AddRegionData(const QRegion &recordRegion, int x, int y, QRegion &target)
{
    // An empty target is assigned rather than united.
    if (target.isEmpty())
        target = recordRegion.translated(x, y);
    else
        target += recordRegion.translated(x, y);
}

} // namespace lumora

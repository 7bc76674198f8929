/*
 * Arithmetic for a tiled skin window whose frame is fixed corners plus edge segments that repeat,
 * so sizes are counted in whole segment tiles. skinMetrics sums the piece sizes once per skin. The
 * Calc functions turn pixel limits into column and row limits, and the clamp functions hold a
 * count inside them. tileStep decides, during a drag, when the count changes.
 */
#include "lumora/Geometry.h"

#include "lumora/Conversions.h"

#include <cmath>

namespace lumora {

int RoundUp(double value)
{
    // Otherwise, adding 0.5 moves to the next integer: 2.3 gives 2.8 and then 3, and -1.5 gives
    // -1.0 and then -1.
    if (value == std::floor(value))
        return int(value);
    return int(roundHalfEven(value + 0.5));
}

int padCount(int size, int fixed, int segment)
{
    // floor, not truncation, so a size below the fixed part gives a negative count: (30 - 40) / 8
    // = -1.25 gives -2.
    return int(std::floor(double(size - fixed) / double(segment)));
}

SkinMetrics skinMetrics(const PieceSizes &s)
{
    SkinMetrics m;
    m.FixedWidth = s[TopLeft].width() + s[TopRight].width();
    m.FixedHeight = s[TopLeft].height() + s[BottomLeft].height();
    m.SideWidth = s[VSegmentLeft].width() + s[VSegmentRight].width();
    m.CapHeight = s[HSegmentTop].height() + s[HSegmentBottom].height();
    m.SegmentWidth = s[HSegmentTop].width();
    m.SegmentHeight = s[VSegmentLeft].height();
    m.RightBand = float(s[VSegmentRight].width());
    m.BottomBand = float(s[HSegmentBottom].height());
    return m;
}

int CalcMinColumns(const SkinMetrics &m, int minimumClientAreaWidth)
{
    if (minimumClientAreaWidth > 0)
        return RoundUp(double(minimumClientAreaWidth + m.SideWidth - m.FixedWidth) / m.SegmentWidth);
    return RoundUp(double(m.FixedWidth) / m.SegmentWidth);
}

int CalcMaxColumns(const SkinMetrics &m, int maximumFormWidth)
{
    // With a 640 maximum, 40 fixed and 16 per tile, 600 / 16 = 37.5 gives 38, so the limit can
    // pass the form width by part of a tile.
    return RoundUp(double(maximumFormWidth - m.FixedWidth) / m.SegmentWidth);
}

int CalcMinRows(const SkinMetrics &m, int minimumClientAreaHeight)
{
    if (minimumClientAreaHeight > 0)
        return RoundUp(double(minimumClientAreaHeight + m.CapHeight - m.FixedHeight) / m.SegmentHeight);
    return RoundUp(double(m.FixedHeight) / m.SegmentHeight);
}

int CalcMaxRows(const SkinMetrics &m, int maximumFormHeight)
{
    return RoundUp(double(maximumFormHeight - m.FixedHeight) / m.SegmentHeight);
}

int clampColumns(int columns, const PadLimits &limits)
{
    // With MinColumns 5 and MaxColumns 3, every count gives 5; the same limits give rows 3.
    return qMax(qMin(columns, limits.MaxColumns), limits.MinColumns);
}

int clampRows(int rows, const PadLimits &limits)
{
    return qMin(qMax(rows, limits.MinRows), limits.MaxRows);
}

int tileStep(float wanted, int current)
{
    const float delta = wanted - float(current);
    // With a current count of 10, a wanted 10.4 or 9.5 keeps 10, 10.6 gives 11 and 9.4 gives 9.
    if (delta >= 0.5f || delta < -0.5f)
        return int(roundHalfEven(wanted));
    return current;
}

} // namespace lumora

/*
 * Lays out a skin's eight edge bitmaps around a window. edgePlacements computes each copy's
 * top-left corner from the piece sizes and the numbers of tile columns and rows.
 * CombineEdgeRegions, which builds the window shape, and PaintEdges, which draws it, walk the same
 * list. Shape and picture therefore line up, except for the right tiles, which PaintEdges moves.
 */
#include "lumora/modEdges.h"

#include <QPainter>

namespace lumora {

QString pieceFileName(int piece)
{
    // Callers must pass 0 to kPieceCount - 1; the index is not checked.
    static const char *const names[kPieceCount] = {
        "top_left.bmp",        "top_right.bmp",      "bottom_left.bmp",    "bottom_right.bmp",
        "hsegment_top.bmp",    "hsegment_bottom.bmp", "vsegment_right.bmp", "vsegment_left.bmp",
    };
    return QString::fromLatin1(names[piece]);
}

PieceSizes pieceSizes(const PieceBitmaps &pieces)
{
    PieceSizes sizes;
    for (int i = 0; i < kPieceCount; ++i)
        sizes[i] = pieces[i].size();
    return sizes;
}

QList<Placement> edgePlacements(const PieceSizes &s, int padColumns, int padRows)
{
    const int w0 = s[TopLeft].width(), h0 = s[TopLeft].height();
    const int w1 = s[TopRight].width(), h2 = s[BottomLeft].height();
    const int w4 = s[HSegmentTop].width(), h5 = s[HSegmentBottom].height();
    const int w6 = s[VSegmentRight].width(), h7 = s[VSegmentLeft].height();
    // For example, with top_left 20 pixels wide, hsegment_top 10 wide and 3 columns, the right
    // corners sit at x = 50 and the top tiles at 20, 30 and 40.
    const int rightX = w0 + padColumns * w4;
    const int bottomY = h0 + padRows * h7;

    QList<Placement> out;
    // Negative column or row counts add no tiles, because the loops below do not run.
    out.reserve(4 + 2 * qMax(0, padColumns) + 2 * qMax(0, padRows));
    out.append({TopLeft, {0, 0}});
    out.append({TopRight, {rightX, 0}});
    out.append({BottomLeft, {0, bottomY}});
    out.append({BottomRight, {rightX, bottomY}});
    for (int k = 1; k <= padColumns; ++k) {
        const int x = w0 + (k - 1) * w4;
        out.append({HSegmentTop, {x, 0}});
        // Drops the tile so its bottom edge meets bottom_left's. For example, with bottom_left 30
        // pixels tall and hsegment_bottom 8 tall, the tile sits 22 pixels below bottomY.
        out.append({HSegmentBottom, {x, bottomY + h2 - h5}});
    }
    for (int k = 1; k <= padRows; ++k) {
        const int y = h0 + (k - 1) * h7;
        out.append({VSegmentLeft, {0, y}});
        // Shifts the tile so its right edge meets top_right's right edge.
        out.append({VSegmentRight, {rightX + w1 - w6, y}});
    }
    return out;
}

void CombineEdgeRegions(QRegion &target, const PieceSizes &sizes, const PieceShapes &shapes, int padColumns,
                        int padRows)
{
    for (const Placement &p : edgePlacements(sizes, padColumns, padRows))
        AddRegionData(shapes[p.piece], p.pos.x(), p.pos.y(), target);
}

void PaintEdges(QPainter &painter, const PieceBitmaps &pieces, int padColumns, int padRows, int innerWidth)
{
    // Replaces the computed x of every right tile. For example, an innerWidth of 400 with
    // vsegment_right 6 pixels wide puts them at x = 394.
    const int rightTileX = innerWidth - pieces[VSegmentRight].Width();
    for (const Placement &p : edgePlacements(pieceSizes(pieces), padColumns, padRows)) {
        const int x = p.piece == VSegmentRight ? rightTileX : p.pos.x();
        pieces[p.piece].Paint(painter, x, p.pos.y());
    }
}

} // namespace lumora

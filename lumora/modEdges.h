#pragma once

#include "lumora/clsBitmap.h"
#include "lumora/modRegion.h"

#include <QList>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>

#include <array>

class QPainter;

namespace lumora {

// The eight edge pieces of a skin, in the order of their files and of the "trans.dat" entries.
enum EdgePiece {
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
    HSegmentTop = 4,
    HSegmentBottom = 5,
    VSegmentRight = 6,
    VSegmentLeft = 7,
};
inline constexpr int kPieceCount = 8;

// File name of each piece, indexed by EdgePiece.
QString pieceFileName(int piece);

using PieceSizes = std::array<QSize, kPieceCount>;
using PieceBitmaps = std::array<clsBitmap, kPieceCount>;
using RegionRecords = std::array<RegionRecord, kPieceCount>;
using PieceShapes = std::array<QRegion, kPieceCount>;

PieceSizes pieceSizes(const PieceBitmaps &pieces);

struct Placement
{
    int piece;
    QPoint pos;
};

// Every copy of every piece with its top-left corner in window pixels, in assembly order: pieces 0-3,
// then top and bottom tile k for k = 1..columns, then left and right tile k for k = 1..rows. Bottom
// tiles align to the bottom of bottom_left, right tiles to the right of top_right; both tile rows step
// by the width of hsegment_top and both tile columns by the height of vsegment_left.
QList<Placement> edgePlacements(const PieceSizes &sizes, int padColumns, int padRows);

// Unites every placed copy of every piece's shape into target.
void CombineEdgeRegions(QRegion &target, const PieceSizes &sizes, const PieceShapes &shapes, int padColumns,
                        int padRows);

// Draws every placed copy in assembly order (later over earlier). The right tiles stand at
// innerWidth - their width.
void PaintEdges(QPainter &painter, const PieceBitmaps &pieces, int padColumns, int padRows, int innerWidth);

} // namespace lumora

#pragma once

#include "lumora/modEdges.h"

namespace lumora {

// For a value with a fractional part, the next integer up (value + 0.5 rounded, halves to even);
// an integral value unchanged. RoundUp(2.5) == 3, RoundUp(3) == 3.
int RoundUp(double value);

// Floor of (size - fixed) / segment: the whole tiles that fit a window size.
int padCount(int size, int fixed, int segment);

// The measures of a loaded skin, from its piece sizes (W and H of piece i as Wi, Hi).
struct SkinMetrics
{
    int FixedWidth = 0;    // W0 + W1
    int FixedHeight = 0;   // H0 + H2
    int SideWidth = 0;     // W7 + W6
    int CapHeight = 0;     // H4 + H5
    int SegmentWidth = 1;  // W4
    int SegmentHeight = 1; // H7
    float RightBand = 0;   // W6
    float BottomBand = 0;  // H5
};
SkinMetrics skinMetrics(const PieceSizes &sizes);

// Column and row limits. Client-area minimums of 0 mean none given.
int CalcMinColumns(const SkinMetrics &m, int minimumClientAreaWidth);
int CalcMaxColumns(const SkinMetrics &m, int maximumFormWidth);
int CalcMinRows(const SkinMetrics &m, int minimumClientAreaHeight);
int CalcMaxRows(const SkinMetrics &m, int maximumFormHeight);

struct PadLimits
{
    int MinColumns = 0;
    int MaxColumns = 0;
    int MinRows = 0;
    int MaxRows = 0;
};

// Columns at most the maximum, then at least the minimum (the minimum wins a conflict).
int clampColumns(int columns, const PadLimits &limits);
// Rows at least the minimum, then at most the maximum (the maximum wins a conflict).
int clampRows(int rows, const PadLimits &limits);

// One step of a resize drag: the tile count the pointer asks for, given the count now. `wanted` is
// (pointer - fixed - grab offset) / segment, already held to its lower limit. Returns the new count,
// or the current one when the pointer has not moved half a tile away from it.
int tileStep(float wanted, int current);

} // namespace lumora

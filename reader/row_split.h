// Splitting a deskewed row strip into tiles: per-column mask extents, the gap evidence between
// touching tiles, the runs of occupied columns, a least-cost split of each run into tiles of
// the expected widths, and the refinement of each tile to its face edges.
//
// All coordinates are strip pixels; ranges are half-open [x0, x1).
//
// columnExtents and the gap profiles run vectorised kernels that give the same results as the
// straightforward versions kept in namespace reference; the overloads taking a KernelSet
// run a chosen compiled set (see plane_tools.h).
#pragma once

#include <vector>

#include "reader/plane_tools.h"

// Per column of a w x h mask: the number of mask pixels and the first and last mask row
// (-1 when the column is empty).
struct ColumnExtents {
    std::vector<int> count, top, bottom;
};
void columnExtents(const unsigned char* mask, int w, int h, ColumnExtents& out);
void columnExtents(KernelSet set, const unsigned char* mask, int w, int h, ColumnExtents& out);

// Gap evidence per column of a w x h strip, 0 .. 1: over the rows where both the `reach`
// columns to the left and those to the right reach above `level` (tile on both sides), the
// mean of how far the column dips below the darker of the two side maxima, as a fraction of
// 0.3 x that maximum and clamped to 0 .. 1. Columns with fewer than minRows such rows get 0.
void columnGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minRows,
                      std::vector<float>& gap);
void columnGapProfile(KernelSet set, const unsigned char* strip, int w, int h, int reach, int level,
                      int minRows, std::vector<float>& gap);

// The same evidence for rows (dips between tiles stacked on top of each other), one value per
// strip row.
void rowGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minColumns,
                   std::vector<float>& gap);
void rowGapProfile(KernelSet set, const unsigned char* strip, int w, int h, int reach, int level,
                   int minColumns, std::vector<float>& gap);

namespace reference {
// The straightforward version, kept as the reference the fast one is tested against.
void columnExtents(const unsigned char* mask, int w, int h, ColumnExtents& out);
// The straightforward version, kept as the reference the fast one is tested against.
void columnGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minRows,
                      std::vector<float>& gap);
// The straightforward version, kept as the reference the fast one is tested against.
void rowGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minColumns,
                   std::vector<float>& gap);
}  // namespace reference

// Maximal runs of columns holding at least minCount mask pixels, at least minWidth wide.
struct ColumnRun {
    int x0 = 0, x1 = 0;
};
std::vector<ColumnRun> occupiedRuns(const std::vector<int>& count, int minCount, int minWidth);

// What a tile of the row is expected to look like: the pitch (face width plus one gap) and
// the mask height of a standing tile and, when sideways tiles are allowed, of a sideways one;
// tolerances are fractions of the pitch and of the standing height; every cut inside a run
// costs cutWeight x (1 - gap evidence).
struct SplitModel {
    float pitch = 0, height = 0;
    bool allowSideways = false;
    float sidePitch = 0, sideHeight = 0;
    float widthTolerance = 0.1f, heightTolerance = 0.12f;
    float cutWeight = 4.0f;
    float minGap = 0.12f;  // weakest evidence that may hold a cut
};

struct Segment {
    int x0 = 0, x1 = 0;
    bool sideways = false;
};

// The least-cost split of the run into tiles (exactly `count` when count > 0, else any
// number): segment costs are the squared deviations of width and mean mask height (over the
// central half) from the model, plus the cut costs. An open end (the run touches the crop
// edge) may end in a narrower, cut-off tile. When no split fits, the run is cut into
// round(width / pitch) equal tiles (none when it is narrower than half a pitch).
std::vector<Segment> splitRun(const std::vector<float>& gap, const std::vector<int>& extent, const ColumnRun& run,
                              const SplitModel& model, int count, bool openLeft, bool openRight);

// A tile's face in strip coordinates: columns x0 .. x1 - 1, rows y0 .. y1 - 1; bottom is the
// row below the tile's thickness strip (the end of its mask).
struct FaceBox {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0, bottom = 0;
};

// Refines a segment of the w x h mat-corrected strip to its face: top and bottom of the mask
// over the central columns, the face's lower edge where the face gives way to the darker
// thickness strip (searched about stripHeight above the bottom: the row whose brightest row
// below, down to the tile's end, lies furthest below the brightest of the three rows above),
// and the left and right edges
// at the half-level crossings of the column profile (between the gap's dip and the face level
// from a cut, between mat and face level from a run's first or last column).
FaceBox refineFace(const unsigned char* corrected, int w, int h, const ColumnExtents& extents, const Segment& segment,
                   bool leftIsCut, bool rightIsCut, float stripHeight);
// The same on a chosen kernel set.
FaceBox refineFace(KernelSet set, const unsigned char* corrected, int w, int h, const ColumnExtents& extents,
                   const Segment& segment, bool leftIsCut, bool rightIsCut, float stripHeight);

namespace reference {
// The straightforward version, kept as the reference the fast one is tested against.
FaceBox refineFace(const unsigned char* corrected, int w, int h, const ColumnExtents& extents, const Segment& segment,
                   bool leftIsCut, bool rightIsCut, float stripHeight);
}  // namespace reference

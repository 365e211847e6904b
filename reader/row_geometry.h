// Geometry of rows of tiles: the slant of a row found from its tiles' top and bottom edges,
// the grouping of mask regions into rows, and the deskewed strip that a row is read from.
//
// A row's frame turns crop pixels (x, y) into row coordinates u = x cos a + y sin a (along the
// row) and v = -x sin a + y cos a (across it); a is positive when the row falls to the right.
//
// findSlant, regionEdgePoints and sampleStrip(s) run fast versions that give the same bits as
// the straightforward ones kept in namespace reference, on the active kernel set (core/cpu.h);
// the overloads taking a KernelSet run a chosen one (the tests compare every set).
#pragma once

#include <cstdint>
#include <vector>

#include "core/cpu.h"
#include "reader/regions.h"

struct EdgePoint {
    float x = 0, y = 0;
};

// The slant (degrees) in centreDeg - rangeDeg .. centreDeg + rangeDeg under which the top
// points and, separately, the bottom points line up best: the sum of the squared counts of
// their 1-pixel bins of v. Tried every 4 stepDeg from the low end, then every stepDeg within
// 4 steps of the best; the first best slant wins. With no points the result is centreDeg.
float findSlant(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float centreDeg,
                float rangeDeg, float stepDeg);

// Appends the top and bottom edge points of a region: per column of its box, the centre of
// its topmost and of its bottommost pixel.
void regionEdgePoints(const std::vector<int>& labels, int width, const Region& region, std::vector<EdgePoint>& top,
                      std::vector<EdgePoint>& bottom);

// A region's extent in row coordinates under slant angleDeg, from its edge points.
struct RowSpan {
    float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
};
RowSpan spanOfPoints(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float angleDeg);

// Groups spans into rows: two spans share a row when their v ranges overlap by at least half
// the lower one's height (transitively). Returns one list of span indexes per row, rows by
// ascending v centre, indexes ascending.
std::vector<std::vector<int>> groupRows(const std::vector<RowSpan>& spans);

// A deskewed strip: pixel (i, j) of the strip shows the crop point of row coordinates
// (u0 + i + (j - leanRow) (lean + leanSlope i), v0 + j). The lean undoes the slant of the
// tiles' sides under a tilted camera (they lean more the further the tile lies from the
// picture's middle): 0 for a strip straight across the row.
struct StripFrame {
    float angleDeg = 0;
    float cosA = 1, sinA = 0;
    float u0 = 0, v0 = 0;
    int width = 0, height = 0;
    float lean = 0, leanSlope = 0, leanRow = 0;
};

// A strip frame for the span under the slant, widened by `margin` pixels on every side.
StripFrame makeStripFrame(const RowSpan& span, float angleDeg, int margin);

// The crop point of strip point (i, j) (pixel centres at integer coordinates).
void stripToCrop(const StripFrame& frame, float i, float j, float& x, float& y);

// The steps (1/65536 crop pixels) from one point of strip row j to the next: the lean
// stretches the rows below leanRow against those above it.
void stripRowSteps(const StripFrame& frame, int j, int32_t& stepX, int32_t& stepY);

// Samples the plane into the strip (frame.width x frame.height bytes) bilinearly (positions
// in 1/65536 pixel, weights in 1/256); points outside the plane read `outside`.
void sampleStrip(const unsigned char* plane, int width, int height, const StripFrame& frame, unsigned char outside,
                 unsigned char* strip);

// sampleStrip of two planes of the same size at once (planeB and stripB may be null).
void sampleStrips(const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB);

// The same on a chosen kernel set.
void regionEdgePoints(KernelSet set, const std::vector<int>& labels, int width, const Region& region,
                      std::vector<EdgePoint>& top, std::vector<EdgePoint>& bottom);
float findSlant(KernelSet set, const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom,
                float centreDeg, float rangeDeg, float stepDeg);
void sampleStrips(KernelSet set, const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB);

namespace reference {
// The straightforward version, kept as the reference the fast one is tested against.
float findSlant(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float centreDeg,
                float rangeDeg, float stepDeg);
// The straightforward version, kept as the reference the fast one is tested against.
void regionEdgePoints(const std::vector<int>& labels, int width, const Region& region, std::vector<EdgePoint>& top,
                      std::vector<EdgePoint>& bottom);
// The straightforward version, kept as the reference the fast one is tested against.
void sampleStrip(const unsigned char* plane, int width, int height, const StripFrame& frame, unsigned char outside,
                 unsigned char* strip);
// The straightforward version, kept as the reference the fast one is tested against.
void sampleStrips(const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB);
}  // namespace reference

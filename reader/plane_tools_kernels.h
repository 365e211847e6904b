// The kernels of the mat estimate and the plane steps (plane_tools.h), one table per kernel set:
// plane_tools_kernels_c.cpp (portable, which the compiler vectorises for the baseline),
// plane_tools_kernels_avx2.cpp and plane_tools_kernels_neon.cpp. Every set gives the same bits.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cpu.h"

namespace planetools {

// Columns and rows between the knots of a knot mat, its unit (1/128 level), half a unit, and
// its greatest level (255 in units).
constexpr int kKnotSpacing = 16;
constexpr int kKnotHalf = 64;
constexpr int kKnotMatMost = 255 * 128;

// The columns of a mat row grouped into runs that share their left and right cells:
// columns start[r] .. start[r + 1] - 1 lie between cells cell[r] and min(cell[r] + 1, gw - 1),
// at fraction f[x] (oneMinus[x] = 1 - f[x]); f and oneMinus have 8 padding entries.
struct MatRuns {
    std::vector<int> start, cell;
    std::vector<float> f, oneMinus;
};

struct MatKernels {
    // mask = 255 where plane > level (any int), else 0, over n bytes.
    void (*threshold)(const unsigned char* plane, int64_t n, int level, unsigned char* mask);
    // out = max(0, gray - mat) over n bytes.
    void (*subtract)(const unsigned char* gray, const unsigned char* mat, int64_t n, unsigned char* out);
    // The rounded 2 x 2 means of a plane of at least 2 x 2 pixels.
    void (*halve)(const unsigned char* gray, int width, int height, unsigned char* out);
    // One row of the bilinear mat: v = left (1 - f[x]) + right f[x] + 0.5 from the row's cell
    // levels, rounded into row; row must have room for 7 bytes past the width, and v for
    // width + 8 floats.
    void (*interpolate)(const float* level, int gw, const MatRuns& runs, int width, float* v, unsigned char* row);
    // gradientSums (plane_tools.h): the sums of |p(x + 1, y) - p(x, y)| and |p(x, y + 1) - p(x, y)|
    // over x0 <= x < x1, y0 <= y < y1, with x1 < width and y1 below the plane's last row.
    void (*gradients)(const unsigned char* plane, int width, int x0, int x1, int y0, int y1, int64_t* across,
                      int64_t* down);
    // One row of subtractKnotMat (plane_tools.h): the knot rows above and below (knots each,
    // levels 0 .. kKnotMatMost) blended at weight (0.16) into knot, the mat between the knots
    // subtracted from the width pixels of g into c.
    void (*knotRow)(const int* above, const int* below, int knots, int weight, const unsigned char* g, int width,
                    int* knot, unsigned char* c);
    // longest[i] = the longest run of pixels >= level (1 .. 255) down column from + i, i < n, of
    // a plane at most 255 rows high (the runs fit bytes).
    void (*byteRuns)(const unsigned char* plane, int width, int height, int from, int n, unsigned char level,
                     unsigned char* longest);
};

extern const MatKernels kPortable;
#if TAVREL_KERNELS_X86
extern const MatKernels kAvx2;
#endif
#if TAVREL_KERNELS_ARM
extern const MatKernels kNeon;
#endif

// The table of `set`: its own, else the best below it (portable where the processor lacks it).
const MatKernels& matKernels(KernelSet set);

}  // namespace planetools

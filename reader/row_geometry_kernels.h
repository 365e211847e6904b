// The kernels of the slant search, the deskewed strips and the edge points (row_geometry.h),
// one table per kernel set: row_geometry_kernels_c.cpp (portable, which the compiler vectorises
// for the baseline), row_geometry_kernels_avx2.cpp and row_geometry_kernels_neon.cpp. Every set
// gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cpu.h"

namespace rowgeometry {

// Slants scored per pass over the points, and points per pass.
constexpr int kLanes = 8;
constexpr int kChunk = 64;

// Per-pass scratch of the slant scoring: each point's bin index and fraction, per slant.
struct LaneChunk {
    int idx[kLanes][kChunk];
    float f[kLanes][kChunk], g[kLanes][kChunk];  // g = 1 - f
};

struct StripSource {
    const unsigned char* a;
    const unsigned char* b;  // may be null
    int width, height;
};

struct GeometryKernels {
    // The least and the greatest v = nx s + y c of n points under the first m slants (c[l],
    // s[l]), through an order-preserving integer key (-0 and +0 may swap, which gives the same
    // bins).
    void (*laneRange)(const float* nx, const float* y, size_t n, const float* c, const float* s, int m, float* lo,
                      float* hi);
    // Splats n points under the m slants into their 1-pixel bins of v - lo[l], interleaved (bin k
    // of slant l at k * kLanes + l): every bin receives its additions in point order.
    void (*splatLanes)(const float* nx, const float* y, size_t n, const float* c, const float* s, const float* lo,
                       int m, LaneChunk& chunk, float* bins);
    // sums[l] = the sum of the squared bins of slant l (bins per slant, interleaved), in bin order;
    // leaves the bins zero for the next pass.
    void (*laneSquares)(float* bins, size_t count, double* sums);
    // count strip points from (x, y) in steps (sx, sy) (16.16) that all have a right and a lower
    // neighbour on the plane, blended into outA (and outB from the second plane, when given).
    void (*innerRun)(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count,
                     unsigned char* outA, unsigned char* outB);
    // For the n columns from x0 of rows y0 .. y1 of a label plane (width wide): first[k] becomes
    // the first row holding `label` (where it is still -1) and last[k] the last one.
    void (*edgeRows)(const int* labels, int width, int x0, int n, int y0, int y1, int label, int* first, int* last);
};

extern const GeometryKernels kPortable;
#if TAVREL_KERNELS_X86
extern const GeometryKernels kAvx2;
#endif
#if TAVREL_KERNELS_ARM
extern const GeometryKernels kNeon;
#endif

// The table of `set`: its own, else the best below it (portable where the processor lacks it).
const GeometryKernels& geometryKernels(KernelSet set);

}  // namespace rowgeometry

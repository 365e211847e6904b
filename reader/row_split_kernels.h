// The kernels of the column extents and gap profiles (row_split.h), one table per kernel set:
// row_split_kernels_c.cpp (portable, which the compiler vectorises for the baseline),
// row_split_kernels_avx2.cpp and row_split_kernels_neon.cpp. Every set gives the same bits.
#pragma once

#include <cstdint>

#include "core/cpu.h"

namespace rowsplit {

struct GapKernels {
    // Per column of n <= 255 mask rows (w columns): the mask pixel count, the first mask row and
    // one past the last, added into 8-bit counters (top starts at 255, end at 0).
    void (*extents)(const unsigned char* mask, int w, int n, uint8_t* count, uint8_t* top, uint8_t* end);
    // out[i] = max(src[i], src[i + step]) for i < n.
    void (*pairMax)(const unsigned char* src, int64_t n, int64_t step, unsigned char* out);
    // For each i < n: sum[i] += the dip of pixel[i] against min(left[i], right[i]), and rows[i]
    // counts the sides above level.
    void (*dipAdd)(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n, int level,
                   float* sum, int* rows);
    // Rows y0 .. y0 + n - 1 (n <= 8) of a strip against their vertical windows: per row the sum
    // of its dips in column order and the count of sides above level (scratch: 8 w floats).
    void (*rowBlock)(const unsigned char* strip, const unsigned char* win, int w, int y0, int n, int reach, int level,
                     float* sums, int* counts, float* scratch);
    // A plane w wide: out[y - y0] = the sum of row y over columns x0 .. x1 - 1, for y0 <= y < y1.
    void (*rowSums)(const unsigned char* plane, int w, int x0, int x1, int y0, int y1, int32_t* out);
    // out[x - x0] = the sum of column x over rows y0 .. y1 - 1, for x0 <= x < x1.
    void (*columnSums)(const unsigned char* plane, int w, int x0, int x1, int y0, int y1, int32_t* out);
};

extern const GapKernels kPortable;
#if TAVREL_KERNELS_X86
extern const GapKernels kAvx2;
#endif
#if TAVREL_KERNELS_ARM
extern const GapKernels kNeon;
#endif

// The table of `set`: its own, else the best below it (portable where the processor lacks it).
const GapKernels& gapKernels(KernelSet set);

}  // namespace rowsplit

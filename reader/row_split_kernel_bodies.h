// The bodies of the gap profile kernels (see row_split_kernels.h), inlined into each kernel
// set's functions so that each is compiled for its own target. Include only from
// row_split_kernels_*.cpp.
#pragma once

#include <algorithm>
#include <cstdint>

#include "reader/row_split_kernels.h"

#define READER_INLINE inline __attribute__((always_inline))

namespace rowsplit {

// Per column of n <= 255 mask rows: the mask pixel count, the first mask row and one past the
// last (8-bit; top stays 255 and end 0 in empty columns).
READER_INLINE void extentsBody(const unsigned char* mask, int w, int n, uint8_t* count, uint8_t* top,
                               uint8_t* end) {
    for (int y = 0; y < n; ++y) {
        const unsigned char* row = mask + static_cast<int64_t>(y) * w;
        const uint8_t at = static_cast<uint8_t>(y), after = static_cast<uint8_t>(y + 1);
        for (int x = 0; x < w; ++x) {
            // on: all ones where the mask is set.
            const uint8_t on = static_cast<uint8_t>(-static_cast<int>(row[x] != 0));
            count[x] = static_cast<uint8_t>(count[x] - on);
            top[x] = std::min(top[x], static_cast<uint8_t>(at | static_cast<uint8_t>(~on)));
            end[x] = static_cast<uint8_t>((end[x] & static_cast<uint8_t>(~on)) | (after & on));
        }
    }
}

// out[i] = max(src[i], src[i + step]) for i < n.
READER_INLINE void pairMaxBody(const unsigned char* src, int64_t n, int64_t step, unsigned char* out) {
    for (int64_t i = 0; i < n; ++i) out[i] = std::max(src[i], src[i + step]);
}

// The gap evidence of a pixel against its sides (side = the smaller of the two side maxima):
// the dip (side - pixel) / (0.3 side), clamped to 0 .. 1 and from the very float operations of
// the reference's table 1 / (0.3 v), where side > max(level, 0); +0 elsewhere. A side of 0 gets
// no table value: the reference's dip is then +-0, which leaves a sum unchanged, so +0 does the
// same here (and the vectoriser sees no float operation under a condition).
READER_INLINE float dipOf(int side, int pixel, int adds) {
    const float inverse = 1.0f / (0.3f * static_cast<float>(side));
    float dip = static_cast<float>(side - pixel) * inverse;
    dip = dip < 0.0f ? 0.0f : dip;
    dip = 1.0f < dip ? 1.0f : dip;
    return side > adds ? dip : 0.0f;
}

// For each i < n: sum[i] += the dip of pixel[i] against min(left[i], right[i]), and rows[i]
// counts the sides above level.
READER_INLINE void dipAddBody(const unsigned char* pixel, const unsigned char* left, const unsigned char* right,
                              int n, int level, float* sum, int* rows) {
    const int adds = std::max(level, 0);
    for (int i = 0; i < n; ++i) {
        const int side = std::min(left[i], right[i]);
        sum[i] += dipOf(side, pixel[i], adds);
        rows[i] += side > level ? 1 : 0;
    }
}

// For each i < n: dips[i] = the dip of pixel[i] against min(left[i], right[i]); returns how
// many sides lie above level.
READER_INLINE int dipRowBody(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n,
                             int level, float* dips) {
    const int adds = std::max(level, 0);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int side = std::min(left[i], right[i]);
        dips[i] = dipOf(side, pixel[i], adds);
        count += side > level ? 1 : 0;
    }
    return count;
}

// The rows y0 .. y0 + n - 1 (n <= 8) of a strip against their vertical windows (win row r:
// the maxima of strip rows r .. r + reach - 1): per row the sum of its dips in column order
// and the count of sides above level. The dips of all n rows are stored first (scratch: 8 w
// floats), then summed with the rows interleaved.
READER_INLINE void rowBlockBody(const unsigned char* strip, const unsigned char* win, int w, int y0, int n, int reach,
                                int level, float* sums, int* counts, float* scratch) {
    for (int j = 0; j < n; ++j) {
        const int64_t at = static_cast<int64_t>(y0 + j) * w;
        counts[j] = dipRowBody(strip + at, win + (at - static_cast<int64_t>(reach) * w), win + (at + w), w,
                                   level, scratch + static_cast<size_t>(j) * w);
    }
    float s[8] = {};
    if (n == 8) {
        for (int x = 0; x < w; ++x) {
            for (int j = 0; j < 8; ++j) s[j] += scratch[static_cast<size_t>(j) * w + x];
        }
    } else {
        for (int j = 0; j < n; ++j) {
            const float* d = scratch + static_cast<size_t>(j) * w;
            for (int x = 0; x < w; ++x) s[j] += d[x];
        }
    }
    for (int j = 0; j < n; ++j) sums[j] = s[j];
}

READER_INLINE void rowSumsBody(const unsigned char* plane, int w, int x0, int x1, int y0, int y1, int32_t* out) {
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = plane + static_cast<int64_t>(y) * w;
        int32_t s = 0;
        for (int x = x0; x < x1; ++x) s += row[x];
        out[y - y0] = s;
    }
}

READER_INLINE void columnSumsBody(const unsigned char* plane, int w, int x0, int x1, int y0, int y1,
                                  int32_t* __restrict out) {
    for (int x = x0; x < x1; ++x) out[x - x0] = 0;
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = plane + static_cast<int64_t>(y) * w;
        for (int x = x0; x < x1; ++x) out[x - x0] += row[x];
    }
}

}  // namespace rowsplit

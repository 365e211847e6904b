// The bodies of the plane step kernels (see plane_tools_kernels.h), inlined into each kernel
// set's functions so that each is compiled for its own target. Include only from
// plane_tools_kernels_*.cpp.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "reader/plane_tools_kernels.h"

#define READER_INLINE inline __attribute__((always_inline))

namespace planetools {

READER_INLINE void thresholdBody(const unsigned char* plane, int64_t n, int level, unsigned char* mask) {
    if (level < 0) {
        std::memset(mask, 255, static_cast<size_t>(n));
    } else if (level >= 255) {
        std::memset(mask, 0, static_cast<size_t>(n));
    } else {
        const unsigned char t = static_cast<unsigned char>(level);
        for (int64_t i = 0; i < n; ++i) mask[i] = plane[i] > t ? 255 : 0;
    }
}

READER_INLINE void gradientsBody(const unsigned char* plane, int width, int x0, int x1, int y0, int y1,
                                 int64_t* across, int64_t* down) {
    int64_t sumAcross = 0, sumDown = 0;
    // A row's sums stay below 255 * width, well inside 32 bits.
    for (int y = y0; y < y1; ++y) {
        const unsigned char* g = plane + static_cast<int64_t>(y) * width;
        const unsigned char* below = g + width;
        int a = 0, d = 0;
        for (int x = x0; x < x1; ++x) {
            a += std::abs(g[x + 1] - g[x]);
            d += std::abs(below[x] - g[x]);
        }
        sumAcross += a;
        sumDown += d;
    }
    *across = sumAcross;
    *down = sumDown;
}

READER_INLINE void subtractBody(const unsigned char* gray, const unsigned char* mat, int64_t n, unsigned char* out) {
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(gray[i] > mat[i] ? gray[i] - mat[i] : 0);
}

READER_INLINE void halveBody(const unsigned char* gray, int width, int height, unsigned char* out) {
    const int ow = width / 2, oh = height / 2;
    for (int y = 0; y < oh; ++y) {
        const unsigned char* r0 = gray + static_cast<int64_t>(2 * y) * width;
        const unsigned char* r1 = r0 + width;
        unsigned char* o = out + static_cast<int64_t>(y) * ow;
        for (int x = 0; x < ow; ++x) {
            o[x] = static_cast<unsigned char>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
        }
    }
}

// One row of the bilinear mat: v = left (1 - f[x]) + right f[x] + 0.5 from the row's cell
// levels; the portable form computes v run by run in steps of 8 into a float row (width + 8
// entries, the overrun overwritten by the next run), then rounds the whole row.
READER_INLINE void interpolateBody(const float* level, int gw, const MatRuns& runs, int width, float* v,
                                   unsigned char* row) {
    const int n = static_cast<int>(runs.cell.size());
    const float* oneMinus = runs.oneMinus.data();
    const float* f = runs.f.data();
    for (int r = 0; r < n; ++r) {
        const float left = level[runs.cell[r]], right = level[std::min(runs.cell[r] + 1, gw - 1)];
        for (int x = runs.start[r]; x < runs.start[r + 1]; x += 8) {
            for (int k = 0; k < 8; ++k) v[x + k] = left * oneMinus[x + k] + right * f[x + k] + 0.5f;
        }
    }
    for (int x = 0; x < width; ++x) {
        // v lies in 0.5 .. 255.5 (the grid holds levels 0 .. 255), so truncation rounds it.
        row[x] = static_cast<unsigned char>(std::min(static_cast<int>(v[x]), 255));
    }
}

// One row of a knot mat subtracted from a gray row (subtractKnotMat, plane_tools.h): the row's
// knots blended from the knot rows above and below at weight (0.16; levels at most kKnotMatMost,
// so the products fit 32 bits), then per segment of kKnotSpacing columns the mat stepped in
// 16-bit 1/128 levels and subtracted, clamped at 0.
READER_INLINE void blendKnots(const int* above, const int* below, int knots, int weight, int* knot) {
    for (int k = 0; k < knots; ++k) knot[k] = above[k] + (((below[k] - above[k]) * weight) >> 16);
}

// The segments from column i0 (knot k) to the row's end, one column at a time: the last one
// spans fewer columns, and a last knot of its own has none.
READER_INLINE void knotRowTail(const int* knot, int k, int i0, const unsigned char* g, int width, unsigned char* c) {
    constexpr int S = kKnotSpacing;
    for (; i0 < width; i0 += S, ++k) {
        const int n = std::min(S, width - i0), span = std::min(S, width - 1 - i0);
        const int16_t a = static_cast<int16_t>(knot[k] + kKnotHalf);
        const int16_t step = static_cast<int16_t>(span > 0 ? (knot[k + 1] - knot[k]) / span : 0);
        for (int q = 0; q < n; ++q) {
            const int16_t m = static_cast<int16_t>(a + step * q);
            const int v = g[i0 + q] - (m >> 7);
            c[i0 + q] = static_cast<unsigned char>(v > 0 ? v : 0);
        }
    }
}

READER_INLINE void knotRowBody(const int* above, const int* below, int knots, int weight, const unsigned char* g,
                               int width, int* knot, unsigned char* c) {
    blendKnots(above, below, knots, weight, knot);
    constexpr int S = kKnotSpacing;
    int i0 = 0, k = 0;
    for (; i0 + S < width; i0 += S, ++k) {  // whole segments with a whole span
        const int16_t a = static_cast<int16_t>(knot[k] + kKnotHalf);
        const int16_t step = static_cast<int16_t>((knot[k + 1] - knot[k]) / S);
        for (int q = 0; q < S; ++q) {
            const int16_t m = static_cast<int16_t>(a + step * q);
            const int16_t v = static_cast<int16_t>(g[i0 + q] - (m >> 7));
            c[i0 + q] = static_cast<unsigned char>(v > 0 ? v : 0);
        }
    }
    knotRowTail(knot, k, i0, g, width, c);
}

// byteRuns, kRunBlock columns at a time: each block's current and longest runs stay in local
// arrays (registers) while the rows go by; the last columns one by one.
constexpr int kRunBlock = 16;
READER_INLINE void byteRunsBody(const unsigned char* plane, int width, int height, int from, int n,
                                unsigned char level, unsigned char* longest) {
    int c = 0;
    for (; c + kRunBlock <= n; c += kRunBlock) {
        unsigned char r[kRunBlock] = {}, best[kRunBlock] = {};
        const unsigned char* p = plane + from + c;
        for (int y = 0; y < height; ++y, p += width) {
            for (int i = 0; i < kRunBlock; ++i) {
                const unsigned char v = p[i] >= level ? static_cast<unsigned char>(r[i] + 1) : 0;
                r[i] = v;
                best[i] = v > best[i] ? v : best[i];
            }
        }
        std::memcpy(longest + c, best, kRunBlock);
    }
    for (; c < n; ++c) {
        unsigned char r = 0, best = 0;
        const unsigned char* p = plane + from + c;
        for (int y = 0; y < height; ++y, p += width) {
            r = p[0] >= level ? static_cast<unsigned char>(r + 1) : 0;
            best = std::max(best, r);
        }
        longest[c] = best;
    }
}

}  // namespace planetools

// The bodies of the row geometry kernels (see row_geometry_kernels.h), inlined into each kernel
// set's functions so that each is compiled for its own target. Include only from
// row_geometry_kernels_*.cpp.
#pragma once

#include <algorithm>
#include <climits>
#include <cstring>

#include "reader/row_geometry_kernels.h"

#define READER_INLINE inline __attribute__((always_inline))

namespace rowgeometry {

// An order-preserving integer key of a float (and its own inverse): integer min and max
// vectorise where float ones in the reference's form do not. Only -0 and +0 compare
// differently, and either as the low end gives the same bins.
READER_INLINE int32_t floatKey(float v) {
    int32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b ^ ((b >> 31) & 0x7fffffff);
}

READER_INLINE float keyFloat(int32_t k) {
    k ^= (k >> 31) & 0x7fffffff;
    float v;
    std::memcpy(&v, &k, sizeof v);
    return v;
}

READER_INLINE void laneRangeBody(const float* nx, const float* py, size_t n, const float* c, const float* s, int m,
                                float* lo, float* hi) {
    for (int l = 0; l < m; ++l) {
        const float cl = c[l], sl = s[l];
        int32_t kLo = INT32_MAX, kHi = INT32_MIN;
        for (size_t i = 0; i < n; ++i) {
            const int32_t k = floatKey(nx[i] * sl + py[i] * cl);
            kLo = std::min(kLo, k);
            kHi = std::max(kHi, k);
        }
        lo[l] = keyFloat(kLo);
        hi[l] = keyFloat(kHi);
    }
}

// The additions of one chunk of len points into the bins of M slants, point by point (the
// slants' chains of additions are independent and overlap; M fixed: the slants unrolled).
template <int M>
READER_INLINE void splatChunk(const LaneChunk& chunk, int len, float* bin) {
    for (int i = 0; i < len; ++i) {
        for (int l = 0; l < M; ++l) {
            float* at = bin + chunk.idx[l][i];
            at[0] += chunk.g[l][i];
            at[kLanes] += chunk.f[l][i];
        }
    }
}

READER_INLINE void splatLanesBody(const float* nx, const float* py, size_t n, const float* c, const float* s,
                                  const float* lo, int m, LaneChunk& chunk, float* bin) {
    for (size_t i0 = 0; i0 < n; i0 += kChunk) {
        const int len = static_cast<int>(std::min<size_t>(kChunk, n - i0));
        for (int l = 0; l < m; ++l) {
            const float cl = c[l], sl = s[l], lol = lo[l];
            int* idx = chunk.idx[l];
            float* frac = chunk.f[l];
            float* rest = chunk.g[l];
            for (int i = 0; i < len; ++i) {
                const float v = (nx[i0 + i] * sl + py[i0 + i] * cl) - lol;
                const int b = static_cast<int>(v);
                idx[i] = b * kLanes + l;
                frac[i] = v - b;
                rest[i] = 1 - frac[i];
            }
        }
        switch (m) {
            case 0: break;
            case 1: splatChunk<1>(chunk, len, bin); break;
            case 2: splatChunk<2>(chunk, len, bin); break;
            case 3: splatChunk<3>(chunk, len, bin); break;
            case 4: splatChunk<4>(chunk, len, bin); break;
            case 5: splatChunk<5>(chunk, len, bin); break;
            case 6: splatChunk<6>(chunk, len, bin); break;
            case 7: splatChunk<7>(chunk, len, bin); break;
            default: splatChunk<kLanes>(chunk, len, bin); break;
        }
    }
}

READER_INLINE void laneSquaresBody(float* bin, size_t count, double* sums) {
    double sum[kLanes] = {};
    for (size_t k = 0; k < count; ++k) {
        float* row = bin + k * kLanes;
        for (int l = 0; l < kLanes; ++l) sum[l] += static_cast<double>(row[l]) * row[l];
        for (int l = 0; l < kLanes; ++l) row[l] = 0.0f;
    }
    for (int l = 0; l < kLanes; ++l) sums[l] = sum[l];
}

// Notes y as the first (if none yet) and as the last row of the columns of row that hold label.
READER_INLINE void scanEdgeRow(const int* __restrict row, int n, int label, int y,
                                                       int* __restrict first, int* __restrict last) {
    // (Masks rather than && keep the loop vectorisable.)
    for (int k = 0; k < n; ++k) {
        const int hit = -static_cast<int>(row[k] == label);
        const int f = first[k];
        first[k] = (hit & (f >> 31)) ? y : f;
        last[k] = hit ? y : last[k];
    }
}

READER_INLINE void edgeRowsBody(const int* labels, int width, int x0, int n, int y0, int y1, int label, int* first,
                               int* last) {
    for (int y = y0; y <= y1; ++y) scanEdgeRow(labels + static_cast<int64_t>(y) * width + x0, n, label, y, first, last);
}

}  // namespace rowgeometry

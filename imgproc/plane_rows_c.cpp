// The portable row kernels of the fast plane paths; see plane_rows.h.
#include <cmath>

#include "imgproc/plane_row_sets.h"

namespace {

using Byte = unsigned char;

// --- Portable kernels ------------------------------------------------------------------------
//
// Written as fixed-size chunks with a counted inner loop, which clang vectorises at -O2 (a plain
// loop over neighbouring loads it leaves scalar), then pixel by pixel. The ratio kernel uses the
// line form of its table where there is one, plain integer arithmetic rather than a gather.

constexpr int kChunk = 16;

// f(i) for every i in [0, n).
template <typename F>
inline void forEachChunked(int n, F f) {
    int i = 0;
    for (; i + kChunk <= n; i += kChunk)
        for (int j = i; j < i + kChunk; ++j) f(j);
    for (; i < n; ++i) f(i);
}

void negativeC(const Byte* src, Byte* dst, int n) {
    forEachChunked(n, [&](int i) { dst[i] = static_cast<Byte>(255 - src[i]); });
}

void binarizeC(const Byte* src, Byte* dst, int n, int threshold) {
    forEachChunked(n, [&](int i) { dst[i] = src[i] > threshold ? 255 : 0; });
}

void highPassC(const Byte* src, Byte* dst, int n, const HighPassMap& map) {
    for (int i = 0; i < n; ++i) dst[i] = map.table[src[i]];
}

inline int gaussianSum(const Byte* up, const Byte* mid, const Byte* down, int i) {
    return up[i - 1] + 2 * up[i] + up[i + 1] + mid[i - 1] + 4 * mid[i] + mid[i + 1] + down[i - 1] + 2 * down[i] +
           down[i + 1];
}

void gaussianC(const Byte* up, const Byte* mid, const Byte* down, Byte* __restrict out, int n) {
    forEachChunked(n, [&](int i) { out[i] = static_cast<Byte>(gaussianSum(up, mid, down, i) >> 4); });
}

void gaussianHighPassC(const Byte* up, const Byte* mid, const Byte* down, Byte* __restrict out, int n,
                       const HighPassMap& map) {
    int i = 0;
    for (; i + kChunk <= n; i += kChunk) {
        // The sums vectorise; the stretch is one table load each.
        int smoothed[kChunk];
        for (int j = 0; j < kChunk; ++j) smoothed[j] = gaussianSum(up, mid, down, i + j) >> 4;
        for (int j = 0; j < kChunk; ++j) out[i + j] = map.table[smoothed[j]];
    }
    for (; i < n; ++i) out[i] = map.table[gaussianSum(up, mid, down, i) >> 4];
}

// Horizontal and vertical gradient of edge type T at column i.
template <int T>
inline void gradient(const Byte* up, const Byte* mid, const Byte* down, int i, int& gx, int& gy) {
    if (T == 1) {
        gx = (up[i + 1] + 2 * mid[i + 1] + down[i + 1]) - (up[i - 1] + 2 * mid[i - 1] + down[i - 1]);
        gy = (down[i - 1] + 2 * down[i] + down[i + 1]) - (up[i - 1] + 2 * up[i] + up[i + 1]);
    } else if (T == 2) {
        gx = (up[i + 1] + mid[i + 1] + down[i + 1]) - (up[i - 1] + mid[i - 1] + down[i - 1]);
        gy = (down[i - 1] + down[i] + down[i + 1]) - (up[i - 1] + up[i] + up[i + 1]);
    } else {
        gx = mid[i + 1] - mid[i - 1];
        gy = down[i] - up[i];
    }
}

// The magnitude byte as the straightforward filter computes it.
inline Byte magnitudeByte(int squares) {
    const float squared = static_cast<float>(squares);
    return static_cast<Byte>(static_cast<int>(std::sqrt(static_cast<double>(squared))) & 0xFF);
}

template <int T>
void edgeC(const Byte* up, const Byte* mid, const Byte* down, Byte* __restrict out, int n) {
    int i = 0;
    for (; i + kChunk <= n; i += kChunk) {
        // The squares vectorise; the roots are taken one by one.
        int squares[kChunk];
        for (int j = 0; j < kChunk; ++j) {
            int gx, gy;
            gradient<T>(up, mid, down, i + j, gx, gy);
            squares[j] = gx * gx + gy * gy;
        }
        for (int j = 0; j < kChunk; ++j) out[i + j] = magnitudeByte(squares[j]);
    }
    for (; i < n; ++i) {
        int gx, gy;
        gradient<T>(up, mid, down, i, gx, gy);
        out[i] = magnitudeByte(gx * gx + gy * gy);
    }
}

void prewittAbove64C(const Byte* up, const Byte* mid, const Byte* down, Byte* __restrict out, int n) {
    forEachChunked(n, [&](int i) {
        int gx, gy;
        gradient<2>(up, mid, down, i, gx, gy);
        out[i] = wrapsAbove64(gx * gx + gy * gy) ? 255 : 0;
    });
}

void ratioC(const Byte* own, const Byte* refA, const Byte* refB, Byte* __restrict out, int n,
            const RatioTable& table) {
    if (table.lineForm) {
        const int slope = table.slope;
        forEachChunked(n, [&](int i) {
            const int ref = refA[i] > refB[i] ? refA[i] : refB[i];
            const int b = own[i];
            const int bound = b + (((10 * b + 1) * slope) >> 16);  // minRef - 1, or more for none
            out[i] = ref > bound ? 255 : 0;
        });
    } else {
        for (int i = 0; i < n; ++i) {
            const int ref = refA[i] > refB[i] ? refA[i] : refB[i];
            out[i] = ref >= table.minRef[own[i]] ? 255 : 0;
        }
    }
}

}  // namespace

const PlaneKernels planerows::kPortable = {
    "portable",
    negativeC,
    binarizeC,
    highPassC,
    gaussianC,
    gaussianHighPassC,
    {edgeC<1>, edgeC<2>, edgeC<3>},
    prewittAbove64C,
    ratioC,
};


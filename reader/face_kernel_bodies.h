// The bodies of the face matching kernels (see face_kernels.h), inlined into each kernel set's
// functions so that each is compiled for its own target. Include only from face_kernels_*.cpp.
#pragma once

#include <algorithm>
#include <cstdint>

#include "reader/face_kernels.h"

#define READER_INLINE inline __attribute__((always_inline))

namespace facekernels {

// Kernel bodies. Integer sums stay within int32 for ink within -55 .. 200 (see the reference's
// bounds); the float ones keep the reference's operations per output.

READER_INLINE void acrossBody(const unsigned char* src, const AcrossTaps& t, float* __restrict out) {
    int32_t left[kMaxTaps * kTapStride], step[kMaxTaps * kTapStride];
    for (int j = 0; j < t.count; ++j) {
        left[j] = src[t.i0[j]];
        step[j] = src[t.i1[j]] - left[j];
    }
    for (int j = 0; j < t.count; ++j) out[j] = (left[j] + step[j] * t.f[j]) * t.keep[j];
}

// One output row from the rows across of its K taps down (r0[b], r1[b], interpolated by
// fy[b]): per output, the sum over b, then over the K taps across, from 0, and the rounded
// mean. Dividing by K x K = 1 or 4 is multiplying by the exact reciprocal (the same rounded
// quotient).
template <int K>
READER_INLINE void emitBody(const float* const* r0, const float* const* r1, const float* fy, int stride,
                          unsigned char* __restrict out) {
    constexpr float kk = static_cast<float>(K * K), inverse = 1.0f / kk;
    for (int j0 = 0; j0 < stride; j0 += 8) {
        for (int j = j0; j < j0 + 8; ++j) {
            float acc = 0.0f;
            for (int b = 0; b < K; ++b) {
                for (int a = 0; a < K; ++a) {
                    const float x = r0[b][a * stride + j], y = r1[b][a * stride + j];
                    acc += x + (y - x) * fy[b];
                }
            }
            const float mean = K == 3 ? acc / kk : acc * inverse;
            out[j] = static_cast<unsigned char>(static_cast<int>(mean + 0.5f));
        }
    }
}

READER_INLINE void emitRowBody(int k, const float* const* r0, const float* const* r1, const float* fy, int stride,
                             unsigned char* out) {
    if (k == 1) {
        emitBody<1>(r0, r1, fy, stride, out);
    } else if (k == 2) {
        emitBody<2>(r0, r1, fy, stride, out);
    } else {
        emitBody<3>(r0, r1, fy, stride, out);
    }
}

// Interior pixels (kInnerW x kInnerH, row stride ww) at most v.
READER_INLINE int countAtMostBody(const unsigned char* interior, int ww, int v) {
    unsigned char lanes[kInnerW] = {};
    const unsigned char limit = static_cast<unsigned char>(v);
    for (int y = 0; y < kInnerH; ++y) {
        const unsigned char* r = interior + static_cast<size_t>(y) * ww;
        for (int x = 0; x < kInnerW; ++x) lanes[x] = static_cast<unsigned char>(lanes[x] + (r[x] <= limit));
    }
    int n = 0;
    for (int x = 0; x < kInnerW; ++x) n += lanes[x];
    return n;
}
static_assert(kInnerH < 256, "per-lane counts fit a byte");

// (v * kFacePaper + paper / 2) / paper, at most 255: the float quotient of integers below 2^24
// by a divisor of at most 255 truncates to the integer one.
READER_INLINE void scaleBody(const unsigned char* in, int n, int paper, unsigned char* out) {
    const float divisor = static_cast<float>(paper);
    const int half = paper / 2;
    for (int i = 0; i < n; ++i) {
        const int q = static_cast<int>(static_cast<float>(in[i] * kFacePaper + half) / divisor);
        out[i] = static_cast<unsigned char>(q < 255 ? q : 255);
    }
}

// Both passes run over the whole window as one line (the row ends are fixed up after the pass
// across; the first and last rows take their own pass down).
READER_INLINE void blurBody(const unsigned char* s, int ww, int wh, uint16_t* __restrict across,
                          unsigned char* __restrict out) {
    const int n = ww * wh;
    for (int i = 1; i < n - 1; ++i) across[i] = static_cast<uint16_t>(s[i - 1] + 2 * s[i] + s[i + 1]);
    for (int y = 0; y < wh; ++y) {
        const unsigned char* r = s + y * ww;
        across[y * ww] = static_cast<uint16_t>(3 * r[0] + r[1]);
        across[y * ww + ww - 1] = static_cast<uint16_t>(r[ww - 2] + 3 * r[ww - 1]);
    }
    for (int i = ww; i < n - ww; ++i) {
        out[i] = static_cast<unsigned char>((across[i - ww] + 2 * across[i] + across[i + ww] + 8) >> 4);
    }
    for (int x = 0; x < ww; ++x) {
        out[x] = static_cast<unsigned char>((3 * across[x] + across[x + ww] + 8) >> 4);
        const int last = n - ww + x;
        out[last] = static_cast<unsigned char>((across[last - ww] + 3 * across[last] + 8) >> 4);
    }
}

READER_INLINE void inkBody(const unsigned char* window, int16_t* ink) {
    for (int i = 0; i < kWindowSize; ++i) ink[i] = static_cast<int16_t>(kFacePaper - window[i]);
}

// The squared ink of the interior at every shift (row-major shift order): column sums over the
// interior's rows, slid down one row per shift, then sums over the interior's columns.
READER_INLINE void squaresBody(const int16_t* ink, int64_t* squares) {
    constexpr int x0 = kInnerOrigin - kFaceShift, y0 = kInnerOrigin - kFaceShift, cols = kInnerW + 2 * kFaceShift;
    int32_t col[cols] = {};
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* r = ink + (y0 + y) * kWindowW + x0;
        for (int c = 0; c < cols; ++c) col[c] += r[c] * r[c];
    }
    for (int sy = 0; sy < kShiftSide; ++sy) {
        if (sy > 0) {
            const int16_t* in = ink + (y0 + sy + kInnerH - 1) * kWindowW + x0;
            const int16_t* out = ink + (y0 + sy - 1) * kWindowW + x0;
            for (int c = 0; c < cols; ++c) col[c] += in[c] * in[c] - out[c] * out[c];
        }
        int32_t prefix[cols + 1];
        prefix[0] = 0;
        for (int c = 0; c < cols; ++c) prefix[c + 1] = prefix[c] + col[c];
        for (int sx = 0; sx < kShiftSide; ++sx) squares[sy * kShiftSide + sx] = prefix[sx + kInnerW] - prefix[sx];
    }
}

READER_INLINE int32_t crossBody(const int16_t* hand, const int16_t* tmpl) {
    int32_t acc = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* hp = hand + y * kWindowW;
        const int16_t* tp = tmpl + y * kInnerW;
        for (int x = 0; x < kInnerW; ++x) acc += hp[x] * tp[x];
    }
    return acc;
}

// The template's cross sums with the hand ink at each offset (of the shifted interior's first
// pixel in the window).
READER_INLINE void crossesBody(const int16_t* ink, const int16_t* tmpl, const int* offsets, int n, int32_t* out) {
    for (int i = 0; i < n; ++i) out[i] = crossBody(ink + offsets[i], tmpl);
}

// residualBound of the coarse shifts from their 4 x 4 block cross sums, for a template of
// squared ink tmplSquares and coarse residual tmplResidual.
READER_INLINE void coarseBoundsBody(const int32_t* cross, const CoarseBlocks& b, double tmplSquares,
                                    double tmplResidual, double* out) {
    static_assert((kBlock & (kBlock - 1)) == 0, "a power of two: the block cross over the area is exact");
    for (int s = 0; s < kCoarseCount; ++s) {
        out[s] = residualBound(cross[s] * (1.0 / (kBlock * kBlock)), b.handSquares[s], b.coarseResidual[s],
                               tmplSquares, tmplResidual);
    }
}

READER_INLINE void coarseCrossesBody(const CoarseBlocks& b, const int16_t* blocks, int32_t* out) {
    for (int s = 0; s < kCoarseCount; ++s) {
        const int16_t* h = b.coarse[s];
        int32_t acc = 0;
        for (int i = 0; i < kBlockCount; ++i) acc += h[i] * blocks[i];
        out[s] = acc;
    }
}

// The cross sums of the template's fine blocks with the grid's at the given coarse shifts.
READER_INLINE void fineCrossesBody(const int16_t* grid, const int* shifts, int n, const int16_t* blocks, int32_t* out) {
    for (int i = 0; i < n; ++i) {
        const int16_t* g0 = grid + (shifts[i] / kCoarseSide) * kGridW + shifts[i] % kCoarseSide;
        int32_t acc = 0;
        for (int by = 0; by < kFineRows; ++by) {
            const int16_t* g = g0 + by * kGridW;
            const int16_t* t = blocks + by * kFineCols;
            for (int bx = 0; bx < kFineCols; ++bx) acc += g[bx] * t[bx];
        }
        out[i] = acc;
    }
}

// The pair test's sums from 16-bit factors: weight x template as 256 x high + low, and the
// hand's squares less 32768.

// The weights |a - b| of two templates and their sum.
READER_INLINE int32_t pairWeightsBody(const int16_t* ta, const int16_t* tb, int16_t* __restrict weight) {
    int32_t sum = 0;
    for (int i = 0; i < kInnerSize; ++i) {
        const int d = ta[i] - tb[i];
        weight[i] = static_cast<int16_t>(d < 0 ? -d : d);
        sum += weight[i];
    }
    return sum;
}

// The high and low parts of weight x template, and the sum of weight x template^2.
READER_INLINE int64_t kindWeightsBody(const int16_t* weight, const int16_t* t, int16_t* __restrict high,
                                    int16_t* __restrict low) {
    int32_t tHigh = 0, tLow = 0;
    for (int i = 0; i < kInnerSize; ++i) {
        const int wt = weight[i] * t[i];
        const int l = wt & 255, hgh = wt >> 8;  // wt = 256 x hgh + l (arithmetic shift)
        low[i] = static_cast<int16_t>(l);
        high[i] = static_cast<int16_t>(hgh);
        tHigh += hgh * t[i];
        tLow += l * t[i];
    }
    return 256 * static_cast<int64_t>(tHigh) + tLow;
}

// The hand's squares less 32768 wherever a shifted interior reaches.
READER_INLINE void offsetSquaresBody(const int16_t* ink, int16_t* __restrict out) {
    constexpr int x0 = kInnerOrigin - kFaceShift, y0 = kInnerOrigin - kFaceShift, cols = kInnerW + 2 * kFaceShift;
    for (int y = y0; y < y0 + kInnerH + 2 * kFaceShift; ++y) {
        const int16_t* r = ink + y * kWindowW + x0;
        int16_t* o = out + y * kWindowW + x0;
        for (int x = 0; x < cols; ++x) o[x] = static_cast<int16_t>(r[x] * r[x] - 32768);
    }
}

// Sums of hand x high and hand x low over the interior at `hand` (the kernels take n shifts at
// once: the interiors at ink + offsets[i], into sums[2i] and sums[2i + 1]).
READER_INLINE void handTimesBody(const int16_t* hand, const int16_t* high, const int16_t* low, int32_t* sums) {
    int32_t a = 0, b = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* hp = hand + y * kWindowW;
        const int16_t* th = high + y * kInnerW;
        const int16_t* tl = low + y * kInnerW;
        for (int x = 0; x < kInnerW; ++x) {
            a += hp[x] * th[x];
            b += hp[x] * tl[x];
        }
    }
    sums[0] = a;
    sums[1] = b;
}

// The sum of weight x (squares less 32768) over the interior at `squares` (within int32 per
// row; the kernels take n shifts at once: the interiors at squares + offsets[i], into out[i]).
READER_INLINE int64_t weightTimesBody(const int16_t* squares, const int16_t* weight) {
    int64_t c = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* sp = squares + y * kWindowW;
        const int16_t* wp = weight + y * kInnerW;
        int32_t row = 0;
        for (int x = 0; x < kInnerW; ++x) row += sp[x] * wp[x];
        c += row;
    }
    return c;
}


}  // namespace facekernels

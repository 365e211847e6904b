// The AVX2 face matching kernels (compiled with -mavx2): the bodies compiled for AVX2, and
// hand-written forms of the sampling taps, the emitted rows, the cross sums and the pair test.
#include "reader/face_kernel_bodies.h"

#if TAVREL_KERNELS_X86
#ifndef __AVX2__
#error "face_kernels_avx2.cpp needs -mavx2 (set by cmake/TavrelLayers.cmake)"
#endif
#include <immintrin.h>

namespace facekernels {
namespace {

// Turns rows of plane pixels into window bytes and int16 ink into the exact sums of the matching,
// 8 float or 16 integer lanes at a time. In sampling, across makes the float taps of a row and
// emitRow blends two such rows and averages the taps. In the pair test, pairWeights makes the
// weights, kindWeights splits weight x template into high and low parts, and handTimes multiplies
// both with the hand. The hand-written kernels keep no state between calls. Results must equal the
// portable ones, so float steps keep a separate multiply and add in a fixed order.
void across(const unsigned char* src, const AcrossTaps& t, float* out) {
    // Whole runs of 8 only: outputs past the last full run are not written, so count has to be a
    // multiple of 8, as the padded tap stride makes it.
    const int chunks = t.count / 8;
    for (int c = 0; c < chunks; ++c) {
        const int j = 8 * c;
        // The pixels of this run do not fit one 16-byte load, so each tap is read by its own
        // index. Here keep has to be multiplied in, because a dropped tap reads pixel 0, which
        // need not be black.
        if (!t.direct[c]) {
            for (int i = j; i < j + 8; ++i) {
                const int a = src[t.i0[i]], b = src[t.i1[i]];
                out[i] = (a + (b - a) * t.f[i]) * t.keep[i];
            }
            continue;
        }
        // The byte shuffle picks only within its own 128-bit half, so both halves get the same 16
        // bytes. All 16 bytes from base are read, even those no tap uses.
        const __m256i bytes =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t.base[c])));
        // Each 32-bit lane receives one pixel byte and three zero bytes, which makes it an int32
        // of 0 to 255 without a separate widening step.
        const __m256i a =
            _mm256_shuffle_epi8(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pickLeft[c])));
        const __m256i b =
            _mm256_shuffle_epi8(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pickRight[c])));
        // The step can be negative, hence the signed 32-bit subtraction. With left 100, right 140
        // and f 0.25 the output is 100 + 40 x 0.25 = 110. A dropped tap picks zeros on both sides
        // and gives 0 + 0 x f = 0, so keep is not needed here.
        const __m256 step = _mm256_cvtepi32_ps(_mm256_sub_epi32(b, a));
        _mm256_store_ps(out + j, _mm256_add_ps(_mm256_cvtepi32_ps(a), _mm256_mul_ps(step, _mm256_load_ps(t.f + j))));
    }
}

// Blends each of the K x K taps between its upper row r0[b] and lower row r1[b] by fy[b], then
// averages them into one byte per output. K is a template argument so that the tap loops have
// constant bounds.
template <int K>
inline void emit(const float* const* r0, const float* const* r1, const float* fy, int stride,
                           unsigned char* out) {
    constexpr float kk = static_cast<float>(K * K);
    __m256 f[K];
    for (int b = 0; b < K; ++b) f[b] = _mm256_set1_ps(fy[b]);
    const __m256 half = _mm256_set1_ps(0.5f), divisor = _mm256_set1_ps(kk), inverse = _mm256_set1_ps(1.0f / kk);
    // Always writes stride bytes, padding included, so out needs room for all of them. The loads
    // are aligned: the rows must start on 32 bytes and stride must be a multiple of 8.
    for (int j = 0; j < stride; j += 8) {
        __m256 acc = _mm256_setzero_ps();
        for (int b = 0; b < K; ++b) {
            for (int a = 0; a < K; ++a) {
                const __m256 x = _mm256_load_ps(r0[b] + a * stride + j), y = _mm256_load_ps(r1[b] + a * stride + j);
                // The order of the additions is part of the result, since float sums round
                // differently in another order.
                acc = _mm256_add_ps(acc, _mm256_add_ps(x, _mm256_mul_ps(_mm256_sub_ps(y, x), f[b])));
            }
        }
        // 1/1 and 1/4 are exact floats, so multiplying equals dividing for K = 1 and 2. 1/9 is not
        // exact, and multiplying by it could round differently, so K = 3 divides.
        const __m256 mean = K == 3 ? _mm256_div_ps(acc, divisor) : _mm256_mul_ps(acc, inverse);
        // Adding 0.5 and truncating rounds to nearest for these non-negative means: 109.6 becomes
        // 110.1 and then 110.
        const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(mean, half));
        // The two halves are packed as separate 128-bit vectors because a 256-bit pack works per
        // half and would leave the outputs out of order.
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
    }
}

// Picks the compiled tap count for k taps each way. Every k other than 1 and 2 runs as 3, so
// callers must stay within 1 to kMaxTaps.
void emitRow(int k, const float* const* r0, const float* const* r1, const float* fy, int stride,
                       unsigned char* out) {
    if (k == 1) {
        emit<1>(r0, r1, fy, stride, out);
    } else if (k == 2) {
        emit<2>(r0, r1, fy, stride, out);
    } else {
        emit<3>(r0, r1, fy, stride, out);
    }
}
int countAtMost(const unsigned char* interior, int ww, int v) { return countAtMostBody(interior, ww, v); }
void scale(const unsigned char* in, int n, int paper, unsigned char* out) { scaleBody(in, n, paper, out); }
// The parameter across is a uint16_t buffer handed to the body; inside this function it hides the
// kernel of the same name.
void blur(const unsigned char* s, int ww, int wh, uint16_t* across, unsigned char* out) {
    blurBody(s, ww, wh, across, out);
}
void ink(const unsigned char* window, int16_t* out) { inkBody(window, out); }
void squares(const int16_t* ink, int64_t* out) { squaresBody(ink, out); }

// Adds the eight int32 lanes by folding: upper half onto lower, then 64-bit pairs, then
// neighbours. Lanes 1 to 8 become 6, 8, 10, 12, then 16 and 20, then 36. The additions wrap, so
// the result is right modulo 2^32 whatever the lanes held in between.
inline int32_t sumLanes(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return _mm_cvtsi128_si32(s);
}

// One interior row of the hand times the template's, as eight int32 lane sums.
inline __m256i rowProducts(const int16_t* hp, __m256i t0, __m256i t1) {
    // Unaligned loads, because a shift can start the interior at any column of the window.
    const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hp));
    const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hp + 16));
    // madd multiplies 16-bit lanes and adds neighbouring products into 32 bits, so 32 pixels end
    // up as four products per lane.
    return _mm256_add_epi32(_mm256_madd_epi16(h0, t0), _mm256_madd_epi16(h1, t1));
}

// Four shifts at a time share the template's loads.
void crosses(const int16_t* ink, const int16_t* tmpl, const int* offsets, int n, int32_t* out) {
    int i = 0;
    // Full groups of four; the loop below takes the rest. With n = 10, two groups cover 0 to 7 and
    // the single form does 8 and 9.
    for (; i + 4 <= n; i += 4) {
        const int16_t* h0 = ink + offsets[i];
        const int16_t* h1 = ink + offsets[i + 1];
        const int16_t* h2 = ink + offsets[i + 2];
        const int16_t* h3 = ink + offsets[i + 3];
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        for (int y = 0; y < kInnerH; ++y) {
            const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tmpl + y * kInnerW));
            const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tmpl + y * kInnerW + 16));
            // The hand steps by the window's width and the template by the interior's, since the
            // template holds no margin.
            const int o = y * kWindowW;
            a0 = _mm256_add_epi32(a0, rowProducts(h0 + o, t0, t1));
            a1 = _mm256_add_epi32(a1, rowProducts(h1 + o, t0, t1));
            a2 = _mm256_add_epi32(a2, rowProducts(h2 + o, t0, t1));
            a3 = _mm256_add_epi32(a3, rowProducts(h3 + o, t0, t1));
        }
        out[i] = sumLanes(a0);
        out[i + 1] = sumLanes(a1);
        out[i + 2] = sumLanes(a2);
        out[i + 3] = sumLanes(a3);
    }
    for (; i < n; ++i) {
        const int16_t* h = ink + offsets[i];
        __m256i a = _mm256_setzero_si256();
        for (int y = 0; y < kInnerH; ++y) {
            const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tmpl + y * kInnerW));
            const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tmpl + y * kInnerW + 16));
            a = _mm256_add_epi32(a, rowProducts(h + y * kWindowW, t0, t1));
        }
        out[i] = sumLanes(a);
    }
}

void coarseCrosses(const CoarseBlocks& b, const int16_t* blocks, int32_t* out) {
    coarseCrossesBody(b, blocks, out);
}
void coarseBounds(const int32_t* cross, const CoarseBlocks& b, double tmplSquares, double tmplResidual, double* out) {
    coarseBoundsBody(cross, b, tmplSquares, tmplResidual, out);
}
// Row by of a shift's blocks. Rows are kGridW = 18 values apart, so they do not stay aligned to 32
// bytes.
inline __m256i gridRow(const int16_t* g, int by) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + by * kGridW));
}

// A fine row of the grid (16 blocks) is one vector; four shifts at a time share the template's
// loads.
void fineCrosses(const int16_t* grid, const int* shifts, int n, const int16_t* blocks, int32_t* out) {
    static_assert(kFineCols == 16, "one fine row per vector");
    // A shift index counts row by row over the 3 x 3 coarse shifts. Index 5 is row 1, column 2, so
    // it starts at 1 x 18 + 2 = 20. From column 2 the 16 blocks end at column 17, the last of the
    // grid, so an index must stay below kCoarseCount.
    auto origin = [grid](int s) { return grid + (s / kCoarseSide) * kGridW + s % kCoarseSide; };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int16_t *g0 = origin(shifts[i]), *g1 = origin(shifts[i + 1]), *g2 = origin(shifts[i + 2]),
                      *g3 = origin(shifts[i + 3]);
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        for (int by = 0; by < kFineRows; ++by) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + by * kFineCols));
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(gridRow(g0, by), t));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(gridRow(g1, by), t));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(gridRow(g2, by), t));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(gridRow(g3, by), t));
        }
        out[i] = sumLanes(a0);
        out[i + 1] = sumLanes(a1);
        out[i + 2] = sumLanes(a2);
        out[i + 3] = sumLanes(a3);
    }
    for (; i < n; ++i) {
        const int16_t* g = origin(shifts[i]);
        __m256i a = _mm256_setzero_si256();
        for (int by = 0; by < kFineRows; ++by) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + by * kFineCols));
            a = _mm256_add_epi32(a, _mm256_madd_epi16(gridRow(g, by), t));
        }
        out[i] = sumLanes(a);
    }
}
// pairWeightsBody 16 lanes at a time: the differences of inks and their absolute values; the
// sum in 32-bit lanes of pair sums (exact integers in any order). Where a difference would not
// fit 16 bits (never for inks of bytes), the body's weights are taken.
int32_t pairWeights(const int16_t* ta, const int16_t* tb, int16_t* weight) {
    static_assert(kInnerSize % 16 == 0, "whole vectors");
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i sum = _mm256_setzero_si256(), wide = sum;
    for (int i = 0; i < kInnerSize; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ta + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tb + i));
        const __m256i d = _mm256_sub_epi16(a, b);
        // The wrapping and the saturating difference disagree only on overflow, so any set bit
        // marks one. 20000 - (-20000) wraps to -25536 but saturates to 32767. The bits are
        // gathered over all vectors to keep a branch out of the loop.
        wide = _mm256_or_si256(wide, _mm256_xor_si256(d, _mm256_subs_epi16(a, b)));
        const __m256i w = _mm256_abs_epi16(d);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(weight + i), w);
        // Multiplying by ones serves only to add neighbouring weights into 32-bit lanes.
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(w, ones));
    }
    if (!_mm256_testz_si256(wide, wide)) return pairWeightsBody(ta, tb, weight);
    return sumLanes(sum);
}

// kindWeightsBody 16 lanes at a time: weight x template from its low and high 16-bit halves,
// whose bits 0 .. 7 are the low part and bits 8 .. 23 the high one; the sums in 32-bit lanes of
// pair products (exact integers, wrapping alike). Where a high part would not fit 16 bits
// (never for inks of bytes), the body's sums are taken.
int64_t kindWeights(const int16_t* weight, const int16_t* t, int16_t* high, int16_t* low) {
    const __m256i byte = _mm256_set1_epi16(255);
    __m256i sumHigh = _mm256_setzero_si256(), sumLow = sumHigh, wide = sumHigh;
    for (int i = 0; i < kInnerSize; i += 16) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + i));
        const __m256i tv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
        const __m256i lo = _mm256_mullo_epi16(w, tv), hi = _mm256_mulhi_epi16(w, tv);
        // high keeps the product's sign, while low is always 0 to 255, so both can go into 16-bit
        // multiplies later.
        const __m256i h = _mm256_or_si256(_mm256_slli_epi16(hi, 8), _mm256_srli_epi16(lo, 8));
        const __m256i l = _mm256_and_si256(lo, byte);
        // The product's bits 24 .. 31 must repeat bit 23 for the high part to fit.
        wide = _mm256_or_si256(wide, _mm256_xor_si256(_mm256_srai_epi16(hi, 7), _mm256_srai_epi16(hi, 15)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(high + i), h);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(low + i), l);
        sumHigh = _mm256_add_epi32(sumHigh, _mm256_madd_epi16(h, tv));
        sumLow = _mm256_add_epi32(sumLow, _mm256_madd_epi16(l, tv));
    }
    if (!_mm256_testz_si256(wide, wide)) return kindWeightsBody(weight, t, high, low);
    // The factor 256 is applied in 64 bits, since the scaled sum can pass int32.
    return 256 * static_cast<int64_t>(sumLanes(sumHigh)) + sumLanes(sumLow);
}
void offsetSquares(const int16_t* ink, int16_t* out) { offsetSquaresBody(ink, out); }

// Hand x high and hand x low of one interior row, added to a and b.
inline void addHandTimes(const int16_t* hp, __m256i th0, __m256i th1, __m256i tl0, __m256i tl1, __m256i& a,
                         __m256i& b) {
    const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hp));
    const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hp + 16));
    a = _mm256_add_epi32(a, _mm256_add_epi32(_mm256_madd_epi16(h0, th0), _mm256_madd_epi16(h1, th1)));
    b = _mm256_add_epi32(b, _mm256_add_epi32(_mm256_madd_epi16(h0, tl0), _mm256_madd_epi16(h1, tl1)));
}

// Four shifts at a time share the loads of high and low.
void handTimes(const int16_t* ink, const int* offsets, int n, const int16_t* high, const int16_t* low, int32_t* sums) {
    auto rowOf = [](const int16_t* p, int y) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + y * kInnerW));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int16_t* h[4] = {ink + offsets[i], ink + offsets[i + 1], ink + offsets[i + 2], ink + offsets[i + 3]};
        __m256i a[4], b[4];
        for (int j = 0; j < 4; ++j) a[j] = b[j] = _mm256_setzero_si256();
        for (int y = 0; y < kInnerH; ++y) {
            // high + 16 at row y is the right half of that same row, not another row.
            const __m256i th0 = rowOf(high, y), th1 = rowOf(high + 16, y);
            const __m256i tl0 = rowOf(low, y), tl1 = rowOf(low + 16, y);
            for (int j = 0; j < 4; ++j) addHandTimes(h[j] + y * kWindowW, th0, th1, tl0, tl1, a[j], b[j]);
        }
        for (int j = 0; j < 4; ++j) {
            sums[2 * (i + j)] = sumLanes(a[j]);
            sums[2 * (i + j) + 1] = sumLanes(b[j]);
        }
    }
    for (; i < n; ++i) {
        const int16_t* h = ink + offsets[i];
        __m256i a = _mm256_setzero_si256(), b = a;
        for (int y = 0; y < kInnerH; ++y) {
            addHandTimes(h + y * kWindowW, rowOf(high, y), rowOf(high + 16, y), rowOf(low, y), rowOf(low + 16, y), a,
                         b);
        }
        sums[2 * i] = sumLanes(a);
        sums[2 * i + 1] = sumLanes(b);
    }
}

// Each lane gathers 4 x kInnerH products of at most 255 x 32768 in magnitude: within int32;
// the lanes are summed in int64.
inline int64_t wideSum(__m256i c) {
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(c)),
                                          _mm256_cvtepi32_epi64(_mm256_extracti128_si256(c, 1)));
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    return _mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1);
}

// Four shifts at a time share the weight's loads.
void weightTimes(const int16_t* squares, const int* offsets, int n, const int16_t* weight, int64_t* out) {
    // A lane gets four products per row, two from each of the two vectors. The bound relies on
    // weights of at most 255 in magnitude, which the caller has to supply; a taller interior would
    // fail to compile here instead of overflowing.
    static_assert(int64_t{4} * kInnerH * 255 * 32768 < (int64_t{1} << 31), "lane sums within int32");
    auto rowTimes = [](const int16_t* sp, __m256i w0, __m256i w1) {
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + 16));
        return _mm256_add_epi32(_mm256_madd_epi16(s0, w0), _mm256_madd_epi16(s1, w1));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256i c[4];
        for (int j = 0; j < 4; ++j) c[j] = _mm256_setzero_si256();
        for (int y = 0; y < kInnerH; ++y) {
            const __m256i* wp = reinterpret_cast<const __m256i*>(weight + y * kInnerW);
            // wp points to whole vectors, so wp + 1 is 16 weights further on.
            const __m256i w0 = _mm256_loadu_si256(wp), w1 = _mm256_loadu_si256(wp + 1);
            for (int j = 0; j < 4; ++j)
                c[j] = _mm256_add_epi32(c[j], rowTimes(squares + offsets[i + j] + y * kWindowW, w0, w1));
        }
        for (int j = 0; j < 4; ++j) out[i + j] = wideSum(c[j]);
    }
    for (; i < n; ++i) {
        __m256i c = _mm256_setzero_si256();
        for (int y = 0; y < kInnerH; ++y) {
            const __m256i* wp = reinterpret_cast<const __m256i*>(weight + y * kInnerW);
            c = _mm256_add_epi32(c, rowTimes(squares + offsets[i] + y * kWindowW, _mm256_loadu_si256(wp),
                                             _mm256_loadu_si256(wp + 1)));
        }
        out[i] = wideSum(c);
    }
}


}  // namespace

// The entries are matched by position to the members of FaceKernels. No two members share a
// signature, so swapped entries do not compile, but a member added at the end and forgotten here
// would be null.
const FaceKernels kAvx2 = {
    across,        emitRow,      countAtMost,   scale,
    blur,          ink,          squares,       crosses,
    coarseCrosses, coarseBounds, fineCrosses,   pairWeights,
    kindWeights,   offsetSquares, handTimes,    weightTimes,
};

}  // namespace facekernels
#endif

// The AVX2 row kernels of the fast plane paths (compiled with -mavx2); see plane_rows.h.
//
// They work on 32 pixels per step. The point kernels hand the rest of a run to the portable
// kernel; the neighbourhood and ratio kernels end with a step that overlaps the one before, and
// leave runs shorter than 32 to the portable kernel. Bytes are widened to 16-bit lanes with
// in-lane unpacks and narrowed again with in-lane packs, which restores the pixel order. Squared
// gradients come from madd on interleaved (gx, gy) pairs.
#include "imgproc/plane_row_sets.h"

#if TAVREL_KERNELS_X86
#ifndef __AVX2__
#error "plane_rows_avx2.cpp needs -mavx2 (set by cmake/TavrelLayers.cmake)"
#endif
#include <immintrin.h>

namespace {

using Byte = unsigned char;

// --- AVX2 kernels ----------------------------------------------------------------------------

inline __m256i load32(const Byte* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store32(Byte* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// Start of the 32-pixel step at i of a run of n >= 32: the last step ends at n and overlaps the
// one before (the kernels that use it never write their own inputs).
inline int lastStep(int i, int n) { return i > n - 32 ? n - 32 : i; }
inline __m256i widenLo(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline __m256i widenHi(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }

void negativeAvx2(const Byte* src, Byte* dst, int n) {
    const __m256i ones = _mm256_set1_epi8(-1);
    int i = 0;
    for (; i + 32 <= n; i += 32) store32(dst + i, _mm256_xor_si256(load32(src + i), ones));
    planerows::kPortable.negative(src + i, dst + i, n - i);
}

void binarizeAvx2(const Byte* src, Byte* dst, int n, int threshold) {
    int i = 0;
    if (threshold < 0 || threshold > 254) {
        const __m256i fill = _mm256_set1_epi8(threshold < 0 ? -1 : 0);
        for (; i + 32 <= n; i += 32) store32(dst + i, fill);
    } else {
        // Unsigned v > t as a signed comparison of both with the top bit flipped.
        const __m256i flip = _mm256_set1_epi8(static_cast<char>(-128));
        const __m256i bound = _mm256_set1_epi8(static_cast<char>(threshold - 128));
        for (; i + 32 <= n; i += 32) store32(dst + i, _mm256_cmpgt_epi8(_mm256_xor_si256(load32(src + i), flip), bound));
    }
    planerows::kPortable.binarize(src + i, dst + i, n - i, threshold);
}

// The stretch of 16-bit lanes holding 0..255: whole * k + (k * frac >> 16), k = max(v - t, 0).
struct HighPassLanes {
    __m256i threshold, whole, frac;
};
inline HighPassLanes highPassLanes(const HighPassMap& map) {
    return {_mm256_set1_epi16(static_cast<short>(map.threshold)), _mm256_set1_epi16(static_cast<short>(map.whole)),
            _mm256_set1_epi16(static_cast<short>(map.frac))};
}
inline __m256i stretch16(__m256i v, const HighPassLanes& hp) {
    const __m256i k = _mm256_subs_epu16(v, hp.threshold);
    return _mm256_add_epi16(_mm256_mullo_epi16(k, hp.whole), _mm256_mulhi_epu16(k, hp.frac));
}

void highPassAvx2(const Byte* src, Byte* dst, int n, const HighPassMap& map) {
    int i = 0;
    if (map.multiplyForm) {
        const HighPassLanes hp = highPassLanes(map);
        for (; i + 32 <= n; i += 32) {
            const __m256i v = load32(src + i);
            store32(dst + i, _mm256_packus_epi16(stretch16(widenLo(v), hp), stretch16(widenHi(v), hp)));
        }
    }
    planerows::kPortable.highPass(src + i, dst + i, n - i, map);
}

// One 16-bit half (High: the unpackhi bytes) of 32 bytes.
template <bool High>
inline __m256i widen(__m256i v) {
    return High ? widenHi(v) : widenLo(v);
}

// Smoothed values (sum / 16) of one half of the 32 pixels whose windows the nine rows hold.
template <bool High>
inline __m256i gaussianHalf(const __m256i w[9]) {
    __m256i side = _mm256_add_epi16(_mm256_add_epi16(widen<High>(w[0]), widen<High>(w[2])),
                                    _mm256_add_epi16(widen<High>(w[3]), widen<High>(w[5])));
    side = _mm256_add_epi16(side, _mm256_add_epi16(widen<High>(w[6]), widen<High>(w[8])));
    const __m256i cross = _mm256_slli_epi16(_mm256_add_epi16(widen<High>(w[1]), widen<High>(w[7])), 1);
    const __m256i centre = _mm256_slli_epi16(widen<High>(w[4]), 2);
    return _mm256_srli_epi16(_mm256_add_epi16(side, _mm256_add_epi16(cross, centre)), 4);
}

// The 3 x 3 neighbourhoods of 32 pixels from i on: rows above, at, below; columns -1, 0, +1.
inline void window32(const Byte* up, const Byte* mid, const Byte* down, int i, __m256i w[9]) {
    w[0] = load32(up + i - 1), w[1] = load32(up + i), w[2] = load32(up + i + 1);
    w[3] = load32(mid + i - 1), w[4] = load32(mid + i), w[5] = load32(mid + i + 1);
    w[6] = load32(down + i - 1), w[7] = load32(down + i), w[8] = load32(down + i + 1);
}

// Smoothed values of 32 pixels from i on, as two 16-bit halves in unpack order.
inline void gaussian32(const Byte* up, const Byte* mid, const Byte* down, int i, __m256i& lo, __m256i& hi) {
    __m256i w[9];
    window32(up, mid, down, i, w);
    lo = gaussianHalf<false>(w);
    hi = gaussianHalf<true>(w);
}

void gaussianAvx2(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    if (n < 32) return planerows::kPortable.gaussian(up, mid, down, out, n);
    for (int i = 0; i < n; i += 32) {
        i = lastStep(i, n);
        __m256i lo, hi;
        gaussian32(up, mid, down, i, lo, hi);
        store32(out + i, _mm256_packus_epi16(lo, hi));
    }
}

void gaussianHighPassAvx2(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n,
                                      const HighPassMap& map) {
    if (!map.multiplyForm) {
        gaussianAvx2(up, mid, down, out, n);
        planerows::kPortable.highPass(out, out, n, map);
        return;
    }
    if (n < 32) return planerows::kPortable.gaussianHighPass(up, mid, down, out, n, map);
    const HighPassLanes hp = highPassLanes(map);
    for (int i = 0; i < n; i += 32) {
        i = lastStep(i, n);
        __m256i lo, hi;
        gaussian32(up, mid, down, i, lo, hi);
        store32(out + i, _mm256_packus_epi16(stretch16(lo, hp), stretch16(hi, hp)));
    }
}

// Gradients of edge type T for one half of 32 pixels, as 16-bit lanes in unpack order.
template <int T, bool High>
inline void gradientHalf(const __m256i w[9], __m256i& gx, __m256i& gy) {
    if (T == 3) {
        gx = _mm256_sub_epi16(widen<High>(w[5]), widen<High>(w[3]));
        gy = _mm256_sub_epi16(widen<High>(w[7]), widen<High>(w[1]));
        return;
    }
    const int shift = T == 1 ? 1 : 0;  // Sobel doubles the middle of each side
    const __m256i right = _mm256_add_epi16(_mm256_add_epi16(widen<High>(w[2]), widen<High>(w[8])),
                                           _mm256_slli_epi16(widen<High>(w[5]), shift));
    const __m256i left = _mm256_add_epi16(_mm256_add_epi16(widen<High>(w[0]), widen<High>(w[6])),
                                          _mm256_slli_epi16(widen<High>(w[3]), shift));
    const __m256i below = _mm256_add_epi16(_mm256_add_epi16(widen<High>(w[6]), widen<High>(w[8])),
                                           _mm256_slli_epi16(widen<High>(w[7]), shift));
    const __m256i above = _mm256_add_epi16(_mm256_add_epi16(widen<High>(w[0]), widen<High>(w[2])),
                                           _mm256_slli_epi16(widen<High>(w[1]), shift));
    gx = _mm256_sub_epi16(right, left);
    gy = _mm256_sub_epi16(below, above);
}

// gx^2 + gy^2 of 16 lanes as two 32-bit vectors (lanes 0-3, 8-11 and 4-7, 12-15).
inline void squares16(__m256i gx, __m256i gy, __m256i& a, __m256i& b) {
    const __m256i pa = _mm256_unpacklo_epi16(gx, gy), pb = _mm256_unpackhi_epi16(gx, gy);
    a = _mm256_madd_epi16(pa, pa);
    b = _mm256_madd_epi16(pb, pb);
}

// Truncated root modulo 256: below 2^21 the single-precision root truncates to the same integer
// as the double-precision root of the straightforward code (checked over that whole range).
inline __m256i wrappedRoot(__m256i squares) {
    const __m256i root = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(squares)));
    return _mm256_and_si256(root, _mm256_set1_epi32(0xFF));
}

// Magnitude bytes of 16 lanes of gradients, as 16-bit lanes.
inline __m256i magnitudeLanes(__m256i gx, __m256i gy) {
    __m256i a, b;
    squares16(gx, gy, a, b);
    return _mm256_packus_epi32(wrappedRoot(a), wrappedRoot(b));
}

template <int T>
void edgeAvx2(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    if (n < 32) return planerows::kPortable.edge[T - 1](up, mid, down, out, n);
    for (int i = 0; i < n; i += 32) {
        i = lastStep(i, n);
        __m256i w[9], gxLo, gyLo, gxHi, gyHi;
        window32(up, mid, down, i, w);
        gradientHalf<T, false>(w, gxLo, gyLo);
        gradientHalf<T, true>(w, gxHi, gyHi);
        store32(out + i, _mm256_packus_epi16(magnitudeLanes(gxLo, gyLo), magnitudeLanes(gxHi, gyHi)));
    }
}

// kWrapAbove64Shifted less one, in every 16-bit lane.
struct WrapBounds {
    __m256i below[8];
};
inline WrapBounds wrapBounds() {
    WrapBounds b;
    for (int k = 0; k < 8; ++k) b.below[k] = _mm256_set1_epi16(static_cast<short>(kWrapAbove64Shifted[k] - 1));
    return b;
}

// 16-bit lanes of all ones where wrapsAbove64 holds for the squares of the gradients.
inline __m256i above64Lanes(__m256i gx, __m256i gy, const WrapBounds& bounds) {
    __m256i a, b;
    squares16(gx, gy, a, b);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i even = _mm256_packs_epi32(_mm256_srai_epi32(a, 7), _mm256_srai_epi32(b, 7));
    const __m256i odd =
        _mm256_packs_epi32(_mm256_srai_epi32(_mm256_sub_epi32(a, one), 7), _mm256_srai_epi32(_mm256_sub_epi32(b, one), 7));
    __m256i above = _mm256_cmpgt_epi16(odd, bounds.below[0]);
#pragma GCC unroll 8
    for (int k = 1; k < 8; ++k) above = _mm256_xor_si256(above, _mm256_cmpgt_epi16(k % 2 == 0 ? odd : even, bounds.below[k]));
    return above;
}

void prewittAbove64Avx2(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    if (n < 32) return planerows::kPortable.prewittAbove64(up, mid, down, out, n);
    const WrapBounds bounds = wrapBounds();
    for (int i = 0; i < n; i += 32) {
        i = lastStep(i, n);
        __m256i w[9], gxLo, gyLo, gxHi, gyHi;
        window32(up, mid, down, i, w);
        gradientHalf<2, false>(w, gxLo, gyLo);
        gradientHalf<2, true>(w, gxHi, gyHi);
        store32(out + i, _mm256_packs_epi16(above64Lanes(gxLo, gyLo, bounds), above64Lanes(gxHi, gyHi, bounds)));
    }
}

// groups[k] entry of each byte of `own`: byte - 16k lands in 0x70..0x7F after a saturating add of
// 0x70 only for its own group, and every other group's shuffle reads 0 (index bit 7 set).
inline __m256i lookup256(const RatioTable& table, __m256i own) {
    const __m256i lift = _mm256_set1_epi8(0x70), step = _mm256_set1_epi8(16);
    __m256i found = _mm256_setzero_si256();
    __m256i x = own;
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        const __m256i group = _mm256_load_si256(reinterpret_cast<const __m256i*>(table.groups[k]));
        found = _mm256_or_si256(found, _mm256_shuffle_epi8(group, _mm256_adds_epu8(x, lift)));
        x = _mm256_sub_epi8(x, step);
    }
    return found;
}

// minRef - 1 of 16-bit lanes of own bytes by the line form, saturated to 255 by the caller's pack.
inline __m256i lineBound(__m256i own, __m256i slope) {
    const __m256i scaled = _mm256_add_epi16(_mm256_mullo_epi16(own, _mm256_set1_epi16(10)), _mm256_set1_epi16(1));
    return _mm256_add_epi16(own, _mm256_mulhi_epu16(scaled, slope));
}

void ratioAvx2(const Byte* own, const Byte* refA, const Byte* refB, Byte* out, int n,
                           const RatioTable& table) {
    if (n < 32 || !table.byteForm) return planerows::kPortable.ratio(own, refA, refB, out, n, table);
    // ref > minRef - 1 as a signed comparison of both with the top bit flipped.
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(-128));
    if (table.lineForm) {
        const __m256i slope = _mm256_set1_epi16(static_cast<short>(table.slope));
        for (int i = 0; i < n; i += 32) {
            i = lastStep(i, n);
            const __m256i ref = _mm256_max_epu8(load32(refA + i), load32(refB + i));
            const __m256i b = load32(own + i);
            const __m256i bound = _mm256_packus_epi16(lineBound(widenLo(b), slope), lineBound(widenHi(b), slope));
            store32(out + i, _mm256_cmpgt_epi8(_mm256_xor_si256(ref, flip), _mm256_xor_si256(bound, flip)));
        }
        return;
    }
    for (int i = 0; i < n; i += 32) {
        i = lastStep(i, n);
        const __m256i ref = _mm256_max_epu8(load32(refA + i), load32(refB + i));
        store32(out + i, _mm256_cmpgt_epi8(_mm256_xor_si256(ref, flip), lookup256(table, load32(own + i))));
    }
}

}  // namespace

const PlaneKernels planerows::kAvx2 = {
    "avx2",
    negativeAvx2,
    binarizeAvx2,
    highPassAvx2,
    gaussianAvx2,
    gaussianHighPassAvx2,
    {edgeAvx2<1>, edgeAvx2<2>, edgeAvx2<3>},
    prewittAbove64Avx2,
    ratioAvx2,
};

#endif

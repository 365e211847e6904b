// Row kernels of the fast plane paths; see plane_rows.h.
//
// The AVX2 kernels work on 32 pixels per step. The point kernels hand the rest of a run to the
// portable kernel; the neighbourhood and ratio kernels end with a step that overlaps the one
// before, and leave runs shorter than 32 to the portable kernel. Bytes are widened to 16-bit lanes with in-lane unpacks and narrowed again with in-lane packs,
// which restores the pixel order. Squared gradients come from madd on interleaved (gx, gy) pairs.
#include "imgproc/plane_rows.h"

#include <cmath>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVREL_IMGPROC_X86 1
#endif

void buildHighPassMap(int threshold, HighPassMap& map) {
    map.threshold = threshold;
    const int span = 255 - threshold;
    for (int v = 0; v < 256; ++v) {
        if (v < threshold) {
            map.table[v] = 0;
        } else {
            const double stretched = static_cast<double>(v - threshold) * 255 / static_cast<double>(span);
            map.table[v] = static_cast<unsigned char>(static_cast<int>(stretched));
        }
    }
    map.multiplyForm = false;
    map.whole = 0;
    map.frac = 0;
    if (threshold < 1 || threshold > 254) return;
    // 255 k / span = whole k + k (255 % span) / span; the second term as a 16-bit fixed-point
    // product is off by less than k / 65536 < 1 / span, the least distance of a fraction to the
    // next integer. Kept only where it reproduces the table.
    map.whole = 255 / span;
    map.frac = ((255 % span) * 65536 + span - 1) / span;
    for (int v = 0; v < 256; ++v) {
        const int k = v < threshold ? 0 : v - threshold;
        if (map.whole * k + ((k * map.frac) >> 16) != map.table[v]) return;
    }
    map.multiplyForm = true;
}

bool ratioMarks(int ref, int own, float threshold) {
    float ownSum = 0.1f;
    ownSum += own;
    float refSum = 0.1f;
    refSum += ref;
    const float q = refSum / ownSum;
    return q > threshold;
}

void buildRatioTable(float threshold, RatioTable& table) {
    // For a fixed own byte the quotient never falls as ref grows, and for a fixed ref it never
    // rises as own grows (rounding is monotonic), so the least marking ref never falls with own.
    int ref = 0;
    for (int own = 0; own < 256; ++own) {
        while (ref < 256 && !ratioMarks(ref, own, threshold)) ++ref;
        table.minRef[own] = static_cast<unsigned short>(ref);
    }
    table.byteForm = true;
    for (int own = 0; own < 256; ++own) {
        if (table.minRef[own] == 0) table.byteForm = false;
        const unsigned char biased = static_cast<unsigned char>(((table.minRef[own] + 255) & 0xFF) ^ 0x80);
        table.groups[own >> 4][own & 15] = biased;
        table.groups[own >> 4][16 + (own & 15)] = biased;
    }
    // The least slope that every own byte allows, kept only where it reproduces the table.
    table.lineForm = false;
    table.slope = 0;
    if (!table.byteForm) return;
    long long least = 0;
    for (int own = 0; own < 256; ++own) {
        const int above = table.minRef[own] - 1 - own;  // what (10 own + 1) * slope >> 16 must give
        if (above < 0) return;
        const long long scale = 10LL * own + 1;
        const long long need = (static_cast<long long>(table.minRef[own] == 256 ? 255 - own : above) * 65536 + scale - 1) / scale;
        if (need > least) least = need;
    }
    if (least > 65535) return;
    table.slope = static_cast<int>(least);
    for (int own = 0; own < 256; ++own) {
        int bound = own + (((10 * own + 1) * table.slope) >> 16);
        if (bound > 255) bound = 255;
        if (bound != table.minRef[own] - 1) return;
    }
    table.lineForm = true;
}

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

const PlaneKernels kPortable = {
    "C",
    negativeC,
    binarizeC,
    highPassC,
    gaussianC,
    gaussianHighPassC,
    {edgeC<1>, edgeC<2>, edgeC<3>},
    prewittAbove64C,
    ratioC,
};

#ifdef TAVREL_IMGPROC_X86

// --- AVX2 kernels ----------------------------------------------------------------------------

#define TAVREL_AVX2 __attribute__((target("avx2")))

TAVREL_AVX2 inline __m256i load32(const Byte* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
TAVREL_AVX2 inline void store32(Byte* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// Start of the 32-pixel step at i of a run of n >= 32: the last step ends at n and overlaps the
// one before (the kernels that use it never write their own inputs).
inline int lastStep(int i, int n) { return i > n - 32 ? n - 32 : i; }
TAVREL_AVX2 inline __m256i widenLo(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
TAVREL_AVX2 inline __m256i widenHi(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }

TAVREL_AVX2 void negativeAvx2(const Byte* src, Byte* dst, int n) {
    const __m256i ones = _mm256_set1_epi8(-1);
    int i = 0;
    for (; i + 32 <= n; i += 32) store32(dst + i, _mm256_xor_si256(load32(src + i), ones));
    negativeC(src + i, dst + i, n - i);
}

TAVREL_AVX2 void binarizeAvx2(const Byte* src, Byte* dst, int n, int threshold) {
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
    binarizeC(src + i, dst + i, n - i, threshold);
}

// The stretch of 16-bit lanes holding 0..255: whole * k + (k * frac >> 16), k = max(v - t, 0).
struct HighPassLanes {
    __m256i threshold, whole, frac;
};
TAVREL_AVX2 inline HighPassLanes highPassLanes(const HighPassMap& map) {
    return {_mm256_set1_epi16(static_cast<short>(map.threshold)), _mm256_set1_epi16(static_cast<short>(map.whole)),
            _mm256_set1_epi16(static_cast<short>(map.frac))};
}
TAVREL_AVX2 inline __m256i stretch16(__m256i v, const HighPassLanes& hp) {
    const __m256i k = _mm256_subs_epu16(v, hp.threshold);
    return _mm256_add_epi16(_mm256_mullo_epi16(k, hp.whole), _mm256_mulhi_epu16(k, hp.frac));
}

TAVREL_AVX2 void highPassAvx2(const Byte* src, Byte* dst, int n, const HighPassMap& map) {
    int i = 0;
    if (map.multiplyForm) {
        const HighPassLanes hp = highPassLanes(map);
        for (; i + 32 <= n; i += 32) {
            const __m256i v = load32(src + i);
            store32(dst + i, _mm256_packus_epi16(stretch16(widenLo(v), hp), stretch16(widenHi(v), hp)));
        }
    }
    highPassC(src + i, dst + i, n - i, map);
}

// One 16-bit half (High: the unpackhi bytes) of 32 bytes.
template <bool High>
TAVREL_AVX2 inline __m256i widen(__m256i v) {
    return High ? widenHi(v) : widenLo(v);
}

// Smoothed values (sum / 16) of one half of the 32 pixels whose windows the nine rows hold.
template <bool High>
TAVREL_AVX2 inline __m256i gaussianHalf(const __m256i w[9]) {
    __m256i side = _mm256_add_epi16(_mm256_add_epi16(widen<High>(w[0]), widen<High>(w[2])),
                                    _mm256_add_epi16(widen<High>(w[3]), widen<High>(w[5])));
    side = _mm256_add_epi16(side, _mm256_add_epi16(widen<High>(w[6]), widen<High>(w[8])));
    const __m256i cross = _mm256_slli_epi16(_mm256_add_epi16(widen<High>(w[1]), widen<High>(w[7])), 1);
    const __m256i centre = _mm256_slli_epi16(widen<High>(w[4]), 2);
    return _mm256_srli_epi16(_mm256_add_epi16(side, _mm256_add_epi16(cross, centre)), 4);
}

// The 3 x 3 neighbourhoods of 32 pixels from i on: rows above, at, below; columns -1, 0, +1.
TAVREL_AVX2 inline void window32(const Byte* up, const Byte* mid, const Byte* down, int i, __m256i w[9]) {
    w[0] = load32(up + i - 1), w[1] = load32(up + i), w[2] = load32(up + i + 1);
    w[3] = load32(mid + i - 1), w[4] = load32(mid + i), w[5] = load32(mid + i + 1);
    w[6] = load32(down + i - 1), w[7] = load32(down + i), w[8] = load32(down + i + 1);
}

// Smoothed values of 32 pixels from i on, as two 16-bit halves in unpack order.
TAVREL_AVX2 inline void gaussian32(const Byte* up, const Byte* mid, const Byte* down, int i, __m256i& lo, __m256i& hi) {
    __m256i w[9];
    window32(up, mid, down, i, w);
    lo = gaussianHalf<false>(w);
    hi = gaussianHalf<true>(w);
}

TAVREL_AVX2 void gaussianAvx2(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    if (n < 32) return gaussianC(up, mid, down, out, n);
    for (int i = 0; i < n; i += 32) {
        i = lastStep(i, n);
        __m256i lo, hi;
        gaussian32(up, mid, down, i, lo, hi);
        store32(out + i, _mm256_packus_epi16(lo, hi));
    }
}

TAVREL_AVX2 void gaussianHighPassAvx2(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n,
                                      const HighPassMap& map) {
    if (!map.multiplyForm) {
        gaussianAvx2(up, mid, down, out, n);
        highPassC(out, out, n, map);
        return;
    }
    if (n < 32) return gaussianHighPassC(up, mid, down, out, n, map);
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
TAVREL_AVX2 inline void gradientHalf(const __m256i w[9], __m256i& gx, __m256i& gy) {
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
TAVREL_AVX2 inline void squares16(__m256i gx, __m256i gy, __m256i& a, __m256i& b) {
    const __m256i pa = _mm256_unpacklo_epi16(gx, gy), pb = _mm256_unpackhi_epi16(gx, gy);
    a = _mm256_madd_epi16(pa, pa);
    b = _mm256_madd_epi16(pb, pb);
}

// Truncated root modulo 256: below 2^21 the single-precision root truncates to the same integer
// as the double-precision root of the straightforward code (checked over that whole range).
TAVREL_AVX2 inline __m256i wrappedRoot(__m256i squares) {
    const __m256i root = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(squares)));
    return _mm256_and_si256(root, _mm256_set1_epi32(0xFF));
}

// Magnitude bytes of 16 lanes of gradients, as 16-bit lanes.
TAVREL_AVX2 inline __m256i magnitudeLanes(__m256i gx, __m256i gy) {
    __m256i a, b;
    squares16(gx, gy, a, b);
    return _mm256_packus_epi32(wrappedRoot(a), wrappedRoot(b));
}

template <int T>
TAVREL_AVX2 void edgeAvx2(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    if (n < 32) return edgeC<T>(up, mid, down, out, n);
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
TAVREL_AVX2 inline WrapBounds wrapBounds() {
    WrapBounds b;
    for (int k = 0; k < 8; ++k) b.below[k] = _mm256_set1_epi16(static_cast<short>(kWrapAbove64Shifted[k] - 1));
    return b;
}

// 16-bit lanes of all ones where wrapsAbove64 holds for the squares of the gradients.
TAVREL_AVX2 inline __m256i above64Lanes(__m256i gx, __m256i gy, const WrapBounds& bounds) {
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

TAVREL_AVX2 void prewittAbove64Avx2(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    if (n < 32) return prewittAbove64C(up, mid, down, out, n);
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
TAVREL_AVX2 inline __m256i lookup256(const RatioTable& table, __m256i own) {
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
TAVREL_AVX2 inline __m256i lineBound(__m256i own, __m256i slope) {
    const __m256i scaled = _mm256_add_epi16(_mm256_mullo_epi16(own, _mm256_set1_epi16(10)), _mm256_set1_epi16(1));
    return _mm256_add_epi16(own, _mm256_mulhi_epu16(scaled, slope));
}

TAVREL_AVX2 void ratioAvx2(const Byte* own, const Byte* refA, const Byte* refB, Byte* out, int n,
                           const RatioTable& table) {
    if (n < 32 || !table.byteForm) return ratioC(own, refA, refB, out, n, table);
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

const PlaneKernels kAvx2 = {
    "AVX2",
    negativeAvx2,
    binarizeAvx2,
    highPassAvx2,
    gaussianAvx2,
    gaussianHighPassAvx2,
    {edgeAvx2<1>, edgeAvx2<2>, edgeAvx2<3>},
    prewittAbove64Avx2,
    ratioAvx2,
};

#endif  // TAVREL_IMGPROC_X86

}  // namespace

const PlaneKernels& planeKernels(KernelSet set) {
#ifdef TAVREL_IMGPROC_X86
    if (set == KernelSet::Avx2 && kernelSetAvailable(set)) return kAvx2;
#endif
    (void)set;
    return kPortable;
}

namespace {

// Smoothing sum of column x, reading 0 for the columns outside [0, width).
int gaussianSumAt(const unsigned char* up, const unsigned char* mid, const unsigned char* down, int x, int width) {
    int sum = 2 * up[x] + 4 * mid[x] + 2 * down[x];
    if (x > 0) sum += up[x - 1] + mid[x - 1] + down[x - 1];
    if (x + 1 < width) sum += up[x + 1] + mid[x + 1] + down[x + 1];
    return sum;
}

// Marks of [from, to) of one row whose reference column is x + shift.
void ratioSegment(const PlaneKernels& kernels, const RatioTable& table, const unsigned char* own,
                  const unsigned char* refRow, unsigned char* out, int width, int from, int to, long long shift) {
    if (from >= to) return;
    // Columns whose reference lies outside the row compare with 0, or with the other row alone.
    auto outside = [&](int a, int b) {
        if (a >= b) return;
        if (refRow != nullptr) {
            kernels.ratio(own + a, refRow + a, refRow + a, out + a, b - a, table);
        } else {
            for (int x = a; x < b; ++x) out[x] = table.minRef[own[x]] == 0 ? 255 : 0;
        }
    };
    long long lo = -shift, hi = width - shift;
    if (lo < from) lo = from;
    if (hi > to) hi = to;
    if (lo >= hi) {
        outside(from, to);
        return;
    }
    const int a = static_cast<int>(lo), b = static_cast<int>(hi);
    outside(from, a);
    const unsigned char* across = own + (a + shift);
    kernels.ratio(own + a, across, refRow != nullptr ? refRow + a : across, out + a, b - a, table);
    outside(b, to);
}

}  // namespace

void smoothRow(const PlaneKernels& kernels, const unsigned char* src, unsigned char* dst, int width, int height,
               int y, const unsigned char* zeroRow, const HighPassMap* map) {
    const unsigned char* mid = src + static_cast<long long>(y) * width;
    const unsigned char* up = y > 0 ? mid - width : zeroRow;
    const unsigned char* down = y + 1 < height ? mid + width : zeroRow;
    unsigned char* out = dst + static_cast<long long>(y) * width;
    if (width >= 3) {
        if (map != nullptr) {
            kernels.gaussianHighPass(up + 1, mid + 1, down + 1, out + 1, width - 2, *map);
        } else {
            kernels.gaussian(up + 1, mid + 1, down + 1, out + 1, width - 2);
        }
    }
    for (int x : {0, width - 1}) {
        const int smoothed = gaussianSumAt(up, mid, down, x, width) / 16;
        out[x] = map != nullptr ? map->table[smoothed] : static_cast<unsigned char>(smoothed);
    }
}

void smoothPlaneRows(const PlaneKernels& kernels, const unsigned char* src, unsigned char* dst, int width,
                     int height, const unsigned char* zeroRow, const HighPassMap* map) {
    for (int y = 0; y < height; ++y) smoothRow(kernels, src, dst, width, height, y, zeroRow, map);
}

void interiorRow(const unsigned char* src, unsigned char* dst, int width, int height, int y, NeighbourhoodRow row) {
    unsigned char* out = dst + static_cast<long long>(y) * width;
    if (y == 0 || y == height - 1) {
        for (int x = 0; x < width; ++x) out[x] = 0;
        return;
    }
    out[0] = 0;
    out[width - 1] = 0;
    if (width >= 3) {
        const unsigned char* mid = src + static_cast<long long>(y) * width + 1;
        row(mid - width, mid, mid + width, out + 1, width - 2);
    }
}

void interiorPlaneRows(const unsigned char* src, unsigned char* dst, int width, int height, NeighbourhoodRow row) {
    for (int y = 0; y < height; ++y) interiorRow(src, dst, width, height, y, row);
}

void ratioRowAcross(const PlaneKernels& kernels, const RatioTable& table, const unsigned char* own,
                    const unsigned char* refRow, unsigned char* out, int width, int offset) {
    // The left half looks to the right, the right half (middle column included) to the left.
    const int middle = width / 2;
    ratioSegment(kernels, table, own, refRow, out, width, 0, middle, offset);
    ratioSegment(kernels, table, own, refRow, out, width, middle, width, -static_cast<long long>(offset));
}

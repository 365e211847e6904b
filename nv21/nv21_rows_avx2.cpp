// The AVX2 NV21 row functions (compiled with -mavx2), 32 pixels per step.
//
// The channel formulas of nv21ToRgb are computed once per 16 chroma pairs on 16-bit lanes and
// applied to the luma bytes with saturating byte arithmetic:
// - With the unsigned chroma byte C = c + 128, every signed term c >> k equals (C >> k) - (128 >> k)
//   (k <= 7), so each channel's chroma term is a sum of logical shifts of the raw bytes minus one
//   constant: red V + V/2 + V/4 + V/64 - 226 (each quotient rounded down), blue
//   U + U/4 + U/8 + U/32 - 180, green (V/16 + V/32 + U/8 + U/16 + U/32 + 56) - (V/4 + U/2).
// - A term d splits into its positive part p and negative part n (one of them 0, both at most
//   226), and clamp(y + d, 0, 255) is then exactly subs_epu8(adds_epu8(y, p), n): 32 pixels'
//   clamped channel in two instructions, with no widening of the luma.
// - Each pair's p and n are doubled into both bytes of their 16-bit lane (a multiply by 0x0101),
//   so lane k lines up with the pixels 2k and 2k + 1 of the luma bytes.
// Two luma rows share one chroma row, so the pair functions compute the chroma terms once for
// both. For ARGB outputs, the luma and chroma are loaded with their 4-byte groups reordered
// across the two 128-bit lanes (pixels 0-3, 8-11, 16-19, 24-27 in the low lane) so that the
// in-lane unpacks end with eight consecutive pixels in each 256-bit store. A row whose length is
// not a multiple of 32 ends with a step that overlaps the one before it (it rewrites equal
// values), so only rows shorter than 32 pixels go to the SSE2 functions.
//
// The gray outputs first try the unclamped shortcut of nv21_shortcut.h on each step: the
// pairs' margins and floor(dsum / 3) come from byte shuffles of the chroma nibbles and two
// multiply-adds, and a step whose pixels all lie inside their margins costs one byte addition
// per 32 pixels (a compare more for black and white). After a step that fails the test, the
// next ones skip it for a while (walkStepsWithShortcut), so frames full of saturated colour run the
// exact code at almost its own speed.
//
// The stores are ordinary ones on purpose. Streaming (non-temporal) stores of a 1280 x 720 preview
// were measured 5-10 % faster alone (the best runs) and 10-40 % slower in the JNI call, which
// copies the output right after it is written (from the cache, not from memory); plain full-line
// vector stores already ran as fast as memset here. What the row spends above its memory traffic
// is arithmetic: the same loads and stores alone take 55-65 % of its time.
#include "nv21/nv21_row_sets.h"
#include "nv21/nv21_shortcut.h"

#if TAVREL_KERNELS_X86
#ifndef __AVX2__
#error "nv21_rows_avx2.cpp needs -mavx2 (set by cmake/TavrelLayers.cmake)"
#endif
#include <cstdint>
#include <immintrin.h>

namespace {

// Saturating byte offsets of each channel for 32 pixels: channel = subs(adds(y, p), n).
struct ChromaOffsets {
    __m256i rp, rn, gp, gn, bp, bn;
};

inline __m256i load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 32 bytes with the 4-byte groups reordered as the ARGB stores need (see the top of the file).
inline __m256i loadSpread(const unsigned char* p) {
    return _mm256_permutevar8x32_epi32(load(p), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// The offsets of the 16 chroma pairs in `c` (V in the low byte of each 16-bit lane, U above it).
inline ChromaOffsets chromaOffsets(__m256i c) {
    const __m256i v = _mm256_and_si256(c, _mm256_set1_epi16(0x00FF));
    const __m256i v4 = _mm256_srli_epi16(v, 2);
    const __m256i u8and32 = _mm256_add_epi16(_mm256_srli_epi16(c, 11), _mm256_srli_epi16(c, 13));
    const __m256i red = _mm256_add_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 1)),
                                         _mm256_add_epi16(v4, _mm256_srli_epi16(v, 6)));
    const __m256i blue =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_srli_epi16(c, 8), _mm256_srli_epi16(c, 10)), u8and32);
    const __m256i greenUp = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_srli_epi16(v, 4), _mm256_srli_epi16(v, 5)), u8and32),
        _mm256_add_epi16(_mm256_srli_epi16(c, 12), _mm256_set1_epi16(56)));
    const __m256i greenDown = _mm256_add_epi16(v4, _mm256_srli_epi16(c, 9));
    const __m256i k226 = _mm256_set1_epi16(226), k180 = _mm256_set1_epi16(180);
    __m256i twice = _mm256_set1_epi16(0x0101);
    // Hidden from the optimiser, which would otherwise turn each multiply into a shift and an add.
    __asm__("" : "+x"(twice));
    ChromaOffsets o;
    o.rp = _mm256_mullo_epi16(_mm256_subs_epu16(red, k226), twice);
    o.rn = _mm256_mullo_epi16(_mm256_subs_epu16(k226, red), twice);
    o.gp = _mm256_mullo_epi16(_mm256_subs_epu16(greenUp, greenDown), twice);
    o.gn = _mm256_mullo_epi16(_mm256_subs_epu16(greenDown, greenUp), twice);
    o.bp = _mm256_mullo_epi16(_mm256_subs_epu16(blue, k180), twice);
    o.bn = _mm256_mullo_epi16(_mm256_subs_epu16(k180, blue), twice);
    return o;
}

inline __m256i channel(__m256i y, __m256i p, __m256i n) { return _mm256_subs_epu8(_mm256_adds_epu8(y, p), n); }

// Stores four registers of pixels: eight consecutive ARGB words each.
inline void store4(void* out, __m256i p0, __m256i p1, __m256i p2, __m256i p3) {
    __m256i* o = static_cast<__m256i*>(out);
    _mm256_storeu_si256(o + 0, p0);
    _mm256_storeu_si256(o + 1, p1);
    _mm256_storeu_si256(o + 2, p2);
    _mm256_storeu_si256(o + 3, p3);
}

// Expands 16-bit lanes whose low byte is the value and high byte 0xFF into ARGB words
// 0xFF000000 + value * 0x010101 (lanes 0-3 and 4-7 of each 128-bit half).
inline void storeGrayWords(void* out, __m256i lo, __m256i hi) {
    const __m256i first = _mm256_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 0, 0, 0, 1, 2, 2, 2, 3, 4,
                                           4, 4, 5, 6, 6, 6, 7);
    const __m256i second = _mm256_add_epi8(first, _mm256_set1_epi8(8));
    store4(out, _mm256_shuffle_epi8(lo, first), _mm256_shuffle_epi8(lo, second), _mm256_shuffle_epi8(hi, first),
           _mm256_shuffle_epi8(hi, second));
}

// The constants of the shortcut loop, made once per run.
struct ShortcutConstants {
    __m256i spread, flip, swap, margin, allOnes, nibble, uBytes, ones, third, bias, lowBytes, first, second;
    __m256i highV, lowV, highU, lowU;

    static __m256i table(const uint8_t (&t)[16]) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
    }
    explicit ShortcutConstants(int bias3) {
        using namespace nv21shortcut;
        spread = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        flip = _mm256_set1_epi8(-128);
        swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11,
                                10, 13, 12, 15, 14);
        margin = _mm256_set1_epi8(kMargin);
        allOnes = _mm256_set1_epi8(-1);
        nibble = _mm256_set1_epi8(0x0F);
        uBytes = _mm256_set1_epi16(static_cast<short>(0xFF00));
        ones = _mm256_set1_epi8(1);
        third = _mm256_set1_epi16(kThird);
        bias = _mm256_set1_epi16(static_cast<short>(bias3));
        lowBytes = _mm256_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8,
                                    10, 10, 12, 12, 14, 14);
        first = _mm256_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6,
                                 6, 6, 7);
        second = _mm256_add_epi8(first, _mm256_set1_epi8(8));
        highV = table(kHighV), lowV = table(kLowV), highU = table(kHighU), lowU = table(kLowU);
    }
};

// 32 bytes at p, spread for the ARGB outputs (see the top of the file).
template <int Out>
inline __m256i loadShortcut(const unsigned char* p, const ShortcutConstants& k) {
    return Out == kNv21ToGrayBytes ? load(p) : _mm256_permutevar8x32_epi32(load(p), k.spread);
}

// The pairs' margins K (the test) and 255 - K for 16 chroma pairs `c`, in both bytes of each
// pair's 16-bit lane.
struct Margins {
    __m256i low, high;
};

inline Margins marginsOf(__m256i c, const ShortcutConstants& k) {
    const __m256i a = _mm256_abs_epi8(_mm256_xor_si256(c, k.flip));
    const __m256i m = _mm256_max_epu8(a, _mm256_shuffle_epi8(a, k.swap));
    Margins r;
    r.low = _mm256_adds_epu8(_mm256_adds_epu8(m, m), k.margin);
    r.high = _mm256_xor_si256(r.low, k.allOnes);
    return r;
}

// floor(dsum / 3) modulo 256 of 16 chroma pairs `c` in both bytes of each pair's lane (minus 128
// for black and white).
inline __m256i thirdOf(__m256i c, const ShortcutConstants& k) {
    const __m256i lo = _mm256_and_si256(c, k.nibble), hi = _mm256_and_si256(_mm256_srli_epi16(c, 4), k.nibble);
    const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(k.highV, hi), _mm256_shuffle_epi8(k.highU, hi), k.uBytes);
    const __m256i low = _mm256_blendv_epi8(_mm256_shuffle_epi8(k.lowV, lo), _mm256_shuffle_epi8(k.lowU, lo), k.uBytes);
    const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(c, k.ones),
                                         _mm256_maddubs_epi16(_mm256_add_epi8(high, low), k.ones));
    const __m256i third = _mm256_sub_epi16(_mm256_mulhi_epu16(sum, k.third), k.bias);
    return _mm256_shuffle_epi8(third, k.lowBytes);
}

// Nonzero bytes where a pixel of y0 or y1 (the two rows of a pair, or one row twice) lies outside
// its pair's margin.
inline __m256i outside(__m256i y0, __m256i y1, const Margins& s) {
    return _mm256_or_si256(_mm256_subs_epu8(s.low, _mm256_min_epu8(y0, y1)),
                           _mm256_subs_epu8(_mm256_max_epu8(y0, y1), s.high));
}

// The shortcut's 32 pixels of one row (all inside their margins) into `out`.
template <int Out>
inline void shortcut32(__m256i y, __m256i third, const ShortcutConstants& k, void* out) {
    const __m256i g = _mm256_add_epi8(y, third);
    if (Out == kNv21ToGrayBytes) {
        _mm256_storeu_si256(static_cast<__m256i*>(out), g);
        return;
    }
    const __m256i v = Out == kNv21ToBin ? _mm256_cmpgt_epi8(g, k.allOnes) : g;
    const __m256i lo = _mm256_unpacklo_epi8(v, k.allOnes), hi = _mm256_unpackhi_epi8(v, k.allOnes);
    store4(out, _mm256_shuffle_epi8(lo, k.first), _mm256_shuffle_epi8(lo, k.second), _mm256_shuffle_epi8(hi, k.first),
           _mm256_shuffle_epi8(hi, k.second));
}

// Converts 32 pixels of one row (luma `y`, loaded spread for ARGB outputs) into `out`.
template <int Out>
inline void convert32(__m256i y, const ChromaOffsets& o, void* out) {
    const __m256i r = channel(y, o.rp, o.rn), g = channel(y, o.gp, o.gn), b = channel(y, o.bp, o.bn);
    const __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    if (Out == kNv21ToRgb) {
        const __m256i a = _mm256_set1_epi8(-1);
        const __m256i raLo = _mm256_unpacklo_epi8(r, a), raHi = _mm256_unpackhi_epi8(r, a);
        store4(out, _mm256_unpacklo_epi16(bgLo, raLo), _mm256_unpackhi_epi16(bgLo, raLo),
               _mm256_unpacklo_epi16(bgHi, raHi), _mm256_unpackhi_epi16(bgHi, raHi));
        return;
    }
    // r + g + b of the clamped channels in 16-bit lanes: b + g by a multiply-add of the
    // interleaved bytes with ones, r widened.
    const __m256i ones = _mm256_set1_epi8(1), zero = _mm256_setzero_si256();
    const __m256i sLo = _mm256_add_epi16(_mm256_maddubs_epi16(bgLo, ones), _mm256_unpacklo_epi8(r, zero));
    const __m256i sHi = _mm256_add_epi16(_mm256_maddubs_epi16(bgHi, ones), _mm256_unpackhi_epi8(r, zero));
    if (Out == kNv21ToBin) {
        const __m256i k383 = _mm256_set1_epi16(383), alpha = _mm256_set1_epi16(static_cast<short>(0xFF00));
        storeGrayWords(out, _mm256_or_si256(_mm256_cmpgt_epi16(sLo, k383), alpha),
                       _mm256_or_si256(_mm256_cmpgt_epi16(sHi, k383), alpha));
        return;
    }
    // (r + g + b) / 3 for sums up to 765 equals the high half of sum * 21846.
    const __m256i third = _mm256_set1_epi16(21846);
    const __m256i gLo = _mm256_mulhi_epu16(sLo, third), gHi = _mm256_mulhi_epu16(sHi, third);
    if (Out == kNv21ToGrayBytes) {
        _mm256_storeu_si256(static_cast<__m256i*>(out), _mm256_packus_epi16(gLo, gHi));
        return;
    }
    const __m256i alpha = _mm256_set1_epi16(static_cast<short>(0xFF00));
    storeGrayWords(out, _mm256_or_si256(gLo, alpha), _mm256_or_si256(gHi, alpha));
}

// The luma or chroma bytes of one step, spread for the ARGB outputs.
template <int Out>
inline __m256i loadStep(const unsigned char* p) {
    return Out == kNv21ToGrayBytes ? load(p) : loadSpread(p);
}

using nv21rows::outSize;

// The steps of the AVX2 rows (nv21rows::VectorRows).
struct Avx2Steps {
    static constexpr int kStep = 32;  // pixels per step: one 256-bit register of luma bytes

    template <int Out>
    static void exactStep(const unsigned char* luma0, const unsigned char* luma1, const unsigned char* vu, char* o0,
                          char* o1, int i) {
        const ChromaOffsets c = chromaOffsets(loadStep<Out>(vu + i));
        convert32<Out>(loadStep<Out>(luma0 + i), c, o0 + i * outSize(Out));
        if (o1 != o0) convert32<Out>(loadStep<Out>(luma1 + i), c, o1 + i * outSize(Out));
    }

    // Steps k, k + 1, ... of the shortcut while their test passes; the first failing step, or n.
    template <int Out>
    __attribute__((noinline)) static int shortcutRun(const unsigned char* luma0, const unsigned char* luma1,
                                                     const unsigned char* vu, char* o0, char* o1, int count, int k,
                                                     int n) {
        const ShortcutConstants c(Out == kNv21ToBin ? nv21shortcut::kThirdBias + 128 : nv21shortcut::kThirdBias);
        for (; k < n; ++k) {
            const int i = nv21rows::stepStart<kStep>(k, count);
            const __m256i y0 = loadShortcut<Out>(luma0 + i, c), y1 = loadShortcut<Out>(luma1 + i, c);
            const __m256i chroma = loadShortcut<Out>(vu + i, c);
            const __m256i bad = outside(y0, y1, marginsOf(chroma, c));
            if (!_mm256_testz_si256(bad, bad)) return k;
            const __m256i third = thirdOf(chroma, c);
            shortcut32<Out>(y0, third, c, o0 + i * outSize(Out));
            if (o1 != o0) shortcut32<Out>(y1, third, c, o1 + i * outSize(Out));
        }
        return n;
    }

    static Nv21RowFunction narrowRow(int out) { return nv21rows::kSse2[out]; }
    static Nv21RowPairFunction narrowPair(int out) { return nv21rows::kSse2Pair[out]; }
};

using Avx2Rows = nv21rows::VectorRows<Avx2Steps>;

}  // namespace

const Nv21RowFunction nv21rows::kAvx2[4] = {Avx2Rows::row<kNv21ToRgb>, Avx2Rows::row<kNv21ToGray>,
                                             Avx2Rows::row<kNv21ToBin>, Avx2Rows::row<kNv21ToGrayBytes>};
const Nv21RowPairFunction nv21rows::kAvx2Pair[4] = {Avx2Rows::rowPair<kNv21ToRgb>, Avx2Rows::rowPair<kNv21ToGray>,
                                                     Avx2Rows::rowPair<kNv21ToBin>, Avx2Rows::rowPair<kNv21ToGrayBytes>};
#endif

// The SSE2 NV21 row functions (x86-64 baseline), 16 pixels per step. They compute the channels
// as the AVX2 functions do (see nv21_rows_avx2.cpp): the chroma terms once per 8 pairs as sums
// of logical shifts of the raw bytes, split into saturating positive and negative byte offsets,
// and each clamped channel as subs_epu8(adds_epu8(y, p), n). Rows of at least 16 pixels end
// with a step that overlaps the one before; shorter ones run the portable functions.
//
// The gray outputs first try the unclamped shortcut of nv21_shortcut.h on each step (floor(dsum /
// 3) from the chroma terms' shifts on 16-bit lanes), and run the exact code on the steps that
// fail it (walkStepsWithShortcut).
#include "nv21/nv21_row_sets.h"
#include "nv21/nv21_shortcut.h"

#if TAVREL_KERNELS_X86
#include <cstdint>
#include <emmintrin.h>

namespace {

struct ChromaOffsets {
    __m128i rp, rn, gp, gn, bp, bn;
};

inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The offsets of the 8 chroma pairs at vu, each pair's in both bytes of its 16-bit lane.
inline ChromaOffsets chromaOffsets(const unsigned char* vu) {
    const __m128i c = load(vu);
    const __m128i v = _mm_and_si128(c, _mm_set1_epi16(0x00FF));
    const __m128i v4 = _mm_srli_epi16(v, 2);
    const __m128i u8and32 = _mm_add_epi16(_mm_srli_epi16(c, 11), _mm_srli_epi16(c, 13));
    const __m128i red = _mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 1)), _mm_add_epi16(v4, _mm_srli_epi16(v, 6)));
    const __m128i blue = _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(c, 8), _mm_srli_epi16(c, 10)), u8and32);
    const __m128i greenUp =
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(v, 4), _mm_srli_epi16(v, 5)), u8and32),
                      _mm_add_epi16(_mm_srli_epi16(c, 12), _mm_set1_epi16(56)));
    const __m128i greenDown = _mm_add_epi16(v4, _mm_srli_epi16(c, 9));
    const __m128i k226 = _mm_set1_epi16(226), k180 = _mm_set1_epi16(180), twice = _mm_set1_epi16(0x0101);
    ChromaOffsets o;
    o.rp = _mm_mullo_epi16(_mm_subs_epu16(red, k226), twice);
    o.rn = _mm_mullo_epi16(_mm_subs_epu16(k226, red), twice);
    o.gp = _mm_mullo_epi16(_mm_subs_epu16(greenUp, greenDown), twice);
    o.gn = _mm_mullo_epi16(_mm_subs_epu16(greenDown, greenUp), twice);
    o.bp = _mm_mullo_epi16(_mm_subs_epu16(blue, k180), twice);
    o.bn = _mm_mullo_epi16(_mm_subs_epu16(k180, blue), twice);
    return o;
}

inline __m128i channel(__m128i y, __m128i p, __m128i n) { return _mm_subs_epu8(_mm_adds_epu8(y, p), n); }

inline void store4(void* out, __m128i p0, __m128i p1, __m128i p2, __m128i p3) {
    __m128i* o = static_cast<__m128i*>(out);
    _mm_storeu_si128(o + 0, p0);
    _mm_storeu_si128(o + 1, p1);
    _mm_storeu_si128(o + 2, p2);
    _mm_storeu_si128(o + 3, p3);
}

// ARGB words of 8 pixels whose 16-bit lanes hold `value * 0x0101` and `value + 0xFF00`.
inline void storeTwoGray(void* out, __m128i twice, __m128i withAlpha) {
    __m128i* o = static_cast<__m128i*>(out);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(twice, withAlpha));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(twice, withAlpha));
}

template <int Out>
inline void convert16(const unsigned char* luma, const ChromaOffsets& o, void* out) {
    const __m128i y = load(luma);
    const __m128i r = channel(y, o.rp, o.rn), g = channel(y, o.gp, o.gn), b = channel(y, o.bp, o.bn);
    if (Out == kNv21ToRgb) {
        const __m128i a = _mm_set1_epi8(-1);
        const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
        const __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
        store4(out, _mm_unpacklo_epi16(bgLo, raLo), _mm_unpackhi_epi16(bgLo, raLo), _mm_unpacklo_epi16(bgHi, raHi),
               _mm_unpackhi_epi16(bgHi, raHi));
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i sLo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero)),
                                      _mm_unpacklo_epi8(b, zero));
    const __m128i sHi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero)),
                                      _mm_unpackhi_epi8(b, zero));
    if (Out == kNv21ToBin) {
        const __m128i k383 = _mm_set1_epi16(383), black = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i mLo = _mm_cmpgt_epi16(sLo, k383), mHi = _mm_cmpgt_epi16(sHi, k383);
        store4(out, _mm_or_si128(_mm_unpacklo_epi16(mLo, mLo), black), _mm_or_si128(_mm_unpackhi_epi16(mLo, mLo), black),
               _mm_or_si128(_mm_unpacklo_epi16(mHi, mHi), black), _mm_or_si128(_mm_unpackhi_epi16(mHi, mHi), black));
        return;
    }
    // (r + g + b) / 3 for sums up to 765 equals the high half of sum * 21846.
    const __m128i third = _mm_set1_epi16(21846);
    const __m128i gLo = _mm_mulhi_epu16(sLo, third), gHi = _mm_mulhi_epu16(sHi, third);
    if (Out == kNv21ToGrayBytes) {
        _mm_storeu_si128(static_cast<__m128i*>(out), _mm_packus_epi16(gLo, gHi));
        return;
    }
    const __m128i twice = _mm_set1_epi16(0x0101), alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
    storeTwoGray(out, _mm_mullo_epi16(gLo, twice), _mm_or_si128(gLo, alpha));
    storeTwoGray(static_cast<int32_t*>(out) + 8, _mm_mullo_epi16(gHi, twice), _mm_or_si128(gHi, alpha));
}

using nv21rows::outSize;

// The margins K and 255 - K of the 8 chroma pairs `c`, in both bytes of each pair's lane.
inline void margins(__m128i c, __m128i& low, __m128i& high) {
    const __m128i mid = _mm_set1_epi8(-128);
    const __m128i a = _mm_or_si128(_mm_subs_epu8(c, mid), _mm_subs_epu8(mid, c));
    const __m128i m = _mm_max_epu8(a, _mm_or_si128(_mm_srli_epi16(a, 8), _mm_slli_epi16(a, 8)));
    low = _mm_adds_epu8(_mm_adds_epu8(m, m), _mm_set1_epi8(nv21shortcut::kMargin));
    high = _mm_xor_si128(low, _mm_set1_epi8(-1));
}

// floor(dsum / 3) modulo 256 of the 8 chroma pairs `c`, in both bytes of each pair's lane
// (minus 128 for black and white): dsum + kBias = V + V/2 + V/16 + V/32 + V/64 + U - U/2 + U/4
// + 2 U/8 + U/16 + 2 U/32 + 4.
template <int Out>
inline __m128i thirds(__m128i c) {
    const __m128i v = _mm_and_si128(c, _mm_set1_epi16(0x00FF));
    const __m128i vTerms = _mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 1)),
                                         _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(v, 4), _mm_srli_epi16(v, 5)),
                                                       _mm_srli_epi16(v, 6)));
    const __m128i twiceTerms = _mm_add_epi16(_mm_srli_epi16(c, 11), _mm_srli_epi16(c, 13));
    const __m128i uTerms = _mm_add_epi16(
        _mm_sub_epi16(_mm_add_epi16(_mm_srli_epi16(c, 8), _mm_srli_epi16(c, 10)), _mm_srli_epi16(c, 9)),
        _mm_add_epi16(_mm_add_epi16(twiceTerms, twiceTerms), _mm_add_epi16(_mm_srli_epi16(c, 12), _mm_set1_epi16(4))));
    const __m128i sum = _mm_add_epi16(vTerms, uTerms);
    const int bias = Out == kNv21ToBin ? nv21shortcut::kThirdBias + 128 : nv21shortcut::kThirdBias;
    const __m128i third = _mm_sub_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(nv21shortcut::kThird)), _mm_set1_epi16(bias));
    return _mm_mullo_epi16(_mm_and_si128(third, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(0x0101));
}

// The shortcut's 16 pixels `y` of one row (all inside their margins) into out.
template <int Out>
inline void shortcut16(__m128i y, __m128i third, void* out) {
    const __m128i g = _mm_add_epi8(y, third);
    if (Out == kNv21ToGrayBytes) {
        _mm_storeu_si128(static_cast<__m128i*>(out), g);
        return;
    }
    const __m128i ff = _mm_set1_epi8(-1);
    const __m128i x = Out == kNv21ToBin ? _mm_cmpgt_epi8(g, ff) : g;
    storeTwoGray(out, _mm_unpacklo_epi8(x, x), _mm_unpacklo_epi8(x, ff));
    storeTwoGray(static_cast<int32_t*>(out) + 8, _mm_unpackhi_epi8(x, x), _mm_unpackhi_epi8(x, ff));
}

// The steps of the SSE2 rows (nv21rows::VectorRows).
struct Sse2Steps {
    static constexpr int kStep = 16;  // pixels per step: one 128-bit register of luma bytes

    template <int Out>
    static void exactStep(const unsigned char* luma0, const unsigned char* luma1, const unsigned char* vu, char* o0,
                          char* o1, int i) {
        const ChromaOffsets c = chromaOffsets(vu + i);
        convert16<Out>(luma0 + i, c, o0 + i * outSize(Out));
        if (o1 != o0) convert16<Out>(luma1 + i, c, o1 + i * outSize(Out));
    }

    // Steps k, k + 1, ... of the shortcut while their test passes; the first failing step, or n.
    // One row runs as a pair of equal rows with one output.
    template <int Out>
    static int shortcutRun(const unsigned char* luma0, const unsigned char* luma1, const unsigned char* vu,
                           char* o0, char* o1, int count, int k, int n) {
        for (; k < n; ++k) {
            const int i = nv21rows::stepStart<kStep>(k, count);
            const __m128i c = load(vu + i), y0 = load(luma0 + i), y1 = load(luma1 + i);
            __m128i low, high;
            margins(c, low, high);
            const __m128i bad =
                _mm_or_si128(_mm_subs_epu8(low, _mm_min_epu8(y0, y1)), _mm_subs_epu8(_mm_max_epu8(y0, y1), high));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) return k;
            const __m128i third = thirds<Out>(c);
            shortcut16<Out>(y0, third, o0 + i * outSize(Out));
            if (o1 != o0) shortcut16<Out>(y1, third, o1 + i * outSize(Out));
        }
        return n;
    }

    static Nv21RowFunction narrowRow(int out) { return nv21rows::kPortable[out]; }
    static Nv21RowPairFunction narrowPair(int out) { return nv21rows::kPortablePair[out]; }
};

using Sse2Rows = nv21rows::VectorRows<Sse2Steps>;

}  // namespace

const Nv21RowFunction nv21rows::kSse2[4] = {Sse2Rows::row<kNv21ToRgb>, Sse2Rows::row<kNv21ToGray>,
                                             Sse2Rows::row<kNv21ToBin>, Sse2Rows::row<kNv21ToGrayBytes>};
const Nv21RowPairFunction nv21rows::kSse2Pair[4] = {Sse2Rows::rowPair<kNv21ToRgb>, Sse2Rows::rowPair<kNv21ToGray>,
                                                     Sse2Rows::rowPair<kNv21ToBin>, Sse2Rows::rowPair<kNv21ToGrayBytes>};
#endif

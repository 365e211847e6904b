// The SSE2 NV21 row functions (x86-64 baseline), 16 pixels per step; the vector forms
// compute the same shift-and-add channel formulas as nv21ToRgb on 16-bit lanes: each shift is an
// arithmetic shift of the signed chroma value, packing with unsigned saturation is the clamp to
// 0..255, and (r + g + b) / 3 for sums up to 765 equals the high half of sum * 21846.
#include "nv21/nv21_row_sets.h"

#if TAVREL_KERNELS_X86
#include <cstdint>
#include <emmintrin.h>

namespace {

// Output element size in bytes of an output kind.
constexpr int outSize(int out) { return out == kNv21ToGrayBytes ? 1 : 4; }

// --- SSE2: 16 pixels per step -----------------------------------------------------------------

// Chroma terms of 8 pairs: dr, dg, db as 16-bit lanes, pair k in lane k.
inline void chromaTermsSse2(const unsigned char* vu, __m128i& dr, __m128i& dg, __m128i& db) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vu));
    const __m128i k128 = _mm_set1_epi16(128);
    __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(c, _mm_setzero_si128()), k128);  // V0 U0 .. V3 U3
    __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(c, _mm_setzero_si128()), k128);  // V4 U4 .. V7 U7
    __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
    __m128i u = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
    dr = _mm_add_epi16(_mm_add_epi16(v, _mm_srai_epi16(v, 1)), _mm_add_epi16(_mm_srai_epi16(v, 2), _mm_srai_epi16(v, 6)));
    dg = _mm_sub_epi16(_mm_add_epi16(_mm_srai_epi16(v, 4), _mm_srai_epi16(v, 5)), _mm_srai_epi16(v, 2));
    dg = _mm_add_epi16(dg, _mm_sub_epi16(_mm_add_epi16(_mm_srai_epi16(u, 3), _mm_srai_epi16(u, 4)), _mm_srai_epi16(u, 1)));
    dg = _mm_add_epi16(dg, _mm_srai_epi16(u, 5));
    db = _mm_add_epi16(_mm_add_epi16(u, _mm_srai_epi16(u, 2)), _mm_add_epi16(_mm_srai_epi16(u, 3), _mm_srai_epi16(u, 5)));
}

// Writes 16 ARGB pixels from 16 bytes of each of B, G, R and A.
inline void storeArgbSse2(int32_t* out, __m128i b, __m128i g, __m128i r, __m128i a) {
    __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    __m128i raLo = _mm_unpacklo_epi8(r, a), raHi = _mm_unpackhi_epi8(r, a);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, raHi));
}

inline __m128i clamp16(__m128i x, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(x, lo), hi); }

template <int Out>
void rowSse2(const unsigned char* luma, const unsigned char* vu, void* out, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i dr, dg, db;
        chromaTermsSse2(vu + i, dr, dg, db);
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + i));
        __m128i yLo = _mm_unpacklo_epi8(y, zero), yHi = _mm_unpackhi_epi8(y, zero);
        __m128i rLo = _mm_add_epi16(yLo, _mm_unpacklo_epi16(dr, dr)), rHi = _mm_add_epi16(yHi, _mm_unpackhi_epi16(dr, dr));
        __m128i gLo = _mm_add_epi16(yLo, _mm_unpacklo_epi16(dg, dg)), gHi = _mm_add_epi16(yHi, _mm_unpackhi_epi16(dg, dg));
        __m128i bLo = _mm_add_epi16(yLo, _mm_unpacklo_epi16(db, db)), bHi = _mm_add_epi16(yHi, _mm_unpackhi_epi16(db, db));
        if (Out == kNv21ToRgb) {
            storeArgbSse2(static_cast<int32_t*>(out) + i, _mm_packus_epi16(bLo, bHi), _mm_packus_epi16(gLo, gHi),
                          _mm_packus_epi16(rLo, rHi), _mm_set1_epi8(-1));
            continue;
        }
        // Clamp in 16 bits, then sum.
        __m128i sLo = _mm_add_epi16(_mm_add_epi16(clamp16(rLo, zero, k255), clamp16(gLo, zero, k255)), clamp16(bLo, zero, k255));
        __m128i sHi = _mm_add_epi16(_mm_add_epi16(clamp16(rHi, zero, k255), clamp16(gHi, zero, k255)), clamp16(bHi, zero, k255));
        if (Out == kNv21ToBin) {
            const __m128i k383 = _mm_set1_epi16(383);
            __m128i mLo = _mm_cmpgt_epi16(sLo, k383), mHi = _mm_cmpgt_epi16(sHi, k383);
            const __m128i black = _mm_set1_epi32(static_cast<int>(0xFF000000u));
            __m128i* o = reinterpret_cast<__m128i*>(static_cast<int32_t*>(out) + i);
            _mm_storeu_si128(o + 0, _mm_or_si128(_mm_unpacklo_epi16(mLo, mLo), black));
            _mm_storeu_si128(o + 1, _mm_or_si128(_mm_unpackhi_epi16(mLo, mLo), black));
            _mm_storeu_si128(o + 2, _mm_or_si128(_mm_unpacklo_epi16(mHi, mHi), black));
            _mm_storeu_si128(o + 3, _mm_or_si128(_mm_unpackhi_epi16(mHi, mHi), black));
            continue;
        }
        const __m128i third = _mm_set1_epi16(21846);
        __m128i g8 = _mm_packus_epi16(_mm_mulhi_epu16(sLo, third), _mm_mulhi_epu16(sHi, third));
        if (Out == kNv21ToGrayBytes) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<unsigned char*>(out) + i), g8);
        } else {
            storeArgbSse2(static_cast<int32_t*>(out) + i, g8, g8, g8, _mm_set1_epi8(-1));
        }
    }
    nv21rows::kPortable[Out](luma + i, vu + i, static_cast<char*>(out) + i * outSize(Out), count - i);
}

}  // namespace

const Nv21RowFunction nv21rows::kSse2[4] = {rowSse2<kNv21ToRgb>, rowSse2<kNv21ToGray>, rowSse2<kNv21ToBin>,
                                             rowSse2<kNv21ToGrayBytes>};
#endif

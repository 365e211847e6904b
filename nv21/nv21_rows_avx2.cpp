// The AVX2 NV21 row functions (compiled with -mavx2), 32 pixels per step; the vector forms
// compute the same shift-and-add channel formulas as nv21ToRgb on 16-bit lanes: each shift is an
// arithmetic shift of the signed chroma value, packing with unsigned saturation is the clamp to
// 0..255, and (r + g + b) / 3 for sums up to 765 equals the high half of sum * 21846.
#include "nv21/nv21_row_sets.h"

#if TAVREL_KERNELS_X86
#ifndef __AVX2__
#error "nv21_rows_avx2.cpp needs -mavx2 (set by cmake/TavrelLayers.cmake)"
#endif
#include <cstdint>
#include <immintrin.h>

namespace {

// Output element size in bytes of an output kind.
constexpr int outSize(int out) { return out == kNv21ToGrayBytes ? 1 : 4; }

// --- AVX2: 32 pixels per step -----------------------------------------------------------------
// The same steps on 256-bit registers. Unpack and pack work within 128-bit lanes, so the chroma
// of pixels 0-15 is kept in the low lane and that of pixels 16-31 in the high lane throughout,
// and the luma is loaded with its two 16-byte halves in the matching lanes.

inline void chromaTermsAvx2(const unsigned char* vu, __m256i& dr, __m256i& dg,
                                                            __m256i& db) {
    // Low lane: chroma bytes 0-15 (pairs 0-7), high lane: bytes 16-31 (pairs 8-15).
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vu));
    const __m256i k128 = _mm256_set1_epi16(128);
    __m256i lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(c, _mm256_setzero_si256()), k128);
    __m256i hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(c, _mm256_setzero_si256()), k128);
    __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(lo, 16), 16),
                                   _mm256_srai_epi32(_mm256_slli_epi32(hi, 16), 16));
    __m256i u = _mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
    dr = _mm256_add_epi16(_mm256_add_epi16(v, _mm256_srai_epi16(v, 1)),
                          _mm256_add_epi16(_mm256_srai_epi16(v, 2), _mm256_srai_epi16(v, 6)));
    dg = _mm256_sub_epi16(_mm256_add_epi16(_mm256_srai_epi16(v, 4), _mm256_srai_epi16(v, 5)), _mm256_srai_epi16(v, 2));
    dg = _mm256_add_epi16(
        dg, _mm256_sub_epi16(_mm256_add_epi16(_mm256_srai_epi16(u, 3), _mm256_srai_epi16(u, 4)), _mm256_srai_epi16(u, 1)));
    dg = _mm256_add_epi16(dg, _mm256_srai_epi16(u, 5));
    db = _mm256_add_epi16(_mm256_add_epi16(u, _mm256_srai_epi16(u, 2)),
                          _mm256_add_epi16(_mm256_srai_epi16(u, 3), _mm256_srai_epi16(u, 5)));
}

// Writes 32 ARGB pixels; b, g, r, a hold pixels 0-15 in the low lane and 16-31 in the high lane.
inline void storeArgbAvx2(int32_t* out, __m256i b, __m256i g, __m256i r, __m256i a) {
    __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    __m256i raLo = _mm256_unpacklo_epi8(r, a), raHi = _mm256_unpackhi_epi8(r, a);
    __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo);  // pixels 0-3 | 16-19
    __m256i p1 = _mm256_unpackhi_epi16(bgLo, raLo);  // 4-7 | 20-23
    __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi);  // 8-11 | 24-27
    __m256i p3 = _mm256_unpackhi_epi16(bgHi, raHi);  // 12-15 | 28-31
    __m256i* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

template <int Out>
void rowAvx2(const unsigned char* luma, const unsigned char* vu, void* out, int count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k255 = _mm256_set1_epi16(255);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i dr, dg, db;
        chromaTermsAvx2(vu + i, dr, dg, db);  // lane 0: pairs 0-7 (pixels 0-15), lane 1: pairs 8-15
        __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + i));
        __m256i yLo = _mm256_unpacklo_epi8(y, zero), yHi = _mm256_unpackhi_epi8(y, zero);
        // yLo: pixels 0-7 | 16-23, yHi: 8-15 | 24-31; the duplicated chroma lines up the same way.
        __m256i rLo = _mm256_add_epi16(yLo, _mm256_unpacklo_epi16(dr, dr));
        __m256i rHi = _mm256_add_epi16(yHi, _mm256_unpackhi_epi16(dr, dr));
        __m256i gLo = _mm256_add_epi16(yLo, _mm256_unpacklo_epi16(dg, dg));
        __m256i gHi = _mm256_add_epi16(yHi, _mm256_unpackhi_epi16(dg, dg));
        __m256i bLo = _mm256_add_epi16(yLo, _mm256_unpacklo_epi16(db, db));
        __m256i bHi = _mm256_add_epi16(yHi, _mm256_unpackhi_epi16(db, db));
        if (Out == kNv21ToRgb) {
            storeArgbAvx2(static_cast<int32_t*>(out) + i, _mm256_packus_epi16(bLo, bHi), _mm256_packus_epi16(gLo, gHi),
                          _mm256_packus_epi16(rLo, rHi), _mm256_set1_epi8(-1));
            continue;
        }
#define TAVREL_CLAMP256(x) _mm256_min_epi16(_mm256_max_epi16((x), zero), k255)
        __m256i sLo = _mm256_add_epi16(_mm256_add_epi16(TAVREL_CLAMP256(rLo), TAVREL_CLAMP256(gLo)), TAVREL_CLAMP256(bLo));
        __m256i sHi = _mm256_add_epi16(_mm256_add_epi16(TAVREL_CLAMP256(rHi), TAVREL_CLAMP256(gHi)), TAVREL_CLAMP256(bHi));
#undef TAVREL_CLAMP256
        if (Out == kNv21ToBin) {
            const __m256i k383 = _mm256_set1_epi16(383);
            __m256i mLo = _mm256_cmpgt_epi16(sLo, k383), mHi = _mm256_cmpgt_epi16(sHi, k383);
            const __m256i black = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
            __m256i q0 = _mm256_or_si256(_mm256_unpacklo_epi16(mLo, mLo), black);  // 0-3 | 16-19
            __m256i q1 = _mm256_or_si256(_mm256_unpackhi_epi16(mLo, mLo), black);  // 4-7 | 20-23
            __m256i q2 = _mm256_or_si256(_mm256_unpacklo_epi16(mHi, mHi), black);  // 8-11 | 24-27
            __m256i q3 = _mm256_or_si256(_mm256_unpackhi_epi16(mHi, mHi), black);  // 12-15 | 28-31
            __m256i* o = reinterpret_cast<__m256i*>(static_cast<int32_t*>(out) + i);
            _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(q0, q1, 0x20));
            _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
            _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
            _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
            continue;
        }
        const __m256i third = _mm256_set1_epi16(21846);
        __m256i g8 = _mm256_packus_epi16(_mm256_mulhi_epu16(sLo, third), _mm256_mulhi_epu16(sHi, third));
        if (Out == kNv21ToGrayBytes) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(static_cast<unsigned char*>(out) + i), g8);
        } else {
            storeArgbAvx2(static_cast<int32_t*>(out) + i, g8, g8, g8, _mm256_set1_epi8(-1));
        }
    }
    _mm256_zeroupper();  // the SSE2 tail runs without the AVX-to-SSE transition penalty
    nv21rows::kSse2[Out](luma + i, vu + i, static_cast<char*>(out) + i * outSize(Out), count - i);
}

}  // namespace

const Nv21RowFunction nv21rows::kAvx2[4] = {rowAvx2<kNv21ToRgb>, rowAvx2<kNv21ToGray>, rowAvx2<kNv21ToBin>,
                                             rowAvx2<kNv21ToGrayBytes>};
#endif

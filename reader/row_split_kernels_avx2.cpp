// The AVX2 gap profile kernels (compiled with -mavx2): the bodies compiled for AVX2, and
// hand-written dips of 8 columns a step.
#include "reader/row_split_kernel_bodies.h"

#if TAVREL_KERNELS_X86
#ifndef __AVX2__
#error "row_split_kernels_avx2.cpp needs -mavx2 (set by cmake/TavrelLayers.cmake)"
#endif
#include <immintrin.h>

namespace rowsplit {
namespace {

void extents(const unsigned char* mask, int w, int n, uint8_t* count, uint8_t* top, uint8_t* end) {
    extentsBody(mask, w, n, count, top, end);
}
void pairMax(const unsigned char* src, int64_t n, int64_t step, unsigned char* out) {
    pairMaxBody(src, n, step, out);
}

// dipOf on 8 lanes: the same float operations per lane (the lower clamp as a select that keeps
// -0; the upper one as a minimum, which differs only for NaN, and NaN arises only where the
// side is 0 and nothing is added). counted: all ones where the side lies above level.
struct Dip8 {
    __m256 add;
    __m256i counted;
};
struct Dip8Constants {
    __m256 zero, one, third;
    __m256i counts, adds;
};
inline Dip8Constants dip8Constants(int level) {
    return {_mm256_setzero_ps(), _mm256_set1_ps(1.0f), _mm256_set1_ps(0.3f),
            _mm256_set1_epi32(std::min(std::max(level, -1), 255)), _mm256_set1_epi32(std::min(std::max(level, 0), 255))};
}
inline Dip8 dip8(const unsigned char* pixel, const unsigned char* left, const unsigned char* right,
                             const Dip8Constants& c) {
    const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(left));
    const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(right));
    const __m256i side = _mm256_cvtepu8_epi32(_mm_min_epu8(l, r));
    const __m256i px = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel)));
    const __m256 inverse = _mm256_div_ps(c.one, _mm256_mul_ps(c.third, _mm256_cvtepi32_ps(side)));
    __m256 dip = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(side, px)), inverse);
    dip = _mm256_andnot_ps(_mm256_cmp_ps(dip, c.zero, _CMP_LT_OQ), dip);
    dip = _mm256_min_ps(dip, c.one);
    return {_mm256_and_ps(dip, _mm256_castsi256_ps(_mm256_cmpgt_epi32(side, c.adds))),
            _mm256_cmpgt_epi32(side, c.counts)};
}

void dipAdd(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n,
                            int level, float* sum, int* rows) {
    const Dip8Constants c = dip8Constants(level);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const Dip8 d = dip8(pixel + i, left + i, right + i, c);
        _mm256_storeu_ps(sum + i, _mm256_add_ps(_mm256_loadu_ps(sum + i), d.add));
        __m256i* at = reinterpret_cast<__m256i*>(rows + i);
        _mm256_storeu_si256(at, _mm256_sub_epi32(_mm256_loadu_si256(at), d.counted));
    }
    dipAddBody(pixel + i, left + i, right + i, n - i, level, sum + i, rows + i);
}

// rowBlockPortable for 8 rows without storing the dips: per step of 8 columns the 8 x 8 dips
// are transposed, so that one vector holds a column of the 8 rows, and added column by column
// (each row's sum in column order); the last partial step in scalar.
void rowBlock(const unsigned char* strip, const unsigned char* win, int w, int y0, int n, int reach,
                              int level, float* sums, int* counts, float* scratch) {
    if (n != 8) return kPortable.rowBlock(strip, win, w, y0, n, reach, level, sums, counts, scratch);
    const Dip8Constants c = dip8Constants(level);
    const unsigned char *pixel[8], *left[8], *right[8];
    for (int j = 0; j < 8; ++j) {
        const int64_t at = static_cast<int64_t>(y0 + j) * w;
        pixel[j] = strip + at;
        left[j] = win + (at - static_cast<int64_t>(reach) * w);
        right[j] = win + (at + w);
    }
    __m256 s = _mm256_setzero_ps();
    __m256i counted[8];
    for (int j = 0; j < 8; ++j) counted[j] = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256 r[8];
        for (int j = 0; j < 8; ++j) {
            const Dip8 d = dip8(pixel[j] + x, left[j] + x, right[j] + x, c);
            r[j] = d.add;
            counted[j] = _mm256_sub_epi32(counted[j], d.counted);
        }
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
        const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
        // Columns x .. x + 7 in order.
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u0, u4, 0x20));
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u1, u5, 0x20));
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u2, u6, 0x20));
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u3, u7, 0x20));
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u0, u4, 0x31));
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u1, u5, 0x31));
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u2, u6, 0x31));
        s = _mm256_add_ps(s, _mm256_permute2f128_ps(u3, u7, 0x31));
    }
    _mm256_storeu_ps(sums, s);
    const int adds = std::max(level, 0);
    for (int j = 0; j < 8; ++j) {
        alignas(32) int lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counted[j]);
        int count = 0;
        for (int k = 0; k < 8; ++k) count += lanes[k];
        for (int i = x; i < w; ++i) {
            const int side = std::min(left[j][i], right[j][i]);
            sums[j] += dipOf(side, pixel[j][i], adds);
            count += side > level ? 1 : 0;
        }
        counts[j] = count;
    }
    (void)scratch;
}
// Row sums as sums of absolute differences against zero, 32 then 16 bytes a step; the bytes of
// a last partial step masked off where the row has 16 bytes past it, else added one by one.
void rowSums(const unsigned char* plane, int w, int x0, int x1, int y0, int y1, int32_t* out) {
    alignas(16) static const unsigned char kRamp[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const __m128i ramp = _mm_load_si128(reinterpret_cast<const __m128i*>(kRamp)), zero = _mm_setzero_si128();
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = plane + static_cast<int64_t>(y) * w;
        __m256i wide = _mm256_setzero_si256();
        __m128i sum = _mm_setzero_si128();
        int x = x0;
        for (; x + 32 <= x1; x += 32) {
            wide = _mm256_add_epi64(wide, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)),
                                                          _mm256_setzero_si256()));
        }
        for (; x + 16 <= x1; x += 16) {
            sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), zero));
        }
        if (x < x1 && x + 16 <= w) {
            const __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(x1 - x)), ramp);
            const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), keep);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(v, zero));
            x = x1;
        }
        int32_t tail = 0;
        for (; x < x1; ++x) tail += row[x];
        sum = _mm_add_epi64(sum, _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1)));
        out[y - y0] = tail + static_cast<int32_t>(_mm_cvtsi128_si64(sum) + _mm_extract_epi64(sum, 1));
    }
}

// Column sums eight columns a step down all the rows (32-bit lanes); a last partial step taken
// as the eight columns ending at x1 (the columns it shares with the step before get the same
// sums again), or column by column when fewer than eight columns are asked for.
void columnSums(const unsigned char* plane, int w, int x0, int x1, int y0, int y1, int32_t* out) {
    if (x1 - x0 < 8) {
        columnSumsBody(plane, w, x0, x1, y0, y1, out);
        return;
    }
    for (int x = x0;; x += 8) {
        const bool last = x + 8 >= x1;
        if (last) x = x1 - 8;
        __m256i acc = _mm256_setzero_si256();
        const unsigned char* p = plane + static_cast<int64_t>(y0) * w + x;
        for (int y = y0; y < y1; ++y, p += w) {
            acc = _mm256_add_epi32(acc, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (x - x0)), acc);
        if (last) break;
    }
}

}  // namespace

const GapKernels kAvx2 = {extents, pairMax, dipAdd, rowBlock, rowSums, columnSums};

}  // namespace rowsplit
#endif

// The AVX2 plane step kernels (compiled with -mavx2): the bodies compiled for AVX2, and
// hand-written halving and mat rows.
#include "reader/plane_tools_kernel_bodies.h"

#if TAVREL_KERNELS_X86
#ifndef __AVX2__
#error "plane_tools_kernels_avx2.cpp needs -mavx2 (set by cmake/TavrelLayers.cmake)"
#endif
#include <immintrin.h>

namespace planetools {
namespace {

void threshold(const unsigned char* plane, int64_t n, int level, unsigned char* mask) {
    thresholdBody(plane, n, level, mask);
}
void subtract(const unsigned char* gray, const unsigned char* mat, int64_t n, unsigned char* out) {
    subtractBody(gray, mat, n, out);
}
// The sums of the 16 byte pairs of 32 bytes, in 16 bits.
inline __m256i pairSums(const unsigned char* p, __m256i ones) {
    return _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), ones);
}

// halveBody 32 output pixels a step: pairs summed by a multiply-add with ones (16-bit), the two
// rows added, rounded and shifted, packed back (the pack interleaves 128-bit lanes, which the
// permute undoes); the rest of the row in scalar.
void halveAvx2(const unsigned char* gray, int width, int height, unsigned char* out) {
    const int ow = width / 2, oh = height / 2;
    const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
    for (int y = 0; y < oh; ++y) {
        const unsigned char* r0 = gray + static_cast<int64_t>(2 * y) * width;
        const unsigned char* r1 = r0 + width;
        unsigned char* o = out + static_cast<int64_t>(y) * ow;
        int x = 0;
        for (; x + 32 <= ow; x += 32) {
            const __m256i a = _mm256_add_epi16(_mm256_add_epi16(pairSums(r0 + 2 * x, ones), pairSums(r1 + 2 * x, ones)), two);
            const __m256i b =
                _mm256_add_epi16(_mm256_add_epi16(pairSums(r0 + 2 * x + 32, ones), pairSums(r1 + 2 * x + 32, ones)), two);
            const __m256i packed = _mm256_packus_epi16(_mm256_srli_epi16(a, 2), _mm256_srli_epi16(b, 2));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), _mm256_permute4x64_epi64(packed, 0xD8));
        }
        for (; x < ow; ++x) {
            o[x] = static_cast<unsigned char>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
        }
    }
}
// The same row, run by run in steps of 8 straight into row, which must have room for up to 7
// bytes past the width (each run's overrun is overwritten by the next run; the last one's by
// whatever the caller writes there next): the same multiplies and adds per pixel in the same
// order.
void interpolateAvx2(const float* level, int gw, const MatRuns& runs, int, float*,
                                 unsigned char* row) {
    const int n = static_cast<int>(runs.cell.size());
    const __m256 half = _mm256_set1_ps(0.5f);
    const float* oneMinus = runs.oneMinus.data();
    const float* f = runs.f.data();
    const int* start = runs.start.data();
    const int* cell = runs.cell.data();
    for (int r = 0; r < n; ++r) {
        const __m256 left = _mm256_set1_ps(level[cell[r]]);
        const __m256 right = _mm256_set1_ps(level[std::min(cell[r] + 1, gw - 1)]);
        for (int x = start[r], end = start[r + 1]; x < end; x += 8) {
            __m256 v = _mm256_add_ps(_mm256_mul_ps(left, _mm256_loadu_ps(oneMinus + x)),
                                     _mm256_mul_ps(right, _mm256_loadu_ps(f + x)));
            v = _mm256_add_ps(v, half);
            // 8 x 32 bits to 8 bytes: the unsigned saturation of the packs caps at 255 (and v
            // is at least 0.5).
            const __m256i i = _mm256_cvttps_epi32(v);
            const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(w, w));
        }
    }
}
// The sums of absolute differences of 32, then 16 bytes a step (the byte SAD instruction, 64-bit
// lane sums); the bytes of a last partial step masked off where the row has 16 bytes past it,
// else taken one by one.
void gradientsAvx2(const unsigned char* plane, int width, int x0, int x1, int y0, int y1, int64_t* across,
                   int64_t* down) {
    alignas(16) static const unsigned char kRamp[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const __m128i ramp = _mm_load_si128(reinterpret_cast<const __m128i*>(kRamp));
    __m256i wideA = _mm256_setzero_si256(), wideD = _mm256_setzero_si256();
    __m128i sumA = _mm_setzero_si128(), sumD = _mm_setzero_si128();
    int64_t tailA = 0, tailD = 0;
    for (int y = y0; y < y1; ++y) {
        const unsigned char* g = plane + static_cast<int64_t>(y) * width;
        const unsigned char* below = g + width;
        int x = x0;
        for (; x + 32 <= x1; x += 32) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x));
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x + 1));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + x));
            wideA = _mm256_add_epi64(wideA, _mm256_sad_epu8(p, r));
            wideD = _mm256_add_epi64(wideD, _mm256_sad_epu8(p, b));
        }
        for (; x + 16 <= x1; x += 16) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x + 1));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
            sumA = _mm_add_epi64(sumA, _mm_sad_epu8(p, r));
            sumD = _mm_add_epi64(sumD, _mm_sad_epu8(p, b));
        }
        if (x < x1 && x + 17 <= width) {
            // Lanes x1 - x and up hold zero in all three (|0 - 0| adds nothing).
            const __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(x1 - x)), ramp);
            const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)), keep);
            const __m128i r = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x + 1)), keep);
            const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x)), keep);
            sumA = _mm_add_epi64(sumA, _mm_sad_epu8(p, r));
            sumD = _mm_add_epi64(sumD, _mm_sad_epu8(p, b));
            x = x1;
        }
        for (; x < x1; ++x) {
            tailA += std::abs(g[x + 1] - g[x]);
            tailD += std::abs(below[x] - g[x]);
        }
    }
    sumA = _mm_add_epi64(sumA, _mm_add_epi64(_mm256_castsi256_si128(wideA), _mm256_extracti128_si256(wideA, 1)));
    sumD = _mm_add_epi64(sumD, _mm_add_epi64(_mm256_castsi256_si128(wideD), _mm256_extracti128_si256(wideD, 1)));
    *across = tailA + _mm_cvtsi128_si64(sumA) + _mm_extract_epi64(sumA, 1);
    *down = tailD + _mm_cvtsi128_si64(sumD) + _mm_extract_epi64(sumD, 1);
}

// knotRowBody with each whole segment in one register of 16-bit lanes: the mat stepped from
// the segment's left knot, shifted to levels, subtracted, clamped at 0 and cut to its low byte
// as the scalar form's conversion does; the last segment (a shorter span) in scalar.
void knotRowAvx2(const int* above, const int* below, int knots, int weight, const unsigned char* g, int width,
                 int* knot, unsigned char* c) {
    blendKnots(above, below, knots, weight, knot);
    constexpr int S = kKnotSpacing;
    static_assert(S == 16, "one register of 16-bit lanes a segment");
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i low = _mm256_set1_epi16(255);
    int i0 = 0, k = 0;
    for (; i0 + S < width; i0 += S, ++k) {
        const int16_t a = static_cast<int16_t>(knot[k] + kKnotHalf);
        const int16_t step = static_cast<int16_t>((knot[k + 1] - knot[k]) / S);
        const __m256i m = _mm256_add_epi16(_mm256_set1_epi16(a), _mm256_mullo_epi16(_mm256_set1_epi16(step), lane));
        const __m256i px = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i0)));
        const __m256i v = _mm256_and_si256(
            _mm256_max_epi16(_mm256_sub_epi16(px, _mm256_srai_epi16(m, 7)), _mm256_setzero_si256()), low);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xd8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i0), _mm256_castsi256_si128(bytes));
    }
    knotRowTail(knot, k, i0, g, width, c);
}

// byteRunsBody with each block of 32 columns' runs in a register through the rows, a last
// block of 16 in a 128-bit one, and the columns left one by one.
void byteRunsAvx2(const unsigned char* plane, int width, int height, int from, int n, unsigned char level,
                  unsigned char* longest) {
    const __m256i lev = _mm256_set1_epi8(static_cast<char>(level)), one = _mm256_set1_epi8(1);
    int c = 0;
    for (; c + 32 <= n; c += 32) {
        __m256i r = _mm256_setzero_si256(), best = r;
        const unsigned char* p = plane + from + c;
        for (int y = 0; y < height; ++y, p += width) {
            const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i on = _mm256_cmpeq_epi8(_mm256_max_epu8(px, lev), px);  // px >= level
            r = _mm256_and_si256(_mm256_add_epi8(r, one), on);
            best = _mm256_max_epu8(best, r);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(longest + c), best);
    }
    if (c + 16 <= n) {
        const __m128i lev16 = _mm256_castsi256_si128(lev), one16 = _mm256_castsi256_si128(one);
        __m128i r = _mm_setzero_si128(), best = r;
        const unsigned char* p = plane + from + c;
        for (int y = 0; y < height; ++y, p += width) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i on = _mm_cmpeq_epi8(_mm_max_epu8(px, lev16), px);
            r = _mm_and_si128(_mm_add_epi8(r, one16), on);
            best = _mm_max_epu8(best, r);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(longest + c), best);
        c += 16;
    }
    if (c < n) byteRunsBody(plane + c, width, height, from, n - c, level, longest + c);
}

}  // namespace

const MatKernels kAvx2 = {threshold, subtract, halveAvx2, interpolateAvx2, gradientsAvx2, knotRowAvx2, byteRunsAvx2};

}  // namespace planetools
#endif

// Column extents, gap evidence, occupied runs, the least-cost split and face refinement.
#include "reader/row_split.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "reader/kernel_target.h"

namespace {

[[maybe_unused]] bool useAvx2(KernelSet set) {
    return TAVREL_KERNELS_X86 && set == KernelSet::Avx2 && kernelSetAvailable(set);
}

// ---- Kernels: each body is compiled into a portable and an AVX2 function. ------------------

// Per column of n <= 255 mask rows: the mask pixel count, the first mask row and one past the
// last (8-bit; top stays 255 and end 0 in empty columns).
READER_INLINE void extentsBody(const unsigned char* mask, int w, int n, uint8_t* count, uint8_t* top,
                               uint8_t* end) {
    for (int y = 0; y < n; ++y) {
        const unsigned char* row = mask + static_cast<int64_t>(y) * w;
        const uint8_t at = static_cast<uint8_t>(y), after = static_cast<uint8_t>(y + 1);
        for (int x = 0; x < w; ++x) {
            // on: all ones where the mask is set.
            const uint8_t on = static_cast<uint8_t>(-static_cast<int>(row[x] != 0));
            count[x] = static_cast<uint8_t>(count[x] - on);
            top[x] = std::min(top[x], static_cast<uint8_t>(at | static_cast<uint8_t>(~on)));
            end[x] = static_cast<uint8_t>((end[x] & static_cast<uint8_t>(~on)) | (after & on));
        }
    }
}
void extentsPortable(const unsigned char* mask, int w, int n, uint8_t* count, uint8_t* top, uint8_t* end) {
    extentsBody(mask, w, n, count, top, end);
}

// out[i] = max(src[i], src[i + step]) for i < n.
READER_INLINE void pairMaxBody(const unsigned char* src, int64_t n, int64_t step, unsigned char* out) {
    for (int64_t i = 0; i < n; ++i) out[i] = std::max(src[i], src[i + step]);
}
void pairMaxPortable(const unsigned char* src, int64_t n, int64_t step, unsigned char* out) {
    pairMaxBody(src, n, step, out);
}

// The gap evidence of a pixel against its sides (side = the smaller of the two side maxima):
// the dip (side - pixel) / (0.3 side), clamped to 0 .. 1 and from the very float operations of
// the reference's table 1 / (0.3 v), where side > max(level, 0); +0 elsewhere. A side of 0 gets
// no table value: the reference's dip is then +-0, which leaves a sum unchanged, so +0 does the
// same here (and the vectoriser sees no float operation under a condition).
READER_INLINE float dipOf(int side, int pixel, int adds) {
    const float inverse = 1.0f / (0.3f * static_cast<float>(side));
    float dip = static_cast<float>(side - pixel) * inverse;
    dip = dip < 0.0f ? 0.0f : dip;
    dip = 1.0f < dip ? 1.0f : dip;
    return side > adds ? dip : 0.0f;
}

// For each i < n: sum[i] += the dip of pixel[i] against min(left[i], right[i]), and rows[i]
// counts the sides above level.
READER_INLINE void dipAddBody(const unsigned char* pixel, const unsigned char* left, const unsigned char* right,
                              int n, int level, float* sum, int* rows) {
    const int adds = std::max(level, 0);
    for (int i = 0; i < n; ++i) {
        const int side = std::min(left[i], right[i]);
        sum[i] += dipOf(side, pixel[i], adds);
        rows[i] += side > level ? 1 : 0;
    }
}
void dipAddPortable(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n,
                    int level, float* sum, int* rows) {
    dipAddBody(pixel, left, right, n, level, sum, rows);
}

// For each i < n: dips[i] = the dip of pixel[i] against min(left[i], right[i]); returns how
// many sides lie above level.
READER_INLINE int dipRowBody(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n,
                             int level, float* dips) {
    const int adds = std::max(level, 0);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int side = std::min(left[i], right[i]);
        dips[i] = dipOf(side, pixel[i], adds);
        count += side > level ? 1 : 0;
    }
    return count;
}
int dipRowPortable(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n,
                   int level, float* dips) {
    return dipRowBody(pixel, left, right, n, level, dips);
}

// The rows y0 .. y0 + n - 1 (n <= 8) of a strip against their vertical windows (win row r:
// the maxima of strip rows r .. r + reach - 1): per row the sum of its dips in column order
// and the count of sides above level. The dips of all n rows are stored first (scratch: 8 w
// floats), then summed with the rows interleaved.
void rowBlockPortable(const unsigned char* strip, const unsigned char* win, int w, int y0, int n, int reach,
                      int level, float* sums, int* counts, float* scratch) {
    for (int j = 0; j < n; ++j) {
        const int64_t at = static_cast<int64_t>(y0 + j) * w;
        counts[j] = dipRowPortable(strip + at, win + (at - static_cast<int64_t>(reach) * w), win + (at + w), w,
                                   level, scratch + static_cast<size_t>(j) * w);
    }
    float s[8] = {};
    if (n == 8) {
        for (int x = 0; x < w; ++x) {
            for (int j = 0; j < 8; ++j) s[j] += scratch[static_cast<size_t>(j) * w + x];
        }
    } else {
        for (int j = 0; j < n; ++j) {
            const float* d = scratch + static_cast<size_t>(j) * w;
            for (int x = 0; x < w; ++x) s[j] += d[x];
        }
    }
    for (int j = 0; j < n; ++j) sums[j] = s[j];
}

#if TAVREL_KERNELS_X86
READER_AVX2 void extentsAvx2(const unsigned char* mask, int w, int n, uint8_t* count, uint8_t* top, uint8_t* end) {
    extentsBody(mask, w, n, count, top, end);
}
READER_AVX2 void pairMaxAvx2(const unsigned char* src, int64_t n, int64_t step, unsigned char* out) {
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
READER_AVX2 inline Dip8Constants dip8Constants(int level) {
    return {_mm256_setzero_ps(), _mm256_set1_ps(1.0f), _mm256_set1_ps(0.3f),
            _mm256_set1_epi32(std::min(std::max(level, -1), 255)), _mm256_set1_epi32(std::min(std::max(level, 0), 255))};
}
READER_AVX2 inline Dip8 dip8(const unsigned char* pixel, const unsigned char* left, const unsigned char* right,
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

READER_AVX2 void dipAddAvx2(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n,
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
READER_AVX2 void rowBlockAvx2(const unsigned char* strip, const unsigned char* win, int w, int y0, int n, int reach,
                              int level, float* sums, int* counts, float* scratch) {
    if (n != 8) return rowBlockPortable(strip, win, w, y0, n, reach, level, sums, counts, scratch);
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
#endif

struct GapKernels {
    void (*pairMax)(const unsigned char*, int64_t, int64_t, unsigned char*);
    void (*dipAdd)(const unsigned char*, const unsigned char*, const unsigned char*, int, int, float*, int*);
    void (*rowBlock)(const unsigned char*, const unsigned char*, int, int, int, int, int, float*, int*, float*);
};

GapKernels gapKernels(KernelSet set) {
#if TAVREL_KERNELS_X86
    if (useAvx2(set)) return {pairMaxAvx2, dipAddAvx2, rowBlockAvx2};
#endif
    (void)set;
    return {pairMaxPortable, dipAddPortable, rowBlockPortable};
}

// Two scratch planes for windowMax, allocated (uninitialised) when first needed.
struct WindowScratch {
    std::unique_ptr<unsigned char[]> a, b;
    int64_t size = 0;
};

// Sliding maxima of `reach` samples `step` apart: out[i] = max(src[i + k step], k < reach) for
// i < n - (reach - 1) step, by doubling windows (1, 2, 4, .. samples) and one last overlapping
// pair. Returns out's data, or src itself when reach is 1.
const unsigned char* windowMax(const GapKernels& k, const unsigned char* src, int64_t n, int64_t step, int reach,
                               WindowScratch& scratch) {
    if (reach > 1 && scratch.size < n) {
        scratch.a.reset(new unsigned char[n]);
        scratch.b.reset(new unsigned char[n]);
        scratch.size = n;
    }
    const unsigned char* cur = src;
    unsigned char* next = scratch.a.get();
    int len = 1;
    while (2 * len <= reach) {
        k.pairMax(cur, n - (2 * len - 1) * step, len * step, next);
        cur = next;
        next = next == scratch.a.get() ? scratch.b.get() : scratch.a.get();
        len *= 2;
    }
    if (len < reach) {
        k.pairMax(cur, n - (reach - 1) * step, (reach - len) * step, next);
        cur = next;
    }
    return cur;
}

}  // namespace

void columnExtents(KernelSet set, const unsigned char* mask, int w, int h, ColumnExtents& out) {
    out.count.assign(w, 0);
    out.top.assign(w, -1);
    out.bottom.assign(w, -1);
    if (w <= 0 || h <= 0) return;
    auto extents = extentsPortable;
#if TAVREL_KERNELS_X86
    if (useAvx2(set)) extents = extentsAvx2;
#endif
    (void)set;
    // Bands of up to 255 rows in 8-bit counters, merged into the results band by band.
    std::vector<uint8_t> count(w), top(w), end(w);
    for (int y0 = 0; y0 < h; y0 += 255) {
        const int n = std::min(255, h - y0);
        std::fill(count.begin(), count.end(), 0);
        std::fill(top.begin(), top.end(), 255);
        std::fill(end.begin(), end.end(), 0);
        extents(mask + static_cast<int64_t>(y0) * w, w, n, count.data(), top.data(), end.data());
        int* total = out.count.data();
        int* first = out.top.data();
        int* last = out.bottom.data();
        for (int x = 0; x < w; ++x) {
            const int c = count[x];
            total[x] += c;
            first[x] = first[x] < 0 && c > 0 ? y0 + top[x] : first[x];
            last[x] = c > 0 ? y0 + end[x] - 1 : last[x];
        }
    }
}

void columnExtents(const unsigned char* mask, int w, int h, ColumnExtents& out) {
    columnExtents(activeKernelSet(), mask, w, h, out);
}

void columnGapProfile(KernelSet set, const unsigned char* strip, int w, int h, int reach, int level,
                      int minRows, std::vector<float>& gap) {
    gap.assign(w, 0.0f);
    if (reach < 1 || w < 2 * reach + 1) return;
    const GapKernels k = gapKernels(set);
    std::vector<float> sum(w, 0.0f);
    std::vector<int> rows(w, 0);
    WindowScratch scratch;
    // Left of column x: columns x - reach .. x - 1, the window starting at x - reach; right:
    // x + 1 .. x + reach, the window starting at x + 1.
    const int inner = w - 2 * reach;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = strip + static_cast<int64_t>(y) * w;
        const unsigned char* win = windowMax(k, row, w, 1, reach, scratch);
        k.dipAdd(row + reach, win, win + reach + 1, inner, level, sum.data() + reach, rows.data() + reach);
    }
    for (int x = 0; x < w; ++x) {
        if (rows[x] >= minRows && rows[x] > 0) gap[x] = sum[x] / rows[x];
    }
}

void columnGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minRows,
                      std::vector<float>& gap) {
    columnGapProfile(activeKernelSet(), strip, w, h, reach, level, minRows, gap);
}

void rowGapProfile(KernelSet set, const unsigned char* strip, int w, int h, int reach, int level,
                   int minColumns, std::vector<float>& gap) {
    gap.assign(h, 0.0f);
    if (reach < 1 || h < 2 * reach + 1 || w <= 0) return;
    const GapKernels k = gapKernels(set);
    WindowScratch windows;
    // Windows down the columns: win row r holds the maxima of strip rows r .. r + reach - 1.
    const unsigned char* win = windowMax(k, strip, static_cast<int64_t>(w) * h, w, reach, windows);
    // Blocks of 8 rows: per row the sum of its dips along the row in column order.
    std::vector<float> scratch(static_cast<size_t>(8) * w);
    for (int y0 = reach; y0 < h - reach; y0 += 8) {
        const int n = std::min(8, h - reach - y0);
        float sums[8];
        int counts[8];
        k.rowBlock(strip, win, w, y0, n, reach, level, sums, counts, scratch.data());
        for (int j = 0; j < n; ++j) {
            if (counts[j] >= minColumns && counts[j] > 0) gap[y0 + j] = sums[j] / counts[j];
        }
    }
}

void rowGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minColumns,
                   std::vector<float>& gap) {
    rowGapProfile(activeKernelSet(), strip, w, h, reach, level, minColumns, gap);
}

// ---- The straightforward versions. ------------------------------------------------------------

namespace reference {

void columnExtents(const unsigned char* mask, int w, int h, ColumnExtents& out) {
    out.count.assign(w, 0);
    out.top.assign(w, -1);
    out.bottom.assign(w, -1);
    // Counts in one pass; each column's first and last set row searched from either end.
    int* count = out.count.data();
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = mask + static_cast<int64_t>(y) * w;
        for (int x = 0; x < w; ++x) count[x] += row[x] ? 1 : 0;
    }
    for (int x = 0; x < w; ++x) {
        if (!count[x]) continue;
        int y = 0;
        while (!mask[static_cast<int64_t>(y) * w + x]) ++y;
        out.top[x] = y;
        y = h - 1;
        while (!mask[static_cast<int64_t>(y) * w + x]) --y;
        out.bottom[x] = y;
    }
}

namespace {

// before[x] = the maximum of row[x - reach .. x - 1] for x >= reach (van Herk / Gil-Werman:
// running maxima forwards and backwards within blocks of `reach` columns).
void maxBefore(const unsigned char* row, int w, int reach, std::vector<int>& before, std::vector<int>& forward,
               std::vector<int>& backward) {
    forward.resize(w);
    backward.resize(w);
    before.resize(w + 1);
    std::fill(before.begin(), before.begin() + std::min(reach, w + 1), 0);
    for (int b0 = 0; b0 < w; b0 += reach) {
        const int b1 = std::min(w, b0 + reach);
        int m = row[b0];
        forward[b0] = m;
        for (int x = b0 + 1; x < b1; ++x) forward[x] = m = std::max<int>(m, row[x]);
        m = row[b1 - 1];
        backward[b1 - 1] = m;
        for (int x = b1 - 2; x >= b0; --x) backward[x] = m = std::max<int>(m, row[x]);
    }
    // The window x - reach .. x - 1 starts at a = x - reach and ends at b = x - 1; it starts a
    // block exactly when a is a multiple of reach.
    for (int a = 0, phase = 0; a + reach <= w; ++a, phase = phase + 1 == reach ? 0 : phase + 1) {
        const int b = a + reach - 1;
        before[a + reach] = phase == 0 ? forward[b] : std::max(backward[a], forward[b]);
    }
}

}  // namespace

void columnGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minRows,
                      std::vector<float>& gap) {
    gap.assign(w, 0.0f);
    if (reach < 1 || w < 2 * reach + 1) return;
    std::vector<float> sum(w, 0.0f);
    std::vector<int> rows(w, 0);
    std::vector<int> before, forward, backward;
    float scale[256];
    for (int v = 0; v < 256; ++v) scale[v] = v > 0 ? 1.0f / (0.3f * v) : 0.0f;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = strip + static_cast<int64_t>(y) * w;
        maxBefore(row, w, reach, before, forward, backward);
        const int* left = before.data();
        const int* right = before.data() + reach + 1;
        // Without branches: a column whose sides are not above the level adds nothing (its
        // sum gains +0, which leaves it unchanged).
        for (int x = reach; x < w - reach; ++x) {
            // Left: columns x - reach .. x - 1; right: x + 1 .. x + reach.
            int side = std::min(left[x], right[x]);
            bool counted = side > level;
            rows[x] += counted ? 1 : 0;
            float dip = (side - row[x]) * scale[side];
            sum[x] += counted ? std::clamp(dip, 0.0f, 1.0f) : 0.0f;
        }
    }
    for (int x = 0; x < w; ++x) {
        if (rows[x] >= minRows && rows[x] > 0) gap[x] = sum[x] / rows[x];
    }
}

void rowGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minColumns,
                   std::vector<float>& gap) {
    std::vector<unsigned char> transposed(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) transposed[static_cast<size_t>(x) * h + y] = strip[static_cast<size_t>(y) * w + x];
    }
    columnGapProfile(transposed.data(), h, w, reach, level, minColumns, gap);
}

}  // namespace reference

std::vector<ColumnRun> occupiedRuns(const std::vector<int>& count, int minCount, int minWidth) {
    std::vector<ColumnRun> runs;
    const int n = static_cast<int>(count.size());
    int start = -1;
    for (int x = 0; x <= n; ++x) {
        bool on = x < n && count[x] >= minCount;
        if (on && start < 0) start = x;
        if (!on && start >= 0) {
            if (x - start >= minWidth) runs.push_back({start, x});
            start = -1;
        }
    }
    return runs;
}

std::vector<Segment> splitRun(const std::vector<float>& gap, const std::vector<int>& extent, const ColumnRun& run,
                              const SplitModel& model, int count, bool openLeft, bool openRight) {
    const int a = run.x0, b = run.x1;
    std::vector<Segment> out;
    if (b <= a || model.pitch <= 0) return out;

    // Cut candidates: the local maxima of the gap evidence inside the run.
    std::vector<int> nodes{a};
    for (int x = a + 1; x < b - 1; ++x) {
        if (gap[x] >= model.minGap && gap[x] >= gap[x - 1] && gap[x] > gap[x + 1]) nodes.push_back(x);
    }
    nodes.push_back(b);
    const int k = static_cast<int>(nodes.size()) - 1;

    std::vector<double> prefix(extent.size() + 1, 0.0);
    for (size_t x = 0; x < extent.size(); ++x) prefix[x + 1] = prefix[x] + extent[x];

    struct Kind {
        float pitch, height;
        bool sideways;
    };
    std::vector<Kind> kinds{{model.pitch, model.height, false}};
    if (model.allowSideways && model.sidePitch > 0) kinds.push_back({model.sidePitch, model.sideHeight, true});
    float minPitch = model.pitch;
    for (const Kind& kd : kinds) minPitch = std::min(minPitch, kd.pitch);

    const double inf = std::numeric_limits<double>::infinity();
    const int maxCount = count > 0 ? count : static_cast<int>((b - a) / (0.5f * minPitch)) + 2;
    const size_t stride = static_cast<size_t>(k) + 1;
    std::vector<double> dp(static_cast<size_t>(maxCount + 1) * stride, inf);
    std::vector<int> fromNode(dp.size(), -1), fromKind(dp.size(), -1);
    dp[0] = 0;

    auto segmentCost = [&](int i, int j, const Kind& kd) {
        int w = nodes[j] - nodes[i];
        double zw = (w - kd.pitch) / (model.widthTolerance * kd.pitch);
        bool partial = (i == 0 && openLeft) || (j == k && openRight);
        if (partial && zw < 0) zw = 0;
        if (std::fabs(zw) > 4) return inf;
        int c0 = nodes[i] + w / 4, c1 = nodes[j] - w / 4;
        if (c1 <= c0) {
            c0 = nodes[i];
            c1 = nodes[j];
        }
        double mean = (prefix[c1] - prefix[c0]) / (c1 - c0);
        double ze = (mean - kd.height) / (model.heightTolerance * model.height);
        return zw * zw + ze * ze;
    };

    for (int j = 1; j <= k; ++j) {
        double cut = j < k ? model.cutWeight * (1.0 - gap[nodes[j]]) : 0.0;
        for (int i = 0; i < j; ++i) {
            for (size_t t = 0; t < kinds.size(); ++t) {
                double cost = segmentCost(i, j, kinds[t]);
                if (cost == inf) continue;
                for (int c = 1; c <= maxCount; ++c) {
                    double before = dp[(c - 1) * stride + i];
                    if (before == inf) continue;
                    double total = before + cost + cut;
                    size_t at = c * stride + j;
                    if (total < dp[at]) {
                        dp[at] = total;
                        fromNode[at] = i;
                        fromKind[at] = static_cast<int>(t);
                    }
                }
            }
        }
    }

    int bestCount = -1;
    if (count > 0) {
        if (dp[count * stride + k] < inf) bestCount = count;
    } else {
        double best = inf;
        for (int c = 1; c <= maxCount; ++c) {
            if (dp[c * stride + k] < best) {
                best = dp[c * stride + k];
                bestCount = c;
            }
        }
    }
    if (bestCount < 0) {
        int n = count > 0 ? count : static_cast<int>(std::floor((b - a) / model.pitch + 0.5f));
        if (n == 0 && (b - a) >= 0.5f * model.pitch) n = 1;
        for (int s = 0; s < n; ++s) out.push_back({a + (b - a) * s / n, a + (b - a) * (s + 1) / n, false});
        return out;
    }
    int j = k;
    for (int c = bestCount; c > 0; --c) {
        size_t at = c * stride + j;
        int i = fromNode[at];
        out.push_back({nodes[i], nodes[j], kinds[fromKind[at]].sideways});
        j = i;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

namespace {

float medianOf(std::vector<float> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

}  // namespace

FaceBox refineFace(const unsigned char* corrected, int w, int h, const ColumnExtents& extents, const Segment& segment,
                   bool leftIsCut, bool rightIsCut, float stripHeight) {
    FaceBox box;
    const int x0 = std::max(0, segment.x0), x1 = std::min(w, segment.x1);
    box.x0 = static_cast<float>(x0);
    box.x1 = static_cast<float>(x1);
    if (x1 <= x0) return box;
    int width = x1 - x0;
    int c0 = x0 + width / 4, c1 = x1 - width / 4;
    if (c1 <= c0) {
        c0 = x0;
        c1 = x1;
    }
    std::vector<float> tops, bottoms;
    for (int x = c0; x < c1; ++x) {
        if (extents.top[x] < 0) continue;
        tops.push_back(static_cast<float>(extents.top[x]));
        bottoms.push_back(static_cast<float>(extents.bottom[x]));
    }
    if (tops.empty()) return box;
    int top = static_cast<int>(medianOf(tops));
    int last = static_cast<int>(medianOf(bottoms));
    box.y0 = static_cast<float>(top);
    box.bottom = static_cast<float>(last + 1);
    box.y1 = box.bottom;

    // Row profile over the central columns; the face ends at the strongest fall above the strip.
    // Only the tile's rows top .. last are read below. Sums are taken in integers: the float
    // sums they replace were exact while below 2^24.
    std::vector<float> rowMean(h, 0.0f);
    for (int y = top; y <= last; ++y) {
        const unsigned char* row = corrected + static_cast<int64_t>(y) * w;
        int32_t s = 0;
        for (int x = c0; x < c1; ++x) s += row[x];
        rowMean[y] = static_cast<float>(s) / (c1 - c0);
    }
    float faceLevel = 0;
    {
        std::vector<float> core;
        for (int y = top + (last - top) / 5; y <= last - (last - top) / 3; ++y) core.push_back(rowMean[y]);
        faceLevel = medianOf(core);
    }
    if (stripHeight > 0.5f) {
        int lo = static_cast<int>(std::floor(last + 1 - 2.5f * stripHeight));
        int hi = static_cast<int>(std::ceil(last + 1 - 0.5f * stripHeight)) - 1;
        lo = std::max(lo, top + 2);
        hi = std::min(hi, last - 1);
        // The strip stays darker than the face down to the tile's end, where a print's lower
        // edge is followed by brighter face again: each row's fall is measured from the
        // brightest of the three rows above to the brightest row below it.
        float bestFall = 0;
        int at = -1;
        for (int y = lo; y <= hi; ++y) {
            float above = std::max({rowMean[y - 1], rowMean[std::max(top, y - 2)], rowMean[std::max(top, y - 3)]});
            float below = rowMean[y + 1];
            for (int k = y + 2; k < last; ++k) below = std::max(below, rowMean[k]);
            float fall = above - below;
            if (fall > bestFall) {
                bestFall = fall;
                at = y;
            }
        }
        if (at >= 0 && bestFall > 0.08f * faceLevel) {
            float mid = 0.5f * (rowMean[at - 1] + rowMean[at + 1]);
            box.y1 = static_cast<float>(rowMean[at] > mid ? at + 1 : at);
        }
    }

    // Column profile over the face's middle rows, a few columns beyond the segment.
    int r0 = static_cast<int>(box.y0 + 0.2f * (box.y1 - box.y0));
    int r1 = static_cast<int>(box.y1 - 0.2f * (box.y1 - box.y0));
    if (r1 <= r0) {
        r0 = static_cast<int>(box.y0);
        r1 = static_cast<int>(box.y1);
    }
    const int reach = 3;
    int p0 = std::max(0, x0 - reach), p1 = std::min(w, x1 + reach);
    std::vector<int32_t> colSum(p1 - p0, 0);
    for (int y = r0; y < r1; ++y) {
        const unsigned char* row = corrected + static_cast<int64_t>(y) * w;
        for (int x = p0; x < p1; ++x) colSum[x - p0] += row[x];
    }
    std::vector<float> colMean(p1 - p0);
    for (int x = p0; x < p1; ++x) colMean[x - p0] = static_cast<float>(colSum[x - p0]) / (r1 - r0);
    auto col = [&](int x) { return colMean[std::clamp(x, p0, p1 - 1) - p0]; };
    std::vector<float> core;
    for (int x = c0; x < c1; ++x) core.push_back(col(x));
    float level = medianOf(core);

    // Left edge: the first column from the cut (or from the mat) at the half level.
    {
        int start = x0;
        float half = leftIsCut ? 0.5f * (col(x0) + level) : 0.5f * level;
        int x = start;
        while (x < c0 && col(x) < half) ++x;
        box.x0 = static_cast<float>(x);
    }
    // Right edge: the last column before the cut (or before the mat) at the half level.
    {
        int start = rightIsCut ? std::min(x1, w - 1) : x1 - 1;
        float half = rightIsCut ? 0.5f * (col(start) + level) : 0.5f * level;
        int x = start;
        while (x >= c1 && col(x) < half) --x;
        box.x1 = static_cast<float>(x + 1);
    }
    return box;
}

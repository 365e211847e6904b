// Row slant, edge points, row grouping and deskewed strips.
//
// The fast slant search scores eight slants per pass over the points: their bins are
// interleaved (bin k of slant l at k * 8 + l), so that the eight chains of additions into
// neighbouring bins overlap, while every bin still receives its additions in point order.
//
// The fast strip sampler cuts each strip row into the points off the plane, the points on its
// last column or row (clamped neighbours) and the inner run between them, which it samples
// without checks: in plain code with the weights and blends in vectorisable loops, or with
// AVX2, sixteen points on consecutive columns at a time in 16-bit lanes, else eight points
// whose pixels it shuffles out of 16 bytes of each row and blends in 32-bit lanes. Every form
// computes the very integers of the straightforward blend.
#include "reader/row_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "core/cpu.h"
#include "reader/kernel_target.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Sum of squared bin counts of the points' v under the slant (linear splatting into 1-pixel
// bins), a measure of how well they line up.
double alignment(const std::vector<EdgePoint>& points, float c, float s, std::vector<float>& bins,
                 std::vector<float>& vs) {
    if (points.empty()) return 0;
    float lo = 1e30f, hi = -1e30f;
    vs.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        float v = -points[i].x * s + points[i].y * c;
        vs[i] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bins.assign(static_cast<size_t>(hi - lo) + 3, 0.0f);
    for (float u : vs) {
        float v = u - lo;
        int b = static_cast<int>(v);
        float f = v - b;
        bins[b] += 1 - f;
        bins[b + 1] += f;
    }
    double sum = 0;
    for (float b : bins) sum += static_cast<double>(b) * b;
    return sum;
}

// --- Slant search: eight slants at a time ----------------------------------------------------

constexpr int kLanes = 8;
constexpr int kChunk = 64;
// Above this many bins per slant each slant is scored on its own.
constexpr size_t kMaxLaneBins = size_t(1) << 19;

// A point list as -x and y, and the per-call buffers of the scoring.
struct SlantPoints {
    const std::vector<EdgePoint>* points = nullptr;
    std::vector<float> nx, y;
    void set(const std::vector<EdgePoint>& list) {
        points = &list;
        nx.resize(list.size());
        y.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            nx[i] = -list[i].x;
            y[i] = list[i].y;
        }
    }
};

struct SlantScratch {
    std::vector<float> bins, vs;
    int idx[kLanes][kChunk];
    float f[kLanes][kChunk];
};

// An order-preserving integer key of a float (and its own inverse): integer min and max
// vectorise where float ones in the reference's form do not. Only -0 and +0 compare
// differently, and either as the low end gives the same bins.
inline int32_t floatKey(float v) {
    int32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b ^ ((b >> 31) & 0x7fffffff);
}

inline float keyFloat(int32_t k) {
    k ^= (k >> 31) & 0x7fffffff;
    float v;
    std::memcpy(&v, &k, sizeof v);
    return v;
}

// alignment of the points under the first m of the kLanes slants (c[l], s[l]), into sums[l].
// Inlined into a plain and an AVX2 entry point, whose vectoriser then picks the instructions.
inline __attribute__((always_inline)) void alignmentLanesBody(const SlantPoints& pts, const float* c, const float* s,
                                                              int m, SlantScratch& scratch, double* sums) {
    for (int l = 0; l < kLanes; ++l) sums[l] = 0;
    const size_t n = pts.nx.size();
    if (n == 0) return;
    const float* nx = pts.nx.data();
    const float* py = pts.y.data();
    float lo[kLanes], hi[kLanes];
    size_t bins = 0;
    for (int l = 0; l < m; ++l) {
        const float cl = c[l], sl = s[l];
        int32_t kLo = INT32_MAX, kHi = INT32_MIN;
        for (size_t i = 0; i < n; ++i) {
            const int32_t k = floatKey(nx[i] * sl + py[i] * cl);
            kLo = std::min(kLo, k);
            kHi = std::max(kHi, k);
        }
        lo[l] = keyFloat(kLo);
        hi[l] = keyFloat(kHi);
        bins = std::max(bins, static_cast<size_t>(hi[l] - lo[l]) + 3);
    }
    if (bins > kMaxLaneBins) {
        for (int l = 0; l < m; ++l) sums[l] = alignment(*pts.points, c[l], s[l], scratch.bins, scratch.vs);
        return;
    }
    scratch.bins.assign(bins * kLanes, 0.0f);
    float* bin = scratch.bins.data();
    for (size_t i0 = 0; i0 < n; i0 += kChunk) {
        const int len = static_cast<int>(std::min<size_t>(kChunk, n - i0));
        for (int l = 0; l < m; ++l) {
            const float cl = c[l], sl = s[l], lol = lo[l];
            int* idx = scratch.idx[l];
            float* frac = scratch.f[l];
            for (int i = 0; i < len; ++i) {
                const float v = (nx[i0 + i] * sl + py[i0 + i] * cl) - lol;
                const int b = static_cast<int>(v);
                idx[i] = b * kLanes + l;
                frac[i] = v - b;
            }
        }
        // The slants' chains of additions are independent and overlap.
        for (int i = 0; i < len; ++i) {
            for (int l = 0; l < m; ++l) {
                float* at = bin + scratch.idx[l][i];
                const float f = scratch.f[l][i];
                at[0] += 1 - f;
                at[kLanes] += f;
            }
        }
    }
    // Bins past a slant's own count hold zero and leave its sum as it is.
    double sum[kLanes] = {};
    for (size_t k = 0; k < bins; ++k) {
        const float* row = bin + k * kLanes;
        for (int l = 0; l < kLanes; ++l) sum[l] += static_cast<double>(row[l]) * row[l];
    }
    for (int l = 0; l < m; ++l) sums[l] = sum[l];
}

void alignmentLanesPortable(const SlantPoints& pts, const float* c, const float* s, int m, SlantScratch& scratch,
                            double* sums) {
    alignmentLanesBody(pts, c, s, m, scratch, sums);
}

#if TAVREL_KERNELS_X86
__attribute__((target("avx2"))) void alignmentLanesAvx2(const SlantPoints& pts, const float* c, const float* s,
                                                         int m, SlantScratch& scratch, double* sums) {
    alignmentLanesBody(pts, c, s, m, scratch, sums);
}
#endif

// --- Strip sampling ---------------------------------------------------------------------------

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

int64_t ceilDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && (a < 0) == (b < 0)) ++q;
    return q;
}

// Narrows [from, to) to the i with lo <= p + i * step <= hi (to == from when none is left).
void narrowRun(int64_t p, int64_t step, int64_t lo, int64_t hi, int64_t& from, int64_t& to) {
    if (step == 0) {
        if (p < lo || p > hi) to = from;
        return;
    }
    int64_t a, b;
    if (step > 0) {
        a = ceilDiv(lo - p, step);
        b = floorDiv(hi - p, step);
    } else {
        a = ceilDiv(hi - p, step);
        b = floorDiv(lo - p, step);
    }
    from = std::max(from, a);
    to = std::min(to, b + 1);
    if (to < from) to = from;
}

inline unsigned char blend(const unsigned char* p, int64_t r0, int64_t r1, int dx, int fx, int fy) {
    int top = p[r0] * (256 - fx) + p[r0 + dx] * fx;
    int bottom = p[r1] * (256 - fx) + p[r1 + dx] * fx;
    return static_cast<unsigned char>((top * (256 - fy) + bottom * fy + 32768) >> 16);
}

struct StripSource {
    const unsigned char* a;
    const unsigned char* b;  // may be null
    int width, height;
};

// Points i in [from, to) of a strip row starting at (x, y): on the plane, neighbours clamped.
void edgeRun(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t from, int64_t to,
             unsigned char* outA, unsigned char* outB) {
    for (int64_t i = from; i < to; ++i) {
        const int64_t px = x + i * sx, py = y + i * sy;
        const int xi = static_cast<int>(px >> 16), yi = static_cast<int>(py >> 16);
        const int fx = static_cast<int>((px >> 8) & 255), fy = static_cast<int>((py >> 8) & 255);
        const int dx = xi + 1 < src.width ? 1 : 0;
        const int64_t r0 = static_cast<int64_t>(yi) * src.width + xi;
        const int64_t r1 = yi + 1 < src.height ? r0 + src.width : r0;
        outA[i] = blend(src.a, r0, r1, dx, fx, fy);
        if (outB) outB[i] = blend(src.b, r0, r1, dx, fx, fy);
    }
}

// blend with both neighbours on the plane, from p = the upper left pixel in rows w apart.
inline unsigned char blendInner(const unsigned char* p, size_t w, int fx, int fy) {
    const int top = p[0] * 256 + (p[1] - p[0]) * fx;
    const int bottom = p[w] * 256 + (p[w + 1] - p[w]) * fx;
    return static_cast<unsigned char>((top * 256 + (bottom - top) * fy + 32768) >> 16);
}

// count points from (x, y) that all have a right and a lower neighbour on the plane.
template <bool kTwo>
void innerRunScalar(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count,
                    unsigned char* outA, unsigned char* outB) {
    const unsigned char* const planeA = src.a;
    const unsigned char* const planeB = src.b;
    const size_t w = static_cast<size_t>(src.width);
    for (int i = 0; i < count; ++i, x += sx, y += sy) {
        const size_t r0 = static_cast<size_t>(y >> 16) * w + static_cast<size_t>(x >> 16);
        const int fx = static_cast<int>((x >> 8) & 255), fy = static_cast<int>((y >> 8) & 255);
        outA[i] = blendInner(planeA + r0, w, fx, fy);
        if (kTwo) outB[i] = blendInner(planeB + r0, w, fx, fy);
    }
}

constexpr int kBlendChunk = 64;

// The blends of len points from their pixel pairs (left | right << 8) in the upper and the
// lower row, in 16-bit arithmetic the compiler vectorises: with T and B the two rows'
// horizontal blends (at most 65280) split into bytes, T * (256 - fy) + B * fy + 32768 =
// 256 * (H + 128) + L for H, L the blends of the high and the low bytes.
void blendPairs(const uint16_t* upper, const uint16_t* lower, const uint16_t* fxs, const uint16_t* fys, int len,
                unsigned char* out) {
    for (int i = 0; i < len; ++i) {
        const uint16_t fx = fxs[i], fy = fys[i];
        const uint16_t gx = static_cast<uint16_t>(256 - fx), gy = static_cast<uint16_t>(256 - fy);
        const uint16_t t = static_cast<uint16_t>((upper[i] & 255) * gx + (upper[i] >> 8) * fx);
        const uint16_t b = static_cast<uint16_t>((lower[i] & 255) * gx + (lower[i] >> 8) * fx);
        const uint16_t h = static_cast<uint16_t>((t >> 8) * gy + (b >> 8) * fy);
        const uint16_t l = static_cast<uint16_t>((t & 255) * gy + (b & 255) * fy);
        out[i] = static_cast<unsigned char>((h + 128 + (l >> 8)) >> 8);
    }
}

// innerRunScalar for planes of at most 32768 x 32768 pixels, in chunks: weights and blends in
// vectorisable loops, only the pixel reads one point at a time.
template <bool kTwo>
void innerRunChunked(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count,
                     unsigned char* outA, unsigned char* outB) {
    const unsigned char* const planeA = src.a;
    const unsigned char* const planeB = src.b;
    const size_t w = static_cast<size_t>(src.width);
    const int32_t sx32 = static_cast<int32_t>(sx), sy32 = static_cast<int32_t>(sy);
    const int32_t w32 = src.width;
    uint16_t fxs[kBlendChunk], fys[kBlendChunk], upperA[kBlendChunk], lowerA[kBlendChunk], upperB[kBlendChunk],
        lowerB[kBlendChunk];
    int32_t at[kBlendChunk];
    for (int i0 = 0; i0 < count; i0 += kBlendChunk) {
        const int len = std::min(kBlendChunk, count - i0);
        // Every position of the run lies on the plane, so none overflows 32 bits.
        const int32_t x0 = static_cast<int32_t>(x + i0 * sx), y0 = static_cast<int32_t>(y + i0 * sy);
        // Pixel offsets relative to the row of the first point (a plane offset may not fit 32 bits).
        const int32_t row0 = y0 >> 16;
        for (int i = 0; i < len; ++i) {
            const int32_t px = x0 + i * sx32, py = y0 + i * sy32;
            fxs[i] = static_cast<uint16_t>((px >> 8) & 255);
            fys[i] = static_cast<uint16_t>((py >> 8) & 255);
            at[i] = ((py >> 16) - row0) * w32 + (px >> 16);
        }
        const unsigned char* const baseA = planeA + static_cast<size_t>(row0) * w;
        for (int i = 0; i < len; ++i) {
            const unsigned char* a = baseA + at[i];
            upperA[i] = static_cast<uint16_t>(a[0] | a[1] << 8);
            lowerA[i] = static_cast<uint16_t>(a[w] | a[w + 1] << 8);
            if (kTwo) {
                const unsigned char* b = planeB + (a - planeA);
                upperB[i] = static_cast<uint16_t>(b[0] | b[1] << 8);
                lowerB[i] = static_cast<uint16_t>(b[w] | b[w + 1] << 8);
            }
        }
        blendPairs(upperA, lowerA, fxs, fys, len, outA + i0);
        if (kTwo) blendPairs(upperB, lowerB, fxs, fys, len, outB + i0);
    }
}

void innerRun(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count, unsigned char* outA,
              unsigned char* outB) {
    // (Short runs do not repay the chunked form's set-up.)
    if (count < 16 || src.width > 32768 || src.height > 32768) {
        if (outB) {
            innerRunScalar<true>(src, x, y, sx, sy, count, outA, outB);
        } else {
            innerRunScalar<false>(src, x, y, sx, sy, count, outA, outB);
        }
    } else if (outB) {
        innerRunChunked<true>(src, x, y, sx, sy, count, outA, outB);
    } else {
        innerRunChunked<false>(src, x, y, sx, sy, count, outA, outB);
    }
}

#if TAVREL_KERNELS_X86

// The 16.16 blends of eight points from rows r0 and r1, 16 bytes from the block's leftmost
// pixel (ctrl picks each point's pixel pair, wx and fy are its weights).
READER_AVX2 inline __m256i blendRows(const unsigned char* r0, const unsigned char* r1, __m256i ctrl, __m256i wx,
                                     __m256i fy) {
    const __m256i top = _mm256_madd_epi16(
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0))), ctrl),
        wx);
    const __m256i bottom = _mm256_madd_epi16(
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1))), ctrl),
        wx);
    const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(top, 8), _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), fy));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32768)), 16);
}

// The 16.16 blends of eight points from the pixel pairs of their upper rows (lanes of mask
// set: the row below), rows r0, r1 and r2 being 16 bytes from the block's leftmost pixel.
READER_AVX2 inline __m256i blendBlock(const unsigned char* r0, const unsigned char* r1, const unsigned char* r2,
                                      __m256i ctrl, __m256i lower, __m256i wx, __m256i fy) {
    const __m256i s0 = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0))), ctrl);
    const __m256i s1 = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1))), ctrl);
    const __m256i s2 = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r2))), ctrl);
    const __m256i top = _mm256_madd_epi16(_mm256_blendv_epi8(s0, s1, lower), wx);
    const __m256i bottom = _mm256_madd_epi16(_mm256_blendv_epi8(s1, s2, lower), wx);
    // top * (256 - fy) + bottom * fy, rounded.
    const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(top, 8), _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), fy));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32768)), 16);
}

// What the AVX2 steps of one inner run share.
struct Avx2Run {
    const StripSource* src;
    const unsigned char* planeA;
    const unsigned char* planeB;  // null for one plane
    int w, h;
    int64_t x, y, sx, sy;
    unsigned char* outA;
    unsigned char* outB;
};

// Eight points from point i on: their pixel pairs shuffled out of 16 bytes of one, two or three
// rows, blended in 32-bit lanes. Needs steps of at most 2 pixels across and 1/7 pixel down, so
// that the eight points span at most 15 columns and two rows.
READER_AVX2 inline void step8(const Avx2Run& r, int i) {
    const int64_t bx = r.x + i * r.sx, by = r.y + i * r.sy;
    const int64_t ex = bx + 7 * r.sx, ey = by + 7 * r.sy;
    const int left = static_cast<int>(std::min(bx, ex) >> 16);
    const int up = static_cast<int>(std::min(by, ey) >> 16), down = static_cast<int>(std::max(by, ey) >> 16);
    // 16 bytes from the leftmost pixel of row down + 1 must lie inside the plane.
    if (down + 2 >= r.h && left + 16 > r.w) {
        innerRun(*r.src, bx, by, r.sx, r.sy, 8, r.outA + i, r.outB ? r.outB + i : nullptr);
        return;
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i vx = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(bx)),
                                        _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(r.sx))));
    const __m256i vy = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(by)),
                                        _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(r.sy))));
    const __m256i byte = _mm256_set1_epi32(255);
    const __m256i o = _mm256_sub_epi32(_mm256_srai_epi32(vx, 16), _mm256_set1_epi32(left));
    // Bytes o and o + 1 into the two 16-bit halves of each lane.
    const __m256i ctrl = _mm256_add_epi32(_mm256_or_si256(o, _mm256_slli_epi32(o, 16)),
                                          _mm256_set1_epi32(static_cast<int32_t>(0x80018000u)));
    const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(vx, 8), byte);
    const __m256i fy = _mm256_and_si256(_mm256_srai_epi32(vy, 8), byte);
    const __m256i wx = _mm256_or_si256(_mm256_slli_epi32(fx, 16), _mm256_sub_epi32(_mm256_set1_epi32(256), fx));
    const size_t o0 = static_cast<size_t>(up) * r.w + left;
    const unsigned char* pa = r.planeA + o0;
    const unsigned char* pb = r.planeB ? r.planeB + o0 : nullptr;
    __m256i a, b;
    if (up == down) {
        a = blendRows(pa, pa + r.w, ctrl, wx, fy);
        b = pb ? blendRows(pb, pb + r.w, ctrl, wx, fy) : a;
    } else {
        const __m256i lower = _mm256_cmpgt_epi32(_mm256_srai_epi32(vy, 16), _mm256_set1_epi32(up));
        a = blendBlock(pa, pa + r.w, pa + 2 * r.w, ctrl, lower, wx, fy);
        b = pb ? blendBlock(pb, pb + r.w, pb + 2 * r.w, ctrl, lower, wx, fy) : a;
    }
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_setzero_si256()),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
    const __m128i both = _mm256_castsi256_si128(bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r.outA + i), both);
    if (pb) _mm_storel_epi64(reinterpret_cast<__m128i*>(r.outB + i), _mm_srli_si128(both, 8));
}

READER_AVX2 inline __m256i load16(const unsigned char* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The blends of 16 points in 16-bit lanes from their left and right pixels in the upper (u0, u1)
// and the lower row (d0, d1). With T and B the rows' horizontal blends (at most 65280) split
// into bytes, T * (256 - fy) + B * fy + 32768 = 256 * (H + 128) + L for H, L the blends of the
// high and of the low bytes; every sum is formed as 256 a + (b - a) f, exact modulo 2^16.
READER_AVX2 inline __m256i blend16(__m256i u0, __m256i u1, __m256i d0, __m256i d1, __m256i fx, __m256i fy) {
    const __m256i low = _mm256_set1_epi16(255);
    const __m256i t = _mm256_add_epi16(_mm256_slli_epi16(u0, 8), _mm256_mullo_epi16(_mm256_sub_epi16(u1, u0), fx));
    const __m256i b = _mm256_add_epi16(_mm256_slli_epi16(d0, 8), _mm256_mullo_epi16(_mm256_sub_epi16(d1, d0), fx));
    const __m256i th = _mm256_srli_epi16(t, 8), bh = _mm256_srli_epi16(b, 8);
    const __m256i tl = _mm256_and_si256(t, low), bl = _mm256_and_si256(b, low);
    const __m256i hi = _mm256_add_epi16(_mm256_slli_epi16(th, 8), _mm256_mullo_epi16(_mm256_sub_epi16(bh, th), fy));
    const __m256i lo = _mm256_add_epi16(_mm256_slli_epi16(tl, 8), _mm256_mullo_epi16(_mm256_sub_epi16(bl, tl), fy));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(hi, _mm256_set1_epi16(128)), _mm256_srli_epi16(lo, 8)), 8);
}

// blend16 of 16 points on consecutive columns from p on, in rows p and p + w.
READER_AVX2 inline __m256i rows16(const unsigned char* p, int w, __m256i fx, __m256i fy) {
    return blend16(load16(p), load16(p + 1), load16(p + w), load16(p + w + 1), fx, fy);
}

// rows16 where the lanes of `lower` lie a row further down.
READER_AVX2 inline __m256i rows16(const unsigned char* p, int w, __m256i fx, __m256i fy, __m256i lower) {
    const __m256i u0 = load16(p), u1 = load16(p + 1), d0 = load16(p + w), d1 = load16(p + w + 1);
    const __m256i e0 = load16(p + 2 * w), e1 = load16(p + 2 * w + 1);
    return blend16(_mm256_blendv_epi8(u0, d0, lower), _mm256_blendv_epi8(u1, d1, lower),
                   _mm256_blendv_epi8(d0, e0, lower), _mm256_blendv_epi8(d1, e1, lower), fx, fy);
}

// Sixteen points from point i on when they lie on 16 consecutive columns (steps of at most one
// pixel across) and two rows at most (steps of less than 1/15 pixel down); false, with nothing
// written, when they do not. Only the low 16 bits of a position make its
// weight, and with steps that small a lane's row is the first one's unless its low bits carried
// (or borrowed) past those of the first lane.
READER_AVX2 inline bool step16(const Avx2Run& r, int i, __m256i laneX, __m256i laneY) {
    const int64_t bx = r.x + i * r.sx, by = r.y + i * r.sy;
    const int left = static_cast<int>(bx >> 16);
    if (static_cast<int>((bx + 15 * r.sx) >> 16) - left != 15) return false;
    const int first = static_cast<int>(by >> 16), last = static_cast<int>((by + 15 * r.sy) >> 16);
    const __m256i y0 = _mm256_set1_epi16(static_cast<int16_t>(by));
    const __m256i vy = _mm256_add_epi16(y0, laneY);
    const __m256i fx = _mm256_srli_epi16(_mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(bx)), laneX), 8);
    const __m256i fy = _mm256_srli_epi16(vy, 8);
    const int up = std::min(first, last);
    const size_t o0 = static_cast<size_t>(up) * r.w + left;
    __m256i a, b;
    if (first == last) {
        a = rows16(r.planeA + o0, r.w, fx, fy);
        b = r.planeB ? rows16(r.planeB + o0, r.w, fx, fy) : a;
    } else {
        // Lanes on the lower row: carried past the first lane's low bits (downwards), or not
        // borrowed below them (upwards).
        const __m256i atOrAbove = _mm256_cmpeq_epi16(_mm256_max_epu16(vy, y0), vy);
        const __m256i atOrBelow = _mm256_cmpeq_epi16(_mm256_max_epu16(vy, y0), y0);
        const __m256i lower = r.sy > 0 ? _mm256_xor_si256(atOrAbove, _mm256_set1_epi16(-1)) : atOrBelow;
        a = rows16(r.planeA + o0, r.w, fx, fy, lower);
        b = r.planeB ? rows16(r.planeB + o0, r.w, fx, fy, lower) : a;
    }
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r.outA + i), _mm256_castsi256_si128(bytes));
    if (r.planeB) _mm_storeu_si128(reinterpret_cast<__m128i*>(r.outB + i), _mm256_extracti128_si256(bytes, 1));
    return true;
}

// innerRun on planes of at most 32768 x 32768 pixels: sixteen points per step where step16
// takes them, else eight.
READER_AVX2 void innerRunAvx2(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count,
                              unsigned char* outA, unsigned char* outB) {
    if (src.width < 14 || sx < -131072 || sx > 131072 || 7 * sy <= -65536 || 7 * sy >= 65536) {
        innerRun(src, x, y, sx, sy, count, outA, outB);
        return;
    }
    const Avx2Run r{&src, src.a, outB ? src.b : nullptr, src.width, src.height, x, y, sx, sy, outA, outB};
    int i = 0;
    // (15 steps of 14/15 pixel or less never reach 15 columns further.)
    if (15 * sx > 14 * 65536 && sx <= 65536 && 15 * sy > -65536 && 15 * sy < 65536) {
        const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m256i laneX = _mm256_mullo_epi16(lane, _mm256_set1_epi16(static_cast<int16_t>(sx)));
        const __m256i laneY = _mm256_mullo_epi16(lane, _mm256_set1_epi16(static_cast<int16_t>(sy)));
        for (; i + 16 <= count; i += 16) {
            if (step16(r, i, laneX, laneY)) continue;
            step8(r, i);
            step8(r, i + 8);
        }
    }
    for (; i + 8 <= count; i += 8) step8(r, i);
    if (i < count) innerRun(src, x + i * sx, y + i * sy, sx, sy, count - i, outA + i, outB ? outB + i : nullptr);
}

#endif  // TAVREL_KERNELS_X86

void sampleStripsWith(KernelSet set, const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                      const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB) {
    bool avx2 = set == KernelSet::Avx2 && kernelSetAvailable(set);
    const int32_t stepX = static_cast<int32_t>(std::lround(frame.cosA * 65536.0));
    const int32_t stepY = static_cast<int32_t>(std::lround(frame.sinA * 65536.0));
    const int64_t maxX = static_cast<int64_t>(width - 1) << 16, maxY = static_cast<int64_t>(height - 1) << 16;
    const StripSource src{planeA, stripB ? planeB : nullptr, width, height};
    const bool inner = width >= 2 && height >= 2;
#if TAVREL_KERNELS_X86
    avx2 = avx2 && width <= 32768 && height <= 32768;
#else
    (void)avx2;
#endif
    const int64_t n = frame.width;
    if (n <= 0) return;
    for (int j = 0; j < frame.height; ++j) {
        float x0, y0;
        stripToCrop(frame, 0.0f, static_cast<float>(j), x0, y0);
        const int64_t x = std::llround(x0 * 65536.0), y = std::llround(y0 * 65536.0);
        unsigned char* outA = stripA + static_cast<int64_t>(j) * frame.width;
        unsigned char* outB = stripB ? stripB + static_cast<int64_t>(j) * frame.width : nullptr;
        // Points on the plane [on0, on1), with both neighbours on it [in0, in1).
        int64_t on0 = 0, on1 = n;
        narrowRun(x, stepX, 0, maxX, on0, on1);
        narrowRun(y, stepY, 0, maxY, on0, on1);
        if (on1 <= on0) on0 = on1 = n;
        int64_t in0 = on0, in1 = on1;
        if (inner) {
            narrowRun(x, stepX, 0, maxX - 1, in0, in1);
            narrowRun(y, stepY, 0, maxY - 1, in0, in1);
        }
        if (!inner || in1 <= in0) in0 = in1 = on1;
        std::memset(outA, outside, static_cast<size_t>(on0));
        std::memset(outA + on1, outside, static_cast<size_t>(n - on1));
        if (outB) {
            std::memset(outB, outside, static_cast<size_t>(on0));
            std::memset(outB + on1, outside, static_cast<size_t>(n - on1));
        }
        edgeRun(src, x, y, stepX, stepY, on0, in0, outA, outB);
        edgeRun(src, x, y, stepX, stepY, in1, on1, outA, outB);
        if (in1 > in0) {
            const int64_t ix = x + in0 * stepX, iy = y + in0 * stepY;
            const int count = static_cast<int>(in1 - in0);
            unsigned char* a = outA + in0;
            unsigned char* b = outB ? outB + in0 : nullptr;
#if TAVREL_KERNELS_X86
            if (avx2) {
                innerRunAvx2(src, ix, iy, stepX, stepY, count, a, b);
                continue;
            }
#endif
            innerRun(src, ix, iy, stepX, stepY, count, a, b);
        }
    }
}

// Notes y as the first (if none yet) and as the last row of the columns of row that hold label.
inline __attribute__((always_inline)) void scanEdgeRow(const int* __restrict row, int n, int label, int y,
                                                       int* __restrict first, int* __restrict last) {
    // (Masks rather than && keep the loop vectorisable.)
    for (int k = 0; k < n; ++k) {
        const int hit = -static_cast<int>(row[k] == label);
        const int f = first[k];
        first[k] = (hit & (f >> 31)) ? y : f;
        last[k] = hit ? y : last[k];
    }
}

// regionEdgePoints in one pass down the box rows, tracking each column's first and last pixel;
// inlined into a plain and an AVX2 entry point, whose vectoriser then picks the instructions.
inline __attribute__((always_inline)) void regionEdgePointsBody(const std::vector<int>& labels, int width,
                                                                const Region& region, std::vector<EdgePoint>& top,
                                                                std::vector<EdgePoint>& bottom) {
    if (region.x1 < region.x0 || region.y1 < region.y0) return;
    const int n = region.x1 - region.x0 + 1, label = region.label;
    std::vector<int> ends(2 * static_cast<size_t>(n), -1);
    int* first = ends.data();
    int* last = first + n;
    for (int y = region.y0; y <= region.y1; ++y) {
        scanEdgeRow(labels.data() + static_cast<int64_t>(y) * width + region.x0, n, label, y, first, last);
    }
    for (int k = 0; k < n; ++k) {
        if (first[k] < 0) continue;
        const float x = static_cast<float>(region.x0 + k);
        top.push_back({x, static_cast<float>(first[k])});
        bottom.push_back({x, static_cast<float>(last[k])});
    }
}

void regionEdgePointsPortable(const std::vector<int>& labels, int width, const Region& region,
                              std::vector<EdgePoint>& top, std::vector<EdgePoint>& bottom) {
    regionEdgePointsBody(labels, width, region, top, bottom);
}

#if TAVREL_KERNELS_X86
__attribute__((target("avx2"))) void regionEdgePointsAvx2(const std::vector<int>& labels, int width,
                                                           const Region& region, std::vector<EdgePoint>& top,
                                                           std::vector<EdgePoint>& bottom) {
    regionEdgePointsBody(labels, width, region, top, bottom);
}
#endif

void regionEdgePointsWith(KernelSet set, const std::vector<int>& labels, int width, const Region& region,
                          std::vector<EdgePoint>& top, std::vector<EdgePoint>& bottom) {
    const bool avx2 = set == KernelSet::Avx2 && kernelSetAvailable(set);
#if TAVREL_KERNELS_X86
    if (avx2) {
        regionEdgePointsAvx2(labels, width, region, top, bottom);
        return;
    }
#else
    (void)avx2;
#endif
    regionEdgePointsPortable(labels, width, region, top, bottom);
}

float findSlantWith(KernelSet set, const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom,
                    float centreDeg, float rangeDeg, float stepDeg) {
    const bool avx2 = set == KernelSet::Avx2 && kernelSetAvailable(set);
    if ((top.empty() && bottom.empty()) || stepDeg <= 0) return centreDeg;
    auto score = alignmentLanesPortable;
#if TAVREL_KERNELS_X86
    if (avx2) score = alignmentLanesAvx2;
#else
    (void)avx2;
#endif
    SlantPoints tops, bottoms;
    tops.set(top);
    bottoms.set(bottom);
    SlantScratch scratch;
    // Scores of n slants, in groups of at most kLanes of near-equal size.
    auto scoreSlants = [&](const float* a, int n, double* out) {
        const int groups = (n + kLanes - 1) / kLanes;
        for (int g = 0, k0 = 0; g < groups; ++g) {
            const int m = (n - k0) / (groups - g);
            float c[kLanes], s[kLanes];
            for (int l = 0; l < m; ++l) {
                c[l] = std::cos(a[k0 + l] * kPi / 180);
                s[l] = std::sin(a[k0 + l] * kPi / 180);
            }
            double topSum[kLanes], bottomSum[kLanes];
            score(tops, c, s, m, scratch, topSum);
            score(bottoms, c, s, m, scratch, bottomSum);
            for (int l = 0; l < m; ++l) out[k0 + l] = topSum[l] + bottomSum[l];
            k0 += m;
        }
    };
    // The coarse slants' scores (of a coarse search of one batch), for fine slants that are the
    // very same floats.
    constexpr int kBatch = 64;
    std::vector<std::pair<float, double>> known;
    // Every fourth slant first, then every slant within four steps of the best of those.
    auto search = [&](float from, int steps, float step, bool remember) {
        float best = from;
        double bestScore = -1;
        for (int k0 = 0; k0 <= steps; k0 += kBatch) {
            const int n = std::min(kBatch, steps - k0 + 1);
            float a[kBatch], todo[kBatch];
            double sc[kBatch], done[kBatch];
            int where[kBatch], count = 0;
            for (int k = 0; k < n; ++k) {
                a[k] = from + (k0 + k) * step;
                where[k] = -1;
                for (const auto& [angle, value] : known) {
                    if (!remember && std::memcmp(&angle, &a[k], sizeof angle) == 0) {
                        sc[k] = value;
                        where[k] = kBatch;
                    }
                }
                if (where[k] < 0) {
                    where[k] = count;
                    todo[count++] = a[k];
                }
            }
            scoreSlants(todo, count, done);
            for (int k = 0; k < n; ++k) {
                if (where[k] < kBatch) sc[k] = done[where[k]];
                if (remember && steps < kBatch) known.emplace_back(a[k], sc[k]);
                if (sc[k] > bestScore) {
                    bestScore = sc[k];
                    best = a[k];
                }
            }
        }
        return best;
    };
    const int steps = static_cast<int>(std::floor(2 * rangeDeg / stepDeg + 0.5f));
    const float low = centreDeg - rangeDeg, high = low + steps * stepDeg;
    float coarse = search(low, steps / 4, 4 * stepDeg, true);
    float from = std::max(low, coarse - 4 * stepDeg);
    int fine = static_cast<int>(std::floor((std::min(high, coarse + 4 * stepDeg) - from) / stepDeg + 0.5f));
    return search(from, fine, stepDeg, false);
}

}  // namespace

float findSlant(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float centreDeg,
                float rangeDeg, float stepDeg) {
    return findSlantWith(activeKernelSet(), top, bottom, centreDeg, rangeDeg, stepDeg);
}

void regionEdgePoints(const std::vector<int>& labels, int width, const Region& region, std::vector<EdgePoint>& top,
                      std::vector<EdgePoint>& bottom) {
    regionEdgePointsWith(activeKernelSet(), labels, width, region, top, bottom);
}

RowSpan spanOfPoints(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float angleDeg) {
    float c = std::cos(angleDeg * kPi / 180), s = std::sin(angleDeg * kPi / 180);
    RowSpan span{1e30f, -1e30f, 1e30f, -1e30f};
    for (const auto* list : {&top, &bottom}) {
        for (const EdgePoint& p : *list) {
            float u = p.x * c + p.y * s, v = -p.x * s + p.y * c;
            span.u0 = std::min(span.u0, u);
            span.u1 = std::max(span.u1, u);
            span.v0 = std::min(span.v0, v);
            span.v1 = std::max(span.v1, v);
        }
    }
    if (span.u0 > span.u1) span = RowSpan{};
    return span;
}

std::vector<std::vector<int>> groupRows(const std::vector<RowSpan>& spans) {
    const int n = static_cast<int>(spans.size());
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            float overlap = std::min(spans[a].v1, spans[b].v1) - std::max(spans[a].v0, spans[b].v0);
            float lower = std::min(spans[a].v1 - spans[a].v0, spans[b].v1 - spans[b].v0);
            if (overlap >= 0.5f * lower) {
                int ra = root(a), rb = root(b);
                if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
            }
        }
    }
    std::vector<std::vector<int>> rows;
    std::vector<int> rowOf(n, -1);
    for (int a = 0; a < n; ++a) {
        int r = root(a);
        if (rowOf[r] < 0) {
            rowOf[r] = static_cast<int>(rows.size());
            rows.emplace_back();
        }
        rows[rowOf[r]].push_back(a);
    }
    auto centre = [&](const std::vector<int>& row) {
        float lo = 1e30f, hi = -1e30f;
        for (int i : row) {
            lo = std::min(lo, spans[i].v0);
            hi = std::max(hi, spans[i].v1);
        }
        return lo + hi;
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const std::vector<int>& a, const std::vector<int>& b) { return centre(a) < centre(b); });
    return rows;
}

StripFrame makeStripFrame(const RowSpan& span, float angleDeg, int margin) {
    StripFrame f;
    f.angleDeg = angleDeg;
    f.cosA = std::cos(angleDeg * kPi / 180);
    f.sinA = std::sin(angleDeg * kPi / 180);
    f.u0 = std::floor(span.u0) - margin;
    f.v0 = std::floor(span.v0) - margin;
    f.width = static_cast<int>(std::ceil(span.u1) - std::floor(span.u0)) + 1 + 2 * margin;
    f.height = static_cast<int>(std::ceil(span.v1) - std::floor(span.v0)) + 1 + 2 * margin;
    return f;
}

void stripToCrop(const StripFrame& frame, float i, float j, float& x, float& y) {
    float u = frame.u0 + i, v = frame.v0 + j;
    x = u * frame.cosA - v * frame.sinA;
    y = u * frame.sinA + v * frame.cosA;
}

void sampleStrips(const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB) {
    sampleStripsWith(activeKernelSet(), planeA, planeB, width, height, frame, outside, stripA, stripB);
}

void sampleStrip(const unsigned char* plane, int width, int height, const StripFrame& frame, unsigned char outside,
                 unsigned char* strip) {
    sampleStrips(plane, nullptr, width, height, frame, outside, strip, nullptr);
}

void regionEdgePoints(KernelSet set, const std::vector<int>& labels, int width, const Region& region,
                      std::vector<EdgePoint>& top, std::vector<EdgePoint>& bottom) {
    regionEdgePointsWith(set, labels, width, region, top, bottom);
}

float findSlant(KernelSet set, const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom,
                float centreDeg, float rangeDeg, float stepDeg) {
    return findSlantWith(set, top, bottom, centreDeg, rangeDeg, stepDeg);
}

void sampleStrips(KernelSet set, const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB) {
    sampleStripsWith(set, planeA, planeB, width, height, frame, outside, stripA, stripB);
}

namespace reference {

float findSlant(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float centreDeg,
                float rangeDeg, float stepDeg) {
    if ((top.empty() && bottom.empty()) || stepDeg <= 0) return centreDeg;
    std::vector<float> bins, vs;
    // Every fourth slant first, then every slant within four steps of the best of those.
    auto search = [&](float from, int steps, float step) {
        float best = from;
        double bestScore = -1;
        for (int k = 0; k <= steps; ++k) {
            float a = from + k * step;
            float c = std::cos(a * kPi / 180), s = std::sin(a * kPi / 180);
            double score = alignment(top, c, s, bins, vs) + alignment(bottom, c, s, bins, vs);
            if (score > bestScore) {
                bestScore = score;
                best = a;
            }
        }
        return best;
    };
    const int steps = static_cast<int>(std::floor(2 * rangeDeg / stepDeg + 0.5f));
    const float low = centreDeg - rangeDeg, high = low + steps * stepDeg;
    float coarse = search(low, steps / 4, 4 * stepDeg);
    float from = std::max(low, coarse - 4 * stepDeg);
    int fine = static_cast<int>(std::floor((std::min(high, coarse + 4 * stepDeg) - from) / stepDeg + 0.5f));
    return search(from, fine, stepDeg);
}

void regionEdgePoints(const std::vector<int>& labels, int width, const Region& region, std::vector<EdgePoint>& top,
                      std::vector<EdgePoint>& bottom) {
    for (int x = region.x0; x <= region.x1; ++x) {
        int first = -1, last = -1;
        for (int y = region.y0; y <= region.y1; ++y) {
            if (labels[static_cast<int64_t>(y) * width + x] != region.label) continue;
            if (first < 0) first = y;
            last = y;
        }
        if (first < 0) continue;
        top.push_back({static_cast<float>(x), static_cast<float>(first)});
        bottom.push_back({static_cast<float>(x), static_cast<float>(last)});
    }
}

void sampleStrips(const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB) {
    // Coordinates in 16.16 fixed point, weights in 8 bits.
    const int32_t stepX = static_cast<int32_t>(std::lround(frame.cosA * 65536.0));
    const int32_t stepY = static_cast<int32_t>(std::lround(frame.sinA * 65536.0));
    const int64_t maxX = static_cast<int64_t>(width - 1) << 16, maxY = static_cast<int64_t>(height - 1) << 16;
    auto blend = [](const unsigned char* p, int64_t r0, int64_t r1, int dx, int fx, int fy) {
        int top = p[r0] * (256 - fx) + p[r0 + dx] * fx;
        int bottom = p[r1] * (256 - fx) + p[r1 + dx] * fx;
        return static_cast<unsigned char>((top * (256 - fy) + bottom * fy + 32768) >> 16);
    };
    for (int j = 0; j < frame.height; ++j) {
        float x0, y0;
        stripToCrop(frame, 0.0f, static_cast<float>(j), x0, y0);
        int64_t x = std::llround(x0 * 65536.0), y = std::llround(y0 * 65536.0);
        unsigned char* outA = stripA + static_cast<int64_t>(j) * frame.width;
        unsigned char* outB = stripB ? stripB + static_cast<int64_t>(j) * frame.width : nullptr;
        // Positions move linearly along the row: when both ends lie inside the plane with a
        // right and a lower neighbour, every point between does too.
        const int64_t xe = x + static_cast<int64_t>(stepX) * (frame.width - 1);
        const int64_t ye = y + static_cast<int64_t>(stepY) * (frame.width - 1);
        auto innerPoint = [&](int64_t px, int64_t py) {
            return px >= 0 && py >= 0 && (px >> 16) <= width - 2 && (py >> 16) <= height - 2;
        };
        if (frame.width > 0 && width >= 2 && height >= 2 && innerPoint(x, y) && innerPoint(xe, ye)) {
            for (int i = 0; i < frame.width; ++i, x += stepX, y += stepY) {
                const int xi = static_cast<int>(x >> 16), yi = static_cast<int>(y >> 16);
                const int fx = static_cast<int>((x >> 8) & 255), fy = static_cast<int>((y >> 8) & 255);
                const int64_t r0 = static_cast<int64_t>(yi) * width + xi;
                outA[i] = blend(planeA, r0, r0 + width, 1, fx, fy);
                if (outB) outB[i] = blend(planeB, r0, r0 + width, 1, fx, fy);
            }
            continue;
        }
        for (int i = 0; i < frame.width; ++i, x += stepX, y += stepY) {
            if (x < 0 || y < 0 || x > maxX || y > maxY) {
                outA[i] = outside;
                if (outB) outB[i] = outside;
                continue;
            }
            int xi = static_cast<int>(x >> 16), yi = static_cast<int>(y >> 16);
            int fx = static_cast<int>((x >> 8) & 255), fy = static_cast<int>((y >> 8) & 255);
            int dx = xi + 1 < width ? 1 : 0;
            int64_t r0 = static_cast<int64_t>(yi) * width + xi;
            int64_t r1 = yi + 1 < height ? r0 + width : r0;
            outA[i] = blend(planeA, r0, r1, dx, fx, fy);
            if (outB) outB[i] = blend(planeB, r0, r1, dx, fx, fy);
        }
    }
}

void sampleStrip(const unsigned char* plane, int width, int height, const StripFrame& frame, unsigned char outside,
                 unsigned char* strip) {
    reference::sampleStrips(plane, nullptr, width, height, frame, outside, strip, nullptr);
}

}  // namespace reference

// The AVX2 row geometry kernels (compiled with -mavx2): the bodies compiled for AVX2, and
// hand-written strip blends: sixteen points on consecutive columns at a time in 16-bit lanes,
// else eight points whose pixels are shuffled out of 16 bytes of each row and blended in 32-bit
// lanes. Every form computes the very integers of the straightforward blend.
#include "reader/row_geometry_kernel_bodies.h"

#if TAVREL_KERNELS_X86
#ifndef __AVX2__
#error "row_geometry_kernels_avx2.cpp needs -mavx2 (set by cmake/TavrelLayers.cmake)"
#endif
#include <immintrin.h>

namespace rowgeometry {
namespace {

void laneRange(const float* nx, const float* py, size_t n, const float* c, const float* s, int m, float* lo,
               float* hi) {
    laneRangeBody(nx, py, n, c, s, m, lo, hi);
}
void splatLanes(const float* nx, const float* py, size_t n, const float* c, const float* s, const float* lo, int m,
                LaneChunk& chunk, float* bins) {
    splatLanesBody(nx, py, n, c, s, lo, m, chunk, bins);
}
void laneSquares(float* bins, size_t count, double* sums) { laneSquaresBody(bins, count, sums); }
void edgeRows(const int* labels, int width, int x0, int n, int y0, int y1, int label, int* first, int* last) {
    edgeRowsBody(labels, width, x0, n, y0, y1, label, first, last);
}


// The 16.16 blends of eight points from rows r0 and r1, 16 bytes from the block's leftmost
// pixel (ctrl picks each point's pixel pair, wx and fy are its weights).
inline __m256i blendRows(const unsigned char* r0, const unsigned char* r1, __m256i ctrl, __m256i wx,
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
inline __m256i blendBlock(const unsigned char* r0, const unsigned char* r1, const unsigned char* r2,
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
inline void step8(const Avx2Run& r, int i) {
    const int64_t bx = r.x + i * r.sx, by = r.y + i * r.sy;
    const int64_t ex = bx + 7 * r.sx, ey = by + 7 * r.sy;
    const int left = static_cast<int>(std::min(bx, ex) >> 16);
    const int up = static_cast<int>(std::min(by, ey) >> 16), down = static_cast<int>(std::max(by, ey) >> 16);
    // 16 bytes from the leftmost pixel of row down + 1 must lie inside the plane.
    if (down + 2 >= r.h && left + 16 > r.w) {
        kPortable.innerRun(*r.src, bx, by, r.sx, r.sy, 8, r.outA + i, r.outB ? r.outB + i : nullptr);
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

inline __m256i load16(const unsigned char* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The blends of 16 points in 16-bit lanes from their left and right pixels in the upper (u0, u1)
// and the lower row (d0, d1). With T and B the rows' horizontal blends (at most 65280) split
// into bytes, T * (256 - fy) + B * fy + 32768 = 256 * (H + 128) + L for H, L the blends of the
// high and of the low bytes; every sum is formed as 256 a + (b - a) f, exact modulo 2^16.
inline __m256i blend16(__m256i u0, __m256i u1, __m256i d0, __m256i d1, __m256i fx, __m256i fy) {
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
inline __m256i rows16(const unsigned char* p, int w, __m256i fx, __m256i fy) {
    return blend16(load16(p), load16(p + 1), load16(p + w), load16(p + w + 1), fx, fy);
}

// rows16 where the lanes of `lower` lie a row further down.
inline __m256i rows16(const unsigned char* p, int w, __m256i fx, __m256i fy, __m256i lower) {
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
inline bool step16(const Avx2Run& r, int i, __m256i laneX, __m256i laneY) {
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

// innerRun, on planes of at most 32768 x 32768 pixels sixteen points per step where step16
// takes them, else eight (larger planes: the portable run).
void innerRunAvx2(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count,
                              unsigned char* outA, unsigned char* outB) {
    if (src.width > 32768 || src.height > 32768 || src.width < 14 || sx < -131072 || sx > 131072 || 7 * sy <= -65536 || 7 * sy >= 65536) {
        kPortable.innerRun(src, x, y, sx, sy, count, outA, outB);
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
    if (i < count) kPortable.innerRun(src, x + i * sx, y + i * sy, sx, sy, count - i, outA + i, outB ? outB + i : nullptr);
}

}  // namespace

const GeometryKernels kAvx2 = {laneRange, splatLanes, laneSquares, innerRunAvx2, edgeRows};

}  // namespace rowgeometry
#endif

// The NEON row geometry kernels (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs
// it only where the processor reports NEON): hand-written strip blends of sixteen points on
// consecutive columns in 16-bit lanes (integer, so on both), and on arm64 hand-written slant
// ranges, bin indexes and squared bins (float: on 32-bit ARM the float loops stay the bodies,
// which the vectoriser leaves alone there, as NEON arithmetic flushes subnormals). The edge
// points are the body compiled for NEON.
#include "reader/row_geometry_kernel_bodies.h"

#if TAVREL_KERNELS_ARM
#include <arm_neon.h>

namespace rowgeometry {
namespace {

#if defined(__aarch64__)
// floatKey on 4 lanes.
inline int32x4_t floatKeys(float32x4_t v) {
    const int32x4_t b = vreinterpretq_s32_f32(v);
    return veorq_s32(b, vandq_s32(vshrq_n_s32(b, 31), vdupq_n_s32(0x7fffffff)));
}

// laneRangeBody 4 points a step: each v = nx s + y c from its two products (no fused form).
void laneRange(const float* nx, const float* py, size_t n, const float* c, const float* s, int m, float* lo,
               float* hi) {
    for (int l = 0; l < m; ++l) {
        const float cl = c[l], sl = s[l];
        const float32x4_t vc = vdupq_n_f32(cl), vs = vdupq_n_f32(sl);
        int32x4_t vLo = vdupq_n_s32(INT32_MAX), vHi = vdupq_n_s32(INT32_MIN);
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const int32x4_t k = floatKeys(vaddq_f32(vmulq_f32(vld1q_f32(nx + i), vs), vmulq_f32(vld1q_f32(py + i), vc)));
            vLo = vminq_s32(vLo, k);
            vHi = vmaxq_s32(vHi, k);
        }
        int32_t kLo = vminvq_s32(vLo), kHi = vmaxvq_s32(vHi);
        for (; i < n; ++i) {
            const int32_t k = floatKey(nx[i] * sl + py[i] * cl);
            kLo = std::min(kLo, k);
            kHi = std::max(kHi, k);
        }
        lo[l] = keyFloat(kLo);
        hi[l] = keyFloat(kHi);
    }
}

// splatLanesBody with the bin indexes and fractions 4 points a step (v truncated toward zero
// as the cast does); the splats themselves, one bin chain per slant, stay in point order.
void splatLanes(const float* nx, const float* py, size_t n, const float* c, const float* s, const float* lo, int m,
                LaneChunk& chunk, float* bin) {
    for (size_t i0 = 0; i0 < n; i0 += kChunk) {
        const int len = static_cast<int>(std::min<size_t>(kChunk, n - i0));
        for (int l = 0; l < m; ++l) {
            const float cl = c[l], sl = s[l], lol = lo[l];
            const float32x4_t vc = vdupq_n_f32(cl), vs = vdupq_n_f32(sl), vlo = vdupq_n_f32(lol);
            const int32x4_t lane = vdupq_n_s32(l);
            int* idx = chunk.idx[l];
            float* frac = chunk.f[l];
            int i = 0;
            for (; i + 4 <= len; i += 4) {
                const float32x4_t x = vld1q_f32(nx + i0 + i), y = vld1q_f32(py + i0 + i);
                const float32x4_t v = vsubq_f32(vaddq_f32(vmulq_f32(x, vs), vmulq_f32(y, vc)), vlo);
                const int32x4_t b = vcvtq_s32_f32(v);
                vst1q_s32(idx + i, vaddq_s32(vshlq_n_s32(b, 3), lane));
                vst1q_f32(frac + i, vsubq_f32(v, vcvtq_f32_s32(b)));
            }
            for (; i < len; ++i) {
                const float v = (nx[i0 + i] * sl + py[i0 + i] * cl) - lol;
                const int b = static_cast<int>(v);
                idx[i] = b * kLanes + l;
                frac[i] = v - b;
            }
        }
        for (int i = 0; i < len; ++i) {
            for (int l = 0; l < m; ++l) {
                float* at = bin + chunk.idx[l][i];
                const float f = chunk.f[l][i];
                at[0] += 1 - f;
                at[kLanes] += f;
            }
        }
    }
}
static_assert(kLanes == 8, "a bin row is two vectors of 4 floats, four of 2 doubles");

// laneSquaresBody with the 8 lanes' sums in four vectors of 2 doubles (a multiply, then an
// add, per lane and bin, in bin order), the bins cleared behind.
void laneSquares(float* bin, size_t count, double* sums) {
    float64x2_t acc[4];
    for (auto& a : acc) a = vdupq_n_f64(0.0);
    const float32x4_t zero = vdupq_n_f32(0.0f);
    for (size_t k = 0; k < count; ++k) {
        float* row = bin + k * kLanes;
        for (int h = 0; h < 2; ++h) {
            const float32x4_t v = vld1q_f32(row + 4 * h);
            vst1q_f32(row + 4 * h, zero);
            const float64x2_t a = vcvt_f64_f32(vget_low_f32(v)), b = vcvt_high_f64_f32(v);
            acc[2 * h] = vaddq_f64(acc[2 * h], vmulq_f64(a, a));
            acc[2 * h + 1] = vaddq_f64(acc[2 * h + 1], vmulq_f64(b, b));
        }
    }
    for (int q = 0; q < 4; ++q) vst1q_f64(sums + 2 * q, acc[q]);
}
#else
void laneRange(const float* nx, const float* py, size_t n, const float* c, const float* s, int m, float* lo,
               float* hi) {
    laneRangeBody(nx, py, n, c, s, m, lo, hi);
}
void splatLanes(const float* nx, const float* py, size_t n, const float* c, const float* s, const float* lo, int m,
                LaneChunk& chunk, float* bins) {
    splatLanesBody(nx, py, n, c, s, lo, m, chunk, bins);
}
void laneSquares(float* bins, size_t count, double* sums) { laneSquaresBody(bins, count, sums); }
#endif

void edgeRows(const int* labels, int width, int x0, int n, int y0, int y1, int label, int* first, int* last) {
    edgeRowsBody(labels, width, x0, n, y0, y1, label, first, last);
}

// The blends of 8 points in 16-bit lanes from their left and right pixels in the upper (u0, u1)
// and the lower row (d0, d1). With T and B the rows' horizontal blends (at most 65280) split
// into bytes, T * (256 - fy) + B * fy + 32768 = 256 * (H + 128) + L for H, L the blends of the
// high and of the low bytes; every sum is formed as 256 a + (b - a) f, exact modulo 2^16.
inline uint8x8_t blend8(uint16x8_t u0, uint16x8_t u1, uint16x8_t d0, uint16x8_t d1, uint16x8_t fx, uint16x8_t fy) {
    const uint16x8_t low = vdupq_n_u16(255);
    const uint16x8_t t = vaddq_u16(vshlq_n_u16(u0, 8), vmulq_u16(vsubq_u16(u1, u0), fx));
    const uint16x8_t b = vaddq_u16(vshlq_n_u16(d0, 8), vmulq_u16(vsubq_u16(d1, d0), fx));
    const uint16x8_t th = vshrq_n_u16(t, 8), bh = vshrq_n_u16(b, 8);
    const uint16x8_t tl = vandq_u16(t, low), bl = vandq_u16(b, low);
    const uint16x8_t hi = vaddq_u16(vshlq_n_u16(th, 8), vmulq_u16(vsubq_u16(bh, th), fy));
    const uint16x8_t lo = vaddq_u16(vshlq_n_u16(tl, 8), vmulq_u16(vsubq_u16(bl, tl), fy));
    return vshrn_n_u16(vaddq_u16(vaddq_u16(hi, vdupq_n_u16(128)), vshrq_n_u16(lo, 8)), 8);
}

// What the steps of one inner run share.
struct NeonRun {
    const unsigned char* planeA;
    const unsigned char* planeB;  // null for one plane
    size_t w;
    int64_t x, y, sx, sy;
    uint16x8_t laneX[2], laneY[2];  // lane k's offset from the first point's low 16 bits
    unsigned char* outA;
    unsigned char* outB;
};

// The 16 blends of one plane from p (the upper left pixel of the first point): lanes of
// lower[h] lie a row further down.
inline uint8x16_t plane16(const unsigned char* p, size_t w, const uint16x8_t* fx, const uint16x8_t* fy, bool two,
                          const uint16x8_t* lower) {
    uint8x8_t out[2];
    for (int h = 0; h < 2; ++h) {
        const unsigned char* q = p + 8 * h;
        uint16x8_t u0 = vmovl_u8(vld1_u8(q)), u1 = vmovl_u8(vld1_u8(q + 1));
        uint16x8_t d0 = vmovl_u8(vld1_u8(q + w)), d1 = vmovl_u8(vld1_u8(q + w + 1));
        if (two) {
            const uint16x8_t e0 = vmovl_u8(vld1_u8(q + 2 * w)), e1 = vmovl_u8(vld1_u8(q + 2 * w + 1));
            u0 = vbslq_u16(lower[h], d0, u0);
            u1 = vbslq_u16(lower[h], d1, u1);
            d0 = vbslq_u16(lower[h], e0, d0);
            d1 = vbslq_u16(lower[h], e1, d1);
        }
        out[h] = blend8(u0, u1, d0, d1, fx[h], fy[h]);
    }
    return vcombine_u8(out[0], out[1]);
}

// Sixteen points from point i on when they lie on 16 consecutive columns (steps of at most one
// pixel across) and two rows at most (steps of less than 1/15 pixel down); false, with nothing
// written, when they do not. Only the low 16 bits of a position make its weight, and with
// steps that small a lane's row is the first one's unless its low bits carried (or borrowed)
// past those of the first lane. Every pixel read belongs to a point of the run or to its right
// or lower neighbour, so all lie on the plane.
inline bool step16(const NeonRun& r, int i) {
    const int64_t bx = r.x + i * r.sx, by = r.y + i * r.sy;
    const int64_t left = bx >> 16;
    if (((bx + 15 * r.sx) >> 16) - left != 15) return false;
    const int64_t first = by >> 16, last = (by + 15 * r.sy) >> 16;
    const uint16x8_t y0 = vdupq_n_u16(static_cast<uint16_t>(by)), x0 = vdupq_n_u16(static_cast<uint16_t>(bx));
    uint16x8_t fx[2], fy[2], lower[2];
    for (int h = 0; h < 2; ++h) {
        const uint16x8_t vy = vaddq_u16(y0, r.laneY[h]);
        fx[h] = vshrq_n_u16(vaddq_u16(x0, r.laneX[h]), 8);
        fy[h] = vshrq_n_u16(vy, 8);
        // Lanes on the lower row: carried past the first lane's low bits (downwards), or not
        // borrowed below them (upwards).
        lower[h] = r.sy > 0 ? vcltq_u16(vy, y0) : vcleq_u16(vy, y0);
    }
    const bool two = first != last;
    const size_t o0 = static_cast<size_t>(std::min(first, last)) * r.w + static_cast<size_t>(left);
    vst1q_u8(r.outA + i, plane16(r.planeA + o0, r.w, fx, fy, two, lower));
    if (r.planeB) vst1q_u8(r.outB + i, plane16(r.planeB + o0, r.w, fx, fy, two, lower));
    return true;
}

// innerRun sixteen points per step where step16 takes them (runs of steps just under one pixel
// across and shallow down), the rest of the run portable.
void innerRun(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count, unsigned char* outA,
              unsigned char* outB) {
    int i = 0;
    // (15 steps of 14/15 pixel or less never reach 15 columns further.)
    if (count >= 16 && 15 * sx > 14 * 65536 && sx <= 65536 && 15 * sy > -65536 && 15 * sy < 65536) {
        NeonRun r{src.a, outB ? src.b : nullptr, static_cast<size_t>(src.width), x, y, sx, sy, {}, {}, outA, outB};
        static const uint16_t kLane[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        for (int h = 0; h < 2; ++h) {
            const uint16x8_t lane = vld1q_u16(kLane + 8 * h);
            r.laneX[h] = vmulq_u16(lane, vdupq_n_u16(static_cast<uint16_t>(sx)));
            r.laneY[h] = vmulq_u16(lane, vdupq_n_u16(static_cast<uint16_t>(sy)));
        }
        for (; i + 16 <= count; i += 16) {
            if (step16(r, i)) continue;
            kPortable.innerRun(src, x + i * sx, y + i * sy, sx, sy, 16, outA + i, outB ? outB + i : nullptr);
        }
    }
    if (i < count) kPortable.innerRun(src, x + i * sx, y + i * sy, sx, sy, count - i, outA + i, outB ? outB + i : nullptr);
}

}  // namespace

const GeometryKernels kNeon = {laneRange, splatLanes, laneSquares, innerRun, edgeRows};

}  // namespace rowgeometry
#endif

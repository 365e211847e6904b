// The NEON gap profile kernels (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs
// it only where the processor reports NEON): the bodies compiled for NEON, and on arm64
// hand-written dips of 8 columns a step. On 32-bit ARM, whose
// baseline has no NEON, the vectoriser turns their integer loops into NEON code (it leaves the
// float ones alone: NEON arithmetic there flushes subnormals).
#include "reader/row_split_kernel_bodies.h"

#if TAVREL_KERNELS_ARM
#include <arm_neon.h>

namespace rowsplit {
namespace {

void extents(const unsigned char* mask, int w, int n, uint8_t* count, uint8_t* top, uint8_t* end) {
    extentsBody(mask, w, n, count, top, end);
}
void pairMax(const unsigned char* src, int64_t n, int64_t step, unsigned char* out) { pairMaxBody(src, n, step, out); }
#if defined(__aarch64__)
// dipOf on 4 lanes: the same float operations per lane, the clamps as the body's selects (NaN,
// from a side of 0, passes both and is then dropped with every side not above the adds).
// counted: all ones where the side lies above level.
struct Dip4 {
    float32x4_t add;
    uint32x4_t counted;
};
struct DipConstants {
    float32x4_t zero, one, third;
    int32x4_t counts, adds;
};
inline DipConstants dipConstants(int level) {
    return {vdupq_n_f32(0.0f), vdupq_n_f32(1.0f), vdupq_n_f32(0.3f), vdupq_n_s32(std::min(std::max(level, -1), 255)),
            vdupq_n_s32(std::min(std::max(level, 0), 255))};
}
inline Dip4 dip4(uint16x4_t side16, uint16x4_t pixel16, const DipConstants& c) {
    const int32x4_t side = vreinterpretq_s32_u32(vmovl_u16(side16));
    const int32x4_t px = vreinterpretq_s32_u32(vmovl_u16(pixel16));
    const float32x4_t inverse = vdivq_f32(c.one, vmulq_f32(c.third, vcvtq_f32_s32(side)));
    float32x4_t dip = vmulq_f32(vcvtq_f32_s32(vsubq_s32(side, px)), inverse);
    dip = vbslq_f32(vcltq_f32(dip, c.zero), c.zero, dip);
    dip = vbslq_f32(vcltq_f32(c.one, dip), c.one, dip);
    const uint32x4_t added = vcgtq_s32(side, c.adds);
    return {vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(dip), added)), vcgtq_s32(side, c.counts)};
}

// The dips of the 8 columns at pixel, left and right, as two Dip4.
inline void dip8(const unsigned char* pixel, const unsigned char* left, const unsigned char* right,
                 const DipConstants& c, Dip4& d0, Dip4& d1) {
    const uint16x8_t side = vmovl_u8(vmin_u8(vld1_u8(left), vld1_u8(right)));
    const uint16x8_t px = vmovl_u8(vld1_u8(pixel));
    d0 = dip4(vget_low_u16(side), vget_low_u16(px), c);
    d1 = dip4(vget_high_u16(side), vget_high_u16(px), c);
}

void dipAdd(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n, int level,
            float* sum, int* rows) {
    const DipConstants c = dipConstants(level);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        Dip4 d[2];
        dip8(pixel + i, left + i, right + i, c, d[0], d[1]);
        for (int h = 0; h < 2; ++h) {
            vst1q_f32(sum + i + 4 * h, vaddq_f32(vld1q_f32(sum + i + 4 * h), d[h].add));
            vst1q_s32(rows + i + 4 * h, vsubq_s32(vld1q_s32(rows + i + 4 * h), vreinterpretq_s32_u32(d[h].counted)));
        }
    }
    dipAddBody(pixel + i, left + i, right + i, n - i, level, sum + i, rows + i);
}

// rowBlockBody for 8 rows without storing the dips: per step of 4 columns the dips of the 8
// rows are transposed, so that two vectors hold a column of the 8 rows, and added column by
// column (each row's sum in column order); the last partial step in scalar.
void rowBlock(const unsigned char* strip, const unsigned char* win, int w, int y0, int n, int reach, int level,
              float* sums, int* counts, float* scratch) {
    if (n != 8) return kPortable.rowBlock(strip, win, w, y0, n, reach, level, sums, counts, scratch);
    const DipConstants c = dipConstants(level);
    const unsigned char *pixel[8], *left[8], *right[8];
    for (int j = 0; j < 8; ++j) {
        const int64_t at = static_cast<int64_t>(y0 + j) * w;
        pixel[j] = strip + at;
        left[j] = win + (at - static_cast<int64_t>(reach) * w);
        right[j] = win + (at + w);
    }
    float32x4_t s0 = vdupq_n_f32(0.0f), s1 = s0;  // rows 0 .. 3, 4 .. 7
    int32x4_t counted[8];
    for (int j = 0; j < 8; ++j) counted[j] = vdupq_n_s32(0);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        Dip4 lo[8], hi[8];  // columns x .. x + 3, x + 4 .. x + 7 of each row
        for (int j = 0; j < 8; ++j) {
            dip8(pixel[j] + x, left[j] + x, right[j] + x, c, lo[j], hi[j]);
            counted[j] = vsubq_s32(vsubq_s32(counted[j], vreinterpretq_s32_u32(lo[j].counted)),
                                   vreinterpretq_s32_u32(hi[j].counted));
        }
        for (const Dip4* d : {lo, hi}) {
            // 4 x 4 transposes of rows 0 .. 3 and 4 .. 7: column k of each in t[k].
            for (int g = 0; g < 2; ++g) {
                const float32x4_t a = d[4 * g].add, b = d[4 * g + 1].add, e = d[4 * g + 2].add, h = d[4 * g + 3].add;
                const float32x4_t ab0 = vtrn1q_f32(a, b), ab1 = vtrn2q_f32(a, b);
                const float32x4_t eh0 = vtrn1q_f32(e, h), eh1 = vtrn2q_f32(e, h);
                const float64x2_t p0 = vreinterpretq_f64_f32(ab0), p1 = vreinterpretq_f64_f32(ab1);
                const float64x2_t q0 = vreinterpretq_f64_f32(eh0), q1 = vreinterpretq_f64_f32(eh1);
                const float32x4_t col[4] = {vreinterpretq_f32_f64(vtrn1q_f64(p0, q0)), vreinterpretq_f32_f64(vtrn1q_f64(p1, q1)),
                                            vreinterpretq_f32_f64(vtrn2q_f64(p0, q0)), vreinterpretq_f32_f64(vtrn2q_f64(p1, q1))};
                float32x4_t& s = g == 0 ? s0 : s1;
                for (int k = 0; k < 4; ++k) s = vaddq_f32(s, col[k]);
            }
        }
    }
    vst1q_f32(sums, s0);
    vst1q_f32(sums + 4, s1);
    const int adds = std::max(level, 0);
    for (int j = 0; j < 8; ++j) {
        int count = vaddvq_s32(counted[j]);
        for (int i = x; i < w; ++i) {
            const int side = std::min(left[j][i], right[j][i]);
            sums[j] += dipOf(side, pixel[j][i], adds);
            count += side > level ? 1 : 0;
        }
        counts[j] = count;
    }
    (void)scratch;
}
#else
void dipAdd(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n, int level,
            float* sum, int* rows) {
    dipAddBody(pixel, left, right, n, level, sum, rows);
}
void rowBlock(const unsigned char* strip, const unsigned char* win, int w, int y0, int n, int reach, int level,
              float* sums, int* counts, float* scratch) {
    rowBlockBody(strip, win, w, y0, n, reach, level, sums, counts, scratch);
}
#endif
void rowSums(const unsigned char* plane, int w, int x0, int x1, int y0, int y1, int32_t* out) {
    rowSumsBody(plane, w, x0, x1, y0, y1, out);
}
void columnSums(const unsigned char* plane, int w, int x0, int x1, int y0, int y1, int32_t* out) {
    columnSumsBody(plane, w, x0, x1, y0, y1, out);
}

}  // namespace

const GapKernels kNeon = {extents, pairMax, dipAdd, rowBlock, rowSums, columnSums};

}  // namespace rowsplit
#endif

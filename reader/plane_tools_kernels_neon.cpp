// The NEON plane step kernels (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs it
// only where the processor reports NEON): the bodies compiled for NEON, and hand-written
// halving and, on arm64, mat rows (32-bit NEON float arithmetic flushes subnormals, so there the
// mat rows are the portable ones).
#include "reader/plane_tools_kernel_bodies.h"

#if TAVREL_KERNELS_ARM
#include <arm_neon.h>

namespace planetools {
namespace {

void threshold(const unsigned char* plane, int64_t n, int level, unsigned char* mask) {
    thresholdBody(plane, n, level, mask);
}
void subtract(const unsigned char* gray, const unsigned char* mat, int64_t n, unsigned char* out) {
    subtractBody(gray, mat, n, out);
}

// halveBody 16 output pixels a step: byte pairs summed pairwise into 16 bits, the two rows
// added, rounded and shifted, narrowed back; the rest of the row in scalar.
void halve(const unsigned char* gray, int width, int height, unsigned char* out) {
    const int ow = width / 2, oh = height / 2;
    const uint16x8_t two = vdupq_n_u16(2);
    for (int y = 0; y < oh; ++y) {
        const unsigned char* r0 = gray + static_cast<int64_t>(2 * y) * width;
        const unsigned char* r1 = r0 + width;
        unsigned char* o = out + static_cast<int64_t>(y) * ow;
        int x = 0;
        for (; x + 16 <= ow; x += 16) {
            const uint16x8_t a = vaddq_u16(vaddq_u16(vpaddlq_u8(vld1q_u8(r0 + 2 * x)), vpaddlq_u8(vld1q_u8(r1 + 2 * x))), two);
            const uint16x8_t b =
                vaddq_u16(vaddq_u16(vpaddlq_u8(vld1q_u8(r0 + 2 * x + 16)), vpaddlq_u8(vld1q_u8(r1 + 2 * x + 16))), two);
            vst1q_u8(o + x, vcombine_u8(vshrn_n_u16(a, 2), vshrn_n_u16(b, 2)));
        }
        for (; x < ow; ++x) {
            o[x] = static_cast<unsigned char>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
        }
    }
}

#if defined(__aarch64__)
// The mat row run by run in steps of 8 straight into row (each run's overrun of up to 7 bytes
// is overwritten by the next run, the last one's by what the caller writes there next): per
// pixel the same multiplies and adds in the same order, truncated and saturated to a byte.
void interpolate(const float* level, int gw, const MatRuns& runs, int, float*, unsigned char* row) {
    const int n = static_cast<int>(runs.cell.size());
    const float32x4_t half = vdupq_n_f32(0.5f);
    const float* oneMinus = runs.oneMinus.data();
    const float* f = runs.f.data();
    for (int r = 0; r < n; ++r) {
        const float32x4_t left = vdupq_n_f32(level[runs.cell[r]]);
        const float32x4_t right = vdupq_n_f32(level[std::min(runs.cell[r] + 1, gw - 1)]);
        for (int x = runs.start[r], end = runs.start[r + 1]; x < end; x += 8) {
            uint16x4_t q[2];
            for (int h = 0; h < 2; ++h) {
                float32x4_t v = vaddq_f32(vmulq_f32(left, vld1q_f32(oneMinus + x + 4 * h)), vmulq_f32(right, vld1q_f32(f + x + 4 * h)));
                v = vaddq_f32(v, half);
                q[h] = vqmovn_u32(vcvtq_u32_f32(v));
            }
            vst1_u8(row + x, vqmovn_u16(vcombine_u16(q[0], q[1])));
        }
    }
}
#else
void interpolate(const float* level, int gw, const MatRuns& runs, int width, float* v, unsigned char* row) {
    interpolateBody(level, gw, runs, width, v, row);
}
#endif
void gradients(const unsigned char* plane, int width, int x0, int x1, int y0, int y1, int64_t* across,
               int64_t* down) {
    gradientsBody(plane, width, x0, x1, y0, y1, across, down);
}

void knotRow(const int* above, const int* below, int knots, int weight, const unsigned char* g, int width, int* knot,
             unsigned char* c) {
    knotRowBody(above, below, knots, weight, g, width, knot, c);
}

void byteRuns(const unsigned char* plane, int width, int height, int from, int n, unsigned char level,
              unsigned char* longest) {
    byteRunsBody(plane, width, height, from, n, level, longest);
}

}  // namespace

const MatKernels kNeon = {threshold, subtract, halve, interpolate, gradients, knotRow, byteRuns};

}  // namespace planetools
#endif

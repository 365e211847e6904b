// The NEON face matching kernels (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs
// it only where the processor reports NEON): on arm64 hand-written sampling taps and emitted
// rows (float, so arm64 only), and everywhere hand-written integer products of the cross sums,
// the fine block bounds and the pair test (16-bit factors multiplied and accumulated into 32-bit
// lanes, which wrap as the scalar int32 sums do, and whose totals the bounds keep within int32),
// and the other bodies compiled for NEON. On 32-bit ARM, whose baseline has no NEON, the
// vectoriser turns their integer loops into NEON code; it leaves the float loops alone (NEON
// arithmetic there flushes subnormals, which would change results).
#include "reader/face_kernel_bodies.h"

#if TAVREL_KERNELS_ARM
#include <arm_neon.h>

namespace facekernels {
namespace {

#if defined(__aarch64__)
// The taps across 8 at a time where their pixels lie within 16 bytes of the row (a table lookup
// of those bytes by the AVX2 kernel's picks, whose 0x80 gives 0 as a tap off the plane must),
// else one at a time; per tap left + step x f, a separate multiply and add as the body's.
// (A kept tap's keep is 1 and a dropped one reads 0 + 0 x 0, so keep needs no multiply.)
void across(const unsigned char* src, const AcrossTaps& t, float* out) {
    const int chunks = t.count / 8;
    for (int c = 0; c < chunks; ++c) {
        const int j = 8 * c;
        if (!t.direct[c]) {
            for (int i = j; i < j + 8; ++i) {
                const int a = src[t.i0[i]], b = src[t.i1[i]];
                out[i] = (a + (b - a) * t.f[i]) * t.keep[i];
            }
            continue;
        }
        const uint8x16_t bytes = vld1q_u8(src + t.base[c]);
        for (int h = 0; h < 2; ++h) {
            const int32x4_t a = vreinterpretq_s32_u8(vqtbl1q_u8(bytes, vld1q_u8(t.pickLeft[c] + 16 * h)));
            const int32x4_t b = vreinterpretq_s32_u8(vqtbl1q_u8(bytes, vld1q_u8(t.pickRight[c] + 16 * h)));
            const float32x4_t step = vcvtq_f32_s32(vsubq_s32(b, a));
            vst1q_f32(out + j + 4 * h, vaddq_f32(vcvtq_f32_s32(a), vmulq_f32(step, vld1q_f32(t.f + j + 4 * h))));
        }
    }
}

// emitBody 8 outputs a step: the sums over the K x K taps in the body's order (a separate
// multiply and add each), the mean (a true division for K = 3) plus 0.5 truncated and
// saturated to a byte, which for means of bytes is the body's conversion.
template <int K>
inline void emit(const float* const* r0, const float* const* r1, const float* fy, int stride, unsigned char* out) {
    constexpr float kk = static_cast<float>(K * K);
    float32x4_t f[K];
    for (int b = 0; b < K; ++b) f[b] = vdupq_n_f32(fy[b]);
    const float32x4_t half = vdupq_n_f32(0.5f), divisor = vdupq_n_f32(kk), inverse = vdupq_n_f32(1.0f / kk);
    for (int j = 0; j < stride; j += 8) {
        uint16x4_t q[2];
        for (int h = 0; h < 2; ++h) {
            const int at = j + 4 * h;
            float32x4_t acc = vdupq_n_f32(0.0f);
            for (int b = 0; b < K; ++b) {
                for (int a = 0; a < K; ++a) {
                    const float32x4_t x = vld1q_f32(r0[b] + a * stride + at), y = vld1q_f32(r1[b] + a * stride + at);
                    acc = vaddq_f32(acc, vaddq_f32(x, vmulq_f32(vsubq_f32(y, x), f[b])));
                }
            }
            const float32x4_t mean = K == 3 ? vdivq_f32(acc, divisor) : vmulq_f32(acc, inverse);
            q[h] = vqmovun_s32(vcvtq_s32_f32(vaddq_f32(mean, half)));
        }
        vst1_u8(out + j, vqmovn_u16(vcombine_u16(q[0], q[1])));
    }
}

void emitRow(int k, const float* const* r0, const float* const* r1, const float* fy, int stride, unsigned char* out) {
    if (k == 1) {
        emit<1>(r0, r1, fy, stride, out);
    } else if (k == 2) {
        emit<2>(r0, r1, fy, stride, out);
    } else {
        emit<3>(r0, r1, fy, stride, out);
    }
}
#else
void across(const unsigned char* src, const AcrossTaps& t, float* out) { acrossBody(src, t, out); }
void emitRow(int k, const float* const* r0, const float* const* r1, const float* fy, int stride, unsigned char* out) {
    emitRowBody(k, r0, r1, fy, stride, out);
}
#endif
int countAtMost(const unsigned char* interior, int ww, int v) { return countAtMostBody(interior, ww, v); }
void scale(const unsigned char* in, int n, int paper, unsigned char* out) { scaleBody(in, n, paper, out); }
void blur(const unsigned char* s, int ww, int wh, uint16_t* across, unsigned char* out) {
    blurBody(s, ww, wh, across, out);
}
void ink(const unsigned char* window, int16_t* out) { inkBody(window, out); }
void squares(const int16_t* ink, int64_t* out) { squaresBody(ink, out); }
static_assert(kInnerW == 32 && kFineCols == 16, "an interior row is four vectors of 8, a fine block row two");

inline int32_t sumLanes(int32x4_t v) {
    const int64x2_t pairs = vpaddlq_s32(v);
    return static_cast<int32_t>(static_cast<uint32_t>(vgetq_lane_s64(pairs, 0) + vgetq_lane_s64(pairs, 1)));
}

// acc += a[0 .. 7] x b[0 .. 7], widened.
inline int32x4_t dot8(int32x4_t acc, const int16_t* a, const int16_t* b) {
    const int16x8_t x = vld1q_s16(a), y = vld1q_s16(b);
    acc = vmlal_s16(acc, vget_low_s16(x), vget_low_s16(y));
    return vmlal_s16(acc, vget_high_s16(x), vget_high_s16(y));
}

// The interior at `hand` (rows kWindowW apart) times a kInnerW-wide plane.
inline int32_t interiorDot(const int16_t* hand, const int16_t* plane) {
    int32x4_t a0 = vdupq_n_s32(0), a1 = a0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* hp = hand + y * kWindowW;
        const int16_t* tp = plane + y * kInnerW;
        a0 = dot8(dot8(a0, hp, tp), hp + 8, tp + 8);
        a1 = dot8(dot8(a1, hp + 16, tp + 16), hp + 24, tp + 24);
    }
    return sumLanes(vaddq_s32(a0, a1));
}

void crosses(const int16_t* ink, const int16_t* tmpl, const int* offsets, int n, int32_t* out) {
    for (int i = 0; i < n; ++i) out[i] = interiorDot(ink + offsets[i], tmpl);
}
void coarseCrosses(const CoarseBlocks& b, const int16_t* blocks, int32_t* out) { coarseCrossesBody(b, blocks, out); }
void coarseBounds(const int32_t* cross, const CoarseBlocks& b, double tmplSquares, double tmplResidual, double* out) {
    coarseBoundsBody(cross, b, tmplSquares, tmplResidual, out);
}
void fineCrosses(const int16_t* grid, const int* shifts, int n, const int16_t* blocks, int32_t* out) {
    for (int i = 0; i < n; ++i) {
        const int16_t* g0 = grid + (shifts[i] / kCoarseSide) * kGridW + shifts[i] % kCoarseSide;
        int32x4_t acc = vdupq_n_s32(0);
        for (int by = 0; by < kFineRows; ++by) {
            const int16_t* g = g0 + by * kGridW;
            const int16_t* t = blocks + by * kFineCols;
            acc = dot8(dot8(acc, g, t), g + 8, t + 8);
        }
        out[i] = sumLanes(acc);
    }
}
int32_t pairWeights(const int16_t* ta, const int16_t* tb, int16_t* weight) { return pairWeightsBody(ta, tb, weight); }
int64_t kindWeights(const int16_t* weight, const int16_t* t, int16_t* high, int16_t* low) {
    return kindWeightsBody(weight, t, high, low);
}
void offsetSquares(const int16_t* ink, int16_t* out) { offsetSquaresBody(ink, out); }
void handTimes(const int16_t* ink, const int* offsets, int n, const int16_t* high, const int16_t* low, int32_t* sums) {
    for (int i = 0; i < n; ++i) {
        sums[2 * i] = interiorDot(ink + offsets[i], high);
        sums[2 * i + 1] = interiorDot(ink + offsets[i], low);
    }
}
int64_t weightTimesAt(const int16_t* squares, const int16_t* weight) {
    int64_t c = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* sp = squares + y * kWindowW;
        const int16_t* wp = weight + y * kInnerW;
        int32x4_t row = dot8(dot8(vdupq_n_s32(0), sp, wp), sp + 8, wp + 8);
        row = dot8(dot8(row, sp + 16, wp + 16), sp + 24, wp + 24);
        c += sumLanes(row);
    }
    return c;
}
void weightTimes(const int16_t* squares, const int* offsets, int n, const int16_t* weight, int64_t* out) {
    for (int i = 0; i < n; ++i) out[i] = weightTimesAt(squares + offsets[i], weight);
}

}  // namespace

const FaceKernels kNeon = {
    across,        emitRow,      countAtMost,   scale,
    blur,          ink,          squares,       crosses,
    coarseCrosses, coarseBounds, fineCrosses,   pairWeights,
    kindWeights,   offsetSquares, handTimes,    weightTimes,
};

}  // namespace facekernels
#endif

// The NEON face matching kernels (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs
// it only where the processor reports NEON): hand-written integer products of the cross sums,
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

void across(const unsigned char* src, const AcrossTaps& t, float* out) { acrossBody(src, t, out); }
void emitRow(int k, const float* const* r0, const float* const* r1, const float* fy, int stride, unsigned char* out) {
    emitRowBody(k, r0, r1, fy, stride, out);
}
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
void coarseBounds(const int32_t* cross, const double* handSquares, double blockSquares, double* out) {
    coarseBoundsBody(cross, handSquares, blockSquares, out);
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
void handTimes(const int16_t* hand, const int16_t* high, const int16_t* low, int32_t* sums) {
    sums[0] = interiorDot(hand, high);
    sums[1] = interiorDot(hand, low);
}
int64_t weightTimes(const int16_t* squares, const int16_t* weight) {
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

}  // namespace

const FaceKernels kNeon = {
    across,        emitRow,      countAtMost,   scale,
    blur,          ink,          squares,       crosses,
    coarseCrosses, coarseBounds, fineCrosses,   pairWeights,
    kindWeights,   offsetSquares, handTimes,    weightTimes,
};

}  // namespace facekernels
#endif

// The kernels of face matching (face_match.h), one table per kernel set: the sizes and records
// they share, the table type, and the sampling and normalising steps built on them. The
// kernels give the same bytes and floats as the straightforward code of the reference; their
// bodies (face_kernel_bodies.h) are compiled into face_kernels_c.cpp (portable, which the
// compiler vectorises for the baseline), face_kernels_avx2.cpp and face_kernels_neon.cpp.
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "reader/face_match.h"

namespace facekernels {

constexpr int kInnerW = kFaceWidth - 2 * kFaceBorder;
constexpr int kInnerH = kFaceHeight - 2 * kFaceBorder;
constexpr int kInnerSize = kInnerW * kInnerH;
constexpr int kWindowW = kFaceWidth + 2 * kFaceMargin;
constexpr int kWindowH = kFaceHeight + 2 * kFaceMargin;
constexpr int kWindowSize = kWindowW * kWindowH;
constexpr int kInnerOrigin = kFaceMargin + kFaceBorder;  // window row and column of the unshifted interior
constexpr int kShiftSide = 2 * kFaceShift + 1;
constexpr int kCoarseReach = 2, kCoarseStep = 2;
constexpr int kCoarseSide = 2 * kCoarseReach / kCoarseStep + 1;
constexpr int kCoarseCount = kCoarseSide * kCoarseSide;
constexpr int kFineKinds = 6;
constexpr float kDecisiveMargin = 0.5f;
constexpr int kBlock = 4, kFineBlock = 2;
constexpr int kBlockCols = kInnerW / kBlock, kBlockCount = kBlockCols * (kInnerH / kBlock);
constexpr int kFineCols = kInnerW / kFineBlock, kFineRows = kInnerH / kFineBlock;
constexpr int kFineBlockCount = kFineCols * kFineRows;
// The fine blocks of every coarse shift lie on one grid of fine blocks, which starts at the
// interior shifted by -kCoarseReach either way.
constexpr int kGridOrigin = kInnerOrigin - kCoarseReach;
constexpr int kGridW = kFineCols + 2 * kCoarseReach / kFineBlock;
constexpr int kGridH = kFineRows + 2 * kCoarseReach / kFineBlock;
static_assert(kCoarseStep == kFineBlock && kBlock == 2 * kFineBlock && kCoarseReach % kFineBlock == 0,
              "coarse shifts move the blocks by whole fine blocks");
static_assert(kInnerW == 32, "the AVX2 kernels take an interior row as two 16-lane vectors");
// Sampling: the longest window side (margins up to kFaceMargin), up to kMaxTaps taps per pixel
// along each axis, each tap's row of outputs padded to whole 8-lane vectors.
constexpr int kMaxSide = kFaceHeight + 2 * kFaceMargin;
constexpr int kMaxTaps = 3;
constexpr int kTapStride = (kMaxSide + 7) / 8 * 8;
constexpr int kRowCache = 8;

// The taps across of one sampling call: tap a of output p at a * stride + p. A tap outside
// the plane (or in the padding) reads pixel 0 and is multiplied by keep = 0. For the AVX2
// kernel, each run of 8 taps whose pixels lie within 16 bytes of the row (`direct`) also
// has the byte shuffles that put its left and its right pixels, from those 16 bytes at
// `base` (in both 128-bit lanes), into 32-bit lanes; a tap outside picks zeros.
struct AcrossTaps {
    int count = 0;
    alignas(32) int32_t i0[kMaxTaps * kTapStride], i1[kMaxTaps * kTapStride];
    alignas(32) float f[kMaxTaps * kTapStride], keep[kMaxTaps * kTapStride];
    int32_t base[kMaxTaps * kTapStride / 8];
    bool direct[kMaxTaps * kTapStride / 8];
    alignas(32) unsigned char pickLeft[kMaxTaps * kTapStride / 8][32], pickRight[kMaxTaps * kTapStride / 8][32];
};

// A sampled, normalised hand window: its ink and the squared ink of the interior at every
// shift.
struct Window {
    alignas(32) int16_t ink[kWindowSize];
    int64_t squares[kShiftSide * kShiftSide];
};

// The block sums of a hand window at the coarse shifts: the grid of fine blocks they share, the
// coarse blocks of each shift, and the sums of squares of both per shift. For the bounds, per
// shift: the interior's squared ink, and the root of the part of it that each block size leaves
// out (the squared ink less the block sums' squares over the block area).
struct CoarseBlocks {
    alignas(32) int16_t grid[kGridH * kGridW];
    alignas(32) int16_t coarse[kCoarseCount][kBlockCount];
    int64_t coarseSquares[kCoarseCount], fineSquares[kCoarseCount];
    double handSquares[kCoarseCount], coarseResidual[kCoarseCount], fineResidual[kCoarseCount];
};


// A lower bound of the distance at one placement from block sums of B x B pixels: with P the
// mean over each block and Q = 1 - P, |h - g t|^2 = |P(h - g t)|^2 + |Qh - g Qt|^2 and the
// second term is at least (|Qh| - g |Qt|)^2, so the distance is at least the quadratic in g of
// the full squared ink (handSquares, tmplSquares) whose cross term is <Ph, Pt> + |Qh| |Qt|
// (blockCross = the block sums' cross sum / (B x B), exact for B a power of two), minimised
// over the gains allowed. (Static: each kernel set's file compiles its own copy for its target.)
static inline double residualBound(double blockCross, double handSquares, double handResidual, double tmplSquares,
                                   double tmplResidual) {
    const double c = blockCross + handResidual * tmplResidual;
    double gain = tmplSquares > 0 ? c / tmplSquares : 1.0;
    gain = gain < 0.7 ? 0.7 : (1.4 < gain ? 1.4 : gain);
    return (handSquares - 2 * gain * c + gain * gain * tmplSquares) / (kInnerW * kInnerH);
}

// One kernel set: what each kernel computes is in face_kernel_bodies.h.
struct FaceKernels {
    void (*across)(const unsigned char*, const AcrossTaps&, float*);
    void (*emitRow)(int, const float* const*, const float* const*, const float*, int, unsigned char*);
    int (*countAtMost)(const unsigned char*, int, int);
    void (*scale)(const unsigned char*, int, int, unsigned char*);
    void (*blur)(const unsigned char*, int, int, uint16_t*, unsigned char*);
    void (*ink)(const unsigned char*, int16_t*);
    void (*squares)(const int16_t*, int64_t*);
    void (*crosses)(const int16_t*, const int16_t*, const int*, int, int32_t*);
    void (*coarseCrosses)(const CoarseBlocks&, const int16_t*, int32_t*);
    void (*coarseBounds)(const int32_t*, const CoarseBlocks&, double, double, double*);
    void (*fineCrosses)(const int16_t*, const int*, int, const int16_t*, int32_t*);
    int32_t (*pairWeights)(const int16_t*, const int16_t*, int16_t*);
    int64_t (*kindWeights)(const int16_t*, const int16_t*, int16_t*, int16_t*);
    void (*offsetSquares)(const int16_t*, int16_t*);
    void (*handTimes)(const int16_t*, const int*, int, const int16_t*, const int16_t*, int32_t*);
    void (*weightTimes)(const int16_t*, const int*, int, const int16_t*, int64_t*);
};


extern const FaceKernels kPortable;
#if TAVREL_KERNELS_X86
extern const FaceKernels kAvx2;
#endif
#if TAVREL_KERNELS_ARM
extern const FaceKernels kNeon;
#endif

// The table of `set`: its own, else the best below it (portable where the processor lacks it).
const FaceKernels& faceKernels(KernelSet set);

// sampleFace and normaliseFace on the kernels of one set.
void sampleWith(const FaceKernels& kn, const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn,
                float scale, int margin, unsigned char* window);
void normaliseWith(const FaceKernels& kn, unsigned char* window, int margin);

}  // namespace facekernels

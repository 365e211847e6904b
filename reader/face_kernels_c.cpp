// The portable face matching kernels: the bodies compiled for the baseline target.
#include "reader/face_kernel_bodies.h"

namespace facekernels {
namespace {

// Gives every kernel its plain form by forwarding to the shared bodies, and chooses the table a
// caller works with. The functions have the same names as those of the other kernel sets, so they
// stay in an unnamed namespace and are reached only through kPortable. faceKernels is compiled
// here because this file is built for every target.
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
void crosses(const int16_t* ink, const int16_t* tmpl, const int* offsets, int n, int32_t* out) {
    crossesBody(ink, tmpl, offsets, n, out);
}
void coarseCrosses(const CoarseBlocks& b, const int16_t* blocks, int32_t* out) { coarseCrossesBody(b, blocks, out); }
void coarseBounds(const int32_t* cross, const CoarseBlocks& b, double tmplSquares, double tmplResidual, double* out) {
    coarseBoundsBody(cross, b, tmplSquares, tmplResidual, out);
}
void fineCrosses(const int16_t* grid, const int* shifts, int n, const int16_t* blocks, int32_t* out) {
    fineCrossesBody(grid, shifts, n, blocks, out);
}
int32_t pairWeights(const int16_t* ta, const int16_t* tb, int16_t* weight) { return pairWeightsBody(ta, tb, weight); }
int64_t kindWeights(const int16_t* weight, const int16_t* t, int16_t* high, int16_t* low) {
    return kindWeightsBody(weight, t, high, low);
}
void offsetSquares(const int16_t* ink, int16_t* out) { offsetSquaresBody(ink, out); }
// The body handles one placement, so the loop over the shifts is here; each shift fills two
// neighbouring places of sums.
void handTimes(const int16_t* ink, const int* offsets, int n, const int16_t* high, const int16_t* low, int32_t* sums) {
    for (int i = 0; i < n; ++i) handTimesBody(ink + offsets[i], high, low, sums + 2 * i);
}
// One 64-bit sum per shift; with n = 0 nothing is written.
void weightTimes(const int16_t* squares, const int* offsets, int n, const int16_t* weight, int64_t* out) {
    for (int i = 0; i < n; ++i) out[i] = weightTimesBody(squares + offsets[i], weight);
}


}  // namespace

// The order has to follow the members of FaceKernels, as the entries are matched by position.
const FaceKernels kPortable = {
    across,        emitRow,      countAtMost,   scale,
    blur,          ink,          squares,       crosses,
    coarseCrosses, coarseBounds, fineCrosses,   pairWeights,
    kindWeights,   offsetSquares, handTimes,    weightTimes,
};

// The tables live as long as the program, so a caller may keep the reference.
const FaceKernels& faceKernels(KernelSet set) {
    // kAvx2 and kNeon are declared only for their own processors, so they are named through macros
    // that must drop the name elsewhere.
    return kernelTable<FaceKernels>(set, kPortable, nullptr, TAVREL_X86_TABLE(kAvx2), TAVREL_ARM_TABLE(kNeon));
}

}  // namespace facekernels

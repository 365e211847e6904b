// The portable plane step kernels: the bodies compiled for the baseline target.
#include "reader/plane_tools_kernel_bodies.h"

namespace planetools {
namespace {

// These wrappers sit in an unnamed namespace, so the NEON file can define functions with the same
// names and signatures without a clash at link time.
void threshold(const unsigned char* plane, int64_t n, int level, unsigned char* mask) {
    thresholdBody(plane, n, level, mask);
}
void subtract(const unsigned char* gray, const unsigned char* mat, int64_t n, unsigned char* out) {
    subtractBody(gray, mat, n, out);
}
void halve(const unsigned char* gray, int width, int height, unsigned char* out) { halveBody(gray, width, height, out); }
// The arm64 NEON version ignores width and v, but here both are passed on to the body, so a caller
// going through the table must supply them whichever set is chosen.
void interpolate(const float* level, int gw, const MatRuns& runs, int width, float* v, unsigned char* row) {
    interpolateBody(level, gw, runs, width, v, row);
}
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

// Filled by position, in the same order as kNeon. The seven signatures all differ, so a swapped
// pair fails to compile.
const MatKernels kPortable = {threshold, subtract, halve, interpolate, gradients, knotRow, byteRuns};

// kNeon exists only in builds where TAVREL_KERNELS_ARM is set, so it is named through a macro; a
// direct reference would not link elsewhere.
const MatKernels& matKernels(KernelSet set) {
    return kernelTable<MatKernels>(set, kPortable, nullptr, TAVREL_X86_TABLE(kAvx2), TAVREL_ARM_TABLE(kNeon));
}

}  // namespace planetools

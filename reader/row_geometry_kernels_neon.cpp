// The NEON row geometry kernels (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs
// it only where the processor reports NEON): the bodies compiled for NEON (on 32-bit ARM the
// vectoriser leaves their float loops alone: NEON arithmetic there flushes subnormals), with the
// portable strip blends.
#include "reader/row_geometry_kernel_bodies.h"

#if TAVREL_KERNELS_ARM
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
void laneSquares(const float* bins, size_t count, double* sums) { laneSquaresBody(bins, count, sums); }
void edgeRows(const int* labels, int width, int x0, int n, int y0, int y1, int label, int* first, int* last) {
    edgeRowsBody(labels, width, x0, n, y0, y1, label, first, last);
}
void innerRun(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count, unsigned char* outA,
              unsigned char* outB) {
    kPortable.innerRun(src, x, y, sx, sy, count, outA, outB);
}

}  // namespace

const GeometryKernels kNeon = {laneRange, splatLanes, laneSquares, innerRun, edgeRows};

}  // namespace rowgeometry
#endif

// The NEON gap profile kernels (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs
// it only where the processor reports NEON): the bodies compiled for NEON. On 32-bit ARM, whose
// baseline has no NEON, the vectoriser turns their integer loops into NEON code (it leaves the
// float ones alone: NEON arithmetic there flushes subnormals).
#include "reader/row_split_kernel_bodies.h"

#if TAVREL_KERNELS_ARM
namespace rowsplit {
namespace {

void extents(const unsigned char* mask, int w, int n, uint8_t* count, uint8_t* top, uint8_t* end) {
    extentsBody(mask, w, n, count, top, end);
}
void pairMax(const unsigned char* src, int64_t n, int64_t step, unsigned char* out) { pairMaxBody(src, n, step, out); }
void dipAdd(const unsigned char* pixel, const unsigned char* left, const unsigned char* right, int n, int level,
            float* sum, int* rows) {
    dipAddBody(pixel, left, right, n, level, sum, rows);
}
void rowBlock(const unsigned char* strip, const unsigned char* win, int w, int y0, int n, int reach, int level,
              float* sums, int* counts, float* scratch) {
    rowBlockBody(strip, win, w, y0, n, reach, level, sums, counts, scratch);
}

}  // namespace

const GapKernels kNeon = {extents, pairMax, dipAdd, rowBlock};

}  // namespace rowsplit
#endif

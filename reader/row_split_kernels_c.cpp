// The portable gap profile kernels: the bodies compiled for the baseline target.
#include "reader/row_split_kernel_bodies.h"

namespace rowsplit {
namespace {

// Wraps the shared kernel bodies in plain functions and gathers these in one table, so that a
// caller picks a whole set of kernels at once. Each wrapper passes its arguments on unchanged, so
// its results are those of the body. gapKernels then returns the table for the set asked for, with
// this one as the portable choice.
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
void rowSums(const unsigned char* plane, int w, int x0, int x1, int y0, int y1, int32_t* out) {
    rowSumsBody(plane, w, x0, x1, y0, y1, out);
}
void columnSums(const unsigned char* plane, int w, int x0, int x1, int y0, int y1, int32_t* out) {
    columnSumsBody(plane, w, x0, x1, y0, y1, out);
}

}  // namespace

// Filled by position, so this order must stay the member order of GapKernels. The NEON rowBlock
// also calls through this table for blocks of other than 8 rows.
const GapKernels kPortable = {extents, pairMax, dipAdd, rowBlock, rowSums, columnSums};

const GapKernels& gapKernels(KernelSet set) {
    return kernelTable<GapKernels>(set, kPortable, nullptr, TAVREL_X86_TABLE(kAvx2), TAVREL_ARM_TABLE(kNeon));
}

}  // namespace rowsplit

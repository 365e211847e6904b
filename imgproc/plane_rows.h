// Row kernels behind the fast plane operations, 3 x 3 filters, ratio edges and pipelines: a
// portable C set and, on x86-64, an AVX2 set that gives the same bytes for every input; and the
// plane drivers that run them. The drivers handle borders, plane edges and parameters; the
// kernels see only runs of pixels whose neighbours all lie inside.
//
// The per-call parameter records (HighPassMap, RatioTable) are built from the very formulas of
// the straightforward code; the kernels reproduce their tables.
#pragma once

#include "core/cpu.h"

// The high-pass stretch at one threshold t (neither 0 nor 255), as a table and, where it agrees
// with the table on every byte, as a multiply form for vector code.
struct HighPassMap {
    int threshold;
    unsigned char table[256];  // stretch of every byte, from the double-precision formula
    bool multiplyForm;         // table[v] == whole * k + ((k * frac) >> 16) for k = max(v - t, 0)
    int whole;                 // 255 / (255 - t)
    int frac;                  // ceil((255 % (255 - t)) * 65536 / (255 - t)), below 65536
};
// Fills `map` for a threshold other than 0 and 255.
void buildHighPassMap(int threshold, HighPassMap& map);

// The ratio test of the edge detectors at half-window 0, as a least marking reference byte per
// own byte: the single-precision test (ref + 0.1f) / (own + 0.1f) > threshold rises with ref.
struct RatioTable {
    unsigned short minRef[256];  // least reference byte that marks, per own byte; 256: none does
    bool byteForm;               // every minRef >= 1: the test is ref > minRef - 1 on bytes
    alignas(32) unsigned char groups[16][32];  // (minRef - 1) ^ 0x80 of bytes 16k..16k+15, twice
    // byteForm, and minRef[b] - 1 == min(255, b + ((10 b + 1) * slope >> 16)) for every b (near
    // 1 the exact test is ref > t b + 0.1 (t - 1), so slope is about 6554 (t - 1)).
    bool lineForm;
    int slope;
};
// The straightforward detectors' decision for one pair of bytes at half-window 0.
bool ratioMarks(int ref, int own, float threshold);
// Fills `table` from ratioMarks (about 512 evaluations, walking both monotone directions), and
// its line form where one reproduces it.
void buildRatioTable(float threshold, RatioTable& table);

// gx^2 + gy^2 of the Prewitt pair at which the magnitude modulo 256 crosses 64: the wrapped
// byte is above 64 exactly when an odd number of these bounds are <= the value (enough for
// every 8-bit input, whose largest value is 2 * 765^2).
constexpr int kWrapAbove64Bounds[8] = {65 * 65,   256 * 256, 321 * 321, 512 * 512,
                                       577 * 577, 768 * 768, 833 * 833, 1024 * 1024};
// The same bounds on values shifted right by 7, which fit 16-bit lanes: the odd squares (even
// entries) less one and the even squares are multiples of 128, so value >= bound is
// (value - 1) >> 7 >= (bound - 1) / 128 for the first and value >> 7 >= bound / 128 for the second.
constexpr int wrapAbove64Shifted(int k) {
    return k % 2 == 0 ? (kWrapAbove64Bounds[k] - 1) / 128 : kWrapAbove64Bounds[k] / 128;
}
constexpr bool wrapAbove64ShiftIsExact() {
    for (int k = 0; k < 8; ++k)
        if ((k % 2 == 0 ? kWrapAbove64Bounds[k] - 1 : kWrapAbove64Bounds[k]) % 128 != 0) return false;
    return true;
}
static_assert(wrapAbove64ShiftIsExact(), "every bound must survive the shift by 7");
constexpr int kWrapAbove64Shifted[8] = {wrapAbove64Shifted(0), wrapAbove64Shifted(1), wrapAbove64Shifted(2),
                                        wrapAbove64Shifted(3), wrapAbove64Shifted(4), wrapAbove64Shifted(5),
                                        wrapAbove64Shifted(6), wrapAbove64Shifted(7)};
// Whether the Prewitt magnitude of gx^2 + gy^2 (>= 0), taken modulo 256, is above 64; computed
// on the shifted values, as the vector kernels do.
inline bool wrapsAbove64(int squares) {
    const int even = squares >> 7, odd = squares > 0 ? (squares - 1) >> 7 : -1;
    bool above = false;
    for (int k = 0; k < 8; ++k) above ^= (k % 2 == 0 ? odd : even) >= kWrapAbove64Shifted[k];
    return above;
}

// A set of row kernels. Point kernels take n bytes and allow src == dst. Neighbourhood kernels
// take the rows above, at and below the first output pixel (up, mid, down point at its column),
// read columns -1 .. n of each, and write out[0 .. n - 1]; out is a different plane.
struct PlaneKernels {
    const char* name;
    // 255 - v.
    void (*negative)(const unsigned char* src, unsigned char* dst, int n);
    // 255 where v > threshold (any int), else 0.
    void (*binarize)(const unsigned char* src, unsigned char* dst, int n, int threshold);
    // The high-pass stretch of the map.
    void (*highPass)(const unsigned char* src, unsigned char* dst, int n, const HighPassMap& map);
    // Smoothing sum (1 2 1 / 1 4 1 / 1 2 1) / 16.
    void (*gaussian)(const unsigned char* up, const unsigned char* mid, const unsigned char* down,
                     unsigned char* out, int n);
    // Smoothing followed by the high-pass stretch of the map.
    void (*gaussianHighPass)(const unsigned char* up, const unsigned char* mid, const unsigned char* down,
                             unsigned char* out, int n, const HighPassMap& map);
    // Gradient magnitude modulo 256 for edge types 1 (Sobel), 2 (Prewitt), 3 (central difference).
    void (*edge[3])(const unsigned char* up, const unsigned char* mid, const unsigned char* down,
                    unsigned char* out, int n);
    // 255 where the Prewitt magnitude modulo 256 is above 64, else 0.
    void (*prewittAbove64)(const unsigned char* up, const unsigned char* mid, const unsigned char* down,
                           unsigned char* out, int n);
    // 255 where max(refA[i], refB[i]) >= minRef[own[i]], else 0.
    void (*ratio)(const unsigned char* own, const unsigned char* refA, const unsigned char* refB,
                  unsigned char* out, int n, const RatioTable& table);
};

// The kernels of `set`: the set's own, else the best below it (Portable where the processor
// lacks the set). The plane operations run planeKernels(activeKernelSet()).
const PlaneKernels& planeKernels(KernelSet set);

// A neighbourhood kernel of PlaneKernels (gaussian, edge, prewittAbove64).
using NeighbourhoodRow = void (*)(const unsigned char* up, const unsigned char* mid, const unsigned char* down,
                                  unsigned char* out, int n);

// Row y of the smoothing of a plane (width, height >= 1), each value stretched by `map` when one
// is given; `zeroRow` holds `width` zero bytes that stand for the rows outside the plane.
void smoothRow(const PlaneKernels& kernels, const unsigned char* src, unsigned char* dst, int width, int height,
               int y, const unsigned char* zeroRow, const HighPassMap* map);
// smoothRow written to the row `out` (width bytes) instead of row y of a plane.
void smoothRowTo(const PlaneKernels& kernels, const unsigned char* src, unsigned char* out, int width, int height,
                 int y, const unsigned char* zeroRow, const HighPassMap* map);
// smoothRow over every row.
void smoothPlaneRows(const PlaneKernels& kernels, const unsigned char* src, unsigned char* dst, int width,
                     int height, const unsigned char* zeroRow, const HighPassMap* map);
// Row y of `row` on every pixel whose 3 x 3 window lies inside the plane, 0 on the outermost row
// and column on every side (width, height >= 1).
void interiorRow(const unsigned char* src, unsigned char* dst, int width, int height, int y, NeighbourhoodRow row);
// interiorRow of the rows `up`, `mid` and `down` of a plane (rows y - 1, y, y + 1 where they
// exist), written to the row `out`.
void interiorRowOf(const unsigned char* up, const unsigned char* mid, const unsigned char* down, unsigned char* out,
                   int width, int height, int y, NeighbourhoodRow row);
// interiorRow over every row.
void interiorPlaneRows(const unsigned char* src, unsigned char* dst, int width, int height, NeighbourhoodRow row);
// Half-window-0 ratio marks of one row against the column `offset` nearer the middle (0 outside
// the row), joined with the marks against `refRow` (the same columns of another row; nullptr
// when that row lies outside the plane, where it reads 0).
void ratioRowAcross(const PlaneKernels& kernels, const RatioTable& table, const unsigned char* own,
                    const unsigned char* refRow, unsigned char* out, int width, int offset);

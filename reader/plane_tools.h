// Whole-plane steps of the reader's localisation: the Otsu threshold, the estimate of the mat
// (the cloth the tiles lie on, whose brightness may drift across the picture), the
// mat-corrected plane and the tile mask.
//
// Planes are 8-bit gray, row-major, stride = width. Everything works per call on the caller's
// buffers and local scratch.
//
// The public functions run vectorised kernels that give the same bytes and floats as the
// straightforward versions kept in namespace reference. The kernels come in a portable form
// (SSE2 on x86-64, NEON on ARM) and, on x86-64, an AVX2 one; the overloads taking a
// KernelSet run a chosen set (the tests compare every set with the reference).
#pragma once

#include <cstdint>
#include <vector>

#include "core/cpu.h"

// The Otsu level of a 256-bin histogram: the t maximising the between-class variance of the
// classes <= t and > t; the first best t wins, and an empty or one-valued histogram gives the
// lowest occupied level (0 when empty).
int otsuThreshold(const uint32_t histogram[256]);

// otsuThreshold of the histogram of `count` pixels.
int otsuThresholdPixels(const unsigned char* pixels, int64_t count);

// Estimates the mat brightness at every pixel: cells of `cell` x `cell` pixels whose majority
// lies at or below the plane's Otsu level take the median of those pixels; cells covered by
// tiles are filled from their known neighbours ring by ring; the grid is smoothed once (3 x 3
// mean) and interpolated bilinearly between cell centres. With no mat cell at all the whole
// plane gets the median of the pixels at or below the Otsu level.
void estimateMat(const unsigned char* gray, int width, int height, int cell, unsigned char* mat);
void estimateMat(KernelSet set, const unsigned char* gray, int width, int height, int cell, unsigned char* mat);

// The mat estimate before interpolation: gw x gh smoothed cell levels of `cell` x `cell` pixel cells
// (flat = true when no cell showed mat; the whole plane then takes flatLevel).
struct MatGrid {
    int cell = 0, gw = 0, gh = 0;
    std::vector<float> level;
    bool flat = false;
    unsigned char flatLevel = 0;
};
// The grid estimateMat interpolates (a flat grid's levels all hold flatLevel; an empty plane
// gives an empty, flat grid at 0).
void estimateMatGrid(const unsigned char* gray, int width, int height, int cell, MatGrid& grid);
// Interpolates the grid bilinearly between cell centres into a width x height plane at `scale` times the
// resolution the grid was measured at (a cell spans cell * scale output pixels; clamped at the outer half cells).
void renderMat(const MatGrid& grid, int scale, int width, int height, unsigned char* mat);
void renderMat(KernelSet set, const MatGrid& grid, int scale, int width, int height, unsigned char* mat);

// Halves a plane: out is (width / 2) x (height / 2), each pixel the rounded mean (a + b + c + d + 2) >> 2 of
// its 2 x 2 block (an odd last column or row is left out).
void halvePlane(const unsigned char* gray, int width, int height, unsigned char* out);
void halvePlane(KernelSet set, const unsigned char* gray, int width, int height, unsigned char* out);

// out = max(0, gray - mat) per pixel.
void subtractMat(const unsigned char* gray, const unsigned char* mat, int width, int height, unsigned char* out);
void subtractMat(KernelSet set, const unsigned char* gray, const unsigned char* mat, int width, int height,
                 unsigned char* out);

// Subtracts a mat given at knots from a width x height plane: out = max(0, gray - mat), the mat
// in 1/128 levels at knots every kMatKnotSpacing columns and rows (grid: (height - 1) /
// kMatKnotSpacing + 2 rows of (width - 1) / kMatKnotSpacing + 2 knots; knots past the last
// column or row stand for that column or row), linear between them in fixed point. Knot levels
// outside 0 .. 255 * 128 are taken the reference's way.
constexpr int kMatKnotSpacing = 16;
void subtractKnotMat(const unsigned char* gray, int width, int height, const int* grid, unsigned char* out);
void subtractKnotMat(KernelSet set, const unsigned char* gray, int width, int height, const int* grid,
                     unsigned char* out);

// mask = 255 where plane > level, else 0.
void thresholdPlane(const unsigned char* plane, int width, int height, int level, unsigned char* mask);
void thresholdPlane(KernelSet set, const unsigned char* plane, int width, int height, int level,
                    unsigned char* mask);

// best[x - x0] = the longest run of pixels >= level down column x of the plane, for x0 <= x < x1.
void columnLongestRuns(const unsigned char* plane, int width, int height, int x0, int x1, int level, int* best);
void columnLongestRuns(KernelSet set, const unsigned char* plane, int width, int height, int x0, int x1, int level,
                       int* best);

// The sums over x0 <= x < x1, y0 <= y < y1 of |p(x + 1, y) - p(x, y)| (across) and
// |p(x, y + 1) - p(x, y)| (down); the caller keeps x1 < width and y1 < the plane's height.
void gradientSums(const unsigned char* plane, int width, int x0, int x1, int y0, int y1, int64_t& across,
                  int64_t& down);
// The same on a chosen kernel set.
void gradientSums(KernelSet set, const unsigned char* plane, int width, int x0, int x1, int y0, int y1,
                  int64_t& across, int64_t& down);

namespace reference {
// The straightforward version, kept as the reference the fast one is tested against.
int otsuThresholdPixels(const unsigned char* pixels, int64_t count);
// The straightforward version, kept as the reference the fast one is tested against.
void estimateMat(const unsigned char* gray, int width, int height, int cell, unsigned char* mat);
// The straightforward version, kept as the reference the fast one is tested against.
void subtractMat(const unsigned char* gray, const unsigned char* mat, int width, int height, unsigned char* out);
// The straightforward version, kept as the reference the fast one is tested against.
void subtractKnotMat(const unsigned char* gray, int width, int height, const int* grid, unsigned char* out);
// The straightforward version, kept as the reference the fast one is tested against.
void thresholdPlane(const unsigned char* plane, int width, int height, int level, unsigned char* mask);
// The straightforward version, kept as the reference the fast one is tested against.
void renderMat(const MatGrid& grid, int scale, int width, int height, unsigned char* mat);
// The straightforward version, kept as the reference the fast one is tested against.
void halvePlane(const unsigned char* gray, int width, int height, unsigned char* out);
// The straightforward version, kept as the reference the fast one is tested against.
void columnLongestRuns(const unsigned char* plane, int width, int height, int x0, int x1, int level, int* best);
// The straightforward version, kept as the reference the fast one is tested against.
void gradientSums(const unsigned char* plane, int width, int x0, int x1, int y0, int y1, int64_t& across,
                  int64_t& down);
}  // namespace reference

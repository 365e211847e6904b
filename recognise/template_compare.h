// Measuring tools of recognition over gray planes (stride = width): fetching a tile image out
// of a store, shifting a plane, scores of how far apart two planes are (0 identical ... 255,
// lower is closer), the best score over a grid of small shifts, and the blank-tile test.
//
// The scores, the shift-grid comparison and the blank test run on the kernels of
// tile_kernels.h and allocate nothing; the namespace `reference` holds the straightforward
// versions, which they match exactly on every input.
#pragma once

// Copies the 6144 bytes of tile image `index` of the store into dst; the index is not bounded.
void getHaiImgFromArray(int index, unsigned char* store, unsigned char* dst);

// Moves the content left by dx and up by dy into dst, filling what comes from outside the plane with 0.
void shiftImage(unsigned char* src, unsigned char* dst, int width, int height, int dx, int dy);

// Truncated mean absolute difference (no squares), summed in single precision; 0 for a non-positive size.
int calcSumOfSquaredDifference(unsigned char* a, unsigned char* b, int width, int height);

// Overlap: 255 x the share of pixels above 128 in both planes, truncated (higher is closer); 0 for no pixels.
int calcSumOfSquaredDifferenceEx(unsigned char* a, unsigned char* b, int width, int height);

// Writes 255 to out where a and b are equal and 0 where they differ; returns 0.
int calcSumOfSquaredDifferenceImg(unsigned char* a, unsigned char* b, int width, int height, unsigned char* out);

// Lowest 64 x 96 score over shifts -r, -r + 3, ... <= r per axis (range 2: -2 and 1; a negative range: 255).
int compareEx(unsigned char* candidate, unsigned char* reference, int width, int height, int rangeX, int rangeY);

// Logs the count of pixels above 128; 1 (after "found HAKU\n") when it is below 2% of the pixels, else 0.
int judgeHaku(unsigned char* plane, int width, int height);

namespace reference {
// Straightforward versions of the functions above: a single-precision running sum over every
// pixel, and compareEx shifting into a scratch plane of its own for each grid point.
int calcSumOfSquaredDifference(unsigned char* a, unsigned char* b, int width, int height);
int compareEx(unsigned char* candidate, unsigned char* reference, int width, int height, int rangeX, int rangeY);
int judgeHaku(unsigned char* plane, int width, int height);
}  // namespace reference

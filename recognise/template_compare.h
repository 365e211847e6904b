// Measuring tools of recognition over gray planes (stride = width): fetching a tile image out
// of a store, shifting a plane, scores of how far apart two planes are (0 identical ... 255,
// lower is closer), the best score over a grid of small shifts, and the blank-tile test.
#pragma once

// Copies the 6144 bytes of tile image `index` of the store into dst; the index is not bounded.
void getHaiImgFromArray(int index, unsigned char* store, unsigned char* dst);

// dst(x, y) = src(x + dx, y + dy) where that lies inside the plane, else 0: a positive dx moves
// the content left, a positive dy moves it up.
void shiftImage(unsigned char* src, unsigned char* dst, int width, int height, int dx, int dy);

// Mean absolute difference (it does not square), summed in single precision, divided by the
// width and then by the height, truncated; 0 for a non-positive width or height. A width
// smaller than the planes' own scores only a prefix of each.
int calcSumOfSquaredDifference(unsigned char* a, unsigned char* b, int width, int height);

// Overlap, 255 x the share of pixels above 128 in both planes, truncated (higher is closer);
// 0 for a non-positive width or height.
int calcSumOfSquaredDifferenceEx(unsigned char* a, unsigned char* b, int width, int height);

// Writes 255 to out where a and b are equal and 0 where they differ; returns 0.
int calcSumOfSquaredDifferenceImg(unsigned char* a, unsigned char* b, int width, int height, unsigned char* out);

// Lowest score of the shifted candidate against the reference over the grid -r, -r + 3, ...
// up to r on each axis (range 2 gives -2 and 1; a negative range gives no offset and 255).
// width and height serve the shift; the score always covers 64 x 96 pixels.
int compareEx(unsigned char* candidate, unsigned char* reference, int width, int height, int rangeX, int rangeY);

// Logs "count %d\n" with the number of pixels above 128; 1 (after "found HAKU\n") when that
// count is below width x height x 0.02 in double precision, else 0.
int judgeHaku(unsigned char* plane, int width, int height);

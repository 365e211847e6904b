// Whole-plane steps of the reader's localisation: the Otsu threshold, the estimate of the mat
// (the cloth the tiles lie on, whose brightness may drift across the picture), the
// mat-corrected plane and the tile mask.
//
// Planes are 8-bit gray, row-major, stride = width. Everything works per call on the caller's
// buffers and local scratch.
#pragma once

#include <cstdint>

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

// out = max(0, gray - mat) per pixel.
void subtractMat(const unsigned char* gray, const unsigned char* mat, int width, int height, unsigned char* out);

// mask = 255 where plane > level, else 0.
void thresholdPlane(const unsigned char* plane, int width, int height, int level, unsigned char* mask);

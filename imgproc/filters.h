// 3 x 3 neighbourhood filters: smoothing and gradient magnitude. Outside the plane reads 0.
//
// filterGaussian and filterEdge run the row kernels of plane_rows.h on the interior and the
// bounded per-pixel rules on the border; the namespace `reference` holds their straightforward
// pixel-by-pixel versions, which they match byte for byte.
#pragma once

// The seven 3 x 3 kernels, row-major, one after another: smoothing, Sobel x/y, Prewitt x/y,
// central difference x/y.
extern const int kFilterKernels[63];

// Smoothed value of (x, y): weights 1 2 1 / 1 4 1 / 1 2 1 (sum 14) divided by 16; type ignored.
int calcGaussian(int x, int y, int width, int height, unsigned char* src, int type);
// calcGaussian over every pixel.
void filterGaussian(unsigned char* src, unsigned char* dst, int width, int height, int type);
// Truncated gradient magnitude at (x, y) for type 1 (Sobel), 2 (Prewitt) or 3 (central
// difference); any other type logs "No filter \n" and ends the process with status 0.
int calcEdge(int x, int y, int width, int height, unsigned char* src, int type);
// Magnitude modulo 256 per pixel, then a cleared 1-pixel border.
void filterEdge(unsigned char* src, unsigned char* dst, int width, int height, int type);
// Full int magnitude per pixel, no border clearing; type 3 returns at once.
void filterEdgeJint(unsigned char* src, int* dst, int width, int height, int type);

namespace reference {
// calcGaussian over every pixel, in scan order.
void filterGaussian(unsigned char* src, unsigned char* dst, int width, int height, int type);
// calcEdge over every pixel in scan order, then CleanEdge with border width 1.
void filterEdge(unsigned char* src, unsigned char* dst, int width, int height, int type);
}  // namespace reference

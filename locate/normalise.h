// Tile normalisation: each rectangle's content (columns x .. x + w - 1 of rows y .. y + h - 1)
// cut out of a plane, scaled by nearest neighbour to a 64 x 96 tile image and stored back to
// back, image i at byte i * 6144.
//
// The exported functions take each source index from a per-call table of the single-precision
// quotients and read every rectangle in place (pixels outside the plane as 0), so that making
// tile images allocates nothing; the namespace `reference`
// holds the versions with the crop copy and the column-major scratch, which they match.
#pragma once

#include "core/tavrel_types.h"

// Writes `count` tile images to `out`, each with a cleared 5-pixel border. Returns 0.
int arrangeHai(int width, int height, unsigned char* plane, int count, unsigned char* out, HiStatus* list);
// Cuts and scales one rectangle into the tile; a side of 0 or less gives an all-0 tile. Returns 0.
int scaleingHai(int width, int height, unsigned char* plane, unsigned char* tile, HiStatus rect);
// Nearest neighbour, single-precision factors; a pixel without source is kept and logs "Error %d\t%d\n".
void scalingSize(unsigned char* src, unsigned char* dst, int dstW, int dstH, int srcW, int srcH);

namespace reference {
// The straightforward versions: a crop per rectangle, a column-major copy per scaling, every
// quotient computed per pixel.
int arrangeHai(int width, int height, unsigned char* plane, int count, unsigned char* out, HiStatus* list);
int scaleingHai(int width, int height, unsigned char* plane, unsigned char* tile, HiStatus rect);
void scalingSize(unsigned char* src, unsigned char* dst, int dstW, int dstH, int srcW, int srcH);
}  // namespace reference

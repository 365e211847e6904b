// Tile normalisation: each rectangle's content (columns x .. x + w - 1 of rows y .. y + h - 1)
// cut out of a plane, scaled by nearest neighbour to a 64 x 96 tile image and stored back to
// back, image i at byte i * 6144.
#pragma once

#include "tavrel_types.h"

// Writes `count` tile images to `out`, each scaled from its rectangle and then cleared over a
// 5-pixel border. Returns 0.
int arrangeHai(int width, int height, unsigned char* plane, int count, unsigned char* out, HiStatus* list);
// Cuts one rectangle out of the plane (stride width) and scales it into the 64 x 96 tile. The
// tile is all 0 for a rectangle with a side of 0 (a single zero side still logs the scaler's
// "Error" line for every pixel) or a negative side. Returns 0.
int scaleingHai(int width, int height, unsigned char* plane, unsigned char* tile, HiStatus rect);
// Nearest-neighbour scaling with single-precision factors dstW / srcW and dstH / srcH and
// truncated quotients; a destination pixel without source is left as it was and logs
// "Error %d\t%d\n" (an index at or beyond its source size shown as dstW or dstH).
void scalingSize(unsigned char* src, unsigned char* dst, int dstW, int dstH, int srcW, int srcH);

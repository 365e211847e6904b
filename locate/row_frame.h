// Row frame detection: the left, right, top and bottom edges of the bright content of a gray
// band, each the average of four probes, and the frame they make.
#pragma once

#include "tavrel_types.h"

// Probes rows (k * height) / 7, k = 2..5, for the first pixel above 32 from the right end
// (side 1) or the left end (side 2); edge = mean of the four hits, a missing hit counting as
// 9999. Returns the largest spread of the hits when above 40, else 0. Any other side logs
// "Error forksystem\n" and ends the process with status 0.
int forkSystemX(unsigned char* plane, int width, int height, int& edge, int side);
// The same down columns (k * width) / 7 from the top (side 3) or the bottom (side 4); any other
// side scans nothing, so edge is 9999 and the result 0.
int forkSystemY(unsigned char* plane, int width, int height, int& edge, int side);
// Writes x, y, w, h of the row frame (left, top, right - left, bottom - top) and nothing else of
// the record; logs the labels "top", "bottom", "left", "right" before the left, right, top and
// bottom probes respectively, then the four spreads. Always returns 0.
int forkSystemMain(unsigned char* plane, int width, int height, HiStatus& frame);
// flag = 1 when flag > limit, else 0.
void setForkFlag(int& flag, int limit);

// Row frame detection: the left, right, top and bottom edges of the bright content of a gray
// band, each the average of four probes, and the frame they make.
#pragma once

#include "core/tavrel_types.h"

// Left (side 2) or right (side 1) edge, a missed row counting 9999; spread if > 40, else 0; other sides exit(0).
int forkSystemX(unsigned char* plane, int width, int height, int& edge, int side);
// Top (side 3) or bottom (side 4) edge likewise; any other side scans nothing (edge 9999, result 0).
int forkSystemY(unsigned char* plane, int width, int height, int& edge, int side);
// Writes only x, y, w, h; labels "top" "bottom" "left" "right" precede the left, right, top, bottom probes.
int forkSystemMain(unsigned char* plane, int width, int height, HiStatus& frame);
// flag = 1 when flag > limit, else 0.
void setForkFlag(int& flag, int limit);

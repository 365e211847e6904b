// Rectangle power on an edge plane, the outline marker, the two rectangle searches and the
// leftmost tile finder. A rectangle (x, y, w, h) has the outline columns x and x + w and the
// rows y and y + h; it is inside a plane when x >= 0, y >= 0, x + w < width and y + h < height.
#pragma once

#include "tavrel_types.h"

// Truncated mean of the eight corner segments of the outline (a fifth of each side at each
// end, the lower and right ends taking the remainder); (x, y) counts twice, (x + w, y + h)
// never. 0 when y < 0, x < 0, x + w >= width or y + h >= height. The last argument is ignored.
int getRectanglePower(unsigned char* plane, int width, int height, int x, int y, int w, int h, int unused);
// Sets columns x and x + w on rows y .. y + h - 1 and rows y and y + h on columns
// x + 1 .. x + w - 2 to 0 (pixels outside the plane are skipped). Returns 0; the last argument
// is ignored.
int ChangeView(unsigned char* plane, int width, int height, int x, int y, int w, int h, int unused);
// Size search: widths w - 20 .. w + 20 and heights h - 20 .. h + 20 in steps of 2, then
// rows y - dy .. y + dy - 1 and columns x - dx .. x + dx - 1; the first strictly best power
// above 0 wins, so nothing above 0 gives an all-zero record.
HiStatus getFirstHaiSize(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy);
// Forwards to getFirstHaiSize.
HiStatus detectFirstHai(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy);
// Position search: widths w - 2, w, w + 2 and heights h - 2, h, h + 2, then the same windows;
// candidates outside the plane are skipped and best starts at -1, so the first inside
// candidate wins even with power 0. All zero when every candidate was skipped.
HiStatus getPosition(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy);
// x of the first pixel above 128 in the left third of the middle row, then y and h from the
// column x + 40 (w is never set); logs the stage that found nothing and returns what it has.
HiStatus findFirstHai(unsigned char* plane, int width, int height);

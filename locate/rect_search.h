// Rectangle power on an edge plane, the outline marker, the two rectangle searches and the
// leftmost tile finder. A rectangle (x, y, w, h) has the outline columns x and x + w and the
// rows y and y + h; it is inside a plane when x >= 0, y >= 0, x + w < width and y + h < height.
//
// The searches below build per-column and per-row prefix sums over the part of the plane their
// candidates can read, once per call, and score every candidate from them in a few lookups; the
// namespace `reference` holds the pixel-by-pixel versions, which they match on every input.
#pragma once

#include "core/tavrel_types.h"

// Truncated mean of the 8 corner segments ((x, y) twice, (x + w, y + h) never); 0 when not inside.
int getRectanglePower(unsigned char* plane, int width, int height, int x, int y, int w, int h, int unused);
// Zeroes columns x, x + w on rows y .. y + h - 1 and rows y, y + h on columns x + 1 .. x + w - 2.
int ChangeView(unsigned char* plane, int width, int height, int x, int y, int w, int h, int unused);
// Size search: sizes +-20 step 2, windows [-d, d); best starts at 0, so no power above 0 gives all zero.
HiStatus getFirstHaiSize(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy);
// Forwards to getFirstHaiSize.
HiStatus detectFirstHai(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy);
// Position search: sizes +-2 step 2, windows [-d, d), rectangles not inside skipped; best starts at -1.
HiStatus getPosition(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy);
// x, y, h (never w) of the leftmost tile from the middle row and column x + 40, as far as found.
HiStatus findFirstHai(unsigned char* plane, int width, int height);

namespace reference {
// The straightforward versions: every candidate's power summed pixel by pixel, every pixel read
// through the bounds test.
int getRectanglePower(unsigned char* plane, int width, int height, int x, int y, int w, int h, int unused);
HiStatus getFirstHaiSize(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy);
HiStatus detectFirstHai(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy);
HiStatus getPosition(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy);
}  // namespace reference

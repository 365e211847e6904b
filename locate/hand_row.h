// Hand row extraction: the tiles of one band of a winning hand, found left to right.
#pragma once

#include "tavrel_types.h"

// Finds the row frame on the gray band, the first tile with the size search on the band's own
// edge plane, then walks right judging each place; stops at an empty place, a weak tile (power
// 70 or less), a place outside the band, a used-up row or a full list (14, 12 or 16 tiles for
// modes 0 tehai, 1 dora, 2 naki; any other mode sets no limit). In mode 2 a place judged as a
// called tile is searched sideways (width and height exchanged) and stored with naki = 1.
// firstHeight receives the first tile's height whenever the row frame passes its sanity test.
// Returns the number of tiles stored from list[0] on.
int extractAgariHai(int width, int height, unsigned char* gray, HiStatus* list, int mode, int& firstHeight);

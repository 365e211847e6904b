// Hand row extraction: the tiles of one band of a winning hand, found left to right.
#pragma once

#include "core/tavrel_types.h"

// Tile count stored from list[0]: at most 14, 12, 16 in modes 0, 1, 2; mode 2 searches called tiles sideways.
int extractAgariHai(int width, int height, unsigned char* gray, HiStatus* list, int mode, int& firstHeight);
// extractAgariHai with its edge plane in `edge` (room for width * height bytes, all overwritten), so that a caller
// can lend one plane to several walks.
int extractAgariHaiInto(int width, int height, unsigned char* gray, HiStatus* list, int mode, int& firstHeight,
                        unsigned char* edge);

namespace reference {
// The same walk on the straightforward localisation pipeline and rectangle searches.
int extractAgariHai(int width, int height, unsigned char* gray, HiStatus* list, int mode, int& firstHeight);
}  // namespace reference

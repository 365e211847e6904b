// Sample sheet extraction: the 4 rows of 9 tile slots of a photographed sample sheet.
#pragma once

#include "core/tavrel_types.h"

// Fills slots 9 * row + column in reading order; returns 9 * full rows + slots, the first failed slot ending all.
int extractSampleHai(int width, int height, unsigned char* gray, HiStatus* list);
// extractSampleHai with its edge plane in `edge` (room for width * height bytes, all overwritten), so that a caller
// can reuse that memory once the walk is done.
int extractSampleHaiInto(int width, int height, unsigned char* gray, HiStatus* list, unsigned char* edge);

namespace reference {
// The same walk on the straightforward localisation pipeline and position search.
int extractSampleHai(int width, int height, unsigned char* gray, HiStatus* list);
}  // namespace reference

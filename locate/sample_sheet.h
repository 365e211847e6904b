// Sample sheet extraction: the 4 rows of 9 tile slots of a photographed sample sheet.
#pragma once

#include "tavrel_types.h"

// Guesses the first slot from the row frame of the gray sheet (frame width / 9, height / 4)
// and searches every slot on the sheet's edge plane in reading order, windows 10 for the
// first slot of a row and 3 after it; each row starts below its row's first slot. The first
// slot outside the plane or with power 80 or less ends the whole extraction. Writes entries
// 9 * row + column of the 36-entry list and returns the number stored, 9 * rows + slots.
int extractSampleHai(int width, int height, unsigned char* gray, HiStatus* list);

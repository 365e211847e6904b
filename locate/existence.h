// Tile existence judgement on an edge plane: is the guessed place (x, y, w, h) empty (1), a
// standing tile (2) or a called tile lying on its side (3)?
#pragma once

// Probes the columns x + w / 2, x + (3 * w) / 4 and x + w / 4 in that order and returns the
// first code other than 1 (1 when all three find nothing). nakiTop is written with code 3 only.
int judgeExistence(unsigned char* plane, int width, int height, int x, int y, int w, int h, int& nakiTop);
// One probe down column x + offset: top T = first pixel above 128 in the w rows from
// max(0, y - h / 2); bottom B = first one upwards in the h rows from min(y + 1.5 h, height)
// (double precision). D = B - T gives 2 for 0.9 h < D < 1.2 h, else 3 for D > 0.5 h (nakiTop
// = T), else 1; a missing top or bottom logs its line and gives 1. Rows outside read as 0.
int judgeExistenceEx(unsigned char* plane, int width, int height, int x, int y, int w, int h, int offset,
                     int& nakiTop);

// Tile existence judgement on an edge plane: is the guessed place (x, y, w, h) empty (1), a
// standing tile (2) or a called tile lying on its side (3)?
#pragma once

// Probes columns x + w / 2, x + (3 * w) / 4, x + w / 4 in that order; the first code other than 1 wins.
int judgeExistence(unsigned char* plane, int width, int height, int x, int y, int w, int h, int& nakiTop);
// Probe of column x + offset: extent D gives 2 for 0.9h < D < 1.2h, else 3 for D > 0.5h (nakiTop set), else 1.
int judgeExistenceEx(unsigned char* plane, int width, int height, int x, int y, int w, int h, int offset,
                     int& nakiTop);

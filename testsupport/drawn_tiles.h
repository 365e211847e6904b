// Drawn scenes for the reader's tests: tiles with an ivory face, a darker thickness strip below
// it and one of 34 distinct ink patterns (a 2 x 4 grid of cells chosen by the bits of
// (kind + 1) * 37, all different since 37 is odd), on a dark mat.
#pragma once

#include <vector>

#include "testsupport/plane.h"

inline bool patternInk(int kind, float s, float t) {
    if (s < 0.15f || s >= 0.85f || t < 0.1f || t >= 0.9f) return false;
    int col = s < 0.5f ? 0 : 1, row = static_cast<int>((t - 0.1f) / 0.2f);
    float cs = (s - (col ? 0.5f : 0.15f)) / 0.35f, ct = (t - 0.1f - 0.2f * row) / 0.2f;
    if (cs < 0.15f || cs > 0.85f || ct < 0.2f || ct > 0.8f) return false;
    return (((kind + 1) * 37) >> (row * 2 + col)) & 1;
}

// A standing tile: face w x faceH at (x, y), strip rows below it. A sideways tile lies on its
// left side: its face is faceH wide and w high, the pattern's top at the left.
inline void drawTile(Plane& p, int kind, int x, int y, int w, int faceH, int strip, bool sideways = false) {
    int fw = sideways ? faceH : w, fh = sideways ? w : faceH;
    for (int yy = 0; yy < fh + strip; ++yy) {
        for (int xx = 0; xx < fw; ++xx) {
            unsigned char v = 180;
            if (yy < fh) {
                float u = (xx + 0.5f) / fw, vv = (yy + 0.5f) / fh;
                float s = sideways ? 1 - vv : u, t = sideways ? u : vv;
                v = patternInk(kind, s, t) ? 50 : 230;
            }
            p.set(x + xx, y + yy, v);
        }
    }
}

// A row of tiles from column x0 with `gap` mat columns between them; returns the column after
// the last tile.
inline int drawRow(Plane& p, const std::vector<int>& kinds, const std::vector<bool>& sideways, int x0, int y,
                   int w, int faceH, int strip, int gap) {
    int x = x0;
    for (size_t i = 0; i < kinds.size(); ++i) {
        bool side = i < sideways.size() && sideways[i];
        // Sideways tiles lie against the row's bottom edge.
        int ty = side ? y + (faceH - w) : y;
        drawTile(p, kinds[i], x, ty, w, faceH, strip, side);
        x += (side ? faceH : w) + gap;
    }
    return x - gap;
}

// A sample sheet: 4 rows of 9 tiles, kinds 0 .. 33 then two spares (kinds 0 and 1) unless
// the spare slots are left empty.
inline Plane drawSheet(int width, int height, int w, int faceH, int strip, int gap, bool spares = true) {
    Plane p(width, height, 22);
    int rowW = 9 * w + 8 * gap, rowH = faceH + strip;
    int x0 = (width - rowW) / 2, y0 = (height - 4 * rowH - 3 * gap) / 2;
    for (int r = 0; r < 4; ++r) {
        std::vector<int> kinds;
        for (int i = 0; i < 9; ++i) {
            if (spares || 9 * r + i < 34) kinds.push_back((9 * r + i) % 34);
        }
        drawRow(p, kinds, {}, x0, y0 + r * (rowH + gap), w, faceH, strip, gap);
    }
    return p;
}

// Drawn scenes for the exact path's tests: a winning hand laid out in the three bands of a
// 1200 x 400 crop, a sample sheet of 4 x 9 slots in a 600 x 420 crop, and NV21 frames that
// carry a gray crop (neutral chroma, so the crop conversion gives the luma back).
#pragma once

#include <string>
#include <vector>

#include "testsupport/plane.h"

// A bright tile with a dark mark inside, placed by its index k so that tile images differ.
inline void markedTile(Plane& p, int x, int y, int w, int h, int k) {
    p.fill(x, y, w, h, 200);
    p.fill(x + w / 2 - 12 + (k % 3) * 4, y + h / 2 - 12, 16, 24, 0);
}

// The bands of a 400-row crop start at rows 0, 150 and 310 and are 110 rows high.
constexpr int kHandW = 1200, kHandH = 400, kTehaiY = 150, kNakiY = 310, kGuideY = 110;

// Every tile carries a dark 16 x 24 mark near its centre. Dora: `dora` tiles 56 x 80 every 60
// columns from column 240 at band rows 15..94. Hand: 14 such tiles from column 60. Called
// tiles from column 40, S S L S S L S S L S S S S: standing 56 x 79 at band rows 10..88,
// sideways (L) 76 x 58 at band rows 31..88, kept off the row frame's sample columns.
inline Plane handScene(int dora = 11) {
    Plane s(kHandW, kHandH);
    for (int i = 0; i < dora; ++i) markedTile(s, 240 + 60 * i, 15, 56, 80, i);
    for (int i = 0; i < 14; ++i) markedTile(s, 60 + 60 * i, kTehaiY + 15, 56, 80, i);
    int x = 40, i = 0;
    for (char k : std::string("SSLSSLSSLSSSS")) {
        if (k == 'S') {
            markedTile(s, x, kNakiY + 10, 56, 79, i++);
            x += 60;
        } else {
            markedTile(s, x, kNakiY + 31, 76, 58, i++);
            x += 80;
        }
    }
    return s;
}

// 36 slots of 56 x 88 every 60 columns and 92 rows from (30, 20), all but `skip` drawn.
inline Plane sheetScene(int skip = -1) {
    Plane s(600, 420);
    for (int k = 0; k < 36; ++k) {
        if (k != skip) markedTile(s, 30 + 60 * (k % 9), 20 + 92 * (k / 9), 56, 88, k);
    }
    return s;
}

// An NV21 frame of fw x fh (chroma 128) whose luma holds the scene at (cx, cy), 0 elsewhere.
inline std::vector<unsigned char> frameWith(const Plane& s, int fw, int fh, int cx, int cy) {
    std::vector<unsigned char> f(static_cast<size_t>(fw) * fh + static_cast<size_t>(fw) * ((fh + 1) / 2), 128);
    for (size_t i = 0; i < static_cast<size_t>(fw) * fh; ++i) f[i] = 0;
    for (int r = 0; r < s.height; ++r) {
        for (int c = 0; c < s.width; ++c) {
            f[static_cast<size_t>(cy + r) * fw + cx + c] = s.px[static_cast<size_t>(r) * s.width + c];
        }
    }
    return f;
}

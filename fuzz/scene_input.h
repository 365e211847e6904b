// Gray planes for the fuzz harnesses, drawn from the input: a background level, then bright or
// dark rectangles at positions and sizes taken from the bytes (so the localisation walks meet
// rows of tile-like shapes, not only noise), then optional noise.
#pragma once

#include <vector>

#include "fuzz/fuzz_input.h"

inline std::vector<unsigned char> fuzzPlane(FuzzInput& in, int w, int h) {
    std::vector<unsigned char> p(static_cast<size_t>(w) * h, static_cast<unsigned char>(in.range(0, 60)));
    int rects = in.range(0, 48);
    for (int k = 0; k < rects; ++k) {
        int x = in.range(-8, w), y = in.range(-8, h), rw = in.range(1, w / 3 + 2), rh = in.range(1, h + 2);
        unsigned char v = static_cast<unsigned char>(in.range(0, 255));
        for (int r = y < 0 ? 0 : y; r < y + rh && r < h; ++r)
            for (int c = x < 0 ? 0 : x; c < x + rw && c < w; ++c) p[static_cast<size_t>(r) * w + c] = v;
    }
    if (in.flag()) {
        std::vector<unsigned char> noise = in.bytes(p.size());
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(p[i] ^ (noise[i] & 0x1F));
    }
    return p;
}

// A plane of tile rows: a dark mat and, in each band of the hand layout (tops 0, 2h/5 - 10 and
// 4h/5 - 10), a row of up to 14 standing tiles with an ivory face, a darker thickness strip and
// a 2 x 4 ink pattern from the input, so that the readers find tiles and go on to recognise
// them. Sizes, gaps, positions and patterns come from the input.
inline std::vector<unsigned char> fuzzTileRows(FuzzInput& in, int w, int h) {
    std::vector<unsigned char> p(static_cast<size_t>(w) * h, static_cast<unsigned char>(in.range(0, 50)));
    const int bandH = h / 4 + 10;
    const int faceH = in.range(8, bandH > 16 ? bandH - 6 : 10);
    const int tileW = in.range(faceH / 2 + 1, faceH), strip = in.range(0, faceH / 6 + 1), gap = in.range(0, 4);
    const int tops[3] = {0, (2 * h) / 5 - 10, (4 * h) / 5 - 10};
    auto put = [&](int x, int y, unsigned char v) {
        if (x >= 0 && y >= 0 && x < w && y < h) p[static_cast<size_t>(y) * w + x] = v;
    };
    for (int top : tops) {
        int count = in.range(0, 14);
        int x = in.range(0, w / 4 + 1), y = top + in.range(0, 6);
        for (int i = 0; i < count; ++i, x += tileW + gap) {
            int pattern = in.range(0, 255);
            for (int yy = 0; yy < faceH + strip; ++yy) {
                for (int xx = 0; xx < tileW; ++xx) {
                    unsigned char v = 170;
                    if (yy < faceH) {
                        int cell = (yy * 4 / faceH) * 2 + (xx * 2 / tileW);
                        bool inner = xx > tileW / 6 && xx < tileW - tileW / 6 && yy > faceH / 10 && yy < faceH - faceH / 10;
                        v = inner && ((pattern >> cell) & 1) ? 50 : 230;
                    }
                    put(x + xx, y + yy, v);
                }
            }
        }
    }
    return p;
}

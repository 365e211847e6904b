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

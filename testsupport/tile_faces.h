// Drawn tile faces for the recognition tests and benchmarks: a bright, slightly uneven face with
// ink marks that depend only on the kind.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "core/tavrel_types.h"

// A gray tile face (bright, slightly uneven) with the ink marks of `kind` drawn on it, moved by
// (dx, dy) and with pixel noise of up to +-noise; kind 31 (HAKU) has no marks.
inline std::vector<unsigned char> drawnFace(int kind, int dx, int dy, int noise, std::mt19937& noiseRng) {
    std::vector<unsigned char> face(kTileBytes);
    for (int y = 0; y < kTileHeight; ++y) {
        for (int x = 0; x < kTileWidth; ++x) face[y * kTileWidth + x] = static_cast<unsigned char>(200 + (x + y) / 8);
    }
    std::mt19937 shapes(1000 + kind);
    const int marks = kind == kSampleHaku ? 0 : 3 + static_cast<int>(shapes() % 6);
    for (int m = 0; m < marks; ++m) {
        const int cx = 8 + static_cast<int>(shapes() % 48) + dx, cy = 10 + static_cast<int>(shapes() % 76) + dy;
        const int rx = 2 + static_cast<int>(shapes() % 9), ry = 2 + static_cast<int>(shapes() % 12);
        const bool disk = shapes() % 2 == 0;
        const unsigned char ink = static_cast<unsigned char>(30 + shapes() % 60);
        for (int y = cy - ry; y <= cy + ry; ++y) {
            for (int x = cx - rx; x <= cx + rx; ++x) {
                if (x < 0 || x >= kTileWidth || y < 0 || y >= kTileHeight) continue;
                const int ex = (x - cx) * ry, ey = (y - cy) * rx;
                if (disk && ex * ex + ey * ey > rx * rx * ry * ry) continue;
                face[y * kTileWidth + x] = ink;
            }
        }
    }
    if (noise > 0) {
        for (auto& v : face) {
            const int n = static_cast<int>(noiseRng() % (2 * noise + 1)) - noise;
            v = static_cast<unsigned char>(std::min(255, std::max(0, v + n)));
        }
    }
    return face;
}

// A deterministic gray plane like a photo of tiles, shared by the tests and the benchmarks.
#pragma once

#include <random>
#include <vector>

// Bright tiles 2 pixels apart on a dark mat, with darker marks on their faces and some noise,
// like a photo of a row of tiles.
inline std::vector<unsigned char> tilePlane(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> p(static_cast<size_t>(w) * h, 40);
    const int rows = h >= 300 ? 3 : 1;
    const int tileH = (h / rows) * 5 / 8 > 1 ? (h / rows) * 5 / 8 : 1;
    const int tileW = tileH * 2 / 3 > 1 ? tileH * 2 / 3 : 1;
    for (int r = 0; r < rows; ++r) {
        const int top = r * (h / rows) + (h / rows - tileH) / 2;
        for (int left = w / 20; left + tileW <= w - w / 20; left += tileW + 2) {
            const int face = 185 + static_cast<int>(rng() % 30);
            for (int y = top; y < top + tileH; ++y)
                for (int x = left; x < left + tileW; ++x) p[x + y * w] = static_cast<unsigned char>(face);
            for (int mark = 0; mark < 3; ++mark) {
                const int mx = left + tileW / 5 + static_cast<int>(rng() % (tileW / 2 + 1));
                const int my = top + tileH / 6 + static_cast<int>(rng() % (tileH / 2 + 1));
                const int value = 50 + static_cast<int>(rng() % 80);
                for (int y = my; y < my + tileH / 6 && y < top + tileH; ++y)
                    for (int x = mx; x < mx + tileW / 5 && x < left + tileW; ++x) p[x + y * w] = static_cast<unsigned char>(value);
            }
        }
    }
    for (auto& v : p) {
        const int noisy = v + static_cast<int>(rng() % 13) - 6;
        v = static_cast<unsigned char>(noisy < 0 ? 0 : noisy > 255 ? 255 : noisy);
    }
    return p;
}

// The fast region labelling (and its portable form) against the straightforward one, bit for
// bit, on random, tile-like and degenerate masks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reader/regions.h"

namespace {

using Mask = std::vector<unsigned char>;

// Nonzero mask values of every kind: the fast run search must not rely on 255.
const unsigned char kSet[] = {255, 1, 128, 127, 2, 64};

struct Labelling {
    int count = 0;
    std::vector<int> labels;
    std::vector<Region> regions;
};

using LabelFn = int (*)(const unsigned char*, int, int, std::vector<int>&, std::vector<Region>&);

Labelling labelWith(LabelFn fn, const Mask& mask, int width, int height) {
    Labelling out;
    // Stale contents must not show through.
    out.labels.assign(7, 3);
    out.regions.resize(2);
    out.count = fn(mask.empty() ? nullptr : mask.data(), width, height, out.labels, out.regions);
    return out;
}

void expectSameLabelling(const Mask& mask, int width, int height, const std::string& what) {
    SCOPED_TRACE(what + " " + std::to_string(width) + "x" + std::to_string(height));
    const Labelling ref = labelWith(reference::labelRegions, mask, width, height);
    for (KernelSet set : availableKernelSets()) {
        SCOPED_TRACE(kernelSetName(set));
        const ScopedKernelSet chosen(set);
        const Labelling got = labelWith(labelRegions, mask, width, height);
        ASSERT_EQ(got.count, ref.count);
        ASSERT_EQ(got.labels, ref.labels);
        ASSERT_EQ(got.regions.size(), ref.regions.size());
        for (size_t r = 0; r < ref.regions.size(); ++r) {
            const Region &a = got.regions[r], &b = ref.regions[r];
            ASSERT_EQ(a.label, b.label) << "region " << r;
            ASSERT_EQ(a.area, b.area) << "region " << r;
            ASSERT_EQ(a.x0, b.x0) << "region " << r;
            ASSERT_EQ(a.y0, b.y0) << "region " << r;
            ASSERT_EQ(a.x1, b.x1) << "region " << r;
            ASSERT_EQ(a.y1, b.y1) << "region " << r;
        }
    }
}

Mask randomMask(int width, int height, double density, std::mt19937& rng) {
    Mask m(static_cast<size_t>(width) * height, 0);
    std::bernoulli_distribution on(density);
    for (auto& v : m) v = on(rng) ? kSet[rng() % 6] : 0;
    return m;
}

TEST(RegionsFast, MatchesReferenceOnRandomMasks) {
    // Sparse masks give many one-pixel regions, dense ones long runs that merge late; the widths
    // straddle the 32- and 64-pixel words of the run search.
    std::mt19937 rng(11);
    const int widths[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129, 200};
    for (int w : widths) {
        for (double density : {0.05, 0.3, 0.5, 0.7, 0.97}) {
            const int h = 1 + static_cast<int>(rng() % 40);
            expectSameLabelling(randomMask(w, h, density, rng), w, h, "density " + std::to_string(density));
        }
    }
}

TEST(RegionsFast, MatchesReferenceOnStructuredMasks) {
    std::mt19937 rng(5);
    const int w = 301, h = 157;
    // Tiles: solid rounded boxes, some touching at a corner, some joined by a thin bridge, with
    // dark symbols punched into them, on a speckled background.
    Mask tiles = randomMask(w, h, 0.01, rng);
    for (int t = 0; t < 9; ++t) {
        const int x0 = 4 + t * 33, y0 = 10 + (t % 3) * 45, tw = 30 + (t % 2) * 3, th = 40;
        for (int y = y0; y < y0 + th; ++y) {
            for (int x = x0; x < x0 + tw && x < w; ++x) {
                const bool corner = (y == y0 || y == y0 + th - 1) && (x == x0 || x == x0 + tw - 1);
                const bool symbol = x > x0 + 8 && x < x0 + 20 && (y - y0) % 7 < 2;
                tiles[static_cast<size_t>(y) * w + x] = corner || symbol ? 0 : kSet[t % 6];
            }
        }
    }
    for (int x = 40; x < 80; ++x) tiles[static_cast<size_t>(60) * w + x] = 255;
    expectSameLabelling(tiles, w, h, "tiles");

    // Shapes whose parts meet only later rows down: combs, a staircase of corner contacts, a
    // spiral and chequerboards (every pixel touches its diagonal neighbours only).
    Mask shapes(static_cast<size_t>(w) * h, 0);
    auto set = [&](int x, int y) { shapes[static_cast<size_t>(y) * w + x] = 255; };
    for (int tooth = 0; tooth < 20; ++tooth) {
        for (int y = 2; y < 30; ++y) set(3 + tooth * 3, y);
    }
    for (int x = 3; x < 63; ++x) set(x, 30);
    for (int k = 0; k < 60; ++k) set(80 + k, 5 + k);
    for (int k = 0; k < 60; ++k) set(200 - k, 5 + k);
    for (int ring = 0; ring < 6; ++ring) {
        const int a = 150 + ring * 4, b = 296 - ring * 4, c = 70 + ring * 4, d = 150 - ring * 4;
        for (int x = a; x <= b; ++x) {
            set(x, c);
            set(x, d);
        }
        for (int y = c; y <= d; ++y) {
            set(a, y);
            set(b, y);
        }
        if (ring % 2) shapes[static_cast<size_t>(c) * w + a + 2] = 0;
    }
    for (int y = 80; y < 150; ++y) {
        for (int x = 2; x < 140; ++x) {
            if ((x + y) % 2 == 0) set(x, y);
        }
    }
    expectSameLabelling(shapes, w, h, "shapes");
}

TEST(RegionsFast, MatchesReferenceOnDegenerateSizes) {
    std::mt19937 rng(3);
    for (auto [w, h] : {std::pair{1, 1}, {1, 50}, {50, 1}, {64, 1}, {65, 1}, {1000, 1}, {1, 1000}, {2, 2}}) {
        expectSameLabelling(Mask(static_cast<size_t>(w) * h, 0), w, h, "all clear");
        expectSameLabelling(Mask(static_cast<size_t>(w) * h, 1), w, h, "all set");
        expectSameLabelling(randomMask(w, h, 0.5, rng), w, h, "random");
    }
    for (int w : {16, 32, 33, 64, 128, 1280}) {
        expectSameLabelling(Mask(static_cast<size_t>(w) * 9, 0), w, 9, "all clear");
        expectSameLabelling(Mask(static_cast<size_t>(w) * 9, 200), w, 9, "all set");
    }
    // No pixels at all, including negative sizes.
    for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}, {-3, 4}}) expectSameLabelling(Mask(), w, h, "empty");
}

}  // namespace

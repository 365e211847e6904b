// The fast strip sampling, slant search and edge points (and their portable forms) against the
// straightforward ones, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reader/regions.h"
#include "reader/row_geometry.h"

namespace {

using Plane = std::vector<unsigned char>;

constexpr float kPi = 3.14159265358979f;

// --- Strips ------------------------------------------------------------------------------------


Plane randomPlane(int w, int h, std::mt19937& rng) {
    Plane p(static_cast<size_t>(w) * h);
    for (auto& v : p) v = static_cast<unsigned char>(rng());
    return p;
}

// Dark mat with a gradient, bright tiles and dark strokes on them: the sharp edges put every
// weight of the blend to work.
Plane tilePlane(int w, int h) {
    Plane p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool tile = x % 23 > 2 && y % 31 > 3;
            const bool stroke = tile && ((x + 2 * y) % 11 == 0 || y % 31 == 15);
            p[static_cast<size_t>(y) * w + x] =
                static_cast<unsigned char>(stroke ? 20 : tile ? 235 - (x + y) % 9 : 25 + (x * 3 + y) % 40);
        }
    }
    return p;
}

StripFrame frameAround(float angleDeg, float cx, float cy, int sw, int sh) {
    StripFrame f;
    f.angleDeg = angleDeg;
    f.cosA = std::cos(angleDeg * kPi / 180);
    f.sinA = std::sin(angleDeg * kPi / 180);
    // Row coordinates of the crop point (cx, cy), less half the strip.
    f.u0 = cx * f.cosA + cy * f.sinA - 0.5f * sw;
    f.v0 = -cx * f.sinA + cy * f.cosA - 0.5f * sh;
    f.width = sw;
    f.height = sh;
    return f;
}

std::string describe(const StripFrame& f, int w, int h) {
    return "plane " + std::to_string(w) + "x" + std::to_string(h) + " angle " + std::to_string(f.angleDeg) + " at (" +
           std::to_string(f.u0) + ", " + std::to_string(f.v0) + ") strip " + std::to_string(f.width) + "x" +
           std::to_string(f.height);
}

// Every variant on one and on two planes, against the reference.
void expectSameStrips(const Plane& a, const Plane& b, int w, int h, const StripFrame& f, unsigned char outside) {
    SCOPED_TRACE(describe(f, w, h));
    const size_t n = static_cast<size_t>(f.width) * f.height;
    Plane refA(n, 1), refB(n, 2), refSingle(n, 3);
    reference::sampleStrips(a.data(), b.data(), w, h, f, outside, refA.data(), refB.data());
    reference::sampleStrip(a.data(), w, h, f, outside, refSingle.data());
    for (KernelSet set : availableKernelSets()) {
        SCOPED_TRACE(kernelSetName(set));
        Plane gotA(n, 4), gotB(n, 5), gotSingle(n, 6);
        sampleStrips(set, a.data(), b.data(), w, h, f, outside, gotA.data(), gotB.data());
        sampleStrips(set, a.data(), nullptr, w, h, f, outside, gotSingle.data(), nullptr);
        ASSERT_EQ(gotA, refA);
        ASSERT_EQ(gotB, refB);
        ASSERT_EQ(gotSingle, refSingle);
    }
    Plane single(n, 7);
    sampleStrip(a.data(), w, h, f, outside, single.data());
    ASSERT_EQ(single, refSingle);
}

const float kAngles[] = {0.0f, 0.05f, -0.05f, 0.75f, -0.8f, 3.0f, -3.0f, 10.0f, -10.0f, 45.0f, 90.0f, -135.0f, 180.0f};

// Strips placed inside, across each edge and corner, around and far off the plane, at whole
// and at fractional positions.
void sampleAround(const Plane& a, const Plane& b, int w, int h, int sw, int sh) {
    const float places[][2] = {{0.5f, 0.5f}, {0.0f, 0.5f}, {1.0f, 0.5f}, {0.5f, 0.0f}, {0.5f, 1.0f},
                               {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {3.0f, 0.5f}, {-2.0f, -2.0f}};
    for (float angle : kAngles) {
        for (const auto& place : places) {
            for (float frac : {0.0f, 0.37f}) {
                StripFrame f = frameAround(angle, place[0] * w, place[1] * h, sw, sh);
                if (frac == 0.0f) {
                    f.u0 = std::floor(f.u0);
                    f.v0 = std::floor(f.v0);
                } else {
                    f.u0 += frac;
                    f.v0 -= frac;
                }
                expectSameStrips(a, b, w, h, f, 77);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(StripsFast, MatchesReferenceOnRandomPlanes) {
    // Plane widths around the 16-byte rows the AVX2 kernel reads; strips of one point, of
    // vector-step lengths and longer than the plane.
    std::mt19937 rng(1);
    const int sizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 5},   {13, 4}, {14, 9},
                            {15, 9}, {16, 16}, {17, 5}, {31, 7}, {32, 12}, {33, 33}, {64, 20}};
    const int strips[][2] = {{1, 1}, {1, 6}, {7, 2}, {8, 3}, {9, 3}, {16, 4}, {17, 2}, {70, 9}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const Plane a = randomPlane(w, h, rng), b = randomPlane(w, h, rng);
        for (const auto& strip : strips) {
            sampleAround(a, b, w, h, strip[0], strip[1]);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(StripsFast, MatchesReferenceOnTilePlanes) {
    std::mt19937 rng(2);
    const int w = 300, h = 160;
    const Plane a = tilePlane(w, h), b = randomPlane(w, h, rng);
    sampleAround(a, b, w, h, 250, 45);
    sampleAround(a, b, w, h, 33, 150);
    // The frames the reader makes: a row's span widened by a margin, the strip reaching the
    // plane's last row and column.
    for (float angle : {0.75f, -2.5f, 4.6f}) {
        const RowSpan spans[] = {{3, 290, 100, 150}, {-6, 296, 140, 158}, {40, 299, 0, 20}};
        for (const RowSpan& span : spans) {
            expectSameStrips(a, b, w, h, makeStripFrame(span, angle, 8), 0);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(StripsFast, MatchesReferenceWithALean) {
    // Leaning strips: each strip row starts further along the row and, with a slope, takes
    // longer or shorter steps than the one above.
    std::mt19937 rng(4);
    const int w = 300, h = 160;
    const Plane a = tilePlane(w, h), b = randomPlane(w, h, rng);
    const float leans[][2] = {{0.1f, 0.0f}, {-0.12f, 0.0f}, {0.05f, 3e-4f}, {-0.02f, -4e-4f}};
    for (float angle : {0.0f, 2.5f, -4.0f}) {
        for (const auto& lean : leans) {
            for (const auto& place : {std::make_pair(150.0f, 80.0f), std::make_pair(290.0f, 10.0f)}) {
                StripFrame f = frameAround(angle, place.first, place.second, 260, 70);
                f.lean = lean[0];
                f.leanSlope = lean[1];
                f.leanRow = 31.5f;
                expectSameStrips(a, b, w, h, f, 0);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(Strips, ALeaningStripShowsLeaningSidesUpright) {
    // Bars whose sides lean 0.1 and 0.2 columns per row (a tilted camera leans the sides of
    // tiles further from the picture's middle more): a strip whose lean grows from one bar to
    // the other shows both bars' left sides straight down the strip, at the columns where they
    // cross its row leanRow.
    const int w = 240, h = 100;
    Plane p(static_cast<size_t>(w) * h, 20);
    auto bar = [&](float x0, float lean) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float left = x0 + lean * (y - 50);
                if (x >= left && x < left + 30) p[static_cast<size_t>(y) * w + x] = 220;
            }
        }
    };
    bar(40, 0.1f);
    bar(140, 0.2f);
    StripFrame f = frameAround(0.0f, 120, 50, 220, 80);
    f.u0 = std::floor(f.u0);
    f.v0 = std::floor(f.v0);
    f.leanRow = 50 - f.v0;
    // At crop column x the lean is 0.1 + 0.001 (x - 40): 0.1 at the first bar, 0.2 at the second.
    f.leanSlope = 0.001f;
    f.lean = 0.1f + 0.001f * (f.u0 - 40);
    Plane strip(static_cast<size_t>(f.width) * f.height);
    sampleStrip(p.data(), w, h, f, 0, strip.data());
    for (float side : {40.0f, 140.0f}) {
        const int i = static_cast<int>(side - f.u0);
        for (int j = 0; j < f.height; j += 7) {
            SCOPED_TRACE("side " + std::to_string(side) + " row " + std::to_string(j));
            EXPECT_GT(strip[static_cast<size_t>(j) * f.width + i + 1], 180);
            EXPECT_LT(strip[static_cast<size_t>(j) * f.width + i - 2], 60);
        }
        float x, y;
        stripToCrop(f, static_cast<float>(i), f.leanRow, x, y);
        EXPECT_NEAR(x, side, 1e-3);
        EXPECT_NEAR(y, 50, 1e-3);
    }
}

TEST(StripsFast, MatchesReferenceOnPlanesTooLargeForThe32BitKernels) {
    std::mt19937 rng(3);
    const int w = 40000, h = 3;
    const Plane a = randomPlane(w, h, rng), b = randomPlane(w, h, rng);
    for (float angle : {0.0f, 0.05f, -0.1f}) {
        expectSameStrips(a, b, w, h, frameAround(angle, 39000, 1.3f, 1500, 4), 9);
        expectSameStrips(a, b, w, h, frameAround(angle, 20000, 1.0f, 700, 2), 9);
    }
    const Plane c = randomPlane(h, w, rng), d = randomPlane(h, w, rng);
    expectSameStrips(c, d, h, w, frameAround(90.0f, 1.2f, 35000, 1200, 3), 9);
    expectSameStrips(c, d, h, w, frameAround(89.5f, 1.0f, 100, 300, 2), 9);
}

// --- Slant ----------------------------------------------------------------------------------------

struct Edges {
    std::vector<EdgePoint> top, bottom;
};

// Rows of tiles under a slant, as regionEdgePoints sees them: per tile column the whole-pixel
// top and bottom, with a pixel of noise in some columns and sideways tiles lower in a row.
Edges tileRows(float slantDeg, int rows, int tiles, std::mt19937& rng) {
    Edges e;
    const float t = std::tan(slantDeg * kPi / 180);
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < tiles; ++k) {
            const bool sideways = k % 5 == 3;
            const int x0 = 20 + k * 66 + r * 7, tw = sideways ? 88 : 62;
            for (int x = x0; x < x0 + tw; ++x) {
                const float y = 60 + r * 170 + x * t + (sideways ? 25.0f : 0.0f);
                const float noise = rng() % 4 == 0 ? static_cast<float>(rng() % 3) - 1 : 0;
                e.top.push_back({static_cast<float>(x), std::floor(y + noise)});
                e.bottom.push_back({static_cast<float>(x), std::floor(y + (sideways ? 70 : 95))});
            }
        }
    }
    return e;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct SlantSearch {
    float centre, range, step;
};

// The reader's searches, searches whose slant counts leave part of a group of eight, and the
// edges: no range, a step of zero or less, a range below zero.
const SlantSearch kSearches[] = {{0.0f, 4.0f, 0.05f}, {0.75f, 0.6f, 0.05f}, {-1.0f, 2.0f, 0.07f}, {0.3f, 1.0f, 0.3f},
                                 {2.0f, 0.0f, 0.05f}, {0.0f, 4.0f, 0.0f},   {0.0f, 4.0f, -1.0f},  {0.0f, -1.0f, 0.05f},
                                 {0.0f, 10.0f, 0.1f}};

void expectSameSlant(const Edges& e, const std::string& what, int searches = sizeof kSearches / sizeof kSearches[0]) {
    for (int k = 0; k < searches; ++k) {
        const SlantSearch& q = kSearches[k];
        SCOPED_TRACE(what + " centre " + std::to_string(q.centre) + " range " + std::to_string(q.range) + " step " +
                     std::to_string(q.step));
        const float ref = reference::findSlant(e.top, e.bottom, q.centre, q.range, q.step);
        for (KernelSet set : availableKernelSets()) {
            const float fast = findSlant(set, e.top, e.bottom, q.centre, q.range, q.step);
            EXPECT_TRUE(sameBits(fast, ref)) << kernelSetName(set) << ": " << fast << " vs " << ref;
        }
    }
}

TEST(SlantFast, MatchesReferenceOnRowsOfTiles) {
    std::mt19937 rng(4);
    for (float slant : {0.0f, 0.75f, -1.3f, 3.9f, -6.0f}) {
        for (int rows : {1, 3}) {
            Edges e = tileRows(slant, rows, 14, rng);
            expectSameSlant(e, "slant " + std::to_string(slant) + " rows " + std::to_string(rows));
            // Points of a half-resolution mask, as crop pixels.
            Edges scaled = e;
            for (auto* list : {&scaled.top, &scaled.bottom}) {
                for (EdgePoint& p : *list) p = {2 * p.x + 0.5f, 2 * p.y + 0.5f};
            }
            expectSameSlant(scaled, "scaled");
            e.bottom.clear();
            expectSameSlant(e, "tops only");
            std::swap(e.top, e.bottom);
            expectSameSlant(e, "bottoms only");
        }
    }
}

TEST(SlantFast, MatchesReferenceOnScatteredAndDegeneratePoints) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-50.0f, 700.0f);
    Edges scattered;
    for (int i = 0; i < 333; ++i) scattered.top.push_back({coord(rng), coord(rng)});
    for (int i = 0; i < 71; ++i) scattered.bottom.push_back({coord(rng), coord(rng)});
    expectSameSlant(scattered, "scattered");
    Edges one;
    one.top.push_back({12.5f, 7.25f});
    expectSameSlant(one, "one point");
    Edges same;
    same.top.assign(40, {3, 9});
    same.bottom.assign(17, {3, 9});
    expectSameSlant(same, "one place");
    Edges none;
    expectSameSlant(none, "no points");
    // Top points too far apart for the interleaved bins (each slant is scored on its own),
    // bottom ones just near enough.
    Edges far;
    far.top = {{0, 0}, {5, 6.0e5f}, {9, 3}};
    far.bottom = {{1, -4.0e5f}, {2, 2}};
    expectSameSlant(far, "far apart", 2);
}

TEST(SlantFast, MatchesReferenceOnNearTies) {
    // Two arms falling 2 degrees away from x = 0 score alike at -2 and +2 degrees: exactly in
    // half of these rows, otherwise the rounding of each addition decides which slant wins.
    const float t = std::tan(2.0f * kPi / 180);
    for (int half = 50; half <= 600; half += 11) {
        for (float y0 : {100.0f, 100.5f, 217.25f}) {
            Edges e;
            for (int x = -half; x <= half; ++x) {
                const float y = y0 + std::fabs(static_cast<float>(x)) * t;
                e.top.push_back({static_cast<float>(x), std::floor(y)});
                e.bottom.push_back({static_cast<float>(x), std::floor(y + 40)});
            }
            for (float step : {0.25f, 0.5f}) {
                const float ref = reference::findSlant(e.top, e.bottom, 0.0f, 2.0f, step);
                for (KernelSet set : availableKernelSets())
                    EXPECT_TRUE(sameBits(findSlant(set, e.top, e.bottom, 0.0f, 2.0f, step), ref))
                        << kernelSetName(set) << " " << half << " " << y0;
            }
        }
    }
}

TEST(SlantFast, MatchesReferenceOnNearTiesOfACoarseAndAFineSlant) {
    // Arms falling 1 degree: the coarse slants are -5, -1 and 3 degrees, and the fine search
    // around -1 meets +1, its mirror, among slants of its own.
    const float t = std::tan(1.0f * kPi / 180);
    for (int half = 300; half <= 1200; half += 23) {
        for (float y0 : {80.0f, 80.5f}) {
            Edges e;
            for (int x = -half; x <= half; ++x) {
                const float y = y0 + std::fabs(static_cast<float>(x)) * t;
                e.top.push_back({static_cast<float>(x), std::floor(y)});
                e.bottom.push_back({static_cast<float>(x), std::floor(y + 60)});
            }
            const float ref = reference::findSlant(e.top, e.bottom, 0.0f, 5.0f, 1.0f);
            for (KernelSet set : availableKernelSets())
                EXPECT_TRUE(sameBits(findSlant(set, e.top, e.bottom, 0.0f, 5.0f, 1.0f), ref))
                    << kernelSetName(set) << " " << half << " " << y0;
        }
    }
}

// --- Edge points ------------------------------------------------------------------------------------

void expectSameEdges(const std::vector<int>& labels, int width, const Region& r) {
    SCOPED_TRACE("label " + std::to_string(r.label) + " box " + std::to_string(r.x0) + "," + std::to_string(r.y0) +
                 " .. " + std::to_string(r.x1) + "," + std::to_string(r.y1));
    // Points are appended to what the lists hold.
    const std::vector<EdgePoint> start = {{-1, -2}};
    std::vector<EdgePoint> refTop = start, refBottom = start;
    reference::regionEdgePoints(labels, width, r, refTop, refBottom);
    for (KernelSet set : availableKernelSets()) {
        SCOPED_TRACE(kernelSetName(set));
        std::vector<EdgePoint> top = start, bottom = start;
        regionEdgePoints(set, labels, width, r, top, bottom);
        ASSERT_EQ(top.size(), refTop.size());
        ASSERT_EQ(bottom.size(), refBottom.size());
        for (size_t i = 0; i < top.size(); ++i) {
            ASSERT_TRUE(sameBits(top[i].x, refTop[i].x) && sameBits(top[i].y, refTop[i].y)) << "top " << i;
            ASSERT_TRUE(sameBits(bottom[i].x, refBottom[i].x) && sameBits(bottom[i].y, refBottom[i].y))
                << "bottom " << i;
        }
    }
}

TEST(EdgePointsFast, MatchesReferenceOnLabelledMasks) {
    // Random blobs (holes, overhangs, columns that end and start again) and tiles; box widths
    // pass through the vector lengths.
    std::mt19937 rng(6);
    for (auto [w, h] : {std::pair{97, 61}, {33, 140}, {1, 30}, {40, 1}}) {
        for (double density : {0.45, 0.6, 0.8}) {
            Plane mask(static_cast<size_t>(w) * h);
            std::bernoulli_distribution on(density);
            for (auto& v : mask) v = on(rng) ? 255 : 0;
            for (int y = 5; y < h - 5; ++y) {
                for (int x = 10; x < std::min(w, 10 + 8 * (y % 5) + 1); ++x) mask[static_cast<size_t>(y) * w + x] = 255;
            }
            std::vector<int> labels;
            std::vector<Region> regions;
            reference::labelRegions(mask.data(), w, h, labels, regions);
            for (const Region& r : regions) {
                expectSameEdges(labels, w, r);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(EdgePointsFast, MatchesReferenceOnBoxesThatAreNotTheRegionsOwn) {
    // Boxes of any size with labels that fill them partly, wholly (background, label 0) or not
    // at all, and an empty box.
    std::mt19937 rng(7);
    const int w = 90, h = 50;
    std::vector<int> labels(static_cast<size_t>(w) * h);
    for (auto& v : labels) v = static_cast<int>(rng() % 4);
    for (int bw : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 90}) {
        for (int label : {0, 1, 3, 9}) {
            Region r;
            r.label = label;
            r.x0 = static_cast<int>(rng() % (w - bw + 1));
            r.x1 = r.x0 + bw - 1;
            r.y0 = static_cast<int>(rng() % 20);
            r.y1 = r.y0 + static_cast<int>(rng() % 30);
            expectSameEdges(labels, w, r);
        }
    }
    Region empty;
    empty.label = 1;
    empty.x0 = 5;
    empty.x1 = 4;
    expectSameEdges(labels, w, empty);
}

}  // namespace

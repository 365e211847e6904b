// Otsu threshold, mat estimate and connected regions on small crafted planes; the fast plane
// steps against their references, bit for bit, in every kernel set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reader/plane_tools.h"
#include "reader/regions.h"
#include "testsupport/plane.h"

namespace {

TEST(Otsu, SplitsTwoClustersAtTheTopOfTheDarkOne) {
    uint32_t h[256] = {};
    h[10] = 50;
    h[11] = 80;
    h[12] = 40;
    h[200] = 30;
    h[201] = 60;
    // Every level from 12 to 199 separates the clusters equally well: the first one wins.
    EXPECT_EQ(otsuThreshold(h), 12);
}

TEST(Otsu, FindsTheValleyOfOverlappingClusters) {
    uint32_t h[256] = {};
    for (int v = 0; v < 256; ++v) {
        int a = v - 60, b = v - 180;
        h[v] = static_cast<uint32_t>(1000.0 / (1 + a * a / 100.0) + 600.0 / (1 + b * b / 100.0));
    }
    int t = otsuThreshold(h);
    EXPECT_GT(t, 100);
    EXPECT_LT(t, 140);
}

TEST(Otsu, EmptyAndSingleLevelHistograms) {
    uint32_t empty[256] = {};
    EXPECT_EQ(otsuThreshold(empty), 0);
    uint32_t one[256] = {};
    one[77] = 9;
    EXPECT_EQ(otsuThreshold(one), 77);
    const unsigned char px[6] = {5, 5, 5, 250, 250, 250};
    EXPECT_EQ(otsuThresholdPixels(px, 6), 5);
}

// A mat brightening from left to right (20 to 60) with bright tiles on it.
Plane gradientScene() {
    Plane p(240, 120);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) p.at(x, y) = static_cast<unsigned char>(20 + (40 * x) / (p.width - 1));
    }
    p.fill(30, 30, 40, 60, 220);
    p.fill(150, 20, 60, 70, 230);
    return p;
}

TEST(MatEstimate, FollowsAGradientAndBridgesTheTiles) {
    Plane p = gradientScene();
    std::vector<unsigned char> mat(p.px.size());
    estimateMat(p.px.data(), p.width, p.height, 16, mat.data());
    for (int y = 0; y < p.height; y += 7) {
        for (int x = 0; x < p.width; x += 7) {
            int truth = 20 + (40 * x) / (p.width - 1);
            // Under the tiles the estimate comes from the cells around them.
            EXPECT_NEAR(mat[static_cast<size_t>(y) * p.width + x], truth, 8) << x << "," << y;
        }
    }
    std::vector<unsigned char> corrected(p.px.size()), mask(p.px.size());
    subtractMat(p.px.data(), mat.data(), p.width, p.height, corrected.data());
    int level = otsuThresholdPixels(corrected.data(), static_cast<int64_t>(corrected.size()));
    thresholdPlane(corrected.data(), p.width, p.height, level, mask.data());
    int tilePixels = 0, matPixels = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            bool tile = (x >= 30 && x < 70 && y >= 30 && y < 90) || (x >= 150 && x < 210 && y >= 20 && y < 90);
            bool on = mask[static_cast<size_t>(y) * p.width + x] == 255;
            tilePixels += tile && on;
            matPixels += !tile && on;
        }
    }
    EXPECT_EQ(tilePixels, 40 * 60 + 60 * 70);
    EXPECT_EQ(matPixels, 0);
}

TEST(MatEstimate, PlaneCoveredByTilesGetsOneLevel) {
    // No cell has a mat majority: the whole plane takes the median of the dark pixels.
    Plane p(64, 64, 200);
    for (int x = 0; x < 64; x += 4) p.at(x, 10) = 30;
    std::vector<unsigned char> mat(p.px.size(), 1);
    estimateMat(p.px.data(), p.width, p.height, 16, mat.data());
    for (unsigned char v : mat) ASSERT_EQ(v, 30);
}

TEST(Regions, LabelsEightConnectedRegionsInScanOrder) {
    Plane p(20, 12);
    p.fill(12, 1, 5, 3, 255);  // first pixel in scan order: region 1
    p.fill(2, 2, 3, 3, 255);   // region 2
    p.at(5, 5) = 255;          // touches region 2 only at a corner
    // A U shape whose arms meet only at the bottom: one region after the merge.
    p.fill(8, 6, 1, 5, 255);
    p.fill(11, 6, 1, 5, 255);
    p.fill(8, 10, 4, 1, 255);
    std::vector<int> labels;
    std::vector<Region> regions;
    ASSERT_EQ(labelRegions(p.px.data(), p.width, p.height, labels, regions), 3);
    EXPECT_EQ(regions[0].area, 15);
    EXPECT_EQ(regions[0].x0, 12);
    EXPECT_EQ(regions[0].x1, 16);
    EXPECT_EQ(regions[1].area, 10);
    EXPECT_EQ(regions[1].x1, 5);
    EXPECT_EQ(regions[1].y1, 5);
    EXPECT_EQ(regions[2].area, 12);
    EXPECT_EQ(regions[2].y0, 6);
    EXPECT_EQ(labels[6 * 20 + 8], 3);
    EXPECT_EQ(labels[6 * 20 + 11], 3);
    EXPECT_EQ(labels[5 * 20 + 5], 2);
    EXPECT_EQ(labels[0], 0);
}

TEST(Regions, EmptyMaskHasNone) {
    Plane p(7, 5);
    std::vector<int> labels;
    std::vector<Region> regions;
    EXPECT_EQ(labelRegions(p.px.data(), p.width, p.height, labels, regions), 0);
    EXPECT_EQ(labels.size(), 35u);
}

// ---- The fast plane steps against their references. ------------------------------------------

std::string setName(KernelSet set) { return kernelSetName(set); }

std::vector<unsigned char> randomPlane(int w, int h, std::mt19937& rng, int lo = 0, int hi = 255) {
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<unsigned char> v(static_cast<size_t>(w) * h);
    for (auto& b : v) b = static_cast<unsigned char>(d(rng));
    return v;
}

// A mat drifting from 20 to 70 across the plane with noise; bright tiles with dark prints over
// the middle third of the rows, in every other column of `pitch`.
std::vector<unsigned char> tilePlane(int w, int h, std::mt19937& rng) {
    std::uniform_int_distribution<int> noise(-3, 3);
    std::vector<unsigned char> p(static_cast<size_t>(w) * h);
    const int pitch = std::max(4, w / 7), tileH = std::max(2, h / 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int v = 20 + (50 * (x + y)) / std::max(1, w + h - 2) + noise(rng);
            const bool tile = y >= h / 3 && y < h / 3 + tileH && x % pitch < pitch - 2 && x / pitch % 2 == 0;
            if (tile) v = (x + y) % 9 == 0 ? 60 : 215 + noise(rng);
            p[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(std::clamp(v, 0, 255));
        }
    }
    return p;
}

struct Size {
    int w, h;
};
// 1 x 1, tiny widths and heights, widths about the vector lengths, odd sizes.
const Size kSizes[] = {{1, 1},  {2, 1},  {1, 2},  {3, 3},   {7, 5},   {15, 7},   {16, 4},  {17, 9},
                       {31, 3}, {32, 33}, {33, 17}, {47, 29}, {64, 48}, {100, 37}, {129, 65}, {240, 131}};

TEST(PlaneFastPath, ThresholdSubtractAndOtsuEqualTheReference) {
    std::mt19937 rng(21);
    for (const Size& s : kSizes) {
        for (int content = 0; content < 2; ++content) {
            const std::vector<unsigned char> a = content ? tilePlane(s.w, s.h, rng) : randomPlane(s.w, s.h, rng);
            const std::vector<unsigned char> b = randomPlane(s.w, s.h, rng);
            const size_t n = a.size();
            std::vector<unsigned char> want(n), got(n);
            for (KernelSet set : availableKernelSets()) {
                const std::string what = setName(set) + " " + std::to_string(s.w) + "x" + std::to_string(s.h);
                for (int level : {-7, -1, 0, 1, 100, 200, 254, 255, 256, 1000}) {
                    reference::thresholdPlane(a.data(), s.w, s.h, level, want.data());
                    std::fill(got.begin(), got.end(), 7);
                    thresholdPlane(set, a.data(), s.w, s.h, level, got.data());
                    ASSERT_EQ(got, want) << what << " level " << level;
                }
                reference::subtractMat(a.data(), b.data(), s.w, s.h, want.data());
                std::fill(got.begin(), got.end(), 7);
                subtractMat(set, a.data(), b.data(), s.w, s.h, got.data());
                ASSERT_EQ(got, want) << what;
            }
            // Every tail length of the 8-byte words, and the whole plane.
            for (int64_t count = 0; count <= std::min<int64_t>(17, static_cast<int64_t>(n)); ++count) {
                ASSERT_EQ(otsuThresholdPixels(a.data(), count), reference::otsuThresholdPixels(a.data(), count));
            }
            ASSERT_EQ(otsuThresholdPixels(a.data(), static_cast<int64_t>(n)),
                      reference::otsuThresholdPixels(a.data(), static_cast<int64_t>(n)));
        }
    }
}

// Cells of one pixel, of a few, about the vector lengths, larger than the plane, of 255 (the
// largest the 16-bit cell tables count: a uniform 255 x 255 cell fills them) and above 255,
// on random, tile-like, uniform and all-tile planes: both the one-pass estimate (a few hundred
// small cells) and the two-pass one (thousands of cells on 129 x 65, or cells over 255) run.
TEST(PlaneFastPath, MatEstimateEqualsTheReference) {
    std::mt19937 rng(22);
    std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.push_back({300, 270});
    for (const Size& s : sizes) {
        for (int content = 0; content < 4; ++content) {
            std::vector<unsigned char> plane;
            if (content == 0) plane = randomPlane(s.w, s.h, rng);
            if (content == 1) plane = tilePlane(s.w, s.h, rng);
            if (content == 2) plane.assign(static_cast<size_t>(s.w) * s.h, 93);
            if (content == 3) {
                // Tiles everywhere but sparse dark pixels: for most cell sizes no cell shows mat
                // and the whole plane takes one level.
                plane.assign(static_cast<size_t>(s.w) * s.h, 200);
                for (size_t i = 0; i < plane.size(); i += 5) plane[i] = static_cast<unsigned char>(20 + i % 7);
            }
            for (int cell : {-3, 0, 1, 2, 3, 7, 8, 16, 17, 37, 255, 256, 1000}) {
                // Tiny cells on small planes, the cells over 255 only on the largest.
                if (cell <= 3 && s.w * s.h > 10000) continue;
                if (cell > 16 && cell < 256 && s.w * s.h < 1000) continue;
                if (cell >= 256 && s.w < 256) continue;
                const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " content " +
                                         std::to_string(content) + " cell " + std::to_string(cell);
                std::vector<unsigned char> want(plane.size()), got(plane.size());
                reference::estimateMat(plane.data(), s.w, s.h, cell, want.data());
                for (KernelSet set : availableKernelSets()) {
                    std::fill(got.begin(), got.end(), 7);
                    estimateMat(set, plane.data(), s.w, s.h, cell, got.data());
                    ASSERT_EQ(got, want) << setName(set) << " " << what;
                }
                MatGrid grid;
                estimateMatGrid(plane.data(), s.w, s.h, cell, grid);
                ASSERT_EQ(grid.cell, std::max(1, cell)) << what;
                ASSERT_EQ(grid.level.size(), static_cast<size_t>(grid.gw) * grid.gh) << what;
                std::fill(got.begin(), got.end(), 7);
                renderMat(grid, 1, s.w, s.h, got.data());
                ASSERT_EQ(got, want) << what;
            }
        }
    }
}

TEST(PlaneFastPath, MatGridOfAPlaneWithoutMat) {
    // The plane of PlaneCoveredByTilesGetsOneLevel: a flat grid at the dark pixels' median.
    Plane p(64, 64, 200);
    for (int x = 0; x < 64; x += 4) p.at(x, 10) = 30;
    MatGrid grid;
    estimateMatGrid(p.px.data(), p.width, p.height, 16, grid);
    EXPECT_TRUE(grid.flat);
    EXPECT_EQ(grid.flatLevel, 30);
    EXPECT_EQ(grid.gw, 4);
    EXPECT_EQ(grid.gh, 4);
    std::vector<unsigned char> mat(32 * 32, 1);
    renderMat(grid, 2, 32, 32, mat.data());
    for (unsigned char v : mat) ASSERT_EQ(v, 30);
}

TEST(PlaneFastPath, EmptyPlanesAreLeftAlone) {
    unsigned char px = 9, out = 5;
    estimateMat(&px, 0, 4, 8, &out);
    thresholdPlane(&px, 3, 0, 1, &out);
    subtractMat(&px, &px, 0, 0, &out);
    renderMat(MatGrid{}, 1, -1, 5, &out);
    EXPECT_EQ(out, 5);
    MatGrid grid;
    grid.level = {1.0f};
    estimateMatGrid(&px, 0, 0, 8, grid);
    EXPECT_TRUE(grid.flat);
    EXPECT_EQ(grid.gw * grid.gh, 0);
    EXPECT_TRUE(grid.level.empty());
}

TEST(PlaneFastPath, RenderMatAtTwiceTheResolution) {
    std::mt19937 rng(23);
    for (const Size& s : kSizes) {
        const std::vector<unsigned char> full = tilePlane(2 * s.w + 1, 2 * s.h + 1, rng);
        std::vector<unsigned char> half(static_cast<size_t>(s.w) * s.h);
        halvePlane(full.data(), 2 * s.w + 1, 2 * s.h + 1, half.data());
        for (int cell : {1, 3, 8, 16}) {
            MatGrid grid;
            estimateMatGrid(half.data(), s.w, s.h, cell, grid);
            // The grid as measured, and with uneven levels (0 .. 255) so that every weight shows.
            for (int uneven = 0; uneven < 2; ++uneven) {
                if (uneven) {
                    grid.flat = false;
                    std::uniform_real_distribution<float> level(0.0f, 255.0f);
                    for (float& v : grid.level) v = level(rng);
                }
                // The full plane, one pixel more (clamped at the last half cell) and a cut.
                for (Size out : {Size{2 * s.w, 2 * s.h}, Size{2 * s.w + 1, 2 * s.h + 1}, Size{s.w, 1}}) {
                    const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " cell " +
                                             std::to_string(cell) + " uneven " + std::to_string(uneven) + " out " +
                                             std::to_string(out.w) + "x" + std::to_string(out.h);
                    std::vector<unsigned char> want(static_cast<size_t>(out.w) * out.h);
                    reference::renderMat(grid, 2, out.w, out.h, want.data());
                    for (KernelSet set : availableKernelSets()) {
                        std::vector<unsigned char> got(want.size(), 7);
                        renderMat(set, grid, 2, out.w, out.h, got.data());
                        ASSERT_EQ(got, want) << setName(set) << " " << what;
                    }
                }
            }
        }
    }
}

// The knot mat on every size (and a row strip's), with random, smooth, extreme and alternating
// knot levels, and levels out of range (taken the reference's way): the reference's bytes. A
// flat mat of level L takes L off every pixel.
TEST(PlaneFastPath, KnotMatSubtractionEqualsTheReference) {
    std::mt19937 rng(25);
    std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.insert(sizes.end(), {{1107, 98}, {18, 18}, {16, 16}, {48, 1}});
    constexpr int kMost = 255 * 128;
    for (const Size& s : sizes) {
        const int knots = (s.w - 1) / kMatKnotSpacing + 2, rows = (s.h - 1) / kMatKnotSpacing + 2;
        const std::vector<unsigned char> gray = randomPlane(s.w, s.h, rng);
        std::vector<unsigned char> want(gray.size()), got(gray.size());
        for (int kind = 0; kind < 6; ++kind) {
            std::vector<int> grid(static_cast<size_t>(knots) * rows);
            std::uniform_int_distribution<int> any(0, kMost), wild(-40000, 40000);
            for (int r = 0; r < rows; ++r) {
                for (int k = 0; k < knots; ++k) {
                    int& v = grid[static_cast<size_t>(r) * knots + k];
                    switch (kind) {
                        case 0: v = any(rng); break;
                        case 1: v = 40 * 128 + 300 * k + 500 * r + (k * r) % 77; break;
                        case 2: v = (k + r) % 2 ? kMost : 0; break;
                        case 3: v = kMost; break;
                        case 4: v = 0; break;
                        default: v = wild(rng); break;
                    }
                }
            }
            reference::subtractKnotMat(gray.data(), s.w, s.h, grid.data(), want.data());
            for (KernelSet set : availableKernelSets()) {
                std::fill(got.begin(), got.end(), 7);
                subtractKnotMat(set, gray.data(), s.w, s.h, grid.data(), got.data());
                ASSERT_EQ(got, want) << setName(set) << " " << s.w << "x" << s.h << " kind " << kind;
            }
        }
        std::vector<int> flat(static_cast<size_t>(knots) * rows, 50 * 128);
        subtractKnotMat(gray.data(), s.w, s.h, flat.data(), got.data());
        for (size_t i = 0; i < gray.size(); ++i) ASSERT_EQ(got[i], std::max(0, gray[i] - 50)) << i;
    }
}

TEST(PlaneFastPath, HalvePlaneOnOddAndEvenSizes) {
    std::mt19937 rng(24);
    std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.insert(sizes.end(), {{2, 2}, {1, 7}, {7, 1}, {2, 9}, {65, 2}, {66, 3}, {130, 5}});
    for (const Size& s : sizes) {
        const std::vector<unsigned char> plane = randomPlane(s.w, s.h, rng);
        const int ow = s.w / 2, oh = s.h / 2;
        std::vector<unsigned char> want(static_cast<size_t>(ow) * oh);
        reference::halvePlane(plane.data(), s.w, s.h, want.data());
        for (KernelSet set : availableKernelSets()) {
            // One guard byte past the output: a 1-pixel-wide or -high plane writes nothing.
            std::vector<unsigned char> got(want.size() + 1, 7);
            halvePlane(set, plane.data(), s.w, s.h, got.data());
            EXPECT_EQ(got.back(), 7) << setName(set) << " " << s.w << "x" << s.h;
            got.pop_back();
            ASSERT_EQ(got, want) << setName(set) << " " << s.w << "x" << s.h;
        }
    }
    // (0 + 1 + 255 + 255 + 2) >> 2 and (2 + 3 + 254 + 255 + 2) >> 2: no 8-bit averaging on the way.
    const unsigned char block[8] = {0, 1, 2, 3, 255, 255, 254, 255};
    unsigned char out[2];
    for (KernelSet set : availableKernelSets()) {
        halvePlane(set, block, 4, 2, out);
        EXPECT_EQ(out[0], 128) << setName(set);
        EXPECT_EQ(out[1], 129) << setName(set);
    }
}

}  // namespace

// Gradient sums over every run of 0 .. 70 columns, from the plane's left edge to its right one
// (a last partial step is masked only where the row has room past it): the reference's sums on
// every kernel set.
TEST(PlaneFastPath, GradientSumsOfEveryRunLengthEqualTheReference) {
    std::mt19937 rng(8);
    const int w = 90, h = 4;
    const std::vector<unsigned char> a = randomPlane(w, h, rng);
    for (int x0 = 0; x0 < w - 1; x0 += 3) {
        for (int x1 = x0; x1 < w && x1 <= x0 + 70; ++x1) {
            int64_t wantA = -1, wantD = -1;
            reference::gradientSums(a.data(), w, x0, x1, 0, h - 1, wantA, wantD);
            for (KernelSet set : availableKernelSets()) {
                int64_t gotA = -2, gotD = -2;
                gradientSums(set, a.data(), w, x0, x1, 0, h - 1, gotA, gotD);
                ASSERT_EQ(gotA, wantA) << setName(set) << " columns " << x0 << ".." << x1;
                ASSERT_EQ(gotD, wantD) << setName(set) << " columns " << x0 << ".." << x1;
            }
        }
    }
}

// Column runs and gradient sums (the grain checks' measures) on random and tile-like planes,
// over whole planes, single columns and empty ranges, at levels outside the byte range too,
// and on planes too tall for byte runs and for 16-bit ones.
TEST(PlaneFastPath, ColumnRunsAndGradientSumsEqualTheReference) {
    std::mt19937 rng(5);
    std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.push_back({37, 300});
    sizes.push_back({83, 255});  // the tallest plane of byte runs: a run of 255 rows
    sizes.push_back({70, 256});
    sizes.push_back({3, 40000});
    for (const Size& s : sizes) {
        for (int content = 0; content < 3; ++content) {
            // Random bytes, tiles, and long runs of bright pixels (noise of few levels).
            const std::vector<unsigned char> a = content == 0   ? randomPlane(s.w, s.h, rng)
                                                 : content == 1 ? tilePlane(s.w, s.h, rng)
                                                                : randomPlane(s.w, s.h, rng, 250, 255);
            const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " content " +
                                     std::to_string(content);
            std::uniform_int_distribution<int> cut(0, s.w);
            const int c0 = cut(rng), c1 = cut(rng);
            const std::pair<int, int> ranges[] = {{0, s.w}, {std::min(c0, c1), std::max(c0, c1)}, {s.w - 1, s.w}, {c0, c0}};
            for (const auto& [x0, x1] : ranges) {
                for (int level : {-3, 0, 1, 100, 200, 252, 255, 256}) {
                    std::vector<int> want(static_cast<size_t>(s.w) + 1, -1), got = want;
                    reference::columnLongestRuns(a.data(), s.w, s.h, x0, x1, level, want.data());
                    columnLongestRuns(a.data(), s.w, s.h, x0, x1, level, got.data());
                    ASSERT_EQ(got, want) << what << " columns " << x0 << ".." << x1 << " level " << level;
                    for (KernelSet set : availableKernelSets()) {
                        std::fill(got.begin(), got.end(), -1);
                        columnLongestRuns(set, a.data(), s.w, s.h, x0, x1, level, got.data());
                        ASSERT_EQ(got, want) << setName(set) << " " << what << " columns " << x0 << ".." << x1;
                    }
                }
                if (x1 >= s.w || s.h < 2) continue;  // the sums read one column and one row beyond
                for (const auto& [y0, y1] : {std::pair<int, int>{0, s.h - 1}, {s.h / 3, s.h / 2}, {1, 1}}) {
                    int64_t wantA = -1, wantD = -1, gotA = -2, gotD = -2;
                    reference::gradientSums(a.data(), s.w, x0, x1, y0, y1, wantA, wantD);
                    gradientSums(a.data(), s.w, x0, x1, y0, y1, gotA, gotD);
                    ASSERT_EQ(gotA, wantA) << what << " rows " << y0 << ".." << y1;
                    ASSERT_EQ(gotD, wantD) << what << " rows " << y0 << ".." << y1;
                    for (KernelSet set : availableKernelSets()) {
                        gradientSums(set, a.data(), s.w, x0, x1, y0, y1, gotA, gotD);
                        ASSERT_EQ(gotA, wantA) << setName(set) << " " << what << " rows " << y0 << ".." << y1;
                        ASSERT_EQ(gotD, wantD) << setName(set) << " " << what << " rows " << y0 << ".." << y1;
                    }
                }
            }
        }
    }
}

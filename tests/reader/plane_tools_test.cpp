// Otsu threshold, mat estimate and connected regions on small crafted planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "reader/plane_tools.h"
#include "reader/regions.h"

namespace {

struct Plane {
    int width, height;
    std::vector<unsigned char> px;
    Plane(int w, int h, unsigned char v = 0) : width(w), height(h), px(static_cast<size_t>(w) * h, v) {}
    unsigned char& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
    void fill(int x0, int y0, int w, int h, unsigned char v) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) at(x, y) = v;
        }
    }
};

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

}  // namespace

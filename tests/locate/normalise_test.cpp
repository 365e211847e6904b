// Tile normalisation: the cut, the single-precision nearest-neighbour scaling, the cleared
// border and the tile images of degenerate rectangles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/locate/draw.h"
#include "locate/normalise.h"
#include "testsupport/log_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A plane whose pixel (x, y) is (3x + 7y) mod 251, so nearby pixels differ.
Plane patterned(int w, int h) {
    Plane p(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) p.at(x, y) = static_cast<unsigned char>((3 * x + 7 * y) % 251);
    }
    return p;
}

TEST(Scaling, SameSizeCopies) {
    Plane src = patterned(64, 96);
    Bytes dst(kTileBytes, 9);
    scalingSize(src.data(), dst.data(), 64, 96, 64, 96);
    EXPECT_EQ(dst, src.px);
}

TEST(Scaling, SinglePrecisionQuotients) {
    // Height 80 -> 96: 18 / 1.2f truncates to 14 and 30 / 1.2f to 24 (not 15 and 25).
    Plane rows(64, 80);
    for (int y = 0; y < 80; ++y) rows.fill(0, y, 64, 1, static_cast<unsigned char>(y));
    Bytes dst(kTileBytes);
    scalingSize(rows.data(), dst.data(), 64, 96, 64, 80);
    EXPECT_EQ(dst[18 * 64], 14);
    EXPECT_EQ(dst[30 * 64], 24);
    EXPECT_EQ(dst[95 * 64], 79);

    Plane src = patterned(48, 72);
    scalingSize(src.data(), dst.data(), 64, 96, 48, 72);
    for (int dy = 0; dy < 96; ++dy) {
        for (int dx = 0; dx < 64; ++dx) {
            ASSERT_EQ(dst[dy * 64 + dx], src.at(dx * 3 / 4, dy * 3 / 4)) << dx << "," << dy;
        }
    }
}

TEST(Arrange, CutsTheContentAndClearsTheBorder) {
    Plane plane = patterned(80, 110);
    HiStatus list[1] = {{7, 5, 64, 96, 200, 0, 0}};
    Bytes store(kTileBytes, 1);
    EXPECT_EQ(arrangeHai(80, 110, plane.data(), 1, store.data(), list), 0);
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool border = x < 5 || x > 58 || y < 5 || y > 90;
            ASSERT_EQ(store[y * 64 + x], border ? 0 : plane.at(7 + x, 5 + y)) << x << "," << y;
        }
    }
}

TEST(Arrange, FillsExactlyCountImages) {
    Plane plane(100, 100, 200);
    std::vector<HiStatus> list(34, HiStatus{10, 10, 40, 60, 0, 0, 0});
    Bytes store(35 * kTileBytes, 0xAB);
    arrangeHai(100, 100, plane.data(), 34, store.data(), list.data());
    EXPECT_EQ(store[33 * kTileBytes + 50 * 64 + 30], 200);
    EXPECT_EQ(store[33 * kTileBytes + 95 * 64 + 63], 0);
    for (int i = kSampleSetBytes; i < 35 * kTileBytes; ++i) ASSERT_EQ(store[i], 0xAB) << i;
}

TEST(Arrange, DegenerateRectanglesGiveBlankTiles) {
    Plane plane(100, 100, 200);
    HiStatus list[5] = {
        {10, 10, 40, 60, 0, 0, 0},  // a real tile first, so later blanks cannot repeat it
        {10, 10, 0, 0, 0, 0, 0},    // never filled
        {10, 10, 0, 60, 0, 0, 0},   // one zero side: every pixel reported
        {10, 10, 40, 0, 0, 0, 0},
        {10, 10, -4, 60, 0, 0, 0},  // negative side
    };
    Bytes store(5 * kTileBytes, 0xAB);
    LogCapture cap;
    arrangeHai(100, 100, plane.data(), 5, store.data(), list);
    EXPECT_EQ(store[50 * 64 + 30], 200);
    for (int i = kTileBytes; i < 5 * kTileBytes; ++i) ASSERT_EQ(store[i], 0) << i;

    std::vector<std::string> lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u * kTileBytes);
    EXPECT_EQ(lines.front(), "Error 64\t0\n");  // w = 0: the column index shows as 64
    EXPECT_EQ(lines[kTileBytes - 1], "Error 64\t59\n");  // row 95 of 96 from 60 source rows
    EXPECT_EQ(lines[kTileBytes], "Error 0\t96\n");  // h = 0: the row index shows as 96
    EXPECT_EQ(lines.back(), "Error 39\t96\n");
}

}  // namespace

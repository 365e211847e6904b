// Bounded readers, point operations, border clearing and reductions of gray planes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imgproc/plane_ops.h"
#include "testsupport/log_capture.h"

namespace {

using Plane = std::vector<unsigned char>;

// Runs a point operation with separate planes and in place; both must give `want`.
template <typename Op>
void expectPointOp(const Plane& src, const Plane& want, Op op) {
    // The pixels are passed as one row of n. That is enough for a point operation, where each
    // output depends only on the pixel at the same index, which is also why it can run in place.
    const int n = static_cast<int>(src.size());
    // The 0x5A fill makes an output pixel that was never written stand out.
    Plane in = src, out(src.size(), 0x5A);
    op(in.data(), out.data(), n, 1);
    EXPECT_EQ(out, want) << "separate planes";
    EXPECT_EQ(in, src) << "source untouched";
    Plane same = src;
    op(same.data(), same.data(), n, 1);
    EXPECT_EQ(same, want) << "in place";
}

TEST(PlaneOps, GetElementReadsZeroOutsideWithoutLogging) {
    Plane p = {1, 2, 3, 4, 5, 6};  // 3 x 2
    LogCapture cap;
    EXPECT_EQ(getElement(p.data(), 0, 0, 3, 2), 1);
    EXPECT_EQ(getElement(p.data(), 2, 1, 3, 2), 6);
    EXPECT_EQ(getElement(p.data(), 1, 1, 3, 2), 5);
    EXPECT_EQ(getElement(p.data(), -1, 0, 3, 2), 0);
    // Index 3 is still inside the buffer and holds 4, the first pixel of row 1. The reader must
    // therefore check x against the width, not just the combined index against the size.
    EXPECT_EQ(getElement(p.data(), 3, 0, 3, 2), 0);
    EXPECT_EQ(getElement(p.data(), 0, -1, 3, 2), 0);
    EXPECT_EQ(getElement(p.data(), 0, 2, 3, 2), 0);
    EXPECT_TRUE(cap.lines().empty());
}

TEST(PlaneOps, GetImageCheckLogsEachMissAndReturnsCallersValue) {
    Plane p(6 * 4, 9);
    p[5 + 3 * 6] = 200;
    LogCapture cap;
    EXPECT_EQ(getImageCheck(p.data(), 5, 3, 6, 4, 77), 200);
    EXPECT_EQ(getImageCheck(p.data(), 5, -1, 6, 4, 77), 77);
    // The fallback comes back as an int, so a caller can pass a value such as -3 that no pixel can
    // hold.
    EXPECT_EQ(getImageCheck(p.data(), 6, 0, 6, 4, -3), -3);
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"Error 5 -1\n", "Error 6 0\n"}));
}

TEST(PlaneOps, CopyClearNegative) {
    Plane src = {0, 1, 128, 254, 255, 7};
    Plane dst(6, 0);
    CopyArray(src.data(), dst.data(), 3, 2);
    EXPECT_EQ(dst, src);
    CopyArray(src.data(), dst.data(), 0, 5);  // no pixels: nothing happens
    CopyArray(dst.data(), dst.data(), 3, 2);
    EXPECT_EQ(dst, src);
    // Only the first four bytes are cleared, so 255 and 7 remain; a negative count clears nothing.
    InitialArray(dst.data(), 4);
    EXPECT_EQ(dst, (Plane{0, 0, 0, 0, 255, 7}));
    InitialArray(dst.data(), -1);
    EXPECT_EQ(dst, (Plane{0, 0, 0, 0, 255, 7}));
    expectPointOp(src, Plane{255, 254, 127, 1, 0, 248}, filterNegative);
}

TEST(PlaneOps, BinarizeIsStrictAndAcceptsAnyThreshold) {
    const Plane src = {0, 99, 100, 101, 255};
    // No byte exceeds 255, so that threshold blackens everything, while -1 lets even 0 through.
    struct Case {
        int threshold;
        Plane want;
    } cases[] = {
        {100, {0, 0, 0, 255, 255}},
        {255, {0, 0, 0, 0, 0}},
        {-1, {255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        expectPointOp(src, c.want, [&](unsigned char* s, unsigned char* d, int w, int h) {
            binarizeImage(s, d, w, h, c.threshold);
        });
    }
}

TEST(PlaneOps, HighPassStretchesAboveThreshold) {
    // The result is (v - t) * 255 / (255 - t), truncated: for threshold 96, 175 gives 79 * 255 /
    // 159 = 126.7, stored as 126. Threshold 300 puts every byte below it, so all become 0 and the
    // negative divisor never matters.
    struct Case {
        int threshold;
        Plane src, want;
    } cases[] = {
        {96, {95, 96, 100, 175, 255, 0}, {0, 0, 6, 126, 255, 0}},
        {300, {0, 100, 255}, {0, 0, 0}},
        {1, {0, 1, 2, 128, 255}, {0, 0, 1, 127, 255}},
        {254, {253, 254, 255}, {0, 0, 255}},
        {-10, {0, 255}, {9, 255}},  // (0 + 10) * 255 / 265 = 9.6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        expectPointOp(c.src, c.want, [&](unsigned char* s, unsigned char* d, int w, int h) {
            filterHighPass(s, d, w, h, c.threshold);
        });
    }
}

TEST(PlaneOps, HighPassMatchesExactIntegerFloorForEveryThreshold) {
    Plane src(256);
    for (int v = 0; v < 256; ++v) src[v] = static_cast<unsigned char>(v);
    Plane dst(256);
    // The loop leaves out 0 and 255, which the filter refuses. The 16 x 16 plane holds every byte
    // value once, so a scale factor that rounds low would show wherever the exact quotient is
    // whole, such as 255 at v = 255.
    for (int t = 1; t <= 254; ++t) {
        filterHighPass(src.data(), dst.data(), 16, 16, t);
        for (int v = 0; v < 256; ++v) {
            const int want = v < t ? 0 : (v - t) * 255 / (255 - t);
            ASSERT_EQ(dst[v], want) << "t=" << t << " v=" << v;
        }
    }
}

// At 255 the divisor 255 - t would be 0. A refusal logs one line and returns with the output
// unchanged, so the caller keeps whatever the plane held before.
TEST(PlaneOps, HighPassRefusesThresholdsZeroAnd255) {
    for (int t : {0, 255}) {
        Plane src = {0, 100, 255}, dst = {11, 22, 33};
        LogCapture cap;
        filterHighPass(src.data(), dst.data(), 3, 1, t);
        EXPECT_EQ(cap.lines(), std::vector<std::string>{"threshold error \n"}) << t;
        EXPECT_EQ(dst, (Plane{11, 22, 33})) << t;
    }
}

TEST(PlaneOps, BandPassStretchesTheBand) {
    // Inside the band, 75 gives 25 * 255 / 50 = 127.5, stored as 127. With the bounds reversed, 75
    // is both below the low bound 100 and above the high bound 50; its result of 0 shows that the
    // low bound is tested first.
    struct Case {
        int low, high;
        Plane src, want;
    } cases[] = {
        {50, 100, {49, 50, 75, 100, 101}, {0, 0, 127, 255, 255}},
        {80, 80, {79, 80, 81}, {0, 0, 255}},  // equal bounds: the pixel on them is 0
        {100, 50, {49, 75, 101}, {0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high);
        expectPointOp(c.src, c.want, [&](unsigned char* s, unsigned char* d, int w, int h) {
            filterBandPass(s, d, w, h, c.low, c.high);
        });
    }
}

TEST(PlaneOps, CleanEdgeClearsTheFrameOnly) {
    Plane p(9, 7);
    CleanEdge(p.data(), 3, 3, 1);
    EXPECT_EQ(p, (Plane{0, 0, 0, 0, 7, 0, 0, 0, 0}));

    const int w = 64, h = 96;
    Plane tile(w * h, 200);
    CleanEdge(tile.data(), w, h, 5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool frame = x < 5 || x >= 59 || y < 5 || y >= 91;
            ASSERT_EQ(tile[x + y * w], frame ? 0 : 200) << x << "," << y;
        }

    Plane keep(12, 3);
    CleanEdge(keep.data(), 4, 3, 0);
    CleanEdge(keep.data(), 4, 3, -2);
    EXPECT_EQ(keep, Plane(12, 3));
}

TEST(PlaneOps, CleanEdgeWiderThanThePlaneClearsItAllAndStaysInside) {
    // Guard bytes on both sides catch any write outside the plane.
    for (int n : {2, 3, 50}) {
        Plane buf(4 + 5 * 3 + 4, 9);
        CleanEdge(buf.data() + 4, 5, 3, n);
        for (int i = 0; i < static_cast<int>(buf.size()); ++i) {
            const bool inside = i >= 4 && i < 4 + 15;
            ASSERT_EQ(buf[i], inside ? 0 : 9) << "n=" << n << " i=" << i;
        }
    }
    Plane tall(2 * 6, 9);  // wide enough only in one direction
    // The top and bottom strips leave rows 2 and 3, but each side strip is as wide as the plane
    // and clears them.
    CleanEdge(tall.data(), 2, 6, 2);
    EXPECT_EQ(tall, Plane(12, 0));
}

TEST(PlaneOps, SumAndAverage) {
    Plane b = {1, 2, 255, 255};
    // The total passes 255, so it must be held in something wider than a byte.
    EXPECT_EQ(getSum(b.data(), 4), 513);
    EXPECT_EQ(getSum(b.data(), 0), 0);
    EXPECT_EQ(getSum(b.data(), -3), 0);
    EXPECT_FLOAT_EQ(getAverage(b.data(), 2), 1.5f);
    // The int sum 16777725 is odd and above 2^24, so converting it to float loses its last
    // bit: the mean is not 255 as exact arithmetic would give.
    Plane bright(65795, 255);
    // 65795 is the smallest count of 255s that shows the loss: 65793 of them sum to 16777215,
    // which a float holds exactly, and 65794 give an even sum. Here the sum becomes 16777724
    // before the division.
    const float mean = getAverage(bright.data(), 65795);
    EXPECT_EQ(mean, static_cast<float>(16777725) / 65795.0f);
    EXPECT_NE(mean, 255.0f);
}

}  // namespace

// Ratio edge detectors across columns and across rows.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "imgproc/ratio_edges.h"

namespace {

using Plane = std::vector<unsigned char>;
using Points = std::vector<std::pair<int, int>>;

constexpr float kRatio = 1.05f;  // the pipeline's parameters
constexpr int kOffset = 3;

// The (x, y) of every marked pixel, in index order; fails on any value other than 0 and 255.
Points marked(const Plane& p, int width) {
    Points out;
    for (int i = 0; i < static_cast<int>(p.size()); ++i) {
        EXPECT_TRUE(p[i] == 0 || p[i] == 255) << i;
        if (p[i] != 0) out.emplace_back(i % width, i / width);
    }
    return out;
}

TEST(RatioEdges, UniformPlanesMarkNothing) {
    for (int v : {0, 1, 100, 255}) {
        Plane src(9 * 7, static_cast<unsigned char>(v)), dx(9 * 7, 3), dy(9 * 7, 3);
        differentialEdgeX(src.data(), dx.data(), 9, 7, kRatio, kOffset, 0);
        differentialEdgeY(src.data(), dy.data(), 9, 7, kRatio, kOffset, 2);
        EXPECT_EQ(dx, Plane(9 * 7, 0)) << v;
        EXPECT_EQ(dy, Plane(9 * 7, 0)) << v;
    }
}

TEST(RatioEdges, SinglePixelIsSeenFromTheStripOffsetAwayFromTheMiddle) {
    const int n = 40;
    struct Case {
        int px, py;
        Points x, y;
    } cases[] = {
        {10, 10, {{7, 10}}, {{10, 7}}},
        // The middle column (row) 20 looks toward index 0, as does everything after it.
        {17, 5, {{14, 5}, {20, 5}}, {{17, 2}}},
        {5, 17, {{2, 17}}, {{5, 14}, {5, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.px << "," << c.py);
        Plane src(n * n, 0), dx(n * n, 1), dy(n * n, 1);
        src[c.px + c.py * n] = 200;
        differentialEdgeX(src.data(), dx.data(), n, n, kRatio, kOffset, 0);
        differentialEdgeY(src.data(), dy.data(), n, n, kRatio, kOffset, 0);
        EXPECT_EQ(marked(dx, n), c.x);
        EXPECT_EQ(marked(dy, n), c.y);
    }
}

TEST(RatioEdges, PipelineDecisionMatchesExactArithmeticForAllByteValues) {
    // Pixel 0 (left half) compares itself, b, with pixel 3, a: marked when
    // (a + 0.1) / (b + 0.1) > 1.05, that is 200a > 210b + 1.
    Plane src(8, 0), dst(8);
    int firstMarking[256];
    for (int b = 0; b < 256; ++b) {
        firstMarking[b] = -1;
        for (int a = 0; a < 256; ++a) {
            src[0] = static_cast<unsigned char>(b);
            src[3] = static_cast<unsigned char>(a);
            differentialEdgeX(src.data(), dst.data(), 8, 1, kRatio, kOffset, 0);
            ASSERT_EQ(dst[0] == 255, 200 * a > 210 * b + 1) << "a=" << a << " b=" << b;
            if (dst[0] == 255 && firstMarking[b] < 0) firstMarking[b] = a;
        }
    }
    EXPECT_EQ(firstMarking[0], 1);
    EXPECT_EQ(firstMarking[20], 22);
    EXPECT_EQ(firstMarking[100], 106);
    EXPECT_EQ(firstMarking[200], 211);
    EXPECT_EQ(firstMarking[242], 255);
    EXPECT_EQ(firstMarking[243], -1);
}

TEST(RatioEdges, HalfWindowSumsAStripAcrossTheDirection) {
    // differentialEdgeX sums a column strip, differentialEdgeY a row strip.
    const int n = 20;
    Plane src(n * n, 0), dx(n * n), dy(n * n);
    src[4 + 4 * n] = 90;
    differentialEdgeX(src.data(), dx.data(), n, n, kRatio, kOffset, 1);
    differentialEdgeY(src.data(), dy.data(), n, n, kRatio, kOffset, 1);
    EXPECT_EQ(marked(dx, n), (Points{{1, 3}, {1, 4}, {1, 5}}));
    EXPECT_EQ(marked(dy, n), (Points{{3, 1}, {4, 1}, {5, 1}}));
}

TEST(RatioEdges, ThresholdIsStrict) {
    // A negative half-window leaves both sums at 0.1: the ratio is exactly 1.
    Plane src(6 * 5, 77), dst(6 * 5);
    differentialEdgeX(src.data(), dst.data(), 6, 5, 0.99f, kOffset, -1);
    EXPECT_EQ(dst, Plane(6 * 5, 255));
    differentialEdgeY(src.data(), dst.data(), 6, 5, 1.0f, kOffset, -1);
    EXPECT_EQ(dst, Plane(6 * 5, 0));
    differentialEdgeY(src.data(), dst.data(), 6, 5, 0.99f, kOffset, -1);
    EXPECT_EQ(dst, Plane(6 * 5, 255));
}

TEST(RatioEdges, ReferenceOutsideThePlaneNeverMarks) {
    // One column: it is the middle column and looks at column -3, which reads 0.
    Plane src = {0, 5, 200, 255}, dst(4, 9);
    differentialEdgeX(src.data(), dst.data(), 1, 4, 1.0f, kOffset, 0);
    EXPECT_EQ(dst, Plane(4, 0));
    // Offset past the far side: every reference is outside.
    Plane wide(8 * 2, 200), out(8 * 2, 9);
    differentialEdgeX(wide.data(), out.data(), 8, 2, 1.0f, 10, 0);
    EXPECT_EQ(out, Plane(8 * 2, 0));
}

}  // namespace

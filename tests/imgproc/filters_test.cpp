// The kernel table, smoothing and gradient-magnitude filters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "imgproc/filters.h"

namespace {

using Plane = std::vector<unsigned char>;

// Seven 3 x 3 kernels lie end to end, row by row, so kernel n starts at entry 9 * n and the table
// has 7 * 9 = 63 entries.
TEST(Filters, KernelTableRowsAsWritten) {
    const int want[63] = {1,  2,  1,  1,  4, 1,  1,  2,  1,   // smoothing
                          -1, 0,  1,  -2, 0, 2,  -1, 0,  1,   // Sobel x
                          -1, -2, -1, 0,  0, 0,  1,  2,  1,   // Sobel y
                          -1, 0,  1,  -1, 0, 1,  -1, 0,  1,   // Prewitt x
                          -1, -1, -1, 0,  0, 0,  1,  1,  1,   // Prewitt y
                          0,  0,  0,  -1, 0, 1,  0,  0,  0,   // central x
                          0,  -1, 0,  0,  0, 0,  0,  1,  0};  // central y
    for (int i = 0; i < 63; ++i) EXPECT_EQ(kFilterKernels[i], want[i]) << i;
}

TEST(Filters, GaussianOnUniform255DarkensMoreAtTheBorder) {
    const int w = 5, h = 4;
    Plane src(w * h, 255), dst(w * h, 1);
    filterGaussian(src.data(), dst.data(), w, h, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool edgeX = x == 0 || x == w - 1, edgeY = y == 0 || y == h - 1;
            // The weights add up to 14 but the sum is divided by 16, so even the interior darkens:
            // 255 * 14 / 16 = 223. Pixels outside count as zero. A top or bottom row loses weights
            // 1 + 2 + 1, leaving 10 (159); a side column loses 1 + 1 + 1, leaving 11 (175); a
            // corner keeps 8 (127). All are truncated.
            const int want = edgeX && edgeY ? 127 : edgeY ? 159 : edgeX ? 175 : 223;
            EXPECT_EQ(dst[x + y * w], want) << x << "," << y;
        }
    unsigned char one = 255, out = 0;
    filterGaussian(&one, &out, 1, 1, 2);
    // Only the centre weight falls on the plane: 255 * 4 / 16 = 63.75, cut to 63.
    EXPECT_EQ(out, 63);
}

TEST(Filters, GaussianWeightsMiddleRowOneFourOneAndIgnoresType) {
    // One pixel of 160 in a 3 x 3 plane spreads as 160 * weight / 16.
    Plane src(9, 0);
    src[4] = 160;
    const Plane want = {10, 20, 10, 10, 40, 10, 10, 20, 10};
    for (int type : {0, 2, -7, 1000}) {
        Plane dst(9, 99);
        filterGaussian(src.data(), dst.data(), 3, 3, type);
        EXPECT_EQ(dst, want) << type;
    }
    EXPECT_EQ(calcGaussian(1, 1, 3, 3, src.data(), 5), 40);
    // Seen from (0, 1) the bright pixel is the right neighbour, whose weight is 1: 160 / 16 = 10.
    // The window's left column lies outside the plane and adds nothing.
    EXPECT_EQ(calcGaussian(0, 1, 3, 3, src.data(), 5), 10);
}

TEST(Filters, EdgeMagnitudeOfEachTypeOnADistinctWindow) {
    // a b c / d e f / g h i with distinct values; the magnitude is the truncated root.
    const Plane p = {1, 2, 4, 8, 16, 32, 64, 128, 200};
    const int a = 1, b = 2, c = 4, d = 8, f = 32, g = 64, hh = 128, i = 200;
    struct Case {
        int type, gx, gy;
    } cases[] = {
        {1, (c + 2 * f + i) - (a + 2 * d + g), (g + 2 * hh + i) - (a + 2 * b + c)},
        {2, (c + f + i) - (a + d + g), (g + hh + i) - (a + b + c)},
        {3, f - d, hh - b},
    };
    Plane src = p;
    for (const Case& k : cases) {
        const int want = static_cast<int>(std::floor(std::sqrt(double(k.gx * k.gx + k.gy * k.gy))));
        EXPECT_EQ(calcEdge(1, 1, 3, 3, src.data(), k.type), want) << k.type;
    }
}

TEST(Filters, EdgeJintKeepsFullMagnitudeAndReadsZeroOutside) {
    const int w = 5, h = 5;
    Plane src(w * h, 100);
    std::vector<int> dst(w * h, -1);
    filterEdgeJint(src.data(), dst.data(), w, h, 2);
    EXPECT_EQ(dst[2 + 2 * w], 0);
    for (int y = 1; y < h - 1; ++y) {
        // In the left column the three outside pixels read as zero, so gx = 3 * 100 while the rows
        // above and below cancel in gy. The right column has the same size with the opposite sign.
        EXPECT_EQ(dst[0 + y * w], 300) << y;
        EXPECT_EQ(dst[(w - 1) + y * w], 300) << y;
    }
    EXPECT_EQ(dst[2], 300);       // top row: gy alone
    EXPECT_EQ(dst[0], 282);       // corner: gx = gy = 200, root 282.84
    EXPECT_EQ(dst[1 + 1 * w], 0);  // window wholly inside
}

TEST(Filters, EdgeBytesWrapModulo256ThenBorderIsCleared) {
    struct Case {
        // jint is the full magnitude, three times the step, and bytes is what is left of it in one
        // byte: 3 * 100 = 300 becomes 300 - 256 = 44, while 3 * 30 = 90 fits unchanged.
        int step, jint, bytes;
    } cases[] = {{100, 300, 44}, {30, 90, 90}};
    const int w = 6, h = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Plane src(w * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 3; x < w; ++x) src[x + y * w] = static_cast<unsigned char>(c.step);
        std::vector<int> full(w * h);
        Plane bytes(w * h, 7);
        filterEdgeJint(src.data(), full.data(), w, h, 2);
        filterEdge(src.data(), bytes.data(), w, h, 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                // The step lies between columns 2 and 3, and a window three pixels wide sees it
                // from both of them and from no other column.
                const bool besideStep = x == 2 || x == 3;
                // The int version keeps its border values, which come from the zeros outside (the
                // right column has |gx| = 3 * step in its middle rows), so only the interior is
                // compared here.
                if (!border) {
                    EXPECT_EQ(full[x + y * w], besideStep ? c.jint : 0) << x << "," << y;
                }
                EXPECT_EQ(bytes[x + y * w], border || !besideStep ? 0 : c.bytes) << x << "," << y;
            }
    }
}

TEST(Filters, EdgeOnUniformPlaneIsZero) {
    Plane src(7 * 6, 180), dst(7 * 6, 5);
    filterEdge(src.data(), dst.data(), 7, 6, 1);
    // This relies on the border being cleared: a left-column pixel between the corners has a
    // magnitude of 4 * 180 = 720, which would otherwise be stored as 720 - 512 = 208.
    EXPECT_EQ(dst, Plane(7 * 6, 0));
}

TEST(Filters, EdgeJintTypeThreeAndEmptyPlaneWriteNothing) {
    Plane src(9, 50);
    src[4] = 0;
    std::vector<int> dst(9, -5);
    filterEdgeJint(src.data(), dst.data(), 3, 3, 3);
    // calcEdge accepts type 3, but filterEdgeJint leaves the destination alone for it. No
    // magnitude is negative, so a single write would replace a -5 and show.
    EXPECT_EQ(dst, std::vector<int>(9, -5));
    filterEdgeJint(src.data(), dst.data(), 0, 3, 9);  // no pixel evaluated: no exit
    EXPECT_EQ(dst, std::vector<int>(9, -5));
}

using FiltersDeathTest = ::testing::Test;

// EXPECT_EXIT runs its statement in a child process, so neither the exit nor the changed
// TAVREL_LOG reaches the other tests. GoogleTest runs suites whose names end in DeathTest before
// the rest.
TEST(FiltersDeathTest, UnknownEdgeTypeLogsOnceAndExitsWithZero) {
    Plane src(16, 1), dst(16);
    std::vector<int> ints(16);
    // These are the nearest values on either side of the valid types 1 to 3.
    for (int type : {0, 4}) {
        SCOPED_TRACE(type);
        // The pattern is anchored at both ends, so the child's stderr must hold exactly one
        // message. Carrying on after the first pixel would repeat it, up to 16 times on this 4 x 4
        // plane.
        EXPECT_EXIT(
            {
                setenv("TAVREL_LOG", "stderr", 1);
                filterEdge(src.data(), dst.data(), 4, 4, type);
            },
            ::testing::ExitedWithCode(0), "^V/native: No filter \n$");
        EXPECT_EXIT(
            {
                setenv("TAVREL_LOG", "stderr", 1);
                filterEdgeJint(src.data(), ints.data(), 4, 4, type);
            },
            ::testing::ExitedWithCode(0), "^V/native: No filter \n$");
        EXPECT_EXIT(
            {
                setenv("TAVREL_LOG", "stderr", 1);
                calcEdge(0, 0, 4, 4, src.data(), type);
            },
            ::testing::ExitedWithCode(0), "^V/native: No filter \n$");
    }
}

}  // namespace

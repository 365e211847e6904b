// Rectangle power, the outline marker, the size and position searches and findFirstHai.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/locate/draw.h"
#include "locate/rect_search.h"
#include "testsupport/log_capture.h"

namespace {

using Lines = std::vector<std::string>;

void expectRect(const HiStatus& r, int x, int y, int w, int h, int signal) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.w, w);
    EXPECT_EQ(r.h, h);
    EXPECT_EQ(r.signal, signal);
    EXPECT_EQ(r.naki, 0);
    EXPECT_EQ(r.reserved, 0);
}

// Rectangle (10, 5, 64, 96) in a 100 x 120 plane: segments of 19 and 20 rows, 12 and 16 columns.
constexpr int kX = 10, kY = 5, kW = 64, kH = 96;

TEST(RectanglePower, CornerSegmentsOfA64By96Rectangle) {
    struct Case {
        const char* what;
        void (*draw)(Plane&);
        int power;
    };
    const Case cases[] = {
        {"whole outline", [](Plane& p) { p.outline(kX, kY, kW, kH); }, 255},
        {"bottom row only: 28 of 134", [](Plane& p) { p.fill(kX, kY + kH, kW + 1, 1, 255); }, 28 * 255 / 134},
        {"right column only: 19 + 20 rows", [](Plane& p) { p.fill(kX + kW, kY, 1, kH + 1, 255); }, 39 * 255 / 134},
        {"left column: (x, y) twice, (x, y + h) once", [](Plane& p) { p.fill(kX, kY, 1, kH + 1, 255); },
         41 * 255 / 134},
        {"(x + w, y + h) is never sampled", [](Plane& p) { p.at(kX + kW, kY + kH) = 255; }, 0},
        {"row y + 75 of a side is between the segments", [](Plane& p) { p.at(kX, kY + 75) = 255; }, 0},
        {"row y + 76 starts the lower segment", [](Plane& p) { p.at(kX, kY + 76) = 255; }, 255 / 134},
        {"column x + 47 is between the segments", [](Plane& p) { p.at(kX + 47, kY) = 255; }, 0},
        {"column x + 48 starts the right segment", [](Plane& p) { p.at(kX + 48, kY) = 255; }, 255 / 134},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plane p(100, 120);
        c.draw(p);
        EXPECT_EQ(getRectanglePower(p.data(), 100, 120, kX, kY, kW, kH, 1), c.power);
    }
}

TEST(RectanglePower, SmallSizesAndBounds) {
    Plane p(20, 20);
    p.at(7, 4) = 255;  // (x + w, y + 1) of (3, 3, 4, 4): one of 16 samples
    EXPECT_EQ(getRectanglePower(p.data(), 20, 20, 3, 3, 4, 4, 1), 255 / 16);
    p.at(3, 3) = 255;  // (x, y): counted twice
    EXPECT_EQ(getRectanglePower(p.data(), 20, 20, 3, 3, 4, 4, 1), 3 * 255 / 16);
    EXPECT_EQ(getRectanglePower(p.data(), 20, 20, 3, 3, 0, 0, 1), 0);
    EXPECT_EQ(getRectanglePower(p.data(), 20, 20, 3, 3, -4, -4, 1), 0);

    Plane full(20, 20, 255);
    EXPECT_EQ(getRectanglePower(full.data(), 20, 20, 5, 5, 14, 14, 1), 255);  // x + w = width - 1
    EXPECT_EQ(getRectanglePower(full.data(), 20, 20, 6, 5, 14, 13, 1), 0);    // x + w = width
    EXPECT_EQ(getRectanglePower(full.data(), 20, 20, 5, 6, 13, 14, 1), 0);    // y + h = height
    EXPECT_EQ(getRectanglePower(full.data(), 20, 20, -1, 5, 10, 10, 1), 0);
    EXPECT_EQ(getRectanglePower(full.data(), 20, 20, 5, -1, 10, 10, 1), 0);
    // A negative width reaching past the left edge reads nothing from outside the plane.
    EXPECT_EQ(getRectanglePower(full.data(), 20, 20, 2, 5, -6, 10, 1), 255 / 2);
}

TEST(ChangeView, ClearsTheOutlineButNotTheLastCornerPixels) {
    Plane p(20, 20, 255);
    EXPECT_EQ(ChangeView(p.data(), 20, 20, 2, 3, 5, 4, 1), 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            bool side = (x == 2 || x == 7) && y >= 3 && y <= 6;
            bool topBottom = (y == 3 || y == 7) && x >= 3 && x <= 5;
            EXPECT_EQ(p.at(x, y), side || topBottom ? 0 : 255) << x << "," << y;
        }
    }
    Plane edge(10, 10, 255);
    ChangeView(edge.data(), 10, 10, 5, 5, 8, 8, 1);  // reaches past the plane: only inside pixels
    EXPECT_EQ(edge.at(5, 9), 0);
    EXPECT_EQ(edge.at(9, 5), 0);
}

TEST(SizeSearch, FindsADrawnOutline) {
    Plane p(150, 120);
    p.outline(30, 25, 40, 60);
    LogCapture cap;
    HiStatus r = detectFirstHai(p.data(), 150, 120, 28, 27, 44, 58, 10, 10);
    expectRect(r, 30, 25, 40, 60, 255);
    EXPECT_EQ(cap.lines(), Lines{"(30 25) (40 60) max_power=255\n"});
}

TEST(SizeSearch, NothingAboveZeroGivesAnAllZeroRecord) {
    Plane p(150, 120);
    LogCapture cap;
    HiStatus r = getFirstHaiSize(p.data(), 150, 120, 50, 50, 40, 40, 10, 10);
    expectRect(r, 0, 0, 0, 0, 0);
    EXPECT_EQ(cap.lines(), Lines{"(0 0) (0 0) max_power=0\n"});
}

TEST(SizeSearch, TiesKeepTheFirstInLoopOrder) {
    Plane full(200, 200, 255);
    // Every candidate scores 255: the first one (smallest width, height, y, x) wins.
    expectRect(getFirstHaiSize(full.data(), 200, 200, 50, 50, 40, 40, 5, 5), 45, 45, 20, 20, 255);
    // Two perfect outlines: the narrower wins although it lies lower and further right.
    Plane p(200, 120);
    p.outline(20, 20, 40, 50);
    p.outline(60, 22, 38, 50);
    expectRect(getFirstHaiSize(p.data(), 200, 120, 40, 21, 50, 60, 21, 2), 60, 22, 38, 50, 255);
    // The window's upper ends are excluded: x + dx is never tried.
    Plane q(200, 120);
    q.outline(50, 20, 40, 50);
    HiStatus r = getFirstHaiSize(q.data(), 200, 120, 40, 20, 40, 50, 10, 1);
    EXPECT_LT(r.signal, 255);
    expectRect(getFirstHaiSize(q.data(), 200, 120, 41, 20, 40, 50, 10, 1), 50, 20, 40, 50, 255);
}

TEST(PositionSearch, FirstInsideCandidateWinsEvenWithPowerZero) {
    Plane p(100, 100);
    LogCapture cap;
    // y - 3 and y - 2 lie above the plane and are skipped; the first inside row is 0.
    expectRect(getPosition(p.data(), 100, 100, 20, 1, 30, 30, 3, 3), 17, 0, 28, 28, 0);
    EXPECT_EQ(cap.lines(), Lines{"(17 0) (28 28) max_power=0\n"});
}

TEST(PositionSearch, EveryCandidateOutsideGivesZeroAndLogsMinusOne) {
    Plane p(100, 100, 255);
    LogCapture cap;
    expectRect(getPosition(p.data(), 100, 100, 90, 10, 30, 30, 3, 3), 0, 0, 0, 0, 0);
    EXPECT_EQ(cap.lines(), Lines{"(0 0) (0 0) max_power=-1\n"});
}

TEST(PositionSearch, SearchesSizesTwoApartAndTheWindows) {
    // The sideways search of a called-tile place (100, 20, 45, 60) with the called-tile top 35:
    // guess (100, 35, 60, 45), windows 3, so x 97..102, y 32..37, widths 58..62, heights 43..47.
    Plane p(200, 120);
    p.outline(97, 32, 62, 47);  // the far corner of the window and of the size range
    expectRect(getPosition(p.data(), 200, 120, 100, 35, 60, 45, 3, 3), 97, 32, 62, 47, 255);
    Plane q(200, 120);
    q.outline(103, 32, 60, 45);  // x + dx is outside the window
    EXPECT_LT(getPosition(q.data(), 200, 120, 100, 35, 60, 45, 3, 3).signal, 255);
    Plane s(200, 120);
    s.outline(100, 35, 64, 45);  // w + 4 is outside the size range
    EXPECT_LT(getPosition(s.data(), 200, 120, 100, 35, 60, 45, 3, 3).signal, 255);
}

TEST(FindFirstHai, EachStage) {
    struct Case {
        const char* what;
        int w, h;
        void (*draw)(Plane&);
        const char* message;  // nullptr: found everything
        int x, y, hh;
    };
    const Case cases[] = {
        {"found", 200, 100, [](Plane& p) { p.fill(10, 20, 70, 60, 200); }, nullptr, 10, 20, 59},
        {"129 is bright, 128 is not", 200, 100,
         [](Plane& p) {
             p.fill(10, 20, 70, 60, 129);
             p.at(5, 50) = 128;
         },
         nullptr, 10, 20, 59},
        {"nothing in the left third of the middle row", 200, 100,
         [](Plane& p) {
             p.fill(66, 20, 70, 60, 255);
             p.fill(0, 0, 200, 49, 255);
         },
         "Not found find FirstHai at left\n", 0, 0, 0},
        {"no top above the middle row", 200, 100, [](Plane& p) { p.fill(10, 50, 70, 30, 200); },
         "Not found find FirstHai at top\n", 10, 0, 0},
        {"no bottom below the middle row", 200, 100, [](Plane& p) { p.fill(10, 20, 70, 31, 200); },
         "Not found find FirstHai at bottom\n", 10, 20, 0},
        {"probe column beyond the width", 45, 100,
         [](Plane& p) {
             p.fill(0, 0, 1, 50, 255);  // what a read past the row end would see
             p.at(5, 50) = 255;
         },
         "Not found find FirstHai at top\n", 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plane p(c.w, c.h);
        c.draw(p);
        LogCapture cap;
        HiStatus r = findFirstHai(p.data(), c.w, c.h);
        expectRect(r, c.x, c.y, 0, c.hh, 0);
        EXPECT_EQ(cap.lines(), c.message ? Lines{c.message} : Lines{});
    }
}

}  // namespace

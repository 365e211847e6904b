// Tile existence judgement: scan ranges, the double-precision limit, the strict bounds and the
// order of the three probes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/locate/draw.h"
#include "locate/existence.h"
#include "testsupport/log_capture.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Existence, ExtentAgainstTheExpectedHeight) {
    // Place (50, 60, 40, 40) in 200 x 200: top scan rows 40..79, bottom scan rows 120 down to 81.
    struct Case {
        int extent;
        int code;
    };
    const Case cases[] = {{37, 2}, {47, 2}, {36, 3}, {48, 3}, {21, 3}, {20, 1}, {58, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extent);
        Plane p(200, 200);
        p.at(70, 62) = 255;
        p.at(70, 62 + c.extent) = 255;
        int nakiTop = -7;
        LogCapture cap;
        EXPECT_EQ(judgeExistenceEx(p.data(), 200, 200, 50, 60, 40, 40, 20, nakiTop), c.code);
        EXPECT_EQ(nakiTop, c.code == 3 ? 62 : -7);
        EXPECT_EQ(cap.lines(), (Lines{"start,end =40 ,120\n",
                                      "EXSITET= 62 " + std::to_string(c.extent) + " orignailSize=40\n"}));
    }
}

TEST(Existence, ScanRangesNearTheTop) {
    // y = 20, h = 40, w = 40 in 200 x 200: start 0, top rows 0..39; lim 80, bottom rows 80..41.
    struct Case {
        const char* what;
        int top, bottom;
        int code;
        const char* message;  // nullptr: both found
    };
    const Case cases[] = {
        {"both ends of the ranges", 39, 80, 2, nullptr},
        {"row 40 is past the top scan", 40, 80, 1, "Not found find existence at top\n"},
        {"row 81 is past the bottom scan", 39, 81, 1, "Not found find existence at bottom\n"},
        {"row 41 ends the bottom scan", 3, 41, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plane p(200, 200);
        p.at(70, c.top) = 255;
        p.at(70, c.bottom) = 255;
        int nakiTop = 0;
        LogCapture cap;
        EXPECT_EQ(judgeExistenceEx(p.data(), 200, 200, 50, 20, 40, 40, 20, nakiTop), c.code);
        if (c.message) {
            EXPECT_EQ(cap.lines(), Lines{c.message});
        } else {
            EXPECT_EQ(cap.lines().at(0), "start,end =0 ,80\n");
        }
    }
}

TEST(Existence, BottomScanFromTheLastRowAndTheTruncatedLimit) {
    // y = 150, h = 40: lim = 210 is not below 200, so the scan starts at row 200 (outside, dark).
    Plane p(200, 200);
    p.at(70, 140) = 255;
    p.at(70, 199) = 255;
    int nakiTop = 0;
    LogCapture cap;
    EXPECT_EQ(judgeExistenceEx(p.data(), 200, 200, 50, 150, 40, 40, 20, nakiTop), 3);
    EXPECT_EQ(nakiTop, 140);
    EXPECT_EQ(cap.lines(), (Lines{"start,end =130 ,200\n", "EXSITET= 140 59 orignailSize=40\n"}));

    Plane q(200, 200);
    q.at(70, 140) = 255;
    q.at(70, 160) = 255;  // below the 40 rows 200..161
    cap.clear();
    EXPECT_EQ(judgeExistenceEx(q.data(), 200, 200, 50, 150, 40, 40, 20, nakiTop), 1);
    EXPECT_EQ(cap.lines(), Lines{"Not found find existence at bottom\n"});

    // h = 41: lim = 20 + 61.5 truncates to 81.
    Plane r(200, 200);
    r.at(70, 5) = 255;
    r.at(70, 81) = 255;
    cap.clear();
    EXPECT_EQ(judgeExistenceEx(r.data(), 200, 200, 50, 20, 40, 41, 20, nakiTop), 3);
    EXPECT_EQ(cap.lines().at(0), "start,end =0 ,81\n");
}

TEST(Existence, ThreeProbesInOrder) {
    // Place (40, 60, 40, 40): probes at columns 60, 70, 50.
    Plane p(200, 200);
    p.at(70, 62) = 255;  // only the second probe sees a standing tile
    p.at(70, 102) = 255;
    int nakiTop = 0;
    LogCapture cap;
    EXPECT_EQ(judgeExistence(p.data(), 200, 200, 40, 60, 40, 40, nakiTop), 2);
    EXPECT_EQ(cap.lines(), (Lines{"Not found find existence at top\n", "start,end =40 ,120\n",
                                  "EXSITET= 62 40 orignailSize=40\n"}));

    Plane q(200, 200);
    q.at(60, 62) = 255;  // first probe: too short, code 1
    q.at(60, 82) = 255;
    q.at(50, 64) = 255;  // third probe: a called tile
    q.at(50, 100) = 255;
    cap.clear();
    EXPECT_EQ(judgeExistence(q.data(), 200, 200, 40, 60, 40, 40, nakiTop), 3);
    EXPECT_EQ(nakiTop, 64);
    EXPECT_EQ(cap.lines(), (Lines{"start,end =40 ,120\n", "EXSITET= 62 20 orignailSize=40\n",
                                  "Not found find existence at top\n", "start,end =40 ,120\n",
                                  "EXSITET= 64 36 orignailSize=40\n"}));
}

TEST(Existence, EmptyOrDegeneratePlaces) {
    Plane p(200, 200, 255);
    int nakiTop = 5;
    LogCapture cap;
    EXPECT_EQ(judgeExistence(p.data(), 200, 200, 40, 60, 0, 40, nakiTop), 1);  // w = 0
    EXPECT_EQ(cap.lines(), (Lines(3, "Not found find existence at top\n")));
    cap.clear();
    EXPECT_EQ(judgeExistenceEx(p.data(), 200, 200, 40, 60, 40, 0, 20, nakiTop), 1);  // h = 0
    EXPECT_EQ(cap.lines(), Lines{"Not found find existence at bottom\n"});
    EXPECT_EQ(nakiTop, 5);
    Plane dark(200, 200, 128);  // 128 is not bright
    cap.clear();
    EXPECT_EQ(judgeExistence(dark.data(), 200, 200, 40, 60, 40, 40, nakiTop), 1);
    EXPECT_EQ(countLines(cap.lines(), "Not found find existence at top\n"), 3);
}

}  // namespace

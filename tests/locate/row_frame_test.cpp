// Edge probes and the row frame: sample lines, scan ranges, the sentinel, the labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/locate/draw.h"
#include "locate/row_frame.h"
#include "testsupport/log_capture.h"

namespace {

using Lines = std::vector<std::string>;

// 100 x 70: sample rows 20, 30, 40, 50 and sample columns 28, 42, 57, 71.
constexpr int kW = 100;
constexpr int kH = 70;
// These rows are 2/7, 3/7, 4/7 and 5/7 of kH, with 70 * 2 / 7 = 20 for the first, so they must
// change along with kH.
const int kRows[4] = {20, 30, 40, 50};

TEST(RowFrame, DarkPlaneGivesSentinelsEverywhere) {
    Plane p(kW, kH, 32);  // 32 is not bright
    HiStatus frame{0, 0, 0, 0, 7, 8, 9};
    LogCapture cap;
    EXPECT_EQ(forkSystemMain(p.data(), kW, kH, frame), 0);
    const std::string none = "9999 9999 9999 9999";
    EXPECT_EQ(cap.lines(), (Lines{"top\n", none, "bottom\n", none, "left\n", none, "right\n", none,
                                  "Check! 0 0 0 0\n"}));
    // Four misses average to 9999 on each side, so the position holds the sentinel while the size
    // is 9999 - 9999 = 0. The position, not the size, shows that no edge was found.
    EXPECT_EQ(frame.x, 9999);
    EXPECT_EQ(frame.y, 9999);
    EXPECT_EQ(frame.w, 0);
    EXPECT_EQ(frame.h, 0);
    EXPECT_EQ(frame.signal, 7);  // only x, y, w, h are written
    EXPECT_EQ(frame.naki, 8);
    EXPECT_EQ(frame.reserved, 9);
}

// The line after "top" holds the left hits, after "bottom" the right ones, after "left" the top
// ones and after "right" the bottom ones.
TEST(RowFrame, LabelsComeBeforeTheProbesTheyDoNotName) {
    Plane p(kW, kH);
    p.fill(10, 8, 80, 53, 200);  // columns 10..89, rows 8..60
    HiStatus frame{};
    LogCapture cap;
    forkSystemMain(p.data(), kW, kH, frame);
    EXPECT_EQ(cap.lines(), (Lines{"top\n", "10 10 10 10", "bottom\n", "89 89 89 89", "left\n", "8 8 8 8",
                                  "right\n", "60 60 60 60", "Check! 0 0 0 0\n"}));
    EXPECT_EQ(frame.x, 10);
    EXPECT_EQ(frame.y, 8);
    // Width is right minus left, 89 - 10 = 79, one less than the 80 columns filled; likewise the
    // height is 60 - 8 = 52 for 53 rows.
    EXPECT_EQ(frame.w, 79);
    EXPECT_EQ(frame.h, 52);
}

struct HitCase {
    int hits[4];  // left hit per sample row, -1 for none
    const char* logged;
    int spread;
    int edge;
};

TEST(RowFrame, SpreadAndAverageIncludeTheSentinel) {
    // One missed row pulls the edge to 10029 / 4 = 2507, far outside the plane. The averages
    // truncate, so 110 / 4 and 111 / 4 both give 27, and a spread of 40 or less is returned as 0.
    const HitCase cases[] = {
        {{10, 10, 10, -1}, "10 10 10 9999", 9999 - 10, (10 + 10 + 10 + 9999) / 4},
        {{10, 20, 30, 50}, "10 20 30 50", 0, 27},  // spread 40 is not above 40
        {{10, 20, 30, 51}, "10 20 30 51", 41, 27},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.logged);
        // A plane kW wide would end the left scan at column 24 and miss the hits at 30, 50 and 51.
        // The height stays kH so that kRows still fits.
        Plane p(280, kH);  // the left scan reads columns 5..69
        for (int k = 0; k < 4; ++k) {
            if (c.hits[k] >= 0) p.at(c.hits[k], kRows[k]) = 255;
        }
        int edge = -1;
        LogCapture cap;
        EXPECT_EQ(forkSystemX(p.data(), 280, kH, edge, 2), c.spread);
        EXPECT_EQ(cap.lines(), Lines{c.logged});
        EXPECT_EQ(edge, c.edge);
    }
}

TEST(RowFrame, ProbesReadOnlyTheSampleLinesWithinTheirRanges) {
    // Side 1 is right and 2 left, both probed by forkSystemX; 3 is top and 4 bottom, probed by
    // forkSystemY.
    struct Case {
        const char* what;
        int x, y, value, side;
        int expectedHit;  // on the sample line through (x, y); 9999 when not seen
    };
    const Case cases[] = {
        {"33 at column 5 hits", 5, 20, 33, 2, 5},
        {"32 at column 5 is passed over", 5, 20, 32, 2, 9999},
        {"column 4 is not scanned", 4, 20, 255, 2, 9999},
        {"left scan ends at width/4 - 1 = 24", 24, 20, 255, 2, 24},
        {"column 25 is not scanned", 25, 20, 255, 2, 9999},
        {"row 19 is no sample row", 10, 19, 255, 2, 9999},
        {"right scan starts at width - 5 = 95", 95, 30, 255, 1, 95},
        {"column 96 is not scanned", 96, 30, 255, 1, 9999},
        {"right scan ends at 3 width/4 + 1 = 76", 76, 30, 255, 1, 76},
        {"column 75 is not scanned", 75, 30, 255, 1, 9999},
        {"top scan from row 5", 28, 5, 255, 3, 5},
        {"top scan ends at height/4 - 1 = 16", 28, 16, 255, 3, 16},
        {"row 17 is not scanned from the top", 28, 17, 255, 3, 9999},
        {"bottom scan starts at height - 5 = 65", 42, 65, 255, 4, 65},
        {"row 66 is not scanned", 42, 66, 255, 4, 9999},
        {"bottom scan ends at 3 height/4 + 1 = 53", 42, 53, 255, 4, 53},
        {"row 52 is not scanned from the bottom", 42, 52, 255, 4, 9999},
        {"column 29 is no sample column", 29, 10, 255, 3, 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plane p(kW, kH);
        p.at(c.x, c.y) = static_cast<unsigned char>(c.value);
        int edge = 0;
        LogCapture cap;
        if (c.side <= 2) {
            forkSystemX(p.data(), kW, kH, edge, c.side);
        } else {
            forkSystemY(p.data(), kW, kH, edge, c.side);
        }
        // The pixel lies on the first sample line of the case's probe when it is on one at all.
        const std::string hit = std::to_string(c.expectedHit);
        // Left and top hits lie on the first sample line, row 20 or column 28; right and bottom
        // cases use row 30 or column 42, so their hit is logged second. Off the sample lines
        // expectedHit is 9999 and both branches give the same text.
        const bool firstLine = c.side <= 2 ? c.y == 20 : c.x == 28;
        const std::string expected =
            firstLine ? hit + " 9999 9999 9999" : "9999 " + hit + " 9999 9999";
        EXPECT_EQ(cap.lines(), Lines{expected});
    }
}

TEST(RowFrame, NarrowPlanesSkipTheirScans) {
    int edge = 0;
    // All pixels are bright, so a sentinel can only mean that nothing was scanned: at width 20 the
    // left scan would run from column 5 to 4.
    Plane w20(20, 70, 255);
    LogCapture cap;
    EXPECT_EQ(forkSystemX(w20.data(), 20, 70, edge, 2), 0);
    EXPECT_EQ(forkSystemX(w20.data(), 20, 70, edge, 1), 0);
    EXPECT_EQ(edge, 9999);
    Plane w21(21, 70, 255);
    forkSystemX(w21.data(), 21, 70, edge, 2);  // 21 / 4 = 5: no left scan
    forkSystemX(w21.data(), 21, 70, edge, 1);  // the single column 16
    EXPECT_EQ(edge, 16);
    EXPECT_EQ(cap.lines(), (Lines{"9999 9999 9999 9999", "9999 9999 9999 9999", "9999 9999 9999 9999",
                                  "16 16 16 16"}));
    cap.clear();
    Plane h20(70, 20, 255);
    forkSystemY(h20.data(), 70, 20, edge, 4);  // 15 is not greater than 15
    Plane h21(70, 21, 255);
    forkSystemY(h21.data(), 70, 21, edge, 3);
    forkSystemY(h21.data(), 70, 21, edge, 4);  // the single row 16
    EXPECT_EQ(edge, 16);
    EXPECT_EQ(cap.lines(), (Lines{"9999 9999 9999 9999", "9999 9999 9999 9999", "16 16 16 16"}));
}

TEST(RowFrame, WrongSideCodes) {
    Plane p(kW, kH, 255);
    int edge = 0;
    LogCapture cap;
    // Code 1 belongs to forkSystemX; forkSystemY scans nothing for it and logs the sentinel even
    // on a bright plane.
    EXPECT_EQ(forkSystemY(p.data(), kW, kH, edge, 1), 0);
    EXPECT_EQ(edge, 9999);
    EXPECT_EQ(cap.lines(), Lines{"9999 9999 9999 9999"});
    // Side 3 makes forkSystemX end the process with status 0, so the call runs in the death test's
    // child process.
    EXPECT_EXIT(forkSystemX(p.data(), kW, kH, edge, 3), ::testing::ExitedWithCode(0), "");
}

// The flag is replaced in place by 1 when it is above the limit and by 0 otherwise, so 40 against
// 40 gives 0.
TEST(RowFrame, SetForkFlag) {
    int flag = 41;
    setForkFlag(flag, 40);
    EXPECT_EQ(flag, 1);
    flag = 40;
    setForkFlag(flag, 40);
    EXPECT_EQ(flag, 0);
}

}  // namespace

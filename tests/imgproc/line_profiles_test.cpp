// Line copies, band averages, the darkest-line decision, gaps, profile logging and rotation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imgproc/line_profiles.h"
#include "testsupport/log_capture.h"

namespace {

using Plane = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// The byte at (x, y) is x + y * w + 1, so an expected value names the source pixel it came from.
// The planes built here are small enough that no value wraps to 0, so a 0 in a rotated result
// cannot be a source pixel.
Plane counting(int size) {
    Plane p(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(i + 1);
    return p;
}

TEST(LineProfiles, PlainCopiesOfAColumnAndARow) {
    Plane p = counting(4 * 3);  // 4 wide, 3 high
    Plane line(4, 0);
    // A column copy writes one entry per row, here three, so the fourth entry keeps its 0.
    getVerticalLine(p.data(), line.data(), 2, 4, 3);
    EXPECT_EQ(line, (Plane{3, 7, 11, 0}));
    // The height 999 does not fit this plane; copying row 1 must depend on the width alone.
    getHorizonLine(p.data(), line.data(), 1, 4, 999);
    EXPECT_EQ(line, (Plane{5, 6, 7, 8}));
}

TEST(LineProfiles, BandAveragesTruncate) {
    // 3 wide, 2 high; row 0 holds 10 13 40.
    Plane p = {10, 13, 40, 20, 21, 30};
    Plane line(3, 0);
    // The last two arguments are the first column and the band width. Row 0 averages (10 + 13) / 2
    // = 11.5 and stores 11; row 1 averages 20.5 and stores 20.
    getVerticalLine(p.data(), line.data(), 3, 2, 0, 2);
    EXPECT_EQ(line[0], 11);
    EXPECT_EQ(line[1], 20);
    getHorizonLine(p.data(), line.data(), 3, 2, 0, 2);
    EXPECT_EQ(line, (Plane{15, 17, 35}));
}

TEST(LineProfiles, BandPositionsOutsideReadZeroAndLogInVisitOrder) {
    Plane p = {100, 50, 80, 60};  // 2 x 2
    Plane line(2, 0);
    {
        LogCapture cap;
        // The band covers columns 1 and 2, and column 2 lies outside. It adds 0 but still counts
        // in the divisor, so the entries are 50 / 2 = 25 and 60 / 2 = 30.
        getVerticalLine(p.data(), line.data(), 2, 2, 1, 2);
        EXPECT_EQ(line, (Plane{25, 30}));
        EXPECT_EQ(cap.lines(), (Lines{"Error 2 0\n", "Error 2 1\n"}));
    }
    {
        LogCapture cap;
        getHorizonLine(p.data(), line.data(), 2, 2, -1, 2);
        EXPECT_EQ(line, (Plane{50, 25}));
        EXPECT_EQ(cap.lines(), (Lines{"Error 0 -1\n", "Error 1 -1\n"}));
    }
    {
        LogCapture cap;
        Plane keep(2, 9);
        // A negative width visits no position, so nothing is logged, yet each entry is still
        // overwritten with 0. Only a width of exactly 0 is treated as an error.
        getVerticalLine(p.data(), keep.data(), 2, 2, 0, -3);
        EXPECT_EQ(keep, (Plane{0, 0}));
        EXPECT_TRUE(cap.lines().empty());
    }
}

TEST(LineProfiles, DecisionPicksFirstOfEquallyDarkColumns) {
    const int w = 7, h = 4;
    Plane p(w * h, 200);
    for (int y = 0; y < h; ++y) {
        // Columns 3 and 5 both sum to 46 over four rows, a mean of 11.5, against 12 for column 1.
        // On a tie the earlier column must win, so a later candidate replaces the best only when
        // it is strictly darker.
        p[3 + y * w] = static_cast<unsigned char>(10 + y);
        p[5 + y * w] = static_cast<unsigned char>(13 - y);  // same mean as column 3
        p[1 + y * w] = 12;                                  // brighter by a little
    }
    Plane best(h, 0);
    EXPECT_EQ(getDecisionForHaiLength(p.data(), best.data(), w, h, 0, w, h), 3);
    EXPECT_EQ(best, (Plane{10, 11, 12, 13}));
    // Starting after column 3 finds column 5.
    EXPECT_EQ(getDecisionForHaiLength(p.data(), best.data(), w, h, 4, w, h), 5);
    EXPECT_EQ(best, (Plane{13, 12, 11, 10}));
}

TEST(LineProfiles, DecisionOverRowsAndOnASquarePlane) {
    const int w = 3, h = 5;
    Plane p(w * h, 90);
    for (int x = 0; x < w; ++x) p[x + 2 * w] = static_cast<unsigned char>(5 + x);
    Plane best(w, 0);
    // The last argument selects the direction. Here 0 differs from the height 5, so rows are
    // examined, the range runs over rows, and the copied line has one entry per column.
    EXPECT_EQ(getDecisionForHaiLength(p.data(), best.data(), w, h, 0, h, 0), 2);
    EXPECT_EQ(best, (Plane{5, 6, 7}));

    // Square: the selector equals the height as well as the width, so columns are examined.
    // Row 1 is the darkest row, column 2 the darkest column.
    Plane sq = {100, 100, 1,  //
                0,   0,   0,  //
                100, 100, 1};
    Plane col(3, 0);
    // Examining rows would return 1, because row 1 sums to 0. The expected 2 comes from column 2,
    // whose sum of 2 is far below the 200 of the other columns.
    EXPECT_EQ(getDecisionForHaiLength(sq.data(), col.data(), 3, 3, 0, 3, 3), 2);
    EXPECT_EQ(col, (Plane{1, 0, 1}));
}

TEST(LineProfiles, DecisionWithEmptyRangeOrCandidateOutside) {
    Plane p(4 * 2, 50), best(2, 77);
    // An empty range returns 0, which is also a valid column index, and leaves the output line as
    // it was. The return value alone therefore does not show that a line was found.
    EXPECT_EQ(getDecisionForHaiLength(p.data(), best.data(), 4, 2, 3, 3, 2), 0);
    EXPECT_EQ(best, (Plane{77, 77}));
    // Column 4 lies outside: every position reads 0 and logs, once for the mean, once for the copy.
    LogCapture cap;
    // Candidates are columns 2, 3 and 4. Column 4 reads as all 0, so its mean beats the 50 of the
    // real columns.
    EXPECT_EQ(getDecisionForHaiLength(p.data(), best.data(), 4, 2, 2, 5, 2), 4);
    EXPECT_EQ(best, (Plane{0, 0}));
    EXPECT_EQ(cap.lines(), (Lines{"Error 4 0\n", "Error 4 1\n", "Error 4 0\n", "Error 4 1\n"}));
}

TEST(LineProfiles, LargestGapIsMeasuredFromPositionZero) {
    const Plane line = {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 5};
    struct Case {
        int start, end, want;
    } cases[] = {
        {0, 8, 4},    // distances 2, 4, 1
        {3, 8, 6},    // distances 6, 1
        {8, 12, 11},  // first non-zero at 11
        {5, 5, 0},
        {6, 2, 0},
        {3, 5, 0},    // no non-zero entry
    };
    Plane l = line;
    // The arguments 123 and -4 fit no real plane; the results follow from the bytes and the range
    // alone. In range 3 to 8 the first non-zero entry is at 6 and counts as 6, not as 3 from the
    // start of the range.
    for (const Case& c : cases)
        EXPECT_EQ(getHaiLength(l.data(), 123, -4, c.start, c.end), c.want) << c.start << ".." << c.end;
}

TEST(LineProfiles, ChangePsrLneLogsEntryOverLocalMean) {
    Plane line = {10, 10, 10};
    LogCapture cap;
    // The ends log 0, not 1, so a missing neighbour does not read as 0 here: that would give a
    // mean of 20 / 3 = 6 and a ratio of 10 / 6 = 1.
    changePsrLne(line.data(), 3, 1);
    EXPECT_EQ(cap.lines(), (Lines{"Error -1 0\n", "0\n", "1\n", "Error 3 0\n", "0\n"}));
    EXPECT_EQ(line, (Plane{10, 10, 10}));

    // A zero mean gives 0; 200 over the mean 200 / 3 = 66 gives 3.
    Plane dark = {0, 0, 0, 200, 0};
    cap.clear();
    changePsrLne(dark.data(), 5, 1);
    EXPECT_EQ(cap.lines(), (Lines{"Error -1 0\n", "0\n", "0\n", "0\n", "3\n", "Error 5 0\n", "0\n"}));
}

TEST(LineProfiles, ShowLineFramesTheEntries) {
    Plane line = {0, 7, 255};
    LogCapture cap;
    showLine(line.data(), 3);
    EXPECT_EQ(cap.lines(), (Lines{"----show the line\n", "0\n", "7\n", "255\n", "----end\n"}));
    cap.clear();
    // With no entries the opening and closing lines are still logged.
    showLine(line.data(), 0);
    EXPECT_EQ(cap.lines(), (Lines{"----show the line\n", "----end\n"}));
}

TEST(LineProfiles, RotationByZeroCopies) {
    Plane sq = counting(25), dst(25, 0);
    kaiten(sq.data(), dst.data(), 5, 0.0f);
    EXPECT_EQ(dst, sq);
    Plane wide = counting(6 * 4), out(6 * 4, 0);
    RotateImg(wide.data(), out.data(), 6, 4, 0.0f);
    EXPECT_EQ(out, wide);
    Plane none = {42};
    // Size 0 has no pixels to write, so the output byte survives whatever the angle.
    kaiten(sq.data(), none.data(), 0, 30.0f);
    EXPECT_EQ(none, Plane{42});
}

TEST(LineProfiles, RotationTruncatesTheBackRotatedPosition) {
    // A positive angle turns clockwise: content right of the centre moves below it. The
    // ten-digit degree factor leaves cos(90) slightly positive, so row 0 samples source row 1.
    Plane sq = counting(25), dst(25, 9);
    // An exact clockwise quarter turn would begin with 21, 16, 11, 6, 1. Truncating the sampled
    // positions shifts some of them by one, so 21 and 25 are lost and 1 appears twice, while the
    // centre 13 stays in place.
    kaiten(sq.data(), dst.data(), 5, 90.0f);
    EXPECT_EQ(dst, (Plane{16, 11, 6, 1, 1,     //
                          16, 11, 7, 2, 2,     //
                          22, 17, 13, 8, 3,    //
                          23, 18, 14, 9, 4,    //
                          24, 19, 15, 10, 5}));
    Plane seven = counting(49), out(49, 9);
    // Turned back by 45 degrees, a corner lies about 4.24 from the centre along an axis, but the
    // square reaches only 3, so all four corners become 0.
    kaiten(seven.data(), out.data(), 7, 45.0f);
    EXPECT_EQ(out, (Plane{0,  15, 8,  1,  2,  3,  0,   //
                          22, 15, 15, 9,  3,  4,  4,   //
                          29, 22, 16, 17, 11, 4,  5,   //
                          36, 30, 24, 25, 18, 12, 6,   //
                          37, 38, 31, 25, 26, 20, 13,  //
                          45, 38, 39, 33, 27, 27, 21,  //
                          0,  46, 40, 41, 34, 28, 0}));
}

TEST(LineProfiles, RotateImgCentresAWidePlaneOnABlackSquare) {
    // 6 x 4 sits on rows 1-4 of a 6 x 6 square; after a quarter turn those rows come back.
    Plane wide = counting(6 * 4), out(6 * 4, 9);
    // The source's bottom row, 19 onwards, turns to the left side, and the black row below it
    // becomes column 0. Six-pixel rows cannot stand upright in four output rows, so their ends,
    // such as 1 and 24, are cut off.
    RotateImg(wide.data(), out.data(), 6, 4, 90.0f);
    EXPECT_EQ(out, (Plane{0, 19, 13, 8,  2,  0,  //
                          0, 20, 14, 9,  3,  0,  //
                          0, 0,  21, 16, 10, 4,  //
                          0, 0,  22, 17, 11, 5}));
    // Width equal to height rotates the whole square.
    Plane sq = counting(25), viaRotate(25), viaKaiten(25);
    RotateImg(sq.data(), viaRotate.data(), 5, 5, 90.0f);
    kaiten(sq.data(), viaKaiten.data(), 5, 90.0f);
    EXPECT_EQ(viaRotate, viaKaiten);
}

using LineProfilesDeathTest = ::testing::Test;

// Each block runs in a child process, so setting the variable there leaves this process's
// environment alone. The exit status is 0 although an error ended the process, so only the logged
// message tells it from success. The anchored pattern also rejects extra output.
TEST(LineProfilesDeathTest, InvalidArgumentsLogAndEndTheProcess) {
    Plane p(16, 1), line(4);
    EXPECT_EXIT(
        {
            setenv("TAVREL_LOG", "stderr", 1);
            getVerticalLine(p.data(), line.data(), 4, 4, 0, 0);
        },
        ::testing::ExitedWithCode(0), "^V/native: Error:width is 0\n$");
    EXPECT_EXIT(
        {
            setenv("TAVREL_LOG", "stderr", 1);
            getHorizonLine(p.data(), line.data(), 4, 4, 1, 0);
        },
        ::testing::ExitedWithCode(0), "^V/native: Error:width is 0\n$");
    EXPECT_EXIT(
        {
            setenv("TAVREL_LOG", "stderr", 1);
            changePsrLne(p.data(), 4, 0);
        },
        ::testing::ExitedWithCode(0), "^V/native: Error:no meaning\n$");
    // The plane is 2 wide and 3 high. The earlier test rotates planes that are wider than high or
    // square; one that is higher than wide ends the process.
    EXPECT_EXIT(
        {
            setenv("TAVREL_LOG", "stderr", 1);
            RotateImg(p.data(), line.data(), 2, 3, 10.0f);
        },
        ::testing::ExitedWithCode(0), "^V/native: Error:Cannnot RotateImgsize\n$");
}

}  // namespace

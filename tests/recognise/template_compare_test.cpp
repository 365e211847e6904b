// Scores, shifts, the shift-grid comparison and the blank test on crafted planes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognise/template_compare.h"
#include "testsupport/log_capture.h"
#include "tests/recognise/tile_fixtures.h"

namespace {

using Lines = std::vector<std::string>;

// Feeds hand-built planes of one byte per pixel, mostly 64 x 96 (6144 bytes), to the comparison
// functions and pins exact results. The scoring tests come first: a difference score where 0 means
// equal, and an overlap score where more shared bright pixels score higher. The shift tests
// follow, since the grid search is checked with candidates made by shiftImage itself and with the
// plain score. The blank test comes last and is judged by its return value and by the log lines it
// writes. Several output buffers carry a spare byte or a filler value, so that a write too far or
// a missing write shows.
TEST(TemplateCompare, FetchCopiesOneImageOutOfAStore) {
    std::vector<Plane> tiles(3, blankTile());
    // Constant values 10, 11 and 12 tell the tiles apart, so a wrong offset into the store cannot
    // pass.
    for (int i = 0; i < 3; ++i) fill(tiles[i], 0, kTileBytes, static_cast<unsigned char>(10 + i));
    // The odd last byte catches a copy that stops one byte short.
    tiles[2][kTileBytes - 1] = 99;
    Plane s = store(tiles);
    // One byte longer than a tile: the final 7 must survive the copy.
    Plane out(kTileBytes + 1, 7);
    getHaiImgFromArray(2, s.data(), out.data());
    EXPECT_EQ(Plane(out.begin(), out.begin() + kTileBytes), tiles[2]);
    EXPECT_EQ(out[kTileBytes], 7);
}

TEST(TemplateCompare, ScoreIsTheTruncatedMeanAbsoluteDifference) {
    struct Case {
        const char* what;
        int differing;  // pixels that differ by 255, the others equal
        int score;
    };
    // 24 pixels give 24 * 255 / 6144 = 0.996, cut to 0, and 25 give 1.04, cut to 1. Half the
    // pixels give 127.5, cut to 127, so rounding to nearest would fail here.
    const Case cases[] = {{"identical", 0, 0}, {"24 pixels", 24, 0}, {"25 pixels", 25, 1},
                          {"half", 3072, 127}, {"all", kTileBytes, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plane a(kTileBytes, 0), b(kTileBytes, 0);
        // 97 shares no factor with 6144 (2^11 * 3), so the positions do not repeat before i
        // reaches 6144, and the "all" case really covers the whole plane.
        for (int i = 0; i < c.differing; ++i) b[(i * 97) % kTileBytes] = 255;  // scattered, distinct
        EXPECT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), 64, 96), c.score);
        EXPECT_EQ(calcSumOfSquaredDifference(b.data(), a.data(), 64, 96), c.score);
    }
    // Small differences add up before the division: 6144 pixels differing by 3 and 1 alternately.
    Plane a(kTileBytes, 100), b(kTileBytes, 100);
    // The differences have opposite signs, +3 and -1. Absolute values sum to 3072 * 3 + 3072 =
    // 12288, a mean of 2; signed ones would cancel down to a mean of 1.
    for (int i = 0; i < kTileBytes; ++i) b[i] = i % 2 ? 103 : 99;
    EXPECT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), 64, 96), 2);
}

TEST(TemplateCompare, ScoreSumsInSinglePrecision) {
    // 4100 x 4100 pixels that each differ by 1: the exact mean is 1, but a single-precision sum
    // stops growing at 2^24, which leaves a mean just below 1.
    const int side = 4100;
    // 4100 * 4100 is 16,810,000, just above 2^24 = 16,777,216. The stuck sum gives 0.998, which
    // truncates to 0, so a change to an integer or double sum turns this result into 1.
    Plane a(static_cast<size_t>(side) * side, 1), b(static_cast<size_t>(side) * side, 0);
    EXPECT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), side, side), 0);
}

TEST(TemplateCompare, NarrowWidthScoresOnlyThePrefixOfTheImages) {
    // Width 32 over 96 rows reads the first 3072 bytes: rows 0-47 of a 64-wide image.
    Plane a(kTileBytes, 0), b(kTileBytes, 0);
    fill(b, 3072, 3072);  // rows 48-95
    EXPECT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), 32, 96), 0);
    EXPECT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), 64, 96), 127);
    // 26 * 255 / 3072 = 2.16, cut to 2. The divisor is therefore the 32 x 96 area; dividing by
    // 6144 would give 1.
    fill(b, 3072 - 26, 26);  // the end of row 47
    EXPECT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), 32, 96), 2);
}

TEST(TemplateCompare, NonPositiveSizesScoreZero) {
    Plane a(kTileBytes, 0), b(kTileBytes, 255);
    // The pair -1, -1 has the positive product 1, so a check of the product alone would let it
    // through and score one differing pixel as 255.
    for (auto wh : {std::pair<int, int>{0, 96}, {64, 0}, {-64, 96}, {64, -96}, {-1, -1}}) {
        EXPECT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), wh.first, wh.second), 0);
        EXPECT_EQ(calcSumOfSquaredDifferenceEx(b.data(), b.data(), wh.first, wh.second), 0);
    }
}

TEST(TemplateCompare, OverlapCountsPixelsAbove128InBoth) {
    Plane bright(kTileBytes, 255), at128(kTileBytes, 128), none(kTileBytes, 0);
    EXPECT_EQ(calcSumOfSquaredDifferenceEx(bright.data(), bright.data(), 64, 96), 255);
    // 128 itself is not bright: the bound is strict.
    EXPECT_EQ(calcSumOfSquaredDifferenceEx(bright.data(), at128.data(), 64, 96), 0);
    Plane left(kTileBytes, 0), right(kTileBytes, 0);
    fill(left, 0, 3072);
    fill(right, 3072, 3072);
    EXPECT_EQ(calcSumOfSquaredDifferenceEx(left.data(), right.data(), 64, 96), 0);
    EXPECT_EQ(calcSumOfSquaredDifferenceEx(left.data(), bright.data(), 64, 96), 127);
    Plane a129(kTileBytes, 0);
    // A counted pixel adds 255 whatever its own value: 25 * 255 / 6144 gives 1, while adding the
    // real 129 would give 0.52, cut to 0.
    fill(a129, 0, 25, 129);
    EXPECT_EQ(calcSumOfSquaredDifferenceEx(a129.data(), bright.data(), 64, 96), 1);
    EXPECT_EQ(calcSumOfSquaredDifferenceEx(none.data(), none.data(), 64, 96), 0);
}

TEST(TemplateCompare, EqualityImageMarksEqualPixels) {
    Plane a(kTileBytes, 17), b(kTileBytes, 17), out(kTileBytes + 1, 9);
    EXPECT_EQ(calcSumOfSquaredDifferenceImg(a.data(), b.data(), 64, 96, out.data()), 0);
    EXPECT_EQ(Plane(out.begin(), out.end() - 1), Plane(kTileBytes, 255));
    EXPECT_EQ(out.back(), 9);
    // A difference of 1 is enough to clear the mark, so the output image is an exact equality test
    // with no tolerance.
    b[100] = 18;
    calcSumOfSquaredDifferenceImg(a.data(), b.data(), 64, 96, out.data());
    EXPECT_EQ(out[100], 0);
    EXPECT_EQ(out[99], 255);
}

TEST(TemplateCompare, ShiftMovesContentAndFillsWithZero) {
    const int w = 5, h = 4;
    Plane src(w * h);
    // Values 1 to 20 are all different and none is 0, so a 0 in the result can only be fill. The
    // unequal sides 5 and 4 expose swapped axes.
    for (int i = 0; i < w * h; ++i) src[i] = static_cast<unsigned char>(i + 1);
    auto at = [&](const Plane& p, int x, int y) { return static_cast<int>(p[y * w + x]); };
    Plane dst(w * h, 99);

    // Positive dx moves the content left: dst(x, y) takes src(x + dx, y + dy), and positions whose
    // source lies outside the image become 0.
    shiftImage(src.data(), dst.data(), w, h, 1, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w - 1; ++x) EXPECT_EQ(at(dst, x, y), at(src, x + 1, y));
        EXPECT_EQ(at(dst, w - 1, y), 0);
    }
    shiftImage(src.data(), dst.data(), w, h, -1, 0);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(at(dst, 0, y), 0);
        for (int x = 1; x < w; ++x) EXPECT_EQ(at(dst, x, y), at(src, x - 1, y));
    }
    shiftImage(src.data(), dst.data(), w, h, 0, 1);  // up
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h - 1; ++y) EXPECT_EQ(at(dst, x, y), at(src, x, y + 1));
        EXPECT_EQ(at(dst, x, h - 1), 0);
    }
    // Both axes at once: dst(0, 1) reads src(2, 0), while dst(0, 0) would need row -1 and dst(3,
    // 2) would need column 5, so both are 0.
    shiftImage(src.data(), dst.data(), w, h, 2, -1);
    EXPECT_EQ(at(dst, 0, 1), at(src, 2, 0));
    EXPECT_EQ(at(dst, 2, 3), at(src, 4, 2));
    EXPECT_EQ(at(dst, 0, 0), 0);
    EXPECT_EQ(at(dst, 3, 2), 0);
    shiftImage(src.data(), dst.data(), w, h, w, 0);
    EXPECT_EQ(dst, Plane(w * h, 0));
    shiftImage(src.data(), dst.data(), w, h, 0, 0);
    EXPECT_EQ(dst, src);

    Plane untouched(w * h, 99);
    // With a zero or negative side nothing is written, not even the zero fill.
    shiftImage(src.data(), untouched.data(), 0, h, 0, 0);
    shiftImage(src.data(), untouched.data(), w, -1, 0, 0);
    EXPECT_EQ(untouched, Plane(w * h, 99));
}

// A tile with a few bright blocks well inside it.
Plane patterned() {
    // The nearest edge is 10 columns from a block, more than the largest shift used below (4), so
    // shifting there and back loses no bright pixel.
    Plane p = blankTile();
    for (int y = 20; y < 40; ++y) fill(p, y * 64 + 10, 15);
    for (int y = 60; y < 70; ++y) fill(p, y * 64 + 40, 12);
    return p;
}

// A candidate that equals the reference after shiftImage by (dx, dy).
Plane candidateFor(Plane reference, int dx, int dy) {
    Plane c(kTileBytes);
    // The opposite shift is applied here, so that shifting the result by (dx, dy) restores the
    // reference. This holds only while no bright pixel leaves the plane.
    shiftImage(reference.data(), c.data(), 64, 96, -dx, -dy);
    return c;
}

TEST(TemplateCompare, CompareExWithoutShiftIsThePlainScore) {
    Plane ref = patterned();
    Plane cand = ref;
    // Adds 700 bright pixels in the empty rows above the blocks, so both sides of the comparison
    // are 700 * 255 / 6144 = 29 and not a trivial 0.
    fill(cand, 0, 700);
    EXPECT_EQ(compareEx(cand.data(), ref.data(), 64, 96, 0, 0),
              calcSumOfSquaredDifference(cand.data(), ref.data(), 64, 96));
    EXPECT_EQ(compareEx(ref.data(), ref.data(), 64, 96, 0, 0), 0);
    // The start value 255 is only replaced by a strictly lower score.
    Plane none(kTileBytes, 0), all(kTileBytes, 255);
    EXPECT_EQ(compareEx(none.data(), all.data(), 64, 96, 0, 0), 255);
}

TEST(TemplateCompare, CompareExSearchesTheAsymmetricShiftGrid) {
    struct Case {
        int rangeX, rangeY, dx, dy;  // ranges, and the one shift that aligns the candidate
        bool aligned;                // whether that shift is on the grid
    };
    // The cases fit a grid that starts at -range and goes up by 3 while it is at most +range:
    // range 2 tries -2 and 1, range 3 tries -3, 0 and 3, range 4 tries -4, -1 and 2. Zero is tried
    // only when the range is a multiple of 3, so with ranges 4, 0 even an identical image does not
    // score 0.
    const Case cases[] = {
        {2, 0, 1, 0, true},   {2, 0, -1, 0, false}, {2, 0, -2, 0, true},  {2, 0, 2, 0, false},
        {1, 0, -1, 0, true},  {1, 0, 1, 0, false},  {0, 2, 0, 1, true},   {0, 2, 0, -1, false},
        {3, 3, 3, -3, true},  {3, 3, 0, 3, true},   {3, 3, 0, 0, true},   {3, 3, -3, 0, true},  {3, 3, 1, 0, false},
        {4, 4, -1, 2, true},  {4, 4, 2, -4, true},  {4, 4, 1, 1, false},  {4, 0, 0, 0, false},
    };
    const Plane ref = patterned();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ranges " << c.rangeX << "," << c.rangeY << " shift " << c.dx << ","
                                          << c.dy);
        Plane cand = candidateFor(ref, c.dx, c.dy);
        const int score = compareEx(cand.data(), const_cast<unsigned char*>(ref.data()), 64, 96, c.rangeX, c.rangeY);
        if (c.aligned) {
            EXPECT_EQ(score, 0);
        } else {
            // Being one pixel off is enough to show: one row too far leaves 2 * (15 + 12) = 54
            // differing pixels, and 54 * 255 / 6144 is 2.
            EXPECT_GT(score, 0);
        }
    }
}

TEST(TemplateCompare, CompareExWithANegativeRangeComparesNothing) {
    Plane ref = patterned();
    // One negative range empties the whole search, even with 0 on the other axis, so an image
    // compared with itself keeps the start value 255.
    EXPECT_EQ(compareEx(ref.data(), ref.data(), 64, 96, -1, 0), 255);
    EXPECT_EQ(compareEx(ref.data(), ref.data(), 64, 96, 0, -3), 255);
}

TEST(TemplateCompare, CompareExOnASmallPlaneScoresZerosBeyondIt) {
    // An 8 x 8 candidate: the scratch beyond its 64 bytes is 0, and the score still covers 6144.
    Plane cand(64, 255);
    Plane ref(kTileBytes, 0);
    fill(ref, 0, 64);
    EXPECT_EQ(compareEx(cand.data(), ref.data(), 8, 8, 0, 0), 0);
    // These 25 pixels lie past the candidate's 64 bytes and still count: 25 * 255 / 6144 = 1.
    fill(ref, 64, 25);
    EXPECT_EQ(compareEx(cand.data(), ref.data(), 8, 8, 0, 0), 1);
}

TEST(TemplateCompare, BlankTestBoundIs2PercentOfThePixels) {
    struct Case {
        int bright;
        unsigned char value;
        int expected;
        Lines log;
    };
    // 2 percent of 6144 is 122.88, so 122 bright pixels are still blank and 123 are not. Pixels of
    // 128 are not counted, however many there are.
    const Case cases[] = {
        {0, 255, 1, {"count 0\n", "found HAKU\n"}},
        {122, 255, 1, {"count 122\n", "found HAKU\n"}},
        {123, 255, 0, {"count 123\n"}},
        {123, 129, 0, {"count 123\n"}},
        {4000, 128, 1, {"count 0\n", "found HAKU\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bright << " of " << int(c.value));
        Plane p = blankTile();
        fill(p, 100, c.bright, c.value);
        LogCapture log;
        EXPECT_EQ(judgeHaku(p.data(), 64, 96), c.expected);
        EXPECT_EQ(log.lines(), c.log);
    }
    // Only the first width x height bytes count, and the bound is strict: 10 x 10 has a bound of 2.
    Plane p(200, 0);
    fill(p, 100, 100);
    // Two bright pixels reach the bound of 2 and are not below it, so the plane is not blank; with
    // one it is. The 100 bright bytes from index 100 on lie outside the 10 x 10 area.
    p[0] = p[1] = 255;
    LogCapture log;
    EXPECT_EQ(judgeHaku(p.data(), 10, 10), 0);
    p[1] = 0;
    EXPECT_EQ(judgeHaku(p.data(), 10, 10), 1);
    EXPECT_EQ(log.lines(), (Lines{"count 2\n", "count 1\n", "found HAKU\n"}));
}

}  // namespace

// Run counts along rows and columns and the thin-line detector.
#include <gtest/gtest.h>

#include <vector>

#include "imgproc/line_features.h"

namespace {

using Plane = std::vector<unsigned char>;

// The last argument sets the direction: 640 counts along the row, 641 along the column. A
// half-length of 1 makes runs of three, so the single 200, above the threshold 100, adds 1 to its
// own pixel and to the two neighbours in that direction. The outputs start at 9 so that an
// unwritten pixel shows.
TEST(LineFeatures, RunCountsFollowTheSelector) {
    const int w = 5, h = 4;
    Plane src(w * h, 0);
    src[2 + 1 * w] = 200;
    Plane rows(w * h, 9), cols(w * h, 9);
    EXPECT_EQ(getLineFeatureImg(src.data(), rows.data(), w, h, 1, 100, 640), 0);
    EXPECT_EQ(getLineFeatureImg(src.data(), cols.data(), w, h, 1, 100, 641), 0);
    Plane wantRows(w * h, 0), wantCols(w * h, 0);
    for (int x : {1, 2, 3}) wantRows[x + 1 * w] = 1;
    for (int y : {0, 1, 2}) wantCols[2 + y * w] = 1;
    EXPECT_EQ(rows, wantRows);
    EXPECT_EQ(cols, wantCols);
}

TEST(LineFeatures, DetectorsCountStrictlyAboveAndReadZeroOutside) {
    Plane row = {10, 128, 129, 255, 0};
    // The run covers x 0 to 4, where 129 and 255 exceed 128 but 128 itself does not. Despite its
    // name, this detector walks along x.
    EXPECT_EQ(getVerticalFeatureDetector(row.data(), 2, 0, 5, 1, 2, 128), 2);
    // Positions outside read 0: not above 0, but above -1.
    EXPECT_EQ(getVerticalFeatureDetector(row.data(), 0, 0, 5, 1, 3, 0), 4);
    EXPECT_EQ(getVerticalFeatureDetector(row.data(), 0, 0, 5, 1, 3, -1), 7);
    // A half-length of -1 leaves no position to visit, so the count is 0 even with a threshold
    // that admits every value.
    EXPECT_EQ(getVerticalFeatureDetector(row.data(), 2, 0, 5, 1, -1, -1), 0);
    EXPECT_EQ(getHorizonFeatureDetector(row.data(), 0, 2, 1, 5, 2, 128), 2);
    // From y 4 the run covers y 1 to 7: 128, 129 and 255 count, while the final 0 and the three
    // positions outside do not.
    EXPECT_EQ(getHorizonFeatureDetector(row.data(), 0, 4, 1, 5, 3, 0), 3);
    EXPECT_EQ(getHorizonFeatureDetector(row.data(), 0, 4, 1, 5, 3, -1), 7);
}

TEST(LineFeatures, CountsWrapModulo256) {
    const int w = 300;
    Plane src(w, 255), dst(w);
    // Half-length 128 makes runs of 257 positions, one more than the count at which a byte wraps
    // to 0. At x 0 only positions 0 to 128 lie inside, giving 129 without wrapping.
    getLineFeatureImg(src.data(), dst.data(), w, 1, 128, 0, 640);
    EXPECT_EQ(dst[150], 257 - 256);  // all 257 run positions inside
    EXPECT_EQ(dst[0], 129);
}

TEST(LineFeatures, DetectorMarksARowLineAndAColumnLine) {
    const int w = 16, h = 14;
    Plane src(w * h, 0);
    for (int x = 0; x < w; ++x) src[x + 6 * w] = 255;
    for (int y = 0; y < h; ++y) src[11 + y * w] = 255;
    // The margin is how many positions a run may miss. Half-length 3 means 7 positions, so margin
    // 0 first succeeds at x 3. Margin 2 accepts 5, which x 1 reaches with x 0 to 4, while x 0 has
    // only 4.
    struct Case {
        int margin, rowFrom, rowTo, colFrom, colTo;
    } cases[] = {{0, 3, 12, 3, 10}, {2, 1, 14, 1, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.margin);
        Plane dst(w * h, 7);
        EXPECT_EQ(LineDetecotor(src.data(), dst.data(), w, h, 3, 128, c.margin), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool onRow = y == 6 && x >= c.rowFrom && x <= c.rowTo;
                const bool onCol = x == 11 && y >= c.colFrom && y <= c.colTo;
                EXPECT_EQ(dst[x + y * w], onRow || onCol ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(LineFeatures, DetectorOnAllZeroPlanes) {
    const int w = 9, h = 8;
    Plane src(w * h, 0), dst(w * h, 7);
    LineDetecotor(src.data(), dst.data(), w, h, 2, 0, 0);
    EXPECT_EQ(dst, Plane(w * h, 0));
    // A negative threshold counts every run position, so only the side test decides: it fails
    // where it reads outside the plane, on the two outermost rows and columns.
    LineDetecotor(src.data(), dst.data(), w, h, 2, -1, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool outer = x < 2 || x >= w - 2 || y < 2 || y >= h - 2;
            EXPECT_EQ(dst[x + y * w], outer ? 255 : 0) << x << "," << y;
        }
}

TEST(LineFeatures, ABandOfRowsIsMarkedOnlyOnItsTwoOutermostRowsPerSide) {
    const int w = 12, h = 16;
    Plane src(w * h, 0), dst(w * h);
    for (int y = 4; y <= 11; ++y)
        for (int x = 0; x < w; ++x) src[x + y * w] = 200;
    LineDetecotor(src.data(), dst.data(), w, h, 2, 100, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The sides are judged two pixels away: row 5 has dark row 3 on one side and is
            // marked, but row 6 lies between bright rows 4 and 8 and is not.
            const bool rowMark = (y == 4 || y == 5 || y == 10 || y == 11) && x >= 2 && x <= w - 3;
            // Column runs inside the band are full too; their side test fails only at the plane's
            // left and right edges.
            const bool colMark = y >= 6 && y <= 9 && (x < 2 || x >= w - 2);
            EXPECT_EQ(dst[x + y * w], rowMark || colMark ? 255 : 0) << x << "," << y;
        }
}

}  // namespace

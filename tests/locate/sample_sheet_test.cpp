// Sample sheet extraction on synthetic sheets: the guess from the row frame, the order of the
// slots, the next row's start, and the failures that end the whole extraction.
//
// The sheet is 600 x 420 with slots of 56 x 88 (value 200 on 0) every 60 columns and 92 rows
// from (30, 20): the row frame is (30, 20, 535, 363), so the first guess is 59 x 90.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/locate/draw.h"
#include "locate/sample_sheet.h"
#include "testsupport/log_capture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kW = 600, kH = 420;

// The slots of the sheet except `skip`; `shiftRow1` moves row 1 right, `lowerSlot4` moves
// slot 4 of row 0 down.
Plane sheet(int width = kW, int skip = -1, int shiftRow1 = 0, int lowerSlot4 = 0) {
    Plane p(width, kH);
    for (int s = 0; s < 36; ++s) {
        if (s == skip) continue;
        int row = s / 9, col = s % 9;
        p.fill(30 + 60 * col + (row == 1 ? shiftRow1 : 0), 20 + 92 * row + (s == 4 ? lowerSlot4 : 0), 56, 88, 200);
    }
    return p;
}

struct Extraction {
    int count;
    std::vector<HiStatus> list;
    Lines log;
};

Extraction extract(Plane& p) {
    // The caller clears the list; a marker shows which entries were written.
    Extraction e{0, std::vector<HiStatus>(36, HiStatus{0, 0, 0, 0, -1, 0, 0}), {}};
    LogCapture cap;
    e.count = extractSampleHai(p.width, p.height, p.data(), e.list.data());
    e.log = cap.lines();
    return e;
}

int find(const Lines& log, const std::string& prefix, int from = 0) {
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

void expectFinish(const Extraction& e) {
    ASSERT_GE(e.log.size(), 2u);
    EXPECT_EQ(e.log[e.log.size() - 2], "SUCCESS!valid_count=" + std::to_string(e.count) + ";");
    EXPECT_EQ(e.log.back(), " prgram end\n");
    for (int k = 0; k < 36; ++k) EXPECT_EQ(e.list[k].signal == -1, k >= e.count) << k;
}

TEST(SampleSheet, AllThirtySixSlots) {
    Plane p = sheet();
    Extraction e = extract(p);
    EXPECT_EQ(e.count, 36);
    int at = find(e.log, "*****Welcome to Extracttion Hai\n");
    ASSERT_NE(at, -1);
    EXPECT_EQ(e.log[at + 1], "FirstHai (255 30) (20 59) =90\n");  // 255, x, y, W0, H0
    EXPECT_EQ(e.log[at + 2], "-----Caliculation -----------n");
    EXPECT_EQ(e.log[at + 3], "j=0 i=0 ");
    // One "j=%d i=%d " line per slot in reading order, the column printed first.
    Lines slots, expected;
    for (const std::string& l : e.log) {
        if (l.rfind("j=", 0) == 0) slots.push_back(l);
    }
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 9; ++i) expected.push_back("j=" + std::to_string(i) + " i=" + std::to_string(j) + " ");
    }
    EXPECT_EQ(slots, expected);

    // Reading order, each slot close to its drawn position, naki and reserved 0.
    for (int k = 0; k < 36; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(e.list[k].x, 30 + 60 * (k % 9), 5);
        EXPECT_NEAR(e.list[k].y, 20 + 92 * (k / 9), 5);
        EXPECT_GT(e.list[k].signal, 80);
        EXPECT_EQ(e.list[k].naki, 0);
        EXPECT_EQ(e.list[k].reserved, 0);
    }
    // Each next row starts below its row's first rectangle (not its last).
    for (int j = 0; j < 4; ++j) {
        const HiStatus& first = e.list[9 * j];
        char line[96];
        std::snprintf(line, sizeof line, " Extract Hai = (%d %d ) : (%d  %d)\n", first.x, first.y + first.h, first.w,
                      first.h);
        EXPECT_EQ(countLines(e.log, line), 1) << line;
    }
    EXPECT_NE(e.list[0].y + e.list[0].h, e.list[8].y + e.list[8].h);  // the two candidates differ here
    expectFinish(e);
}

TEST(SampleSheet, AWeakSlotEndsTheWholeExtraction) {
    Plane p = sheet(kW, 22);  // the fifth slot of the third row is missing
    Extraction e = extract(p);
    EXPECT_EQ(e.count, 22);  // 18 + 4
    int weak = find(e.log, "The signal is lower Threshold ");
    ASSERT_NE(weak, -1);
    EXPECT_EQ(e.log[weak - 2], "j=4 i=2 ");
    int power = std::stoi(e.log[weak].substr(30));
    EXPECT_LE(power, 80);
    EXPECT_EQ(find(e.log, "j=", weak), -1);  // no later slot is tried
    expectFinish(e);
}

TEST(SampleSheet, TheSlotPastThePlaneEndsTheExtraction) {
    Plane p = sheet(560);  // the last column no longer fits
    Extraction e = extract(p);
    EXPECT_EQ(e.count, 8);
    const HiStatus& last = e.list[7];
    char line[96];
    std::snprintf(line, sizeof line, "Error Extract Hai (8 0)= (%d %d ) : (%d  %d)\n", last.x + last.w, last.y,
                  last.w, last.h);
    EXPECT_EQ(e.log[e.log.size() - 3], line);
    expectFinish(e);
}

TEST(SampleSheet, TheFirstSlotOfARowIsSearchedOverWindowsOfTen) {
    Plane p = sheet(kW, -1, 6);  // row 1 lies 6 columns right of row 0
    Extraction e = extract(p);
    EXPECT_EQ(e.count, 36);
    // The guess for slot 9 is slot 0's column; windows of 3 could not have gone 4 columns right.
    EXPECT_GE(e.list[9].x, e.list[0].x + 4);
}

TEST(SampleSheet, LaterSlotsAreSearchedOverWindowsOfThree) {
    Plane p = sheet(kW, -1, 0, 6);  // slot 4 lies 6 rows lower than slot 3
    Extraction e = extract(p);
    ASSERT_GE(e.count, 5);
    // Rows y - 3 .. y + 2 around slot 3's row: the search cannot follow the slot all the way.
    EXPECT_EQ(e.list[4].y, e.list[3].y + 2);
    EXPECT_GE(e.list[4].x, e.list[3].x + e.list[3].w - 3);
    EXPECT_LE(e.list[4].x, e.list[3].x + e.list[3].w + 2);
}

TEST(SampleSheet, DarkSheetFailsTheFirstBoundsTest) {
    Plane p(kW, kH, 32);
    Extraction e = extract(p);
    EXPECT_EQ(e.count, 0);
    EXPECT_NE(find(e.log, "FirstHai (255 9999) (9999 0) =0\n"), -1);
    EXPECT_EQ(e.log[e.log.size() - 3], "Error Extract Hai (0 0)= (9999 9999 ) : (0  0)\n");
    EXPECT_EQ(find(e.log, "j="), -1);
    expectFinish(e);
}

}  // namespace

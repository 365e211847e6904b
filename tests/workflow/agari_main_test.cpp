// AgariHai and agariMain on a synthetic winning hand: the banner, the band cut, the order of
// the three extractions and the tile images cut from each band's processed plane.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imgproc/pipelines.h"
#include "workflow/agari_hai.h"
#include "locate/hand_row.h"
#include "locate/normalise.h"
#include "testsupport/exact_scenes.h"
#include "testsupport/log_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

int find(const Lines& log, const std::string& line) {
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == line) return static_cast<int>(i);
    }
    return -1;
}

// Rows top .. top + kGuideY - 1 of the scene, 0 below its last row.
Bytes band(const Plane& s, int top) {
    Bytes b(static_cast<size_t>(s.width) * kGuideY, 0);
    for (int r = 0; r < kGuideY && top + r < s.height; ++r) {
        std::memcpy(&b[static_cast<size_t>(r) * s.width], &s.px[static_cast<size_t>(top + r) * s.width], s.width);
    }
    return b;
}

TEST(AgariHai, ConstructorAndStatusLines) {
    AgariHai rec;
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(rec.haiCodes1[i], 37);
        EXPECT_EQ(rec.haiCodes2[i], 37);
    }
    EXPECT_EQ(rec.doraNum + rec.tehaiNum + rec.nakiNum, 0);
    for (const HiStatus& s : rec.nakiHai) EXPECT_EQ(s.x | s.y | s.w | s.h | s.signal | s.naki | s.reserved, 0);
    for (const HiStatus& s : rec.tehaiHai) EXPECT_EQ(s.x | s.y | s.w | s.h | s.signal | s.naki | s.reserved, 0);
    for (const HiStatus& s : rec.doraHai) EXPECT_EQ(s.x | s.y | s.w | s.h | s.signal | s.naki | s.reserved, 0);

    rec.doraNum = 1;
    rec.doraHai[0] = {1, 2, 3, 4, 5, 0, 0};
    rec.tehaiNum = 2;
    rec.tehaiHai[0] = {10, 20, 30, 40, 50, 0, 0};
    rec.tehaiHai[1] = {11, 21, 31, 41, 51, 1, 0};
    rec.nakiHai[0] = {9, 9, 9, 9, 9, 1, 0};  // beyond nakiNum: not shown
    LogCapture cap;
    rec.showHaiStatus();
    EXPECT_EQ(cap.lines(), (Lines{"FOUND! Dora =1 TEHAI =2 NAKI =0\n", "----   DORA ---- \n",
                                  "pos (1 2) size (3 4) signal=5 naki =0", "----   TEHAI -----\n",
                                  "pos (10 20) size (30 40) signal=50 naki =0",
                                  "pos (11 21) size (31 41) signal=51 naki =1", "----   NAKI -----\n"}));
}

TEST(AgariMain, ThreeBandsOfAWinningHand) {
    Plane s = handScene();
    AgariHai rec;
    Bytes tehai(14 * 6144, 0xAB), dora(12 * 6144, 0xAB), naki(16 * 6144, 0xAB);
    LogCapture cap;
    int result = agariMain(s.width, s.height, s.px.data(), rec, 0, kTehaiY, kNakiY, kGuideY, tehai.data(),
                           dora.data(), naki.data());
    Lines log = cap.lines();
    EXPECT_EQ(rec.tehaiNum, 14);
    EXPECT_EQ(rec.doraNum, 11);
    EXPECT_EQ(rec.nakiNum, 13);
    EXPECT_EQ(result, 38);

    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "agari main... 1200 400  doraY=0 tehaiY=150 nakiY=310 110 WAKU_110\n");
    // Three matching pipelines first, then the hand, dora and called extractions in that order.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(log[i], "Extracting...  1200 110\n");
    EXPECT_EQ(log[4], "------TEHAI----\n");
    int t = find(log, "FOUND TEHAIHAI 14\n"), d = find(log, "FOUND DORA 11\n"), n = find(log, "FOUND NAKI 13\n");
    ASSERT_NE(t, -1);
    EXPECT_EQ(log[t + 1], "-------DORA----\n");
    EXPECT_LT(t, d);
    EXPECT_LT(d, n);
    EXPECT_EQ(n + 1, static_cast<int>(log.size()));  // the normalisation logs nothing here

    // Each band's tiles are what the extraction finds on that band alone (band coordinates),
    // and its tile images are cut from the band after the matching pipeline. The called band
    // reaches 20 rows below the crop; those rows are 0.
    struct BandCase {
        int top, mode, count;
        const HiStatus* list;
        const Bytes* store;
    };
    const BandCase bands[] = {{kTehaiY, 0, rec.tehaiNum, rec.tehaiHai, &tehai},
                              {0, 1, rec.doraNum, rec.doraHai, &dora},
                              {kNakiY, 2, rec.nakiNum, rec.nakiHai, &naki}};
    for (const BandCase& b : bands) {
        SCOPED_TRACE(b.mode);
        Bytes raw = band(s, b.top), processed(raw.size());
        std::vector<HiStatus> list(16);
        int first = 0;
        ASSERT_EQ(extractAgariHai(s.width, kGuideY, raw.data(), list.data(), b.mode, first), b.count);
        for (int i = 0; i < b.count; ++i) {
            EXPECT_EQ(std::memcmp(&list[i], &b.list[i], sizeof(HiStatus)), 0) << i;
        }
        preImageProcessForMathing(s.width, kGuideY, raw.data(), processed.data());
        Bytes expected(static_cast<size_t>(b.count) * 6144);
        arrangeHai(s.width, kGuideY, processed.data(), b.count, expected.data(), list.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b.store->begin()));
        EXPECT_NE(Bytes(b.store->begin(), b.store->begin() + 6144), Bytes(6144, 0));  // the mark's outline
        if (static_cast<size_t>(b.count) * 6144 < b.store->size()) {
            EXPECT_EQ((*b.store)[b.count * 6144], 0xAB);  // nothing beyond the count
        }
    }
}

TEST(AgariMain, BandAboveTheCropOnATinyCrop) {
    // cropH 20 puts the hand band 2 rows above the crop: (2 * 20) / 5 - 10 = -2.
    Plane s(100, 20);
    s.fill(0, 0, 100, 20, 200);
    AgariHai rec;
    Bytes tehai(14 * 6144), dora(12 * 6144), naki(16 * 6144);
    LogCapture cap;
    EXPECT_EQ(agariMain(100, 20, s.px.data(), rec, 0, -2, 6, 15, tehai.data(), dora.data(), naki.data()), 0);
    EXPECT_EQ(cap.lines().at(0), "agari main... 100 20  doraY=0 tehaiY=-2 nakiY=6 15 WAKU_15\n");
}

}  // namespace

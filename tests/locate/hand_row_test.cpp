// Hand row extraction on synthetic gray bands: the row frame's sanity test, the first-tile and
// later-tile thresholds, every stopping rule with its log line, the mode limits and the
// sideways search of mode 2.
//
// The bands are 110 rows high (the band height of a 400-row crop). Tiles are 56 x 80 at rows
// 15..94, value 200 on 0, every 60 columns; on such a row the first tile's size search finds
// a 57 x 79 rectangle of power 250 (see the logs below).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/locate/draw.h"
#include "locate/hand_row.h"
#include "testsupport/log_capture.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kBandH = 110;

struct Walk {
    int count;
    int firstHeight;
    std::vector<HiStatus> list;
    Lines log;
};

Walk walk(Plane& band, int mode, int firstHeight = -5) {
    Walk w{0, firstHeight, std::vector<HiStatus>(40, HiStatus{-1, -1, -1, -1, -1, -1, -1}), {}};
    LogCapture cap;
    w.count = extractAgariHai(band.width, band.height, band.data(), w.list.data(), mode, w.firstHeight);
    w.log = cap.lines();
    return w;
}

// Index of the first line starting with `prefix`, or -1.
int find(const Lines& log, const std::string& prefix) {
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

// The walk ended with `stop` and then the finishing lines.
void expectFinish(const Walk& w, const std::string& stop) {
    ASSERT_GE(w.log.size(), 3u);
    EXPECT_EQ(w.log[w.log.size() - 3], stop);
    EXPECT_EQ(w.log[w.log.size() - 2], "SUCCESS!valid_count=" + std::to_string(w.count) + ";");
    EXPECT_EQ(w.log.back(), " prgram end\n");
}

// Entries from `count` on are untouched.
void expectUntouchedFrom(const Walk& w, int from) {
    for (size_t i = from; i < w.list.size(); ++i) EXPECT_EQ(w.list[i].signal, -1) << i;
}

TEST(HandRow, BannerAndOpeningLines) {
    const char* banners[] = {"------TEHAI----\n", "-------DORA----\n", "------NAKI-----\n", "mode Error\n"};
    const int modes[] = {0, 1, 2, 7};
    for (int k = 0; k < 4; ++k) {
        Plane band(600, kBandH);
        Walk w = walk(band, modes[k]);
        ASSERT_GE(w.log.size(), 3u);
        EXPECT_EQ(w.log[0], banners[k]);
        EXPECT_EQ(w.log[1], "Extracting...  600 110\n");  // the localisation pipeline
        EXPECT_EQ(w.log[2], "*****Welcome to Extracttion Hai...600 110\n");
    }
}

TEST(HandRow, RowFrameSanityTest) {
    struct Case {
        const char* what;
        int x0, rows;  // tiles from column x0, rows 15 .. 15 + rows - 1
        const char* refusal;  // nullptr: the frame passes
    };
    const Case cases[] = {
        {"no content: frame (9999, 9999, 0, 0)", -1, 80,
         "ForkSystemError size over height= 0 or invalid position pos.x =9999 \n"},
        {"left edge at width / 5 passes", 120, 80, nullptr},
        {"left edge beyond width / 5", 121, 80,
         "ForkSystemError size over height= 79 or invalid position pos.x =121 \n"},
        {"bottom above the bottom probes: sentinel", 120, 65,
         "ForkSystemError size over height= 9984 or invalid position pos.x =120 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plane band(600, kBandH);
        if (c.x0 >= 0) drawRow(band, c.x0, 8, 15, 56, c.rows);
        Walk w = walk(band, 0);
        if (c.refusal) {
            EXPECT_EQ(w.count, 0);
            EXPECT_EQ(w.log.back(), c.refusal);
            EXPECT_EQ(w.firstHeight, -5);  // unchanged
            EXPECT_EQ(find(w.log, "SUCCESS"), -1);
            EXPECT_EQ(find(w.log, " prgram end"), -1);
        } else {
            EXPECT_NE(find(w.log, "detect Hai No."), -1);
            EXPECT_EQ(w.firstHeight, 79);
        }
    }
}

// A row whose first tile (column 60) is taller than the rest, so its top lies above the
// size search's window, and lacks a notchWidth x 34 corner at its lower left; the tiles at
// the sample columns start at 240.
Plane firstTileRow(int notchWidth) {
    Plane band(1200, kBandH);
    band.fill(60, 2, 56, 93, 200);
    band.fill(60, 61, notchWidth, 34, 0);
    drawRow(band, 240, 11);
    return band;
}

TEST(HandRow, FirstTilePowerHundredIsAcceptedNinetyNineIsNot) {
    Plane accepted = firstTileRow(8);
    Walk a = walk(accepted, 0);
    int at = find(a.log, "detect Hai No.");
    ASSERT_NE(at, -1);
    EXPECT_EQ(a.log[at], "detect Hai No. (68 24 ) : (47  73) =max =100\n");
    EXPECT_EQ(a.log[at + 1], "***************************\n\n");
    EXPECT_EQ(a.firstHeight, 73);
    EXPECT_GE(a.count, 1);

    Plane refused = firstTileRow(12);
    Walk r = walk(refused, 0);
    at = find(r.log, "detect Hai No.");
    ASSERT_NE(at, -1);
    EXPECT_EQ(r.log[at], "detect Hai No. (72 24 ) : (43  73) =max =99\n");
    // signal, x, y, w, h in that order, and nothing after it
    EXPECT_EQ(r.log.back(), "(99 72) (24 43) =73\n");
    EXPECT_EQ(at + 2, static_cast<int>(r.log.size()));
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.firstHeight, 73);  // set even though the tile is refused
    expectUntouchedFrom(r, 0);
}

TEST(HandRow, NoEdgesAtAllGivesAZeroFirstTile) {
    Plane band(600, kBandH);
    drawRow(band, 60, 8);
    for (auto& v : band.px) v = v ? 40 : 0;  // above 32 for the row frame, invisible after the high-pass
    Walk w = walk(band, 0);
    EXPECT_EQ(w.count, 0);
    EXPECT_EQ(w.firstHeight, 0);
    EXPECT_EQ(w.log.back(), "(0 0) (0 0) =0\n");
}

// A standard first tile and a second one (column 120) of width 50 reaching up to row 2,
// without a notchWidth x 16 corner at its lower left; the rest of the row starts at 240.
Plane secondTileRow(int notchWidth) {
    Plane band(1200, kBandH);
    drawRow(band, 60, 1);
    band.fill(120, 2, 50, 93, 200);
    band.fill(120, 79, notchWidth, 16, 0);
    drawRow(band, 240, 11);
    return band;
}

TEST(HandRow, LaterTilePowerSeventyOneIsStoredSeventyIsNot) {
    Plane stored = secondTileRow(10);
    Walk s = walk(stored, 0);
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.list[1].signal, 71);
    EXPECT_EQ(s.list[1].naki, 0);
    EXPECT_EQ(s.list[1].reserved, 0);

    Plane ended = secondTileRow(12);
    Walk e = walk(ended, 0);
    EXPECT_EQ(e.count, 1);
    EXPECT_NE(find(e.log, "(120 10) (65 77) max_power=70\n"), -1);
    expectFinish(e, "HAI DETECT END count=1\n");
    expectUntouchedFrom(e, 1);
}

TEST(HandRow, StoppingRules) {
    {
        SCOPED_TRACE("place past the right end of the band");
        Plane band(600, kBandH);
        drawRow(band, 60, 9);  // the ninth tile ends at column 595
        Walk w = walk(band, 1);
        ASSERT_EQ(w.count, 9);
        const HiStatus& last = w.list[8];
        char line[128];
        std::snprintf(line, sizeof line, "Error Extract Hai No.9 (%d %d ) : (%d  %d)\n", last.x + last.w, last.y,
                      last.w, last.h);
        expectFinish(w, line);
        EXPECT_GE(last.x + 2 * last.w, 600);
    }
    {
        SCOPED_TRACE("empty place after the last tile");
        Plane band(600, kBandH);
        drawRow(band, 60, 7);
        Walk w = walk(band, 0);
        EXPECT_EQ(w.count, 7);
        expectFinish(w, "no eisit Hai\n");
        expectUntouchedFrom(w, 7);
        for (int i = 0; i < 7; ++i) {
            EXPECT_GT(w.list[i].signal, 70);
            EXPECT_EQ(w.list[i].naki, 0);
            EXPECT_EQ(w.list[i].reserved, 0);
        }
    }
    {
        SCOPED_TRACE("weak tile: only short bars where the third tile would stand");
        Plane band(1200, kBandH);
        drawRow(band, 60, 2);
        band.fill(196, 15, 16, 8, 200);  // top and bottom bars under the existence probe
        band.fill(196, 87, 16, 8, 200);
        drawRow(band, 300, 11);
        Walk w = walk(band, 0);
        EXPECT_EQ(w.count, 2);
        int judged = find(w.log, "EXSITET= 12 85 orignailSize=81\n");
        ASSERT_NE(judged, -1);
        EXPECT_EQ(w.log[judged + 1], "exist normalHai\n");
        expectFinish(w, "HAI DETECT END count=2\n");
    }
    {
        SCOPED_TRACE("row length used beyond the frame width");
        // Tiles 7 and 8 are crossed by dark lines on the probe rows 31, 47, 62 and 78, so the
        // right probe stops at tile 6 (column 475) and the frame is 415 wide.
        Plane band(600, kBandH);
        drawRow(band, 60, 9);
        for (int t = 7; t <= 8; ++t) {
            for (int r : {31, 47, 62, 78}) band.fill(60 + 60 * t, r, 56, 1, 0);
        }
        Walk w = walk(band, 0);
        int right = find(w.log, "bottom\n");
        ASSERT_NE(right, -1);
        EXPECT_EQ(w.log[right + 1], "475 475 475 475");
        ASSERT_EQ(w.count, 9);  // the tile that exceeded the length is stored
        int used = 0;
        for (int i = 0; i < 8; ++i) used += w.list[i].w;
        EXPECT_GT(used, 415);
        EXPECT_LE(used - w.list[7].w, 415);
        expectFinish(w, "HAI TOTAL LENGTH END " + std::to_string(used) + "\n");
    }
}

TEST(HandRow, ModeLimits) {
    Plane band(1200, kBandH);
    drawRow(band, 60, 18);
    struct Case {
        int mode, limit;
    };
    for (const Case c : {Case{0, 14}, Case{1, 12}, Case{2, 16}}) {
        SCOPED_TRACE(c.mode);
        Walk w = walk(band, c.mode);
        EXPECT_EQ(w.count, c.limit);
        expectUntouchedFrom(w, c.limit);
        // No stop line of its own: the last position search comes right before the finish.
        ASSERT_GE(w.log.size(), 3u);
        EXPECT_NE(w.log[w.log.size() - 3].find("max_power="), std::string::npos);
        EXPECT_EQ(countLines(w.log, "Error\n"), 0);
    }
    // Any other mode has no limit and logs "Error\n" after every stored tile.
    Walk w = walk(band, 5);
    EXPECT_EQ(w.count, 18);
    EXPECT_EQ(countLines(w.log, "Error\n"), 18);
    expectFinish(w, "no eisit Hai\n");
}

// A called-tile row: standing tiles 56 x 79 at rows 10..88 and sideways tiles 76 x 58 at rows
// 31..88, laid out from column 40 as S S L S S L S S L S S S S.
Plane calledRow() {
    Plane band(1200, kBandH);
    int x = 40;
    for (char k : std::string("SSLSSLSSLSSSS")) {
        if (k == 'S') {
            band.fill(x, 10, 56, 79, 200);
            x += 60;
        } else {
            band.fill(x, 31, 76, 58, 200);
            x += 80;
        }
    }
    return band;
}

TEST(HandRow, SidewaysSearchInModeTwo) {
    Plane band = calledRow();
    Walk w = walk(band, 2);
    ASSERT_EQ(w.count, 13);
    // A sideways tile is stored wide and low with naki 1; the upright tile after it is judged
    // against the low height, found by the exchanged search once more and also stored with 1.
    const int naki[13] = {0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(w.list[i].naki, naki[i]) << i;
    EXPECT_GT(w.list[2].w, w.list[2].h);
    EXPECT_LT(w.list[3].w, w.list[3].h);

    // The first sideways place: judged as a called tile, then searched from the called-tile
    // top with width and height exchanged and windows 3.
    int here = find(w.log, "HERE Extract Hai No.2 ");
    ASSERT_NE(here, -1);
    EXPECT_EQ(w.log[here - 2], "EXSITET= 28 63 orignailSize=78\n");
    EXPECT_EQ(w.log[here - 1], "exist NakiHai\n");
    const HiStatus& prev = w.list[1];
    char line[128];
    std::snprintf(line, sizeof line, "HERE Extract Hai No.2 (%d %d ) : (%d  %d)\n", prev.x + prev.w, prev.y, prev.w,
                  prev.h);
    EXPECT_EQ(w.log[here], line);
    const HiStatus& side = w.list[2];
    EXPECT_GE(side.x, prev.x + prev.w - 3);
    EXPECT_LE(side.x, prev.x + prev.w + 2);
    EXPECT_GE(side.y, 28 - 3);
    EXPECT_LE(side.y, 28 + 2);
    EXPECT_LE(std::abs(side.w - prev.h), 2);
    EXPECT_LE(std::abs(side.h - prev.w), 2);
}

TEST(HandRow, OtherModesSearchACalledTileAsAStandingOne) {
    Plane band = calledRow();
    Walk w = walk(band, 1);
    EXPECT_EQ(w.count, 12);
    EXPECT_NE(find(w.log, "exist NakiHai\n"), -1);
    EXPECT_EQ(find(w.log, "HERE"), -1);
    for (int i = 0; i < w.count; ++i) EXPECT_EQ(w.list[i].naki, 0) << i;
}

}  // namespace

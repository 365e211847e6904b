// The reader's entry points on drawn sheets and hands: registration, reading, the checks,
// the template file and the text and JSON forms.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "reader/locate_tiles.h"
#include "reader/reader.h"
#include "testsupport/drawn_tiles.h"

namespace {

// A 600 x 400 crop: two dora indicators, fourteen hand tiles and two called melds, the
// second with a sideways tile; tiles 38 x 58 with a 5-row strip, 2-column gaps.
struct DrawnHand {
    Plane plane{600, 400, 25};
    std::vector<int> dora = {5, 30};
    std::vector<int> hand = {0, 1, 2, 9, 10, 11, 18, 19, 20, 27, 27, 31, 32, 33};
    std::vector<int> called = {3, 3, 3, 13, 14, 15};
    std::vector<bool> calledSideways = {false, false, false, true, false, false};
    DrawnHand() { redraw(); }
    // The three rows drawn again on a bare mat (after their kinds changed), the dora indicators'
    // top at doraY.
    void redraw(int doraY = 20) {
        plane = Plane(600, 400, 25);
        drawRow(plane, dora, {}, 140, doraY, 38, 58, 5, 2);
        drawRow(plane, hand, {}, 22, 172, 38, 58, 5, 2);
        drawRow(plane, called, calledSideways, 60, 322, 38, 58, 5, 2);
    }
};

ReaderTemplates sheetTemplates() {
    Plane sheet = drawSheet(600, 400, 48, 74, 6, 2);
    ReaderSheet s = readerRegisterSheet(sheet.px.data(), sheet.width, sheet.height);
    EXPECT_TRUE(s.ok) << s.failure;
    return s.templates;
}

std::vector<int> kindsOf(const ReaderRow& row) {
    std::vector<int> k;
    for (const ReaderTile& t : row.tiles) k.push_back(t.kind);
    return k;
}

bool hasCheck(const ReaderHand& hand, const std::string& code) {
    for (const ReaderCheck& c : hand.checks) {
        if (c.code == code) return true;
    }
    return false;
}

TEST(ReaderSheet, RegistersTheDrawnSheet) {
    Plane sheet = drawSheet(600, 400, 48, 74, 6, 2);
    ReaderSheet s = readerRegisterSheet(sheet.px.data(), sheet.width, sheet.height);
    ASSERT_TRUE(s.ok) << s.failure;
    EXPECT_EQ(s.found, 36);
    // Slot 10 (row 2, column 2): face at x0 + 48 + 2, y0 + 80 + 2.
    int x0 = (600 - (9 * 48 + 16)) / 2, y0 = (400 - 4 * 80 - 6) / 2;
    EXPECT_NEAR(s.slots[10].x, x0 + 50, 1);
    EXPECT_NEAR(s.slots[10].y, y0 + 82, 1);
    EXPECT_NEAR(s.slots[10].w, 48, 2);
    EXPECT_NEAR(s.slots[10].h, 74, 2);
    EXPECT_EQ(s.templates.faces.size(), static_cast<size_t>(kReaderKinds) * s.templates.faceWidth * s.templates.faceHeight);
    EXPECT_NEAR(s.templates.faceAspect, 48.0 / 74, 0.03);
    EXPECT_NEAR(s.templates.stripRatio, 6.0 / 74, 0.03);
}

TEST(ReaderSheet, EmptySpareSlotsAreFine) {
    Plane sheet = drawSheet(600, 400, 48, 74, 6, 2, false);
    ReaderSheet s = readerRegisterSheet(sheet.px.data(), sheet.width, sheet.height);
    ASSERT_TRUE(s.ok) << s.failure;
    EXPECT_EQ(s.found, 34);
    EXPECT_EQ(s.slots[34].w, 0);
    EXPECT_GT(s.slots[33].w, 0);
}

TEST(ReaderSheet, RefusesEmptySmallAndCutOffSheets) {
    Plane empty(300, 200, 20);
    ReaderSheet s = readerRegisterSheet(empty.px.data(), empty.width, empty.height);
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(s.failure.empty());
    EXPECT_FALSE(readerRegisterSheet(empty.px.data(), 10, 10).ok);
    // A sheet whose left column lies partly outside the crop.
    Plane sheet = drawSheet(600, 400, 48, 74, 6, 2);
    Plane cut(480, 400, 22);
    int x0 = (600 - (9 * 48 + 16)) / 2 + 20;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 480; ++x) cut.set(x, y, sheet.px[static_cast<size_t>(y) * 600 + x + x0]);
    }
    s = readerRegisterSheet(cut.px.data(), cut.width, cut.height);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.failure.find("cut off"), std::string::npos) << s.failure;
}

TEST(ReaderHand, ReadsEveryRowOfTheDrawnHand) {
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
    ASSERT_EQ(hand.rows[2].tiles.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(hand.rows[2].tiles[i].sideways, d.calledSideways[i]) << i;
    EXPECT_EQ(hand.rows[1].tiles[0].name, "WANZU_1");
    EXPECT_NEAR(hand.rows[1].tiles[3].x, 22 + 3 * 40, 1);
    EXPECT_NEAR(hand.rows[1].tiles[3].y, 172, 1);
    EXPECT_NEAR(hand.rows[1].tiles[3].w, 38, 2);
    EXPECT_NEAR(hand.rows[1].tiles[3].h, 58, 2);
    EXPECT_EQ(hand.rows[2].tiles[3].w, 58);
    for (const ReaderRow& r : hand.rows) {
        EXPECT_FALSE(r.cutOff) << r.name;
        for (const ReaderTile& tile : r.tiles) {
            EXPECT_FALSE(tile.uncertain) << r.name << " " << tile.name << " " << tile.confidence;
        }
    }
    // 14 hand tiles and two called melds make 20, not 14.
    EXPECT_TRUE(hasCheck(hand, "tile_count"));
    EXPECT_FALSE(hasCheck(hand, "kind_over_four"));
    EXPECT_FALSE(hasCheck(hand, "no_templates"));
}

TEST(ReaderHand, LocatesWithoutTemplatesAndFlagsARowCutByTheCrop) {
    DrawnHand d;
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, nullptr);
    EXPECT_EQ(hand.rows[1].tiles.size(), 14u);
    EXPECT_EQ(hand.rows[1].tiles[5].kind, -1);
    EXPECT_TRUE(hasCheck(hand, "no_templates"));
    // The crop's left edge 30 columns further right cuts the first hand tile.
    Plane cut(570, 400, 25);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 570; ++x) cut.set(x, y, d.plane.px[static_cast<size_t>(y) * 600 + x + 30]);
    }
    hand = readerReadHand(cut.px.data(), cut.width, cut.height, nullptr);
    EXPECT_TRUE(hand.rows[1].cutOff);
    EXPECT_FALSE(hand.rows[0].cutOff);
    ASSERT_FALSE(hand.rows[1].tiles.empty());
    EXPECT_TRUE(hand.rows[1].tiles[0].partial);
    EXPECT_TRUE(hasCheck(hand, "cut_off"));
}

TEST(ReaderHand, ReadsTheDrawnHandUnderUnevenLight) {
    // Light falling off to the left and the top: the mat runs from 25 to about 115 and the
    // tiles darken with it, so no single level separates tiles from mat.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 0; y < d.plane.height; ++y) {
        for (int x = 0; x < d.plane.width; ++x) {
            unsigned char& v = d.plane.px[static_cast<size_t>(y) * d.plane.width + x];
            float light = 0.55f + 0.45f * (0.7f * x / d.plane.width + 0.3f * y / d.plane.height);
            v = static_cast<unsigned char>(v == 25 ? 25 + 90 * (light - 0.55f) / 0.45f : v * light);
        }
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, FacesVeiledByALampsReflectionAreReadDeepened) {
    // A lamp reflected off the hand row's glossy faces: their ink lies only a third as deep
    // below the paper, so that against the sheet's deep prints a veiled face fits the kinds
    // with fewer cells of ink nearly as well as its own.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 172; y < 172 + 58; ++y) {
        for (int x = 0; x < d.plane.width; ++x) {
            unsigned char& v = d.plane.px[static_cast<size_t>(y) * d.plane.width + x];
            if (v == 50) v = static_cast<unsigned char>(230 - (230 - 50) / 3);
        }
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    for (const ReaderTile& tile : hand.rows[1].tiles) {
        EXPECT_FALSE(tile.uncertain) << tile.name << " " << tile.confidence;
    }
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, AWashedOutFaceThatFitsAnotherKindIsUncertain) {
    // A lamp's glare across the second hand tile: its ink nearly gone (215 on 230 paper) and the
    // paper falling from bright to dark across the face. The gray match fits another kind a
    // little better than the rest; the face's faint print is not that kind's, and another
    // kind's correlates clearly better: the tile is not read sure.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.hand[1] = 8;
    d.redraw();
    constexpr int kGlare = 100;
    for (int y = 172; y < 230; ++y) {
        for (int x = 62; x < 100; ++x) {
            unsigned char& v = d.plane.px[static_cast<size_t>(y) * d.plane.width + x];
            if (v == 50) v = 215;
            v = static_cast<unsigned char>(std::clamp(v - kGlare * (x - 62) / 38 + kGlare / 2, 0, 255));
        }
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    ASSERT_EQ(hand.rows[1].tiles.size(), d.hand.size());
    const ReaderTile& washed = hand.rows[1].tiles[1];
    EXPECT_TRUE(washed.kind == 8 || washed.uncertain) << washed.name << " " << washed.confidence;
    for (size_t i = 0; i < d.hand.size(); ++i) {
        if (i == 1) continue;
        EXPECT_EQ(hand.rows[1].tiles[i].kind, d.hand[i]) << i;
        EXPECT_FALSE(hand.rows[1].tiles[i].uncertain) << i;
    }
}

TEST(ReaderHand, SplitsTilesFromTheBrightGrainOfAWoodMatUnderALamp) {
    // Wavy streaks of grain, lit to about 120 where a lamp shines (around the hand row), touch
    // every hand tile: at the crop's one level tiles and grain are one region far taller than
    // a tile. The hand's reading splits that region again at its own level.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 110; y < 300; ++y) {
        for (int x = 0; x < d.plane.width; ++x) {
            unsigned char& v = d.plane.px[static_cast<size_t>(y) * d.plane.width + x];
            const float wave = y + 4.0f * std::sin(x / 37.0f) + 0.3f * x;
            if (v == 25 && static_cast<int>(wave) % 20 < 7) v = 120;
        }
    }
    SceneMask scene = analyseScene(d.plane.px.data(), d.plane.width, d.plane.height);
    int tallest = 0;
    for (const Region& r : scene.regions) tallest = std::max(tallest, r.y1 - r.y0 + 1);
    EXPECT_GT(tallest * scene.scale, 2 * 63) << "the fixture no longer merges tiles and grain";
    splitMergedRegions(scene);
    ASSERT_FALSE(scene.regionLevels.empty());
    // The hand row (crop rows 172 .. 234) falls apart into its fourteen tiles, each of about a
    // tile's height, at a level above the grain's.
    int handTiles = 0;
    for (size_t k = 0; k < scene.regions.size(); ++k) {
        const Region& r = scene.regions[k];
        if (r.area < 100 || r.y0 * scene.scale < 160 || r.y1 * scene.scale > 250) continue;
        ++handTiles;
        EXPECT_GT(scene.regionLevels[k], scene.level) << k;
        EXPECT_LT((r.y1 - r.y0 + 1) * scene.scale, 70) << k;
        EXPECT_LT((r.x1 - r.x0 + 1) * scene.scale, 44) << k;
    }
    EXPECT_EQ(handTiles, 14);
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
    // Without grain nothing is split.
    DrawnHand plain;
    SceneMask flat = analyseScene(plain.plane.px.data(), plain.plane.width, plain.plane.height);
    const size_t before = flat.regions.size();
    splitMergedRegions(flat);
    EXPECT_TRUE(flat.regionLevels.empty());
    EXPECT_EQ(flat.regions.size(), before);
}

TEST(ReaderHand, ASplitRowKeepsItsEndTileWhereTheLampsLightFallsOff) {
    // The grain as above, and the lamp's light falling off over the hand row's first tile (its
    // gray at 0.6): the split's level loses that tile, the row's own lower level keeps it.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 110; y < 300; ++y) {
        for (int x = 0; x < d.plane.width; ++x) {
            unsigned char& v = d.plane.px[static_cast<size_t>(y) * d.plane.width + x];
            const float wave = y + 4.0f * std::sin(x / 37.0f) + 0.3f * x;
            if (v == 25 && static_cast<int>(wave) % 20 < 7) v = 120;
            if (v != 25 && x >= 22 && x < 60 && y >= 172 && y < 235) v = static_cast<unsigned char>(0.6f * v);
        }
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
}

TEST(ReaderHand, ALampsGlareOnTheGrainBesideASplitRowIsNoTileNorPartOfAFace) {
    // The grain as above splits the hand row from the mat; where the lamp shines hardest its
    // lines are as bright as the faces, without gaps and hardly streaked: beside the row's end
    // over a tile's height and above, and over the last three faces' top edge. The glare gives no tiles, and the
    // faces it touches keep their height.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.plane = Plane(600, 400, 25);
    const std::vector<int> handKinds = {0, 1, 2, 9, 10, 11, 18, 19};
    drawRow(d.plane, d.dora, {}, 140, 20, 38, 58, 5, 2);
    const int end = drawRow(d.plane, handKinds, {}, 22, 172, 38, 58, 5, 2);
    drawRow(d.plane, d.called, d.calledSideways, 60, 322, 38, 58, 5, 2);
    for (int y = 110; y < 300; ++y) {
        for (int x = 0; x < d.plane.width; ++x) {
            unsigned char& v = d.plane.px[static_cast<size_t>(y) * d.plane.width + x];
            const float wave = y + 4.0f * std::sin(x / 37.0f) + 0.3f * x;
            if (v == 25 && static_cast<int>(wave) % 20 < 7) v = 120;
            const bool beside = x >= end && x < end + 130 && y >= 150 && y < 235;
            const bool above = x >= end - 3 * 40 && x < end && y >= 150 && y < 172;
            // Lines 25 levels apart, uneven across by as much (the glare's blur and noise).
            if (beside || above) v = static_cast<unsigned char>((y % 4 < 2 ? 225 : 200) + (x * 7) % 25);
        }
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[1]), handKinds);
    for (const ReaderTile& tile : hand.rows[1].tiles) {
        EXPECT_FALSE(tile.uncertain) << tile.name << " " << tile.confidence;
        EXPECT_NEAR(tile.y, 172, 2) << tile.name;
        EXPECT_NEAR(tile.h, 58, 3) << tile.name;
    }
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, GlareOnTheGrainAboveASidewaysTileIsCutAway) {
    // Lines of lit grain above the called tiles raise their row's level (as above), and over
    // the sideways tile, lower than its neighbours, a knot of it is lit as bright as the faces:
    // the sideways face is cut to its standing neighbours' width, as a sideways tile lies.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 290; y < 322; ++y) {
        for (int x = 40; x < 340; ++x) d.plane.set(x, y, y % 8 < 4 || x % 30 < 2 ? 150 : 25);
    }
    for (int y = 326; y < 342; ++y) {
        for (int x = 190; x < 228; ++x) d.plane.set(x, y, 240);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    ASSERT_EQ(kindsOf(hand.rows[2]), d.called);
    const ReaderTile& side = hand.rows[2].tiles[3];
    EXPECT_TRUE(side.sideways);
    EXPECT_FALSE(side.uncertain) << side.confidence;
    EXPECT_NEAR(side.y, 342, 2);
    EXPECT_NEAR(side.h, 38, 3);
}

TEST(ReaderHand, GrainLinesAboveASidewaysTileLeaveItSideways) {
    // Lamp-lit wavy grain splits the called row (its tiles touching) from the mat, and over the
    // left three quarters of its sideways tile lines of grain, one dark row in five, stand on
    // the face: those columns are as tall as a standing tile's in the mask, though no run down
    // them is longer than a sideways tile. Read by those heights, the sideways tile and the
    // standing one after it swapped places (a standing face over the sideways tile's left
    // end, cut at its print, and a sideways one after it).
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.called = {3, 3, 3, 15, 13, 14};
    d.plane = Plane(600, 400, 25);
    drawRow(d.plane, d.dora, {}, 140, 20, 38, 58, 5, 2);
    drawRow(d.plane, d.hand, {}, 22, 172, 38, 58, 5, 2);
    // The called tiles touch, a darker line at each of their rounded edges.
    int at = 60;
    for (size_t i = 0; i < d.called.size(); ++i) {
        at = drawRow(d.plane, {d.called[i]}, {d.calledSideways[i]}, at, 322, 38, 58, 5, 0);
        for (int y = 322; y < 385; ++y) d.plane.set(at, y, 170);
        ++at;
    }
    for (int y = 250; y < 342; ++y) {
        for (int x = 64; x < 300; ++x) {
            unsigned char& v = d.plane.px[static_cast<size_t>(y) * d.plane.width + x];
            const float wave = y + 4.0f * std::sin(x / 37.0f) + 0.3f * x;
            const bool overSideways = x >= 177 && x < 222 && y >= 316;
            if (v != 25) continue;
            if (overSideways && (342 - y) % 5 != 0) v = 200;
            if (!overSideways && static_cast<int>(wave) % 20 < 7) v = 150;
        }
    }
    SceneMask scene = analyseScene(d.plane.px.data(), d.plane.width, d.plane.height);
    splitMergedRegions(scene);
    bool split = false;
    for (size_t k = 0; k < scene.regions.size(); ++k) {
        const Region& r = scene.regions[k];
        split = split || (!scene.regionLevels.empty() && r.y0 * scene.scale >= 316 && r.y1 * scene.scale < 390 &&
                          r.area > 1000 && scene.regionLevels[k] > scene.level);
    }
    EXPECT_TRUE(split) << "the fixture's called row is no longer split from the grain";
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    const ReaderRow& called = hand.rows[2];
    ASSERT_EQ(kindsOf(called), d.called);
    for (size_t i = 0; i < called.tiles.size(); ++i) {
        EXPECT_EQ(called.tiles[i].sideways, d.calledSideways[i]) << i;
        EXPECT_FALSE(called.tiles[i].uncertain) << i << " " << called.tiles[i].confidence;
    }
    EXPECT_NEAR(called.tiles[3].x, 177, 2);
    EXPECT_NEAR(called.tiles[3].w, 58, 3);
    EXPECT_LT(called.tiles[3].h, 48) << "the sideways face took in the grain above it";
}

TEST(ReaderHand, TheLitThicknessBesideARowsEndFacesIsNoFace) {
    // A tilted camera shows each tile's side that faces the middle of the picture, lit as bright
    // as the faces: seven columns beside the last face of a hand row left of the middle, and
    // beside the first face of a dora row right of it. The end faces keep their own width and
    // read as before.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.dora = {5, 30, 12, 20, 27};
    d.hand = {0, 1, 2, 9, 10, 11};
    d.plane = Plane(600, 400, 25);
    drawRow(d.plane, d.dora, {}, 340, 20, 38, 58, 5, 2);
    const int handEnd = drawRow(d.plane, d.hand, {}, 22, 172, 38, 58, 5, 2);
    drawRow(d.plane, d.called, d.calledSideways, 60, 322, 38, 58, 5, 2);
    for (int y = 0; y < 58 + 5; ++y) {
        for (int x = handEnd; x < handEnd + 7; ++x) d.plane.set(x, 172 + y, 215);
        for (int x = 333; x < 340; ++x) d.plane.set(x, 20 + y, 215);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    ASSERT_EQ(kindsOf(hand.rows[0]), d.dora);
    ASSERT_EQ(kindsOf(hand.rows[1]), d.hand);
    for (const ReaderTile* end : {&hand.rows[1].tiles.back(), &hand.rows[0].tiles.front()}) {
        EXPECT_FALSE(end->uncertain) << end->name << " " << end->confidence;
        EXPECT_NEAR(end->w, 38, 2) << end->name;
    }
    EXPECT_NEAR(hand.rows[0].tiles.front().x, 340, 2);
}

TEST(ReaderHand, AFarRowLowerThanTheNearOnesStaysStanding) {
    // A tilted camera: the dora row, furthest away, shows its faces foreshortened and its
    // thickness turned away (mask 51 rows high against the hand row's 63), its tiles touching.
    // Split at the hand row's height they looked like sideways ones, one per one and a half tiles.
    ReaderTemplates t = sheetTemplates();
    Plane plane(600, 400, 25);
    const std::vector<int> dora = {0, 4, 8, 12, 16, 20, 24, 28, 30, 33};
    const std::vector<int> handKinds = {0, 1, 2, 9, 10, 11, 18, 19, 20, 27, 27, 31, 32, 33};
    drawRow(plane, dora, {}, 100, 30, 38, 50, 1, 0);
    // Touching faces meet at their rounded, darker edges.
    for (size_t i = 1; i < dora.size(); ++i) {
        for (int y = 30; y < 81; ++y) plane.set(100 + 38 * static_cast<int>(i), y, 140);
    }
    drawRow(plane, handKinds, {}, 22, 172, 38, 58, 5, 2);
    ReaderHand hand = readerReadHand(plane.px.data(), plane.width, plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), dora);
    for (const ReaderTile& tile : hand.rows[0].tiles) EXPECT_FALSE(tile.sideways) << tile.name;
    EXPECT_EQ(kindsOf(hand.rows[1]), handKinds);
}

TEST(ReaderHand, LeaningTileSidesAreUndone) {
    // A tilted camera leans the tiles' sides: here every side leans 0.1 columns per row (6
    // columns over a face). The hand row's strip is sampled again with that lean, so its faces
    // are upright in the strip and their corners fall on the drawn ones.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    constexpr float kLean = 0.1f;
    constexpr int kMiddle = 200;
    Plane leaning(d.plane.width, d.plane.height, 25);
    for (int y = 0; y < d.plane.height; ++y) {
        const int shift = static_cast<int>(std::lround(kLean * (y - kMiddle)));
        for (int x = 0; x < d.plane.width; ++x) {
            const int from = x - shift;
            if (from >= 0 && from < d.plane.width) leaning.set(x, y, d.plane.px[static_cast<size_t>(y) * d.plane.width + from]);
        }
    }
    SceneMask scene = analyseScene(leaning.px.data(), leaning.width, leaning.height);
    splitMergedRegions(scene);
    TileShape shape;
    shape.pitchRatio = t.pitchRatio;
    shape.faceAspect = t.faceAspect;
    shape.stripRatio = t.stripRatio;
    std::vector<LocatedRow> rows = locateHandRows(leaning.px.data(), leaning.width, leaning.height, scene, shape);
    const LocatedRow* handRow = nullptr;
    for (const LocatedRow& r : rows) {
        if (r.centreY > 150 && r.centreY < 250) handRow = &r;
    }
    ASSERT_NE(handRow, nullptr);
    ASSERT_EQ(handRow->tiles.size(), d.hand.size());
    for (size_t k = 0; k < handRow->tiles.size(); ++k) {
        SCOPED_TRACE("tile " + std::to_string(k));
        // The quad's corners on the drawn face's (pixel edges), its sides leaning with them.
        const EdgePoint* q = handRow->tiles[k].quad;
        const float left = 22.0f + 40 * k - 0.5f, right = left + 38;
        const float drawn[4] = {left, right, right, left};
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(q[c].x, drawn[c] + kLean * (q[c].y - kMiddle), 1.5f) << "corner " << c;
        }
        EXPECT_NEAR(q[0].y, 171.5f, 1.5f);
        EXPECT_NEAR(q[3].y, 229.5f, 1.5f);
    }
    ReaderHand hand = readerReadHand(leaning.px.data(), leaning.width, leaning.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, AFarRowOfSmallerTilesTakesItsOwnPitch) {
    // The sheet was photographed straight from above (thin thickness strip, so a pitch of 0.8
    // of the mask height), the hand under a tilt: the far dora row's touching tiles are 36
    // wide, the near rows' 38 at a pitch of 40, where the sheet's ratio says 50. The dora row's
    // gaps (faint lines where the faces touch) give it its own pitch; at the model's pitch its
    // cuts drift off them.
    ReaderTemplates t = sheetTemplates();
    t.pitchRatio = 0.8f;
    Plane plane(600, 400, 25);
    const std::vector<int> dora = {0, 4, 8, 12, 16, 20, 24, 28, 30, 33};
    const std::vector<int> handKinds = {0, 1, 2, 9, 10, 11, 18, 19, 20, 27, 27, 31, 32, 33};
    drawRow(plane, dora, {}, 120, 30, 36, 52, 4, 0);
    for (size_t i = 1; i < dora.size(); ++i) {
        for (int y = 30; y < 82; ++y) plane.set(120 + 36 * static_cast<int>(i), y, 170);  // a faint line
    }
    drawRow(plane, handKinds, {}, 22, 172, 38, 58, 5, 2);
    drawRow(plane, {3, 3, 3, 13, 14, 15}, {}, 60, 322, 38, 58, 5, 2);
    ReaderHand hand = readerReadHand(plane.px.data(), plane.width, plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), handKinds);
}

TEST(ReaderHand, ShortRowsTakeThePitchTheirGapsAgreeOn) {
    // As above, the sheet's pitch ratio says 50 where the tiles' pitch is 36, but no row is
    // long enough for a pitch of its own: four touching dora indicators and four touching hand
    // tiles (three gaps, two spacings each). Their four spacings together give the pitch.
    ReaderTemplates t = sheetTemplates();
    t.pitchRatio = 0.9f;
    Plane plane(600, 400, 25);
    const std::vector<int> dora = {4, 12, 30, 33}, handKinds = {9, 10, 11, 18};
    drawRow(plane, dora, {}, 120, 30, 36, 52, 4, 0);
    drawRow(plane, handKinds, {}, 140, 172, 36, 52, 4, 0);
    for (int i = 1; i < 4; ++i) {
        for (int y = 30; y < 82; ++y) plane.set(120 + 36 * i, y, 170);  // faint lines where faces touch
        for (int y = 172; y < 224; ++y) plane.set(140 + 36 * i, y, 170);
    }
    ReaderHand hand = readerReadHand(plane.px.data(), plane.width, plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), handKinds);
}

TEST(ReaderHand, ANearRowTallerThanTheHandRowKeepsItsSidewaysTile) {
    // A steep camera shows the near row, the called melds, 1.3 times as large as the hand row:
    // at the hand row's size its sideways tile, with its thickness beside it, is too wide to
    // be one and was cut in two standing ones.
    ReaderTemplates t = sheetTemplates();
    Plane plane(600, 400, 25);
    const std::vector<int> dora = {5, 30}, handKinds = {0, 1, 2, 9, 10, 11, 18, 19, 20, 27, 27};
    const std::vector<int> called = {3, 14, 15};
    drawRow(plane, dora, {}, 140, 20, 38, 58, 5, 2);
    drawRow(plane, handKinds, {}, 22, 172, 38, 58, 5, 2);
    // The sideways tile shows its thickness, 14 columns of a lit side, between it and the next.
    drawRow(plane, {called[0], called[1]}, {false, true}, 60, 312, 50, 76, 6, 2);
    for (int y = 338; y < 394; ++y) {
        for (int x = 188; x < 202; ++x) plane.set(x, y, 150);
    }
    drawRow(plane, {called[2]}, {}, 204, 312, 50, 76, 6, 2);
    ReaderHand hand = readerReadHand(plane.px.data(), plane.width, plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[1]), handKinds);
    const std::vector<ReaderTile>& near = hand.rows[2].tiles;
    ASSERT_EQ(near.size(), 3u);
    EXPECT_TRUE(near[1].sideways);
    EXPECT_EQ(near[1].x, 112);
    EXPECT_EQ(near[0].kind, called[0]);
    EXPECT_EQ(near[2].kind, called[2]);
}

TEST(ReaderHand, CalledMeldsApartKeepTheStandingPitch) {
    // Four called melds a few mat columns apart, each a sideways tile touching two standing
    // ones, and rows too short to measure a pitch: the only clear gaps are those beside the
    // sideways tiles, one spacing of 1.35 pitches per meld. Pooled as the rows' pitch they cut
    // every meld's tiles across their faces. The sheet's ratio says 38, the tiles' pitch is 32.
    ReaderTemplates t = sheetTemplates();
    t.pitchRatio = 0.79f;
    Plane plane(600, 400, 25);
    const std::vector<int> dora = {5, 30}, handKinds = {27, 27};
    const std::vector<int> called = {3, 3, 3, 14, 13, 15, 20, 21, 22, 8, 8, 8};
    drawRow(plane, dora, {}, 140, 20, 32, 44, 4, 2);
    drawRow(plane, handKinds, {}, 140, 172, 32, 44, 4, 2);
    int x = 60;
    for (int m = 0; m < 4; ++m) {
        const std::vector<int> meld(called.begin() + 3 * m, called.begin() + 3 * m + 3);
        drawRow(plane, meld, {false, true, false}, x, 330, 32, 44, 4, 0);
        for (int y = 342; y < 374; ++y) {
            plane.set(x + 32, y, 150);  // faint lines where the sideways face touches its neighbours
            plane.set(x + 76, y, 150);
        }
        x += 108 + 8;
    }
    ReaderHand hand = readerReadHand(plane.px.data(), plane.width, plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[2]), called);
    for (size_t i = 0; i < hand.rows[2].tiles.size(); ++i) EXPECT_EQ(hand.rows[2].tiles[i].sideways, i % 3 == 1) << i;
}

TEST(ReaderHand, AStreakFarLowerThanATileIsNoRow) {
    // A lit streak of the mat's grain below the hand row, a quarter of a tile high: no tile,
    // standing or sideways, is that low.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 250; y < 264; ++y) {
        for (int x = 80; x < 300; ++x) d.plane.set(x, y, 150);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, LitGrainOverTheWholeMatIsNoTile) {
    // A lit wood grain over the whole mat: wavy lines 4 rows high every 11 rows, each line
    // lit to its own gray between 110 and 180, touching every tile. At the crop's one level the
    // lines pass with the tiles and make rows of their own between the hand's (84 stray tiles
    // in a photograph); only their short runs down each column tell them from faces.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 0; y < d.plane.height; ++y) {
        for (int x = 0; x < d.plane.width; ++x) {
            unsigned char& v = d.plane.px[static_cast<size_t>(y) * d.plane.width + x];
            const int wave = static_cast<int>(y + 3.0f * std::sin(x / 53.0f) + 0.05f * x) + 11;
            if (v == 25 && wave % 11 < 4) v = static_cast<unsigned char>(110 + (wave / 11 * 37) % 71);
        }
    }
    SceneMask scene = analyseScene(d.plane.px.data(), d.plane.width, d.plane.height);
    EXPECT_TRUE(scene.aboveGrain);
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
    // A mat without grain keeps its one level.
    DrawnHand plain;
    EXPECT_FALSE(analyseScene(plain.plane.px.data(), plain.plane.width, plain.plane.height).aboveGrain);
}

TEST(ReaderHand, ATileHighPatchOfGrainLinesIsNoRow) {
    // Brightly lit lines of a wood grain below the hand row, 3 rows bright and 3 dark, joined by a thin
    // knot every 40 columns: one region 0.8 of a tile high, as high as a far row's tiles, but
    // bright only in short runs down its columns where a face is bright from top to bottom.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 240; y < 290; ++y) {
        for (int x = 80; x < 330; ++x) {
            if (y % 6 < 3 || x % 40 < 2) d.plane.set(x, y, 210);
        }
    }
    SceneMask scene = analyseScene(d.plane.px.data(), d.plane.width, d.plane.height);
    int grainRows = 0;
    for (const Region& r : scene.regions) {
        grainRows += r.y0 * scene.scale >= 236 && r.y1 * scene.scale < 300 && (r.y1 - r.y0 + 1) * scene.scale >= 40 ? 1 : 0;
    }
    EXPECT_EQ(grainRows, 1) << "the fixture no longer makes one tile-high region of grain";
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, ALampsHighlightOnTheGrainBesideARowIsNoTile) {
    // Beside the dora indicators the lamp lights the grain as bright as the faces, over their
    // height: lines two rows bright and two as dark as the mat, joined by a knot every 30
    // columns, as near the last face as its neighbour is. The grain goes, the row stays.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 20; y < 83; ++y) {
        for (int x = 220; x < 330; ++x) d.plane.set(x, y, y % 4 < 2 || x % 30 < 2 ? 235 : 25);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, GrainMergedAboveARowIsReadAwayAtAHigherLevel) {
    // Lines of lit grain, less bright than the faces, lie on the dora indicators' top edge,
    // joined to them by knots: the row's region is half as tall again as a tile (too low to be
    // split as a merged region), and split at its height it gave other kinds. Read at a higher
    // level, the row is its tiles alone.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.redraw(40);
    for (int y = 8; y < 40; ++y) {
        for (int x = 120; x < 240; ++x) d.plane.set(x, y, y % 8 < 4 || x % 30 < 2 ? 150 : 25);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, GrainAsBrightAsAFaceOnItsTopEdgeIsCutAwayInARaisedRow) {
    // The grain of the test above, and over the middle of the second dora indicator's top edge
    // a knot of it lit as bright as the faces: at the raised level it stays on that face, which
    // stands a third taller than its neighbour and read so was another kind. It is cut to its
    // neighbour's height and read right.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.redraw(40);
    for (int y = 8; y < 40; ++y) {
        for (int x = 120; x < 240; ++x) d.plane.set(x, y, y % 8 < 4 || x % 30 < 2 ? 150 : 25);
    }
    for (int y = 22; y < 40; ++y) {
        for (int x = 190; x < 208; ++x) d.plane.set(x, y, 240);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    for (const ReaderTile& tile : hand.rows[0].tiles) {
        EXPECT_FALSE(tile.uncertain) << tile.name << " " << tile.confidence;
        EXPECT_NEAR(tile.y, 40, 2) << tile.name;
        EXPECT_NEAR(tile.h, 58, 3) << tile.name;
    }
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, EmptyCropHasNoTiles) {
    Plane empty(600, 400, 30);
    ReaderHand hand = readerReadHand(empty.px.data(), empty.width, empty.height, nullptr);
    for (const ReaderRow& r : hand.rows) EXPECT_TRUE(r.tiles.empty());
    EXPECT_EQ(hand.rows[1].bandY, 150);
    EXPECT_EQ(hand.rows[2].bandY, 310);
    EXPECT_EQ(hand.rows[0].bandHeight, 110);
    EXPECT_TRUE(hasCheck(hand, "tile_count"));
}

ReaderTile tile(int kind, bool uncertain = false) {
    ReaderTile t;
    t.kind = kind;
    t.name = "K" + std::to_string(kind);
    t.uncertain = uncertain;
    return t;
}

TEST(ReaderChecks, CountsKongsAsThreeAndFlagsEveryProblem) {
    ReaderHand hand;
    hand.rows[0].name = "dora";
    hand.rows[1].name = "hand";
    hand.rows[2].name = "called";
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7}) hand.rows[1].tiles.push_back(tile(k));
    // A kong of 9 and a chow: 8 + 3 + 3 = 14.
    for (int k : {9, 9, 9, 9, 10, 11, 12}) hand.rows[2].tiles.push_back(tile(k));
    EXPECT_TRUE(readerCheckHand(hand).empty());

    hand.rows[2].tiles.pop_back();  // 8 + 3 + 2
    std::vector<ReaderCheck> c = readerCheckHand(hand);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].code, "tile_count");
    EXPECT_NE(c[0].message.find("13"), std::string::npos);

    hand.rows[2].tiles.push_back(tile(12));
    hand.rows[0].tiles.push_back(tile(9));  // a fifth 9 among the dora indicators
    hand.rows[1].tiles[2].uncertain = true;
    hand.rows[0].cutOff = true;
    c = readerCheckHand(hand);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].code, "kind_over_four");
    EXPECT_EQ(c[0].message, "SOUZU_1 is seen 5 times, more than the 4 a set holds");
    EXPECT_EQ(c[1].code, "uncertain");
    EXPECT_NE(c[1].message.find("hand tile 3"), std::string::npos);
    EXPECT_EQ(c[2].code, "cut_off");
    EXPECT_NE(c[2].message.find("dora"), std::string::npos);

    // Tiles without a kind count as tiles; four unknown called tiles are no kong.
    ReaderHand unknown;
    for (int i = 0; i < 10; ++i) unknown.rows[1].tiles.push_back(tile(-1));
    for (int i = 0; i < 4; ++i) unknown.rows[2].tiles.push_back(tile(-1));
    EXPECT_TRUE(readerCheckHand(unknown).empty());
}

TEST(ReaderTemplatesFile, RoundTripsAndRefusesDamagedFiles) {
    ReaderTemplates t;
    t.faceWidth = 40;
    t.faceHeight = 60;
    t.pitchRatio = 0.61f;
    t.faceAspect = 0.66f;
    t.stripRatio = 0.081f;
    t.sheetTileHeight = 80;
    t.faces.resize(34 * 40 * 60);
    for (size_t i = 0; i < t.faces.size(); ++i) t.faces[i] = static_cast<unsigned char>(i * 13);
    std::vector<unsigned char> bytes = readerSaveTemplates(t);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "TAVRELRT");
    EXPECT_EQ(bytes[8], 3);
    ReaderTemplates back;
    std::string error;
    ASSERT_TRUE(readerLoadTemplates(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.faceWidth, 40);
    EXPECT_FLOAT_EQ(back.pitchRatio, 0.61f);
    EXPECT_FLOAT_EQ(back.stripRatio, 0.081f);
    EXPECT_EQ(back.sheetTileHeight, 80);
    EXPECT_EQ(back.faces, t.faces);

    std::vector<unsigned char> bad = bytes;
    bad[0] = 'X';
    EXPECT_FALSE(readerLoadTemplates(bad.data(), bad.size(), back, error));
    EXPECT_NE(error.find("not a reader template"), std::string::npos);
    bad = bytes;
    bad[8] = 4;
    EXPECT_FALSE(readerLoadTemplates(bad.data(), bad.size(), back, error));
    EXPECT_NE(error.find("version 4"), std::string::npos);
    EXPECT_FALSE(readerLoadTemplates(bytes.data(), bytes.size() - 1, back, error));
    EXPECT_NE(error.find("length"), std::string::npos);
    EXPECT_FALSE(readerLoadTemplates(bytes.data(), 20, back, error));
    EXPECT_EQ(back.faces, t.faces);  // a failed load leaves the templates as they were

    std::string path = ::testing::TempDir() + "reader_templates_test.tpl";
    ASSERT_TRUE(readerWriteTemplatesFile(t, path, error)) << error;
    ReaderTemplates fromFile;
    ASSERT_TRUE(readerReadTemplatesFile(path, fromFile, error)) << error;
    EXPECT_EQ(fromFile.faces, t.faces);
    std::remove(path.c_str());
    EXPECT_FALSE(readerReadTemplatesFile(path, fromFile, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(ReaderReport, TextAndJsonShowTilesAndChecks) {
    ReaderHand hand;
    hand.cropWidth = 600;
    hand.cropHeight = 400;
    const char* names[3] = {"dora", "hand", "called"};
    for (int r = 0; r < 3; ++r) hand.rows[r].name = names[r];
    ReaderTile a = tile(3);
    a.name = "WANZU_4";
    a.x = 10;
    a.y = 20;
    a.w = 38;
    a.h = 58;
    ReaderTile b = a;
    b.uncertain = true;
    b.sideways = true;
    hand.rows[1].tiles = {a, b};
    hand.checks = readerCheckHand(hand);
    std::string text = readerHandText(hand);
    EXPECT_NE(text.find("hand (2): WANZU_4 [WANZU_4?]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("check tile_count: "), std::string::npos);
    std::string json = readerHandJson(hand, 20, 40);
    EXPECT_NE(json.find("\"x\": 30, \"y\": 60, \"w\": 38, \"h\": 58"), std::string::npos) << json;
    EXPECT_NE(json.find("\"uncertain\": true"), std::string::npos);
    EXPECT_NE(json.find("\"code\": \"uncertain\""), std::string::npos);
    ReaderSheet sheet;
    sheet.failure = "no \"tiles\"";
    std::string sj = readerSheetJson(sheet);
    EXPECT_NE(sj.find("\"failure\": \"no \\\"tiles\\\"\""), std::string::npos) << sj;
    EXPECT_NE(sj.find("{\"slot\": 35, \"x\": 0"), std::string::npos);
}

}  // namespace

namespace {

// A template set as a registration makes it, and its file.
ReaderTemplates registeredLike() {
    ReaderTemplates t;
    t.faceWidth = 40;
    t.faceHeight = 60;
    t.pitchRatio = 0.625f;
    t.faceAspect = 0.65f;
    t.stripRatio = 0.081f;
    t.sheetTileHeight = 80;
    t.faces.resize(34 * 40 * 60);
    for (size_t i = 0; i < t.faces.size(); ++i) t.faces[i] = static_cast<unsigned char>(i * 13);
    t.normalFives[0] = {4, 0.1f, -0.02f};
    t.normalFives[1] = {13, 0.05f, 0.0f};
    t.normalFives[2] = {22, 0.3f, -0.04f};
    t.kindInks[9] = {9, -0.1f, -0.03f};
    return t;
}

void putWordAt(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
void putFloatAt(std::vector<unsigned char>& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    putWordAt(b, at, v);
}

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::vector<unsigned char> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return out;
}

TEST(ReaderHand, GrainAtTheBandsEdgeBesideASplitRowsEndIsNoTile) {
    // The lamp-lit grain of the test above, and beyond the last of twelve hand tiles a patch of
    // it, a tile wide and bright as a face but under half a tile high, at the top of the row's
    // band: it stands on no base line of the row's tiles.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.hand.resize(12);
    d.redraw();
    for (int y = 110; y < 300; ++y) {
        for (int x = 0; x < d.plane.width; ++x) {
            unsigned char& v = d.plane.px[static_cast<size_t>(y) * d.plane.width + x];
            const float wave = y + 4.0f * std::sin(x / 37.0f) + 0.3f * x;
            if (v == 25 && static_cast<int>(wave) % 20 < 7) v = 120;
            if (x >= 504 && x < 542 && y >= 172 && y < 198) v = 220;
        }
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
}

TEST(ReaderHand, ASplitRowIsSplitAgainWithoutTheGrainAtItsEnd) {
    // The lamp-lit grain of the tests above; the last four of ten hand tiles touch (a highlight
    // leaves no dark gap between them, only their rounded edges), and lines of grain run on
    // from the last one for a tile and a half. Split with the grain, those four became five
    // narrower ones.
    ReaderTemplates t = sheetTemplates();
    Plane plane(600, 400, 25);
    const std::vector<int> kinds = {0, 1, 2, 9, 10, 11, 18, 19, 20, 27};
    drawRow(plane, {5, 30}, {}, 140, 20, 38, 58, 5, 2);
    const int x = drawRow(plane, {kinds.begin(), kinds.begin() + 6}, {}, 22, 172, 38, 58, 5, 2) + 2;
    drawRow(plane, {kinds.begin() + 6, kinds.end()}, {}, x, 172, 38, 58, 5, 0);
    for (int i = 1; i < 4; ++i) {
        for (int y = 172; y < 235; ++y) plane.set(x + 38 * i, y, 140);
    }
    for (int y = 110; y < 300; ++y) {
        for (int xx = 0; xx < plane.width; ++xx) {
            unsigned char& v = plane.px[static_cast<size_t>(y) * plane.width + xx];
            const float wave = y + 4.0f * std::sin(xx / 37.0f) + 0.3f * xx;
            if (v == 25 && static_cast<int>(wave) % 20 < 7) v = 120;
            if (xx >= x + 152 && xx < x + 210 && y >= 180 && y < 235 && y % 6 < 3) v = 200;
        }
    }
    SceneMask scene = analyseScene(plane.px.data(), plane.width, plane.height);
    splitMergedRegions(scene);
    TileShape shape;
    shape.pitchRatio = t.pitchRatio;
    shape.faceAspect = t.faceAspect;
    shape.stripRatio = t.stripRatio;
    const std::vector<LocatedRow> rows = locateHandRows(plane.px.data(), plane.width, plane.height, scene, shape);
    const LocatedRow* hand = nullptr;
    for (const LocatedRow& r : rows) {
        if (r.centreY > 172 && r.centreY < 235) hand = &r;
    }
    ASSERT_NE(hand, nullptr);
    EXPECT_GT(hand->bandBottom, hand->bandTop) << "the fixture's hand row is no longer split from the grain";
    ASSERT_EQ(hand->tiles.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        const int left = i < 6 ? 22 + 40 * static_cast<int>(i) : x + 38 * static_cast<int>(i - 6);
        EXPECT_NEAR(hand->tiles[i].x, left, 2) << i;
        EXPECT_NEAR(hand->tiles[i].w, 38, 3) << i;
    }
}

TEST(ReaderHand, AStripeOfGrainAlongTheLongestRowLeavesTheTileHeightAlone) {
    // Twelve dora indicators, the row with the most tile columns, with a stripe of lit grain
    // along their bottom edge over the whole crop's width: that row stands half as tall again as
    // a tile (too low to be split as a merged region). Its height taken for every row's, the
    // hand row looked too low and was split with tiles far too wide.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.plane = Plane(600, 400, 25);
    d.dora = {4, 5, 6, 7, 12, 13, 21, 22, 23, 28, 29, 30};
    drawRow(d.plane, d.dora, {}, 60, 20, 38, 58, 5, 2);
    drawRow(d.plane, d.hand, {}, 22, 172, 38, 58, 5, 2);
    drawRow(d.plane, d.called, d.calledSideways, 60, 322, 38, 58, 5, 2);
    for (int y = 83; y < 119; ++y) {
        for (int x = 0; x < 600; ++x) d.plane.set(x, y, 150);
    }
    SceneMask scene = analyseScene(d.plane.px.data(), d.plane.width, d.plane.height);
    splitMergedRegions(scene);
    EXPECT_TRUE(scene.regionLevels.empty()) << "the fixture's merged row is split as a region";
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, LinesOfGrainBelowTheLongestRowDoNotSetTheTileHeight) {
    // A lamp whose light falls off down the hand tiles, and below them lines of lit grain as
    // long as half the row and lower than a tile. Their height became the common one (the hand
    // row, read at a level where its faces' lower part is gone, came down to it): every row then
    // looked far too tall, and the hand row was split into tiles far too narrow.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 172; y < 235; ++y) {
        for (int x = 0; x < 600; ++x) {
            const unsigned char v = d.plane.at(x, y);
            if (v == 230) d.plane.set(x, y, static_cast<unsigned char>(230 - (y - 172)));
            if (v == 180) d.plane.set(x, y, 120);
        }
    }
    for (int y = 252; y < 290; ++y) {
        for (int x = 80; x < 420; ++x) {
            if (y % 6 < 3 || x % 40 < 2) d.plane.set(x, y, 210);
        }
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, AHighlightTouchingAFewFacesIsCutAwayAtTheRowsFaceLines) {
    // A lamp's highlight on the mat below two hand tiles, less bright than their faces, touches
    // their bottoms: their faces reached down into it and read as other kinds.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 235; y < 262; ++y) {
        for (int x = 142; x < 220; ++x) d.plane.set(x, y, 150);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    for (const ReaderTile& tile : hand.rows[1].tiles) EXPECT_NEAR(tile.h, 58, 3) << tile.name;
}

}  // namespace

TEST(ReaderTemplatesFile, RefusesFieldsNoSheetGives) {
    const std::vector<unsigned char> good = readerSaveTemplates(registeredLike());
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Offsets of the header words: 8 version, 12 face width, 16 face height, 20 kinds, 24 pitch,
    // 28 aspect, 32 strip, 36 sheet tile height; the five inks (kind, V, U) after the faces,
    // then every kind's ink.
    const size_t kindInk = good.size() - kReaderKinds * 12, ink = kindInk - 5 * 12;
    struct Case {
        const char* what;
        size_t at;
        bool isFloat;
        float f;
        uint32_t word;
        const char* message;
    };
    const Case cases[] = {
        {"pitch inf", 24, true, inf, 0, "pitch ratio is inf"},
        {"pitch -inf", 24, true, -inf, 0, "pitch ratio"},
        {"pitch nan", 24, true, nan, 0, "pitch ratio is nan"},
        {"pitch 3e38", 24, true, 3e38f, 0, "pitch ratio is 3e+38"},
        {"pitch 1e-7", 24, true, 1e-7f, 0, "pitch ratio is 1e-07"},
        {"pitch 0", 24, true, 0.0f, 0, "pitch ratio is 0"},
        {"pitch negative", 24, true, -0.6f, 0, "pitch ratio is -0.6"},
        {"aspect nan", 28, true, nan, 0, "face aspect is nan"},
        {"aspect 1e-7", 28, true, 1e-7f, 0, "face aspect"},
        {"aspect 3e38", 28, true, 3e38f, 0, "face aspect"},
        {"strip inf", 32, true, inf, 0, "strip ratio is inf"},
        {"strip negative", 32, true, -0.01f, 0, "strip ratio"},
        {"strip 2", 32, true, 2.0f, 0, "strip ratio"},
        {"sheet tile height 0", 36, false, 0, 0, "sheet tile height is 0"},
        {"sheet tile height huge", 36, false, 0, 0xFFFFFFFFu, "sheet tile height"},
        {"face width 24", 12, false, 0, 24, "faces of 24 x 60"},
        {"face height 32", 16, false, 0, 32, "faces of 40 x 32"},
        {"kinds 33", 20, false, 0, 33, "33 kinds"},
        {"length field 1", 12, false, 0, 1, "faces of 1 x 60"},
        {"slot 5's ink of another five", ink, false, 0, 13, "slot 5 holds kind 13, which is not its five"},
        {"slot 14's ink of a kind past the int range", ink + 12, false, 0, 0x80000000u, "slot 14 holds kind -2147483648"},
        {"slot 23's ink V nan", ink + 24 + 4, true, nan, 0, "slot 23's V slope is nan"},
        {"slot 5's ink V inf", ink + 4, true, inf, 0, "V slope is inf"},
        {"slot 5's ink U beyond the range", ink + 8, true, 5.0f, 0, "slot 5's U slope is 5"},
        {"slot 35's ink of a kind no five", ink + 36, false, 0, 7, "slot 35 holds kind 7"},
        {"slot 36 unmeasured with slopes", ink + 48 + 4, true, 0.3f, 0, "slot 36 is not measured but holds"},
        {"version 1 holding inks", 8, false, 0, 1, "wrong length"},
        {"version 2 holding kind inks", 8, false, 0, 2, "wrong length"},
        {"kind 3's ink under kind 4", kindInk + 4 * 12, false, 0, 3, "ink of kind 4 holds kind 3"},
        {"kind 9's ink U nan", kindInk + 9 * 12 + 8, true, nan, 0, "ink of kind 9's U slope is nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bad = good;
        if (c.isFloat) putFloatAt(bad, c.at, c.f); else putWordAt(bad, c.at, c.word);
        ReaderTemplates back = registeredLike();
        back.pitchRatio = 0.7f;
        std::string error;
        EXPECT_FALSE(readerLoadTemplates(bad.data(), bad.size(), back, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FLOAT_EQ(back.pitchRatio, 0.7f);  // left as it was
    }
    // Damaged framing: truncated, one byte too many, the wrong magic, an empty file.
    std::string error;
    ReaderTemplates back;
    EXPECT_FALSE(readerLoadTemplates(good.data(), good.size() / 2, back, error));
    EXPECT_NE(error.find("wrong length"), std::string::npos) << error;
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(readerLoadTemplates(longer.data(), longer.size(), back, error));
    EXPECT_NE(error.find("wrong length"), std::string::npos) << error;
    std::vector<unsigned char> magic = good;
    magic[7] = 'X';
    EXPECT_FALSE(readerLoadTemplates(magic.data(), magic.size(), back, error));
    EXPECT_NE(error.find("not a reader template file"), std::string::npos) << error;
    EXPECT_FALSE(readerLoadTemplates(good.data(), 0, back, error));
    // The edges of every range load.
    std::vector<unsigned char> edge = good;
    putFloatAt(edge, 24, kReaderMinPitchRatio);
    putFloatAt(edge, 28, kReaderMaxFaceAspect);
    putFloatAt(edge, 32, kReaderMinStripRatio);
    putWordAt(edge, 36, kReaderMaxSheetTileHeight);
    putFloatAt(edge, ink + 4, kReaderMaxInkSlope);
    putFloatAt(edge, ink + 8, -kReaderMaxInkSlope);
    putWordAt(edge, ink + 36, 4);  // a red five of characters among the spares
    EXPECT_TRUE(readerLoadTemplates(edge.data(), edge.size(), back, error)) << error;
    EXPECT_FLOAT_EQ(back.normalFives[0].slopeV, kReaderMaxInkSlope);
    EXPECT_EQ(back.spareFives[0].kind, 4);
}

TEST(ReaderTemplatesFile, ReadingWithAHandMadeSetOutOfRangeDoesNotRecognise) {
    // A set built in code, not loaded, with a pitch no sheet gives: the tiles are located with
    // the default shape and not recognised.
    ReaderTemplates t = registeredLike();
    t.pitchRatio = 3e38f;
    Plane plane(400, 300, 22);
    drawRow(plane, {1, 2, 3, 4, 5, 6, 7}, {}, 40, 130, 38, 58, 5, 2);
    ReaderHand hand = readerReadHand(plane.px.data(), plane.width, plane.height, &t);
    EXPECT_FALSE(hand.rows[1].tiles.empty());
    EXPECT_EQ(hand.rows[1].tiles[0].kind, -1);
    EXPECT_EQ(hand.checks.back().code, "no_templates");
    EXPECT_NE(readerTemplatesProblem(t).find("pitch ratio"), std::string::npos);
}

TEST(ReaderTemplatesFile, AFailedWriteLeavesWhatWasThere) {
    const std::string path = ::testing::TempDir() + "reader_templates_keep.tpl";
    std::remove(path.c_str());
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("the earlier file", f);
        std::fclose(f);
    }
    // Writes beyond 4096 bytes fail (EFBIG) while the limit holds.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = readerWriteTemplatesFile(registeredLike(), path, error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    const std::vector<unsigned char> kept = fileBytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the earlier file");
    // No temporary file is left beside it.
    const std::string folder = ::testing::TempDir();
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    for (dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
        EXPECT_EQ(std::string(e->d_name).rfind("reader_templates_keep.tpl.", 0), std::string::npos) << e->d_name;
    }
    closedir(dir);
    // Without the limit the same write replaces the file whole.
    ASSERT_TRUE(readerWriteTemplatesFile(registeredLike(), path, error)) << error;
    EXPECT_EQ(fileBytes(path), readerSaveTemplates(registeredLike()));
    std::remove(path.c_str());
}

TEST(ReaderTemplatesFile, RefusesToWriteOverWhatIsNotAFile) {
    // A device (a write to /dev/full fails only when flushed) and a folder.
    std::string error;
    EXPECT_FALSE(readerWriteTemplatesFile(registeredLike(), "/dev/full", error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(readerWriteTemplatesFile(registeredLike(), ::testing::TempDir(), error));
}

namespace {

TEST(ReaderHand, AFaceBoxFarNarrowerThanTheHandsFacesIsUncertain) {
    // The called row's last tile drawn two thirds as wide as every other face: the box of a row
    // split astride two tiles, which holds part of a face only.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    drawTile(d.plane, 15, 60 + 5 * 40 + 60, 322, 26, 58, 5);
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    const std::vector<ReaderTile>& called = hand.rows[2].tiles;
    ASSERT_EQ(called.size(), 7u);
    EXPECT_NEAR(called[6].w, 26, 2);
    EXPECT_TRUE(called[6].uncertain) << called[6].name << " " << called[6].confidence;
    for (size_t i = 0; i < 6; ++i) EXPECT_FALSE(called[i].uncertain) << i << " " << called[i].name;
}

}  // namespace

namespace {

TEST(ReaderHand, ALoneDoraFaceIsNotHeldToTheHandRowsShape) {
    // A far dora row under a steep tilt: its one face's box drawn 1.4 times as wide for its
    // height as the hand's faces (foreshortened, its slant inside the box). Its row has too few
    // faces to give a shape of its own, and a box that wide against the hand's is no sign of a
    // mis-split row: it is read sure.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.redraw();
    for (int y = 0; y < 170; ++y) {
        for (int x = 0; x < d.plane.width; ++x) d.plane.set(x, y, 25);
    }
    drawTile(d.plane, 5, 140, 40, 44, 48, 5);
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    ASSERT_EQ(hand.rows[0].tiles.size(), 1u);
    const ReaderTile& dora = hand.rows[0].tiles[0];
    EXPECT_GT(static_cast<float>(dora.w) / dora.h, 1.36f * 38 / 58) << dora.w << " x " << dora.h;
    EXPECT_EQ(dora.kind, 5);
    EXPECT_FALSE(dora.uncertain) << dora.name << " " << dora.confidence;
}

}  // namespace

namespace {

// Kind k's face of the drawn sheet (drawSheet(600, 400, 48, 74, 6, 2)) drawn blank.
void blankSheetFace(Plane& sheet, int k) {
    const int x0 = 76 + (k % 9) * 50, y0 = 37 + (k / 9) * 82;
    for (int y = 0; y < 74; ++y) {
        for (int x = 0; x < 48; ++x) sheet.set(x0 + x, y0 + y, 230);
    }
}

TEST(ReaderHand, AWhiteDragonUnderALampsShadingStaysSure) {
    // The white dragon printed blank, but for a faint frame in the hand, where the shadow of a
    // lamp's edge and the sensor's noise fall across its face: it holds ink far deeper than the
    // sheet's blank face but far shallower than its printed runner-up's. Deepened, the shadow
    // and the noise fit no kind: the face is a blank one, read sure.
    Plane sheet = drawSheet(600, 400, 48, 74, 6, 2);
    blankSheetFace(sheet, 31);
    ReaderSheet s = readerRegisterSheet(sheet.px.data(), sheet.width, sheet.height);
    ASSERT_TRUE(s.ok) << s.failure;
    DrawnHand d;
    const int x0 = 22 + 11 * 40;
    for (int y = 0; y < 58; ++y) {
        for (int x = 0; x < 38; ++x) {
            const bool frame = (x >= 5 && x < 7) || (x >= 31 && x < 33) || (y >= 6 && y < 8) || (y >= 50 && y < 52);
            const bool inside = x >= 5 && x < 33 && y >= 6 && y < 52;
            const float shade = x >= 22 ? 0.84f : 1.0f;  // the shadow of the lamp's edge
            const int grain = static_cast<int>((x * 7919 + y * 104729) % 23) - 11;  // the sensor's noise
            d.plane.set(x0 + x, 172 + y, static_cast<unsigned char>((frame && inside ? 226 : 230) * shade + 2.0f * grain));
        }
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &s.templates);
    ASSERT_EQ(hand.rows[1].tiles.size(), d.hand.size());
    const ReaderTile& white = hand.rows[1].tiles[11];
    EXPECT_EQ(white.kind, 31) << white.name;
    EXPECT_FALSE(white.uncertain) << white.name << " " << white.confidence << " " << white.runnerUpName;
}

}  // namespace

namespace {

// The drawn sheet with its print `depth` gray levels below the 230 paper (the pattern's 50
// otherwise): faint print, as a sheet printed in a colour little darker than its faces gives.
Plane faintSheet(int depth) {
    Plane sheet = drawSheet(600, 400, 48, 74, 6, 2);
    for (unsigned char& v : sheet.px) {
        if (v == 50) v = static_cast<unsigned char>(230 - depth);
    }
    return sheet;
}

}  // namespace

TEST(ReaderSheet, MeasuresHowCloseItsKindsLie) {
    ReaderTemplates dark = sheetTemplates();
    EXPECT_GT(dark.kindSpread, kReaderDistinctKindSpread);
    Plane faint = faintSheet(25);
    ReaderSheet s = readerRegisterSheet(faint.px.data(), faint.width, faint.height);
    ASSERT_TRUE(s.ok) << s.failure;
    EXPECT_GE(s.templates.kindSpread, 0);
    EXPECT_LT(s.templates.kindSpread, kReaderCloseKindSpread);
    // The loader measures it again from the faces: the file holds none, so no file can claim one.
    ReaderTemplates loaded;
    std::string error;
    const std::vector<unsigned char> bytes = readerSaveTemplates(s.templates);
    ASSERT_TRUE(readerLoadTemplates(bytes.data(), bytes.size(), loaded, error)) << error;
    EXPECT_EQ(loaded.kindSpread, s.templates.kindSpread);
    EXPECT_EQ(readerKindSpread(std::vector<unsigned char>(10, 200)), -1);
}

TEST(ReaderHand, ASheetWhoseKindsLieCloseNeedsMoreConfidence) {
    // The faint sheet and a hand printed as faintly: read with the caller's threshold alone
    // (spread unmeasured), the hand's least sure tiles pass a minimum just under their
    // confidence; with the sheet's close kinds measured that minimum is doubled inside, and
    // they are uncertain. Tiles sure by twice the minimum stay sure either way.
    Plane faint = faintSheet(25);
    ReaderSheet s = readerRegisterSheet(faint.px.data(), faint.width, faint.height);
    ASSERT_TRUE(s.ok) << s.failure;
    DrawnHand d;
    for (unsigned char& v : d.plane.px) {
        if (v == 50) v = static_cast<unsigned char>(230 - 25);
    }
    ReaderTemplates unmeasured = s.templates;
    unmeasured.kindSpread = -1;
    ReaderHand first = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &unmeasured, 0.0f);
    float least = 1;
    for (const ReaderRow& r : first.rows) {
        for (const ReaderTile& t : r.tiles) least = std::min(least, t.confidence);
    }
    ASSERT_GT(least, 0.02f);
    const float minimum = least * 0.9f;
    ReaderHand loose = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &unmeasured, minimum);
    ReaderHand strict = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &s.templates, minimum);
    int raised = 0;
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(loose.rows[r].tiles.size(), strict.rows[r].tiles.size());
        for (size_t i = 0; i < strict.rows[r].tiles.size(); ++i) {
            const ReaderTile& a = loose.rows[r].tiles[i];
            const ReaderTile& b = strict.rows[r].tiles[i];
            EXPECT_EQ(a.kind, b.kind);
            EXPECT_EQ(a.uncertain, a.partial) << a.name << " " << a.confidence;
            EXPECT_EQ(b.uncertain, b.partial || b.confidence < minimum * kReaderCloseKindsFactor)
                << b.name << " " << b.confidence;
            raised += b.uncertain && !a.uncertain;
        }
    }
    EXPECT_GT(raised, 0);
}


namespace {

// The face numeralInk draws in, in its own points.
constexpr float kNumeralFaceW = 40, kNumeralFaceH = 60;

// Whether point (x, y) (kNumeralFaceW x kNumeralFaceH) of a characters face is inked: a
// numeral of k (strokes in the cells of a 6 x 3 grid, chosen by the bits of a code of k) above a
// sign common to all nine, which carries a mark `markWidth` wide at a column set by `mark`
// (the sheet marks each kind's sign with its own; a hand face bearing another kind's mark pulls
// the whole face's match toward that kind while its numeral stays its own).
bool numeralInk(int k, int mark, int markWidth, float x, float y) {
    if (y >= 45 && y < 51 && x >= 11 + 2 * mark && x < 13 + 2 * mark + markWidth) return true;
    if (y >= 32 && y < 55 && x >= 8 && x < 32) return x < 11 || x >= 29 || y < 35 || y >= 52 || (y >= 42 && y < 45);
    if (x < 8 || x >= 32 || y < 8 || y >= 26) return false;
    const int col = static_cast<int>((x - 8) / 8), row = static_cast<int>((y - 8) / 3);
    const float cx = x - 8 - 8 * col, cy = y - 8 - 3 * row;
    const unsigned code = (static_cast<unsigned>(k + 1) * 2654435761u) >> 14;
    return cx >= 1 && cx < 7 && cy < 2 && ((code >> (row * 3 + col)) & 1);
}

// Paints a characters face (w x faceH at x, y) over a drawn tile's, in ink of `ink`.
void paintNumeralFace(Plane& p, int k, int mark, int markWidth, int x, int y, int w, int faceH, unsigned char ink) {
    for (int yy = 0; yy < faceH; ++yy) {
        for (int xx = 0; xx < w; ++xx) {
            const float u = (xx + 0.5f) * kNumeralFaceW / w, v = (yy + 0.5f) * kNumeralFaceH / faceH;
            p.set(x + xx, y + yy, numeralInk(k, mark, markWidth, u, v) ? ink : 230);
        }
    }
}

// `passes` of a 3 x 3 box blur over columns x0 .. x1 and rows y0 .. y1 (inside the plane).
void blurRegion(Plane& p, int x0, int x1, int y0, int y1, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        Plane out = p;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                int sum = 0;
                for (int j = -1; j <= 1; ++j) {
                    for (int i = -1; i <= 1; ++i) sum += p.at(x + i, y + j);
                }
                out.at(x, y) = static_cast<unsigned char>((sum + 4) / 9);
            }
        }
        p = out;
    }
}

}  // namespace

TEST(ReaderHand, ABlurredCharacterTheMatcherDoubtsIsReadByItsNumeral) {
    // The sheet's nine characters and the hand's first nine tiles painted as numerals over a
    // marked sign; each hand face bears the mark of the kind `offset` further on, and the row is
    // blurred: the whole face's match is drawn toward the mark's kind or left unsure, while the
    // numeral, read in its band and alone, still names the face's own kind.
    struct Case {
        const char* what;
        int depth, markWidth, offset, blurs;  // depth: ink below the paper (180 dark, 25 faint)
        std::vector<int> sure;                 // hand tiles (0 .. 8) read as themselves and sure
    };
    const Case cases[] = {
        // The match names the mark's kind at 0.37, the numeral vetoes it: read as the numeral.
        {"a weak reading vetoed between 0.35 and 0.40", 180, 2, 4, 2, {1}},
        // Unsure (0.09): the ink of the blurred numeral leads by little, its shape clearly.
        {"an unsure face under heavy blur", 180, 5, 4, 7, {7}},
        // A faint sheet's kinds lie close: the numeral's decision is read at the raised level.
        {"a faint sheet of close kinds", 25, 2, 2, 2, {1, 2, 5}},
        // Read right, but vetoed by the sharp numerals; the sheet's blurred to the face's own
        // blur name it both ways.
        {"a right reading the sheet's blurred numerals confirm", 180, 0, 1, 7, {6}},
    };
    for (const Case& c : cases) {
        const unsigned char ink = static_cast<unsigned char>(230 - c.depth);
        Plane sheet = drawSheet(600, 400, 48, 74, 6, 2);
        for (unsigned char& v : sheet.px) {
            if (v == 50) v = ink;
        }
        const int x0 = (600 - (9 * 48 + 16)) / 2, y0 = (400 - 4 * 80 - 6) / 2;
        for (int k = 0; k < 9; ++k) paintNumeralFace(sheet, k, k, c.markWidth, x0 + k * 50, y0, 48, 74, ink);
        ReaderSheet s = readerRegisterSheet(sheet.px.data(), sheet.width, sheet.height);
        ASSERT_TRUE(s.ok) << s.failure;
        DrawnHand d;
        d.hand = {0, 1, 2, 3, 4, 5, 6, 7, 8, 27, 27, 31, 32, 33};
        d.redraw();
        for (unsigned char& v : d.plane.px) {
            if (v == 50) v = ink;
        }
        for (int k = 0; k < 9; ++k) paintNumeralFace(d.plane, k, (k + c.offset) % 9, c.markWidth, 22 + k * 40, 172, 38, 58, ink);
        blurRegion(d.plane, 20, 22 + 9 * 40, 170, 235, c.blurs);
        const ReaderHand h = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &s.templates);
        ASSERT_GE(h.rows[1].tiles.size(), 9u) << c.what;
        for (int k : c.sure) {
            const ReaderTile& t = h.rows[1].tiles[static_cast<size_t>(k)];
            EXPECT_EQ(t.kind, k) << c.what << ", tile " << k;
            EXPECT_FALSE(t.uncertain) << c.what << ", tile " << k << " (" << t.confidence << ")";
        }
    }
}

TEST(ReaderHand, ALitStripeOfTheMatAlongARowShowsNoGapsAndIsNoRow) {
    // Below the hand row a stripe of the wood, lit evenly and as tall as a far row's tiles:
    // split at the row's pitch it gave six tiles, but no cut of it shows the dark gap that lies
    // between two faces.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 248; y < 298; ++y) {
        for (int x = 80; x < 330; ++x) d.plane.set(x, y, 170);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, AStripeCutIntoSidewaysTilesIsNoCalledRow) {
    // In the called band, beside the melds, a lit stripe of the mat as tall as a sideways tile,
    // broken by its grain as wide apart as sideways tiles lie: split into four sideways tiles it
    // made a row of them, which no called meld is (each turns one tile beside standing ones).
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    for (int y = 298; y < 342; ++y) {
        for (int x = 340; x < 588; ++x) d.plane.set(x, y, (x - 340) % 62 < 58 ? 170 : 25);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

TEST(ReaderHand, GrainLinesAtARaisedRowsEndAreNoTile) {
    // The grain merged above the dora indicators of the tests above, and beside the last one
    // slanting lines of it lit as bright as the faces over their height, joined by a knot: they
    // stay at the raised level, a tile wide, but broken down every column.
    ReaderTemplates t = sheetTemplates();
    DrawnHand d;
    d.redraw(40);
    for (int y = 8; y < 40; ++y) {
        for (int x = 120; x < 240; ++x) d.plane.set(x, y, y % 8 < 4 || x % 30 < 2 ? 150 : 25);
    }
    for (int y = 40; y < 98; ++y) {
        for (int x = 222; x < 262; ++x) d.plane.set(x, y, (x + y) % 8 < 3 || x % 30 < 2 ? 235 : 25);
    }
    ReaderHand hand = readerReadHand(d.plane.px.data(), d.plane.width, d.plane.height, &t);
    EXPECT_EQ(kindsOf(hand.rows[0]), d.dora);
    EXPECT_EQ(kindsOf(hand.rows[1]), d.hand);
    EXPECT_EQ(kindsOf(hand.rows[2]), d.called);
}

// The categorised matcher: class order, pruning and reopening between tiles, the carried best
// score, and its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "recognise/categorised_matcher.h"
#include "testsupport/log_capture.h"
#include "tests/recognise/tile_fixtures.h"

namespace {

using Lines = std::vector<std::string>;
using Flags = std::vector<int>;

// Scores on the block sample set: 12 between two samples at width 64, 24 at width 32 when both
// lie in the top rows.
Flags ones() { return Flags(9, 1); }
Flags prunedBelow(int n) {
    Flags f(9, 1);
    std::fill(f.begin(), f.begin() + n, 0);
    return f;
}

struct Record {
    int cur, curNo, maxType, maxNo, maxCorr, old, oldNo;
    int wanzu, souzu, pinzu, jihai;  // class states
    Flags w, s, p, j;                // candidate groups
};

Lines parameterLines(const Record& r) {
    Lines l = {"---------parameter show --------------\n",
               "currentHaiType =" + std::to_string(r.cur) + " currentHaiNo=" + std::to_string(r.curNo) +
                   " maxHaytype=" + std::to_string(r.maxType) + " maxNo=" + std::to_string(r.maxNo) +
                   " maxCorr=" + std::to_string(r.maxCorr) + " oldHaiType=" + std::to_string(r.old) +
                   ",oldhaiNo=" + std::to_string(r.oldNo) + "\n",
               "Checked wanzu =" + std::to_string(r.wanzu) + " souzu=" + std::to_string(r.souzu) +
                   " pinzu=" + std::to_string(r.pinzu) + ",jihai=" + std::to_string(r.jihai) + "\n"};
    const std::pair<const char*, const Flags*> groups[] = {
        {"Wanzu :", &r.w}, {"Souzu :", &r.s}, {"Pinzu :", &r.p}, {"Jiahi :", &r.j}};
    for (const auto& g : groups) {
        l.push_back(g.first);
        for (int f : *g.second) l.push_back(std::to_string(f) + " ");
        l.push_back("\n");
    }
    return l;
}

// Lines of one showParameter: three, then four groups of a title, nine flags and a line break.
constexpr int kParameterLines = 3 + 4 * 11;

Lines compared(int s, int score) {
    return {"i=" + std::to_string(s) + " currentSt->sampleNo=" + std::to_string(s) + "\n",
            "***corralation =" + std::to_string(score) + "\n"};
}

// The lines among `all` that start with one of the prefixes, in order.
Lines only(const Lines& all, std::initializer_list<const char*> prefixes) {
    Lines out;
    for (const std::string& l : all) {
        for (const char* p : prefixes) {
            if (l.rfind(p, 0) == 0) {
                out.push_back(l);
                break;
            }
        }
    }
    return out;
}

TEST(CategorisedMatcher, WanzuDecisionsPruneAndTheNextTileStartsAtTheDecidedNumber) {
    // Tile 0 is sample 2 over the top 48 rows and bright below them: only width 32 matches it.
    Plane tile0 = blockSample(2);
    fill(tile0, 3072, 3072);
    Plane tiles = store({tile0, blockSample(5), blockSample(12)});
    Plane samples = blockSampleSet();
    int results[4] = {-1, -1, -1, -1};
    LogCapture log;
    mathingEx(tiles.data(), 99, samples.data(), results);
    EXPECT_EQ(std::vector<int>(results, results + 4), (std::vector<int>{2, 5, 12, -1}));

    Lines e;
    // Tile 0: WANZU from 0, decided by sample 2 (WANZU_3); nothing is closed.
    append(e, parameterLines({0, 0, 255, 255, 255, 1, 0, 1, 1, 1, 1, ones(), ones(), ones(), ones()}));
    append(e, {"wanzu\n", "HaiType =1 HaiNo=0\n", "FINDING.... WANNZU from 0 to 9 \n"});
    append(e, compared(0, 24));
    append(e, compared(1, 24));
    append(e, compared(2, 0));
    append(e, {"convertSampleTypeToClass=2\n", "Found WANZU_3 with high corralation 1 2\n"});
    append(e, parameterLines({1, 2, 1, 2, 0, 1, 2, 1, 1, 1, 1, prunedBelow(2), ones(), ones(), ones()}));
    append(e, {"RESULT 1 2\n", "Result is WANZU_3\n"});
    // Tile 1: WANZU from 2.
    append(e, parameterLines({0, 2, 255, 255, 255, 1, 2, 1, 1, 1, 1, prunedBelow(2), ones(), ones(), ones()}));
    append(e, {"wanzu\n", "HaiType =1 HaiNo=2\n", "FINDING.... WANNZU from 2 to 9 \n"});
    for (int s = 2; s < 5; ++s) append(e, compared(s, 24));
    append(e, compared(5, 0));
    append(e, {"convertSampleTypeToClass=5\n", "Found WANZU_6 with high corralation 1 5\n"});
    append(e, parameterLines({1, 5, 1, 5, 0, 1, 5, 1, 1, 1, 1, prunedBelow(5), ones(), ones(), ones()}));
    append(e, {"RESULT 1 5\n", "Result is WANZU_6\n"});
    // Tile 2: WANZU from 5 without a match, then SOUZU decides sample 12 (SOUZU_4); WANZU is
    // closed for the change of class and reopened at once.
    append(e, parameterLines({0, 5, 255, 255, 255, 1, 5, 1, 1, 1, 1, prunedBelow(5), ones(), ones(), ones()}));
    append(e, {"wanzu\n", "HaiType =1 HaiNo=5\n", "FINDING.... WANNZU from 5 to 9 \n"});
    for (int s = 5; s < 9; ++s) append(e, compared(s, 24));
    append(e, {"The target is not found in this type\n", "convertSampleTypeToClass=5\n"});
    append(e, {"HaiType =2 HaiNo=0\n", "FINDING.... SOUZU from 9 to 18 \n"});
    for (int s = 9; s < 12; ++s) append(e, compared(s, 12));
    append(e, compared(12, 0));
    append(e, {"convertSampleTypeToClass=12\n", "Found SOUZU_4 with high corralation 2 3\n", "change haiType\n"});
    append(e, parameterLines({2, 3, 2, 3, 0, 2, 3, 1, 1, 1, 1, prunedBelow(5), prunedBelow(3), ones(), ones()}));
    append(e, {"RESULT 2 3\n", "Result is SOUZU_4\n"});
    EXPECT_EQ(log.lines(), e);
}

// A tile that scores more than 10 everywhere: 100 pixels of sample 20's block (PINZU_3), plus
// `topNoise` bright pixels in the top rows and 240 in the lower rows, none on any sample.
Plane unmatchedTile(int topNoise) {
    Plane t = blankTile();
    fill(t, 3600, 100);
    fill(t, 150, topNoise);
    for (int g = 17; g < 25; ++g) fill(t, g * 180 + 150, 30);
    return t;
}

TEST(CategorisedMatcher, WithoutAMatchEveryClassIsSearchedOnceAndTheLowestScoreDecides) {
    // WANZU scores 14 (170 pixels over the top rows), PINZU_3 12, every other sample 21.
    Plane tiles = store({unmatchedTile(20), unmatchedTile(20), blockSample(33)});
    Plane samples = blockSampleSet();
    int results[3] = {-1, -1, -1};
    LogCapture log;
    mathingEx(tiles.data(), 3, samples.data(), results);
    // The second tile is found in PINZU again: PINZU reopens after its search, like the others.
    EXPECT_EQ(std::vector<int>(results, results + 3), (std::vector<int>{20, 20, 33}));

    const Lines all = log.lines();
    const Lines search = only(all, {"wanzu", "pinzu", "jihai", "HaiType", "FINDING", "not found", "Result is"});
    const Lines expected = {"wanzu\n",
                            "HaiType =1 HaiNo=0\n",
                            "FINDING.... WANNZU from 0 to 9 \n",
                            "HaiType =2 HaiNo=0\n",
                            "FINDING.... SOUZU from 9 to 18 \n",
                            "pinzu\n",
                            "HaiType =0 HaiNo=0\n",
                            "FINDING.... PINZU from 18 to 27 \n",
                            "jihai\n",
                            "HaiType =3 HaiNo=0\n",
                            "FINDING.... JIHAI from 27 to 34 \n",
                            "not found Hai\n",
                            "Result is PINZU_3\n",
                            "wanzu\n",
                            "HaiType =1 HaiNo=0\n",
                            "FINDING.... WANNZU from 0 to 9 \n",
                            "HaiType =2 HaiNo=0\n",
                            "FINDING.... SOUZU from 9 to 18 \n",
                            "pinzu\n",
                            "HaiType =0 HaiNo=2\n",
                            "FINDING.... PINZU from 20 to 27 \n",
                            "jihai\n",
                            "HaiType =3 HaiNo=0\n",
                            "FINDING.... JIHAI from 27 to 34 \n",
                            "not found Hai\n",
                            "Result is PINZU_3\n"};
    ASSERT_GE(search.size(), expected.size());
    EXPECT_EQ(Lines(search.begin(), search.begin() + expected.size()), expected);

    // After the first tile: WANZU closed for the change to PINZU and reopened, PINZU pruned below 2.
    const auto firstResult = std::find(all.begin(), all.end(), "RESULT 0 2\n");
    ASSERT_NE(firstResult, all.end());
    Lines tail(firstResult - 1 - kParameterLines, firstResult);
    Lines expectedTail = {"change haiType\n"};
    append(expectedTail,
           parameterLines({0, 2, 0, 2, 12, 0, 2, 1, 1, 1, 1, ones(), ones(), prunedBelow(2), ones()}));
    EXPECT_EQ(tail, expectedTail);
    EXPECT_EQ(only(all, {"The target is not found"}).size(), 4u + 4u + 3u);
}

TEST(CategorisedMatcher, EqualBestScoresKeepTheFirstClassSearched) {
    // Without top noise WANZU scores 12 over the top rows, tying with PINZU_3 at width 64:
    // sample 0, compared first, keeps the decision.
    Plane tiles = store({unmatchedTile(0), blockSample(7), blockSample(7)});
    Plane samples = blockSampleSet();
    int results[3] = {-1, -1, -1};
    LogCapture log;
    mathingEx(tiles.data(), 3, samples.data(), results);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(only(log.lines(), {"Result is"})[0], "Result is WANZU_1\n");
}

TEST(CategorisedMatcher, PrunedNumbersAreNotFoundAgain) {
    // Tiles PINZU_3, PINZU_5, PINZU_3: after the second decision PINZU starts at 4, so the third
    // tile falls back to the first sample with the lowest score (WANZU_1, 12 over the top rows).
    Plane tiles = store({blockSample(20), blockSample(22), blockSample(20)});
    Plane samples = blockSampleSet();
    int results[3] = {-1, -1, -1};
    LogCapture log;
    mathingEx(tiles.data(), 3, samples.data(), results);
    EXPECT_EQ(std::vector<int>(results, results + 3), (std::vector<int>{20, 22, 0}));
    EXPECT_EQ(only(log.lines(), {"FINDING.... PINZU"}),
              (Lines{"FINDING.... PINZU from 18 to 27 \n", "FINDING.... PINZU from 20 to 27 \n",
                     "FINDING.... PINZU from 22 to 27 \n"}));
}

TEST(CategorisedMatcher, ATileThatDecidesNothingIsStoredAsSampleZero) {
    // Every score is 255, never below the start value: no best sample, no class.
    Plane tiles = store({Plane(kTileBytes, 255), blockSample(3), blockSample(3)});
    Plane samples(kSampleSetBytes, 0);
    int results[3] = {-1, -1, -1};
    LogCapture log;
    mathingEx(tiles.data(), 3, samples.data(), results);
    EXPECT_EQ(results[0], 0);
    const Lines all = log.lines();
    const auto at = std::find(all.begin(), all.end(), "not found Hai\n");
    ASSERT_NE(at, all.end());
    EXPECT_EQ(*(at - 2), "convertSampleTypeToClass=255\n");
    EXPECT_EQ(*(at - 1), "Error convert sample to class\n");
    EXPECT_EQ(*(at + 1), "change haiType\n");
    EXPECT_EQ(*(at + 2), "error undefined erorr\n");
    const Lines after(at + 3 + kParameterLines, at + 3 + kParameterLines + 4);
    EXPECT_EQ(after, (Lines{"RESULT 255 255\n", "get hai error\n", "Result is _256\n",
                            "Error conversion class to sample\n"}));
}

CorrelationResult freshRecord() {
    CorrelationResult r{};
    r.sampleNo = r.maxHaiType = r.maxNo = r.maxCorr = 255;
    r.oldHaiType = WANZU;
    r.checkedSouzu = r.checkedWanzu = r.checkedPinzu = r.checkedJihai = 1;
    for (int& f : r.candidates) f = 1;
    return r;
}

TEST(CategorisedMatcher, ClassSearchRangesAndTheUnknownClass) {
    Plane samples = blockSampleSet();
    Plane tile = blockSample(32);
    CorrelationResult r = freshRecord();
    r.currentHaiType = JIHAI;
    {
        LogCapture log;
        mathingExByCategolized(tile.data(), JIHAI, 4, samples.data(), &r);
        Lines e = {"FINDING.... JIHAI from 31 to 34 \n"};
        append(e, compared(31, 12));
        append(e, compared(32, 0));
        append(e, {"convertSampleTypeToClass=32\n", "Found HATU with high corralation 3 5\n"});
        EXPECT_EQ(log.lines(), e);
        EXPECT_EQ(r.found, 1);
        EXPECT_EQ(r.sampleNo, 32);
        EXPECT_EQ(r.maxHaiType, JIHAI);
        EXPECT_EQ(r.maxNo, 5);
        EXPECT_EQ(r.maxCorr, 0);
    }
    {
        const CorrelationResult before = r;
        LogCapture log;
        mathingExByCategolized(tile.data(), 7, 0, samples.data(), &r);
        mathingExByCategolized(tile.data(), -1, 0, samples.data(), &r);
        EXPECT_EQ(log.lines(), (Lines{"mathing categolized error\n", "mathing categolized error\n"}));
        EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
    }
}

TEST(CategorisedMatcher, AScoreOfTenMatchesAndElevenDoesNot) {
    Plane samples = blockSampleSet();
    struct Case {
        int extra;  // bright pixels added to sample 32 in the gaps between the sample blocks
        int score;
        int found;
    };
    for (const Case& c : {Case{250, 10, 1}, Case{266, 11, 0}}) {
        SCOPED_TRACE(c.extra);
        Plane tile = blockSample(32);
        for (int g = 0, left = c.extra; left > 0; ++g, left -= 30) fill(tile, g * 180 + 150, std::min(left, 30));
        CorrelationResult r = freshRecord();
        r.currentHaiType = JIHAI;
        LogCapture log;
        comparedByCategolized(tile.data(), 32, 33, samples.data(), &r);
        EXPECT_EQ(log.lines()[1], "***corralation =" + std::to_string(c.score) + "\n");
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.maxCorr, c.score);
        EXPECT_EQ(r.maxNo, 5);
    }
}

TEST(CategorisedMatcher, EmptyRangeConvertsTheCarriedBestSample) {
    Plane samples = blockSampleSet();
    Plane tile = blockSample(32);
    CorrelationResult r = freshRecord();
    r.currentHaiType = SOUZU;
    r.sampleNo = 14;
    LogCapture log;
    comparedByCategolized(tile.data(), 5, 5, samples.data(), &r);
    EXPECT_EQ(log.lines(), (Lines{"The target is not found in this type\n", "convertSampleTypeToClass=14\n"}));
    EXPECT_EQ(r.maxHaiType, SOUZU);
    EXPECT_EQ(r.maxNo, 5);
    EXPECT_EQ(r.found, 0);
}

TEST(CategorisedMatcher, FindingHaiWithNoOpenClass) {
    CorrelationResult r = freshRecord();
    r.checkedWanzu = 2;
    r.checkedSouzu = 0;
    r.checkedPinzu = 2;
    r.checkedJihai = 0;
    r.currentHaiType = 7;
    r.currentHaiNo = 8;
    const CorrelationResult before = r;
    LogCapture log;
    EXPECT_EQ(r.findingHai(), 0);
    EXPECT_EQ(log.lines(), Lines{"not found Hai\n"});
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
    // The first open class is taken at its lowest remaining candidate.
    r.checkedJihai = 1;
    r.candidates[27] = r.candidates[28] = 0;
    LogCapture picked;
    EXPECT_EQ(r.findingHai(), 1);
    EXPECT_EQ(picked.lines(), (Lines{"jihai\n", "HaiType =3 HaiNo=2\n"}));
    EXPECT_EQ(r.checkedJihai, 2);
}

TEST(CategorisedMatcher, SetDefinedWithAnUnknownOldClass) {
    CorrelationResult r = freshRecord();
    r.oldHaiType = 9;
    r.currentHaiType = PINZU;
    r.currentHaiNo = 3;
    r.checkedWanzu = 0;
    r.checkedSouzu = 2;
    r.checkedPinzu = 2;
    r.checkedJihai = 0;
    LogCapture log;
    EXPECT_EQ(r.setDefinedCorrelation(), 1);
    EXPECT_EQ(log.lines(), (Lines{"change haiType\n", "setDefined correlatoin Error \n"}));
    EXPECT_EQ(Flags(r.candidates + 9, r.candidates + 18), prunedBelow(3));
    EXPECT_EQ(Flags(r.candidates, r.candidates + 9), ones());
    EXPECT_EQ(r.checkedWanzu, 1);
    EXPECT_EQ(r.checkedSouzu, 1);
    EXPECT_EQ(r.checkedPinzu, 1);
    EXPECT_EQ(r.checkedJihai, 0);  // closed stays closed
    EXPECT_EQ(r.oldHaiType, PINZU);
    EXPECT_EQ(r.oldHaiNo, 3);
}

}  // namespace

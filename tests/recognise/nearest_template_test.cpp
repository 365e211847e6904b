// The nearest-template recogniser on a crafted sample set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognise/nearest_template.h"
#include "testsupport/log_capture.h"
#include "tests/recognise/tile_fixtures.h"

namespace {

using Lines = std::vector<std::string>;

// The index in the vector is the sample number the tests expect as a result, so a test replaces an
// entry before store() makes the buffer.
std::vector<Plane> sampleTiles() {
    std::vector<Plane> tiles;
    for (int s = 0; s < kTileKinds; ++s) tiles.push_back(blockSample(s));
    return tiles;
}

// Built character for character, down to the two spaces before the name and the closing newline,
// because the logs are compared as exact strings.
std::string resultLine(int i, const char* name, int result, int score) {
    return "The result of " + std::to_string(i) + " is  " + name + "(" + std::to_string(result) +
           ") =" + std::to_string(score) + "\n";
}

TEST(NearestTemplate, CountZeroLogsOnlyTheBanner) {
    Plane samples = store(sampleTiles());
    Plane tiles = blockSample(3);
    // No sample has the number -7, so a written entry would show.
    int results[2] = {-7, -7};
    for (int count : {0, -1}) {
        LogCapture log;
        easyMatching(tiles.data(), count, samples.data(), results);
        EXPECT_EQ(log.lines(), Lines{"---easyMatching---\n"});
    }
    EXPECT_EQ(results[0], -7);
    EXPECT_EQ(results[1], -7);
}

TEST(NearestTemplate, IdenticalTileGivesItsSampleWithScoreZero) {
    Plane samples = store(sampleTiles());
    Plane tile = blockSample(12);
    // One entry more than the count, so a write past the last tile would change the second -7.
    int results[2] = {-7, -7};
    LogCapture log;
    easyMatching(tile.data(), 1, samples.data(), results);
    EXPECT_EQ(results[0], 12);
    EXPECT_EQ(results[1], -7);
    // With 150 bright pixels the tile is over the blank limit of 122 and goes on to the
    // comparison. The extra parentheses keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(log.lines(), (Lines{"---easyMatching---\n", "count 150\n", resultLine(0, "SOUZU_4", 12, 0)}));
}

TEST(NearestTemplate, TiesKeepTheLowerSampleNumber) {
    // Samples 5 and 20 each differ from the tile in 200 pixels (score 8), all others in 6144.
    Plane tile = blankTile();
    fill(tile, 1000, 1000);
    std::vector<Plane> tiles(kTileKinds, Plane(kTileBytes, 0));
    for (Plane& t : tiles) {
        t = tile;
        for (unsigned char& v : t) v = static_cast<unsigned char>(255 - v);
    }
    tiles[5] = tile;
    // Both fills, 0 to 199 here and 5000 to 5199 below, miss the tile's bright run of 1000 to
    // 1999, so each adds 200 differences: 200 x 255 / 6144 = 8.3, cut to 8. An equal score must
    // not replace the earlier sample.
    fill(tiles[5], 0, 200);
    tiles[20] = tile;
    fill(tiles[20], 5000, 200);
    Plane samples = store(tiles);
    int scores[1] = {-1};
    int results[1] = {-1};
    LogCapture log;
    easyMatchingScored(tile.data(), 1, samples.data(), results, scores);
    EXPECT_EQ(results[0], 5);
    EXPECT_EQ(scores[0], 8);
    EXPECT_EQ(log.lines().back(), resultLine(0, "WANZU_6", 5, 8));
}

TEST(NearestTemplate, BlankTileIsHakuWithoutComparing) {
    // Sample 0 is identical to the tile, yet a tile of 122 bright pixels is decided as blank.
    std::vector<Plane> tiles = sampleTiles();
    Plane tile = blankTile();
    fill(tile, 0, 122);
    tiles[0] = tile;
    Plane samples = store(tiles);
    int results[1] = {-1}, scores[1] = {-1};
    LogCapture log;
    easyMatchingScored(tile.data(), 1, samples.data(), results, scores);
    // Comparing would give sample 0 with score 0, so 31 with 1000 shows that the blank decision
    // came first.
    EXPECT_EQ(results[0], 31);
    EXPECT_EQ(scores[0], 1000);
    EXPECT_EQ(log.lines(), (Lines{"---easyMatching---\n", "count 122\n", "found HAKU\n",
                                  resultLine(0, "HAKU", 31, 1000)}));
}

TEST(NearestTemplate, SampleHakuIsNeverCompared) {
    // The tile equals sample 31 and passes no blank test; the next best, sample 7, wins.
    std::vector<Plane> tiles = sampleTiles();
    Plane tile = blockSample(31);
    tiles[7] = tile;
    // 30 differing pixels give 30 x 255 / 6144 = 1.2, cut to 1. Were sample 31 compared, its score
    // of 0 would win.
    fill(tiles[7], 0, 30);
    Plane samples = store(tiles);
    int results[1] = {-1}, scores[1] = {-1};
    easyMatchingScored(tile.data(), 1, samples.data(), results, scores);
    EXPECT_EQ(results[0], 7);
    EXPECT_EQ(scores[0], 1);
}

TEST(NearestTemplate, LogOrderForAHandWithABlankTileInTheMiddle) {
    Plane samples = store(sampleTiles());
    Plane blank = blankTile();
    fill(blank, 3000, 50);
    Plane near33 = blockSample(33);
    fill(near33, 0, 100);  // 100 pixels away from sample 33: score 4
    Plane hand = store({blockSample(2), blank, near33});
    int results[4] = {-1, -1, -1, -1}, scores[3] = {-1, -1, -1};
    LogCapture log;
    easyMatchingScored(hand.data(), 3, samples.data(), results, scores);
    EXPECT_EQ(std::vector<int>(results, results + 4), (std::vector<int>{2, 31, 33, -1}));
    EXPECT_EQ(std::vector<int>(scores, scores + 3), (std::vector<int>{0, 1000, 4}));
    // The blank test logs tile by tile, and the result lines follow once all three tiles are
    // decided. Logging a result as soon as its tile is matched would break this order.
    const Lines expected = {"---easyMatching---\n",           "count 150\n",
                            "count 50\n",                     "found HAKU\n",
                            "count 250\n",                    resultLine(0, "WANZU_3", 2, 0),
                            resultLine(1, "HAKU", 31, 1000),  resultLine(2, "TYUN", 33, 4)};
    EXPECT_EQ(log.lines(), expected);

    // The unscored form gives the same results and the same log.
    int plain[3] = {-1, -1, -1};
    LogCapture again;
    easyMatching(hand.data(), 3, samples.data(), plain);
    EXPECT_EQ(std::vector<int>(plain, plain + 3), (std::vector<int>{2, 31, 33}));
    EXPECT_EQ(again.lines(), expected);
}

TEST(NearestTemplate, MoreThanAHundredTilesAreRecognised) {
    const int count = 130;
    std::vector<Plane> hand;
    // Kind 31 is replaced by 30 because sample 31 takes no part in the comparison, so a tile
    // showing it could not be matched to itself. The last tile, 129, has kind 129 - 3 x 34 = 27.
    for (int i = 0; i < count; ++i) hand.push_back(blockSample(i % kTileKinds == 31 ? 30 : i % kTileKinds));
    Plane tiles = store(hand);
    Plane samples = store(sampleTiles());
    std::vector<int> results(count, -1);
    LogCapture log;
    easyMatching(tiles.data(), count, samples.data(), results.data());
    for (int i = 0; i < count; ++i) EXPECT_EQ(results[i], i % kTileKinds == 31 ? 30 : i % kTileKinds) << i;
    EXPECT_EQ(log.lines().back(), resultLine(count - 1, "TONN", 27, 0));
}

TEST(NearestTemplate, WriteAgariHaiOnlyHandsTilesToTheDumpHook) {
    Plane tiles = store({blockSample(1), blockSample(2)});
    const Plane before = tiles;
    LogCapture log;
    writeAgariHai(tiles.data(), 2, "tehai");
    writeAgariHai(tiles.data(), 0, "none");
    // A null pointer comes with a count below zero, so the count has to be checked before the
    // tiles are touched.
    writeAgariHai(nullptr, -3, "none");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(tiles, before);
}

}  // namespace

// The fast recognisers against their straightforward versions: results, scores and every log
// line in order, on tile images from the matching pipeline, random two-level and arbitrary-byte
// images, crafted near-ties and blank tiles, for hands of 0, 1, 14 and 100 tiles.
#include <gtest/gtest.h>

#include "core/cpu.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testsupport/tile_faces.h"
#include "imgproc/pipelines.h"
#include "recognise/categorised_matcher.h"
#include "recognise/nearest_template.h"
#include "testsupport/log_capture.h"
#include "tests/recognise/tile_fixtures.h"

namespace {

using Lines = std::vector<std::string>;

// --- Tile images from the matching pipeline ----------------------------------------------------


// The drawn face through the matching pipeline: a two-level edge map.
Plane pipelineTile(int kind, int dx, int dy, int noise, std::mt19937& noiseRng) {
    Plane face = drawnFace(kind, dx, dy, noise, noiseRng);
    Plane edges(kTileBytes);
    reference::preImageProcessForMathing(kTileWidth, kTileHeight, face.data(), edges.data());
    return edges;
}

Plane pipelineSampleSet() {
    std::mt19937 rng(0);
    std::vector<Plane> tiles;
    for (int s = 0; s < kTileKinds; ++s) tiles.push_back(pipelineTile(s, 0, 0, 0, rng));
    return store(tiles);
}

// A hand of `count` tiles of kinds drawn at random, moved by up to one pixel and noisy.
Plane pipelineHand(int count, std::mt19937& rng) {
    std::vector<Plane> tiles;
    for (int i = 0; i < count; ++i) {
        const int kind = static_cast<int>(rng() % kTileKinds);
        tiles.push_back(pipelineTile(kind, static_cast<int>(rng() % 3) - 1, static_cast<int>(rng() % 3) - 1, 8, rng));
    }
    return store(tiles);
}

Plane randomTwoLevel(std::mt19937& rng, int n, int percent) {
    Plane p(static_cast<size_t>(n));
    for (auto& v : p) v = static_cast<int>(rng() % 100) < percent ? 255 : 0;
    return p;
}

Plane randomBytes(std::mt19937& rng, int n) {
    Plane p(static_cast<size_t>(n));
    for (auto& v : p) v = static_cast<unsigned char>(rng());
    return p;
}

// Flips `n` distinct pixels of a two-level plane, starting at `from` with stride 37.
Plane flipped(Plane p, int n, int from) {
    for (int i = 0; i < n; ++i) {
        unsigned char& v = p[(from + static_cast<int64_t>(i) * 37) % kTileBytes];
        v = static_cast<unsigned char>(255 - v);
    }
    return p;
}

// --- easyMatching -------------------------------------------------------------------------------

struct Outcome {
    std::vector<int> results, scores;
    Lines log;
};

// Runs a recogniser on the store; results and scores start at -7 so untouched entries show.
template <typename Fn>
Outcome run(Fn fn, Plane& tiles, int count, Plane& samples) {
    const size_t slots = static_cast<size_t>(count > 0 ? count : 0) + 2;
    Outcome o{std::vector<int>(slots, -7), std::vector<int>(slots, -7), {}};
    LogCapture log;
    fn(tiles.data(), count, samples.data(), o.results.data(), o.scores.data());
    o.log = log.lines();
    return o;
}

// easyMatchingScored and easyMatching against their straightforward versions.
void expectSameMatching(Plane tiles, int count, Plane samples, const std::string& what) {
    SCOPED_TRACE(what);
    Outcome fast = run(easyMatchingScored, tiles, count, samples);
    Outcome ref = run(reference::easyMatchingScored, tiles, count, samples);
    EXPECT_EQ(fast.results, ref.results);
    EXPECT_EQ(fast.scores, ref.scores);
    EXPECT_EQ(fast.log, ref.log);

    auto plain = [](unsigned char* t, int n, unsigned char* s, int* r, int*) { easyMatching(t, n, s, r); };
    auto plainRef = [](unsigned char* t, int n, unsigned char* s, int* r, int*) { reference::easyMatching(t, n, s, r); };
    Outcome fastPlain = run(plain, tiles, count, samples);
    Outcome refPlain = run(plainRef, tiles, count, samples);
    EXPECT_EQ(fastPlain.results, refPlain.results);
    EXPECT_EQ(fastPlain.log, refPlain.log);
    EXPECT_EQ(fastPlain.log, ref.log);
}

TEST(RecognisersFast, EasyMatchingOnPipelineTilesForHandsOf0_1_14_100) {
    Plane samples = pipelineSampleSet();
    std::mt19937 rng(21);
    for (int count : {0, 1, 14, 100}) {
        Plane hand = pipelineHand(count, rng);
        if (hand.empty()) hand = Plane(kTileBytes, 0);
        expectSameMatching(hand, count, samples, "pipeline hand of " + std::to_string(count));
    }
    // The hand is recognised mostly as drawn: the test would be weak on a set where all ties.
    Plane hand = pipelineHand(14, rng);
    std::vector<int> results(14), scores(14);
    easyMatchingScored(hand.data(), 14, samples.data(), results.data(), scores.data());
    int distinct = 0;
    for (int s = 0; s < kTileKinds; ++s) distinct += std::count(results.begin(), results.end(), s) > 0;
    EXPECT_GE(distinct, 5);
}

TEST(RecognisersFast, EasyMatchingOnRandomTwoLevelAndArbitraryImages) {
    for (KernelSet set : availableKernelSets()) {
        SCOPED_TRACE(kernelSetName(set));
        const ScopedKernelSet chosen(set);
        std::mt19937 rng(4);
        Plane twoLevelSamples = randomTwoLevel(rng, kSampleSetBytes, 6);
        Plane byteSamples = randomBytes(rng, kSampleSetBytes);
        // Mixed: every third sample has one byte that is neither 0 nor 255.
        Plane mixedSamples = twoLevelSamples;
        for (int s = 0; s < kTileKinds; s += 3) mixedSamples[s * kTileBytes + 17 * s] = static_cast<unsigned char>(1 + s);

        Plane twoLevelHand = randomTwoLevel(rng, 14 * kTileBytes, 6);
        Plane byteHand = randomBytes(rng, 14 * kTileBytes);
        // Hand tiles close to samples, a few with one odd byte.
        std::vector<Plane> near;
        for (int i = 0; i < 14; ++i) {
            const int s = (i * 5) % kTileKinds;
            Plane t(twoLevelSamples.begin() + s * kTileBytes, twoLevelSamples.begin() + (s + 1) * kTileBytes);
            t = flipped(t, 20 + 13 * i, i);
            if (i % 4 == 1) t[100 + i] = 254;
            near.push_back(t);
        }
        Plane nearHand = store(near);

        expectSameMatching(twoLevelHand, 14, twoLevelSamples, "two-level hand, two-level samples");
        expectSameMatching(nearHand, 14, twoLevelSamples, "near hand, two-level samples");
        expectSameMatching(nearHand, 14, mixedSamples, "near hand, mixed samples");
        expectSameMatching(twoLevelHand, 14, byteSamples, "two-level hand, arbitrary samples");
        expectSameMatching(byteHand, 14, twoLevelSamples, "arbitrary hand, two-level samples");
        expectSameMatching(byteHand, 14, byteSamples, "arbitrary hand, arbitrary samples");
    }
}

TEST(RecognisersFast, EasyMatchingNearTiesKeepTheLowerSample) {
    std::mt19937 rng(9);
    const Plane tile = randomTwoLevel(rng, kTileBytes, 8);
    // Every sample far from the tile (its negative with a few pixels moved), then the near ones.
    std::vector<Plane> samples;
    for (int s = 0; s < kTileKinds; ++s) {
        Plane far = tile;
        for (auto& v : far) v = static_cast<unsigned char>(255 - v);
        samples.push_back(flipped(far, s, s));
    }
    struct Case {
        const char* what;
        std::vector<std::pair<int, Plane>> near;  // sample number and its image
        int result, score;
    };
    Plane oddLevel = flipped(tile, 25, 3);
    oddLevel[kTileBytes - 1] = static_cast<unsigned char>(oddLevel[kTileBytes - 1] == 0 ? 1 : 254);  // 25 x 255 + 1
    const Case cases[] = {
        // 24 differing pixels truncate to score 0, as does the identical sample: the lower wins,
        // although it has more differing pixels.
        {"0 by truncation before 0 by identity", {{3, flipped(tile, 24, 0)}, {7, tile}}, 3, 0},
        {"identity after 0 by truncation", {{3, tile}, {7, flipped(tile, 24, 0)}}, 3, 0},
        {"equal counts", {{5, flipped(tile, 200, 1)}, {20, flipped(tile, 200, 4000)}}, 5, 8},
        // A sample that is not two-level (byte sums) ties with a two-level one (bit counts).
        {"byte sum ties with bit count", {{2, oddLevel}, {9, flipped(tile, 30, 11)}}, 2, 1},
        {"bit count ties with byte sum", {{2, flipped(tile, 30, 11)}, {9, oddLevel}}, 2, 1},
        // One more differing pixel crosses to the next score: the later, closer sample wins.
        {"25 pixels lose to 24", {{4, flipped(tile, 25, 0)}, {6, flipped(tile, 24, 0)}}, 6, 0},
        // HAKU identical to the tile is skipped.
        {"identical HAKU is skipped", {{31, tile}, {33, flipped(tile, 48, 2)}}, 33, 1},
    };
    for (const Case& c : cases) {
        std::vector<Plane> set = samples;
        for (const auto& [s, image] : c.near) set[s] = image;
        Plane tiles = tile;
        expectSameMatching(tiles, 1, store(set), c.what);
        Plane all = store(set);
        int result = -1, score = -1;
        easyMatchingScored(tiles.data(), 1, all.data(), &result, &score);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(score, c.score) << c.what;
    }
}

TEST(RecognisersFast, EasyMatchingBlankTiles) {
    Plane samples = pipelineSampleSet();
    std::vector<Plane> tiles;
    for (int bright : {122, 123, 0, 121, 124}) {
        Plane t = blankTile();
        for (int i = 0; i < bright; ++i) t[(i * 53) % kTileBytes] = 255;
        tiles.push_back(t);
    }
    // 122 bright pixels and many of exactly 128 (not bright, not two-level): still blank.
    Plane grey = blankTile();
    fill(grey, 0, 122);
    fill(grey, 2000, 1000, 128);
    tiles.push_back(grey);
    // 123 pixels at 129: not blank, and scored by byte sums.
    Plane dim = blankTile();
    fill(dim, 3000, 123, 129);
    tiles.push_back(dim);
    std::mt19937 rng(1);
    tiles.push_back(pipelineTile(kSampleHaku, 0, 0, 8, rng));  // the drawn HAKU face
    expectSameMatching(store(tiles), static_cast<int>(tiles.size()), samples, "blank tiles");

    Plane all = store(tiles);
    std::vector<int> results(tiles.size()), scores(tiles.size());
    easyMatchingScored(all.data(), static_cast<int>(tiles.size()), samples.data(), results.data(), scores.data());
    EXPECT_EQ(results[0], kSampleHaku);
    EXPECT_NE(results[1], kSampleHaku);
    EXPECT_EQ(results[5], kSampleHaku);
    EXPECT_EQ(scores[5], 1000);
    EXPECT_NE(results[6], kSampleHaku);
}

// --- mathingEx ----------------------------------------------------------------------------------

void expectSameCategorised(Plane tiles, Plane samples, const std::string& what) {
    SCOPED_TRACE(what);
    auto fastFn = [](unsigned char* t, int n, unsigned char* s, int* r, int*) { mathingEx(t, n, s, r); };
    auto refFn = [](unsigned char* t, int n, unsigned char* s, int* r, int*) { reference::mathingEx(t, n, s, r); };
    Outcome fast = run(fastFn, tiles, 3, samples);
    Outcome ref = run(refFn, tiles, 3, samples);
    EXPECT_EQ(fast.results, ref.results);
    ASSERT_EQ(fast.log.size(), ref.log.size());
    for (size_t i = 0; i < ref.log.size(); ++i) ASSERT_EQ(fast.log[i], ref.log[i]) << "log line " << i;
}

TEST(RecognisersFast, CategorisedMatcherOnPipelineRandomAndArbitraryImages) {
    for (KernelSet set : availableKernelSets()) {
        SCOPED_TRACE(kernelSetName(set));
        const ScopedKernelSet chosen(set);
        Plane samples = pipelineSampleSet();
        std::mt19937 rng(13);
        // Exact samples match at once (score 0); drawn copies of other kinds search further.
        Plane exact = store({Plane(samples.begin() + 2 * kTileBytes, samples.begin() + 3 * kTileBytes),
                             Plane(samples.begin() + 20 * kTileBytes, samples.begin() + 21 * kTileBytes),
                             Plane(samples.begin() + 33 * kTileBytes, samples.begin() + 34 * kTileBytes)});
        expectSameCategorised(exact, samples, "exact samples");
        for (int trial = 0; trial < 4; ++trial) expectSameCategorised(pipelineHand(3, rng), samples, "pipeline hand");

        Plane twoLevelSamples = randomTwoLevel(rng, kSampleSetBytes, 4);
        expectSameCategorised(randomTwoLevel(rng, 3 * kTileBytes, 4), twoLevelSamples, "random two-level");
        expectSameCategorised(randomBytes(rng, 3 * kTileBytes), randomBytes(rng, kSampleSetBytes), "arbitrary bytes");

        // Scores of 11 and 10 around the match threshold (266 and 265 differing pixels), WANZU over
        // the top 48 rows only: differences below row 48 do not count there.
        auto sample = [&](int s) { return Plane(twoLevelSamples.begin() + s * kTileBytes, twoLevelSamples.begin() + (s + 1) * kTileBytes); };
        Plane lowerHalf = sample(4);
        for (int i = 3072; i < kTileBytes; ++i) lowerHalf[i] = static_cast<unsigned char>(255 - lowerHalf[i]);
        expectSameCategorised(store({flipped(sample(12), 266, 0), flipped(sample(12), 265, 5), lowerHalf}), twoLevelSamples,
                              "threshold and the WANZU half");
    }
}

TEST(RecognisersFast, ClassSearchesLeaveTheSameRecordAndLog) {
    Plane samples = pipelineSampleSet();
    std::mt19937 rng(30);
    Plane hand = pipelineHand(1, rng);
    for (int haiType : {PINZU, WANZU, SOUZU, JIHAI, 7}) {
        for (int haiNo : {0, 4, 9}) {
            CorrelationResult start{};
            start.sampleNo = 255;
            start.maxHaiType = 255;
            start.maxNo = 255;
            start.maxCorr = haiNo == 4 ? 40 : 255;  // an earlier class's best to beat
            start.currentHaiType = haiType;
            CorrelationResult fast = start, ref = start;
            LogCapture log;
            mathingExByCategolized(hand.data(), haiType, haiNo, samples.data(), &fast);
            Lines fastLines = log.lines();
            log.clear();
            reference::mathingExByCategolized(hand.data(), haiType, haiNo, samples.data(), &ref);
            EXPECT_EQ(fastLines, log.lines()) << haiType << " " << haiNo;
            EXPECT_EQ(std::memcmp(&fast, &ref, sizeof fast), 0) << haiType << " " << haiNo;

            fast = start;
            ref = start;
            log.clear();
            comparedByCategolized(hand.data(), haiNo, haiNo + 10, samples.data(), &fast);
            fastLines = log.lines();
            log.clear();
            reference::comparedByCategolized(hand.data(), haiNo, haiNo + 10, samples.data(), &ref);
            EXPECT_EQ(fastLines, log.lines()) << haiType << " " << haiNo;
            EXPECT_EQ(std::memcmp(&fast, &ref, sizeof fast), 0) << haiType << " " << haiNo;
        }
    }
}

}  // namespace

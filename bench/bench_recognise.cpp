// Tile recognition: the template score on two tile images, the comparison at ranges 0, the blank
// test, the nearest-template recogniser on 14 tiles against a 34-sample set, the hand matching
// workflow behind TavrelResultMatching (its copies and the recogniser) and the categorised
// matcher, each beside its straightforward version. The tile images are edge maps of drawn tile
// faces made by the matching pipeline, as the app's tile images are.
#include <benchmark/benchmark.h>

#include "bench/kernel_sets.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "testsupport/tile_faces.h"
#include "imgproc/pipelines.h"
#include "recognise/categorised_matcher.h"
#include "recognise/nearest_template.h"
#include "recognise/template_compare.h"
#include "core/tavrel_log.h"
#include "core/tavrel_types.h"

namespace {

using Plane = std::vector<unsigned char>;

constexpr int kHandTiles = 14;

// The edge map of a drawn tile face (testsupport/tile_faces.h), moved by (dx, dy), with pixel
// noise of up to +-noise.
Plane drawnTile(int kind, int dx, int dy, int noise, std::mt19937& noiseRng) {
    Plane face = drawnFace(kind, dx, dy, noise, noiseRng);
    Plane edges(kTileBytes);
    preImageProcessForMathing(kTileWidth, kTileHeight, face.data(), edges.data());
    return edges;
}

struct Hand {
    Plane samples;  // 34 samples
    Plane tiles;    // kHandTiles tiles of drawn kinds, moved by up to a pixel and noisy
};

Hand makeHand() {
    Hand h;
    std::mt19937 rng(2024);
    for (int s = 0; s < kTileKinds; ++s) {
        Plane t = drawnTile(s, 0, 0, 0, rng);
        h.samples.insert(h.samples.end(), t.begin(), t.end());
    }
    for (int i = 0; i < kHandTiles; ++i) {
        const int kind = static_cast<int>(rng() % kTileKinds);
        Plane t = drawnTile(kind, static_cast<int>(rng() % 3) - 1, static_cast<int>(rng() % 3) - 1, 8, rng);
        h.tiles.insert(h.tiles.end(), t.begin(), t.end());
    }
    return h;
}

// Tile image i of the hand.
unsigned char* tileOf(Hand& h, int i) { return h.tiles.data() + static_cast<int64_t>(i) * kTileBytes; }

// --- Scores ------------------------------------------------------------------------------------

using ScoreFn = int (*)(unsigned char*, unsigned char*, int, int);

void runScore(benchmark::State& state, ScoreFn fn) {
    Hand h = makeHand();
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(fn(tileOf(h, 0), h.samples.data() + 5 * kTileBytes, width, 96));
    state.SetItemsProcessed(state.iterations() * width * kTileHeight);
}
void BM_calcSumOfSquaredDifference(benchmark::State& s) { runScore(s, calcSumOfSquaredDifference); }
void BM_calcSumOfSquaredDifference_reference(benchmark::State& s) { runScore(s, reference::calcSumOfSquaredDifference); }
BENCHMARK(BM_calcSumOfSquaredDifference)->Arg(64)->Arg(32);
BENCHMARK(BM_calcSumOfSquaredDifference_reference)->Arg(64)->Arg(32);

using CompareFn = int (*)(unsigned char*, unsigned char*, int, int, int, int);

void runCompare(benchmark::State& state, CompareFn fn) {
    Hand h = makeHand();
    const int range = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(tileOf(h, 0), h.samples.data() + 5 * kTileBytes, 64, 96, range, range));
    }
    const int grid = range < 0 ? 0 : (2 * range) / 3 + 1;
    state.SetItemsProcessed(state.iterations() * grid * grid * kTileBytes);
}
void BM_compareEx(benchmark::State& s) { runCompare(s, compareEx); }
void BM_compareEx_reference(benchmark::State& s) { runCompare(s, reference::compareEx); }
BENCHMARK(BM_compareEx)->Arg(0)->Arg(3);
BENCHMARK(BM_compareEx_reference)->Arg(0)->Arg(3);

using BlankFn = int (*)(unsigned char*, int, int);

void runBlank(benchmark::State& state, BlankFn fn) {
    Hand h = makeHand();
    for (auto _ : state) benchmark::DoNotOptimize(fn(tileOf(h, 0), 64, 96));
    state.SetItemsProcessed(state.iterations() * kTileBytes);
}
void BM_judgeHaku(benchmark::State& s) { runBlank(s, judgeHaku); }
void BM_judgeHaku_reference(benchmark::State& s) { runBlank(s, reference::judgeHaku); }
BENCHMARK(BM_judgeHaku);
BENCHMARK(BM_judgeHaku_reference);

// --- Recognisers --------------------------------------------------------------------------------

using MatchFn = void (*)(unsigned char*, int, unsigned char*, int*);

// Pixel pairs compared: 33 samples per tile that is not blank.
int64_t comparedPixels(Hand& h, int count) {
    int64_t pixels = 0;
    for (int i = 0; i < count; ++i) {
        int bright = 0;
        for (int p = 0; p < kTileBytes; ++p) bright += tileOf(h, i)[p] > 128;
        if (bright >= 123) pixels += (kTileKinds - 1) * kTileBytes;
    }
    return pixels;
}

void runEasyMatching(benchmark::State& state, MatchFn fn) {
    Hand h = makeHand();
    std::vector<int> results(kHandTiles);
    for (auto _ : state) {
        fn(h.tiles.data(), kHandTiles, h.samples.data(), results.data());
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * comparedPixels(h, kHandTiles));
}
void BM_easyMatching(benchmark::State& s) { runEasyMatching(s, easyMatching); }
void BM_easyMatching_reference(benchmark::State& s) { runEasyMatching(s, reference::easyMatching); }
BENCHMARK(BM_easyMatching);
BENCHMARK(BM_easyMatching_reference);

// The C++ part of TavrelResultMatching for a hand of 14 tiles: its log line, the copies of the
// pinned sample set and hand into scratch stores, and the recogniser.
void runHandMatching(benchmark::State& state, MatchFn fn) {
    Hand h = makeHand();
    const int counts[3] = {kHandTiles, 0, 0};
    for (auto _ : state) {
        LOGV("MATCHING:tehaiNum=%d nakiNum=%d doraNum=%d\n", counts[0], counts[1], counts[2]);
        std::vector<unsigned char> sampleStore(h.samples.begin(), h.samples.end());
        std::vector<unsigned char> handStore(h.tiles.begin(), h.tiles.end());
        std::vector<int> results(kHandTiles, 0);
        fn(handStore.data(), counts[0], sampleStore.data(), results.data());
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * comparedPixels(h, kHandTiles));
}
void BM_handMatchingWorkflow(benchmark::State& s) { runHandMatching(s, easyMatching); }
void BM_handMatchingWorkflow_reference(benchmark::State& s) { runHandMatching(s, reference::easyMatching); }
BENCHMARK(BM_handMatchingWorkflow);
BENCHMARK(BM_handMatchingWorkflow_reference);

// The categorised matcher on three hand tiles (its log, about 130 lines a tile, weighs heavily).
void runMathingEx(benchmark::State& state, MatchFn fn) {
    Hand h = makeHand();
    int results[3];
    for (auto _ : state) {
        fn(h.tiles.data(), 3, h.samples.data(), results);
        benchmark::DoNotOptimize(results);
        benchmark::ClobberMemory();
    }
}
void BM_mathingEx(benchmark::State& s) { runMathingEx(s, mathingEx); }
void BM_mathingEx_reference(benchmark::State& s) { runMathingEx(s, reference::mathingEx); }
BENCHMARK(BM_mathingEx);
BENCHMARK(BM_mathingEx_reference);

}  // namespace

// The fast paths once per kernel set.
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_calcSumOfSquaredDifference, ->Arg(64));
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_judgeHaku);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_easyMatching);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_mathingEx);

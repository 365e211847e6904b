// Scoring speed: complete random hands (every shape, open and closed, with dora and situation
// yaku) scored one after the other, and the waits of 13-tile hands.
#include <benchmark/benchmark.h>

#include <vector>

#include "score/score.h"
#include "score/tools/random_hands.h"

namespace {

// Enough distinct hands that the branch predictor cannot learn them.
constexpr int kBenchHands = 4096;

const std::vector<score::randomhands::Generated>& hands() {
    static const std::vector<score::randomhands::Generated> all = [] {
        std::vector<score::randomhands::Generated> out;
        score::randomhands::Rng rng(12345);
        for (int i = 0; i < kBenchHands; ++i) out.push_back(score::randomhands::generate(rng));
        return out;
    }();
    return all;
}

void BM_ScoreHand(benchmark::State& state) {
    const auto& all = hands();
    size_t i = 0;
    for (auto _ : state) {
        const score::Result r = score::scoreHand(all[i].hand, all[i].situation);
        benchmark::DoNotOptimize(r.best);
        i = (i + 1) % all.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScoreHand);

void BM_HandWaits(benchmark::State& state) {
    std::vector<score::Hand> waiting;
    for (const auto& g : hands()) {
        score::Hand h = g.hand;
        h.concealed.pop_back();  // the winning tile
        waiting.push_back(h);
    }
    size_t i = 0;
    for (auto _ : state) {
        const score::WaitsResult r = score::handWaits(waiting[i]);
        benchmark::DoNotOptimize(r.kinds.data());
        i = (i + 1) % waiting.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandWaits);

}  // namespace

// Baselines that keep the speed-ups honest: the two pipelines' references without the stages
// whose planes only the dump hook sees (scripts/performance.py sets them beside the full
// references as "reference without dump-only stages"), and the memory floor of an NV21 to ARGB
// decoder (read the 1.5 bytes of every pixel's frame once, store the 4 bytes of its ARGB pixel),
// on the same planes and frames as bench_imgproc.cpp and bench_nv21.cpp.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imgproc/pipelines.h"
#include "testsupport/tile_plane.h"

namespace {

using Plane = std::vector<unsigned char>;
using PlaneFn = void (*)(int w, int h, unsigned char* src, unsigned char* dst);

void runPlane(benchmark::State& state, PlaneFn fn) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Plane src = tilePlane(w, h, 17), dst(src.size());
    for (auto _ : state) {
        fn(w, h, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_preImageProcess_reference_nodump(benchmark::State& s) { runPlane(s, reference::preImageProcessUsedStages); }
void BM_preImageProcessForMathing_reference_nodump(benchmark::State& s) {
    runPlane(s, reference::preImageProcessForMathingUsedStages);
}
BENCHMARK(BM_preImageProcess_reference_nodump)->Args({1200, 160})->Args({1200, 600});
BENCHMARK(BM_preImageProcessForMathing_reference_nodump)->Args({1200, 160})->Args({1200, 600});

// Every byte of the frame is read once by memchr (looking for a byte the frame does not hold)
// and the output is stored whole with memset: the C library's own fastest read and write of
// those bytes (a scalar loop over the frame was slower than the decoders' vector loads). Both
// buffers are made once, like the decoders'.
void BM_memory_floor_nv21_to_argb(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
    std::vector<uint64_t> frame((frameBytes + 7) / 8, 0x0102030405060708ull);
    std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
    for (auto _ : state) {
        const void* found = std::memchr(frame.data(), 0xFF, frameBytes);
        benchmark::DoNotOptimize(found);
        std::memset(argb.data(), found ? 0xFF : 0, argb.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(argb.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frameBytes + argb.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_memory_floor_nv21_to_argb)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

}  // namespace

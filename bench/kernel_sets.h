// Benchmarks of a fast path once per kernel set this processor runs, named BM_<name>@<set>
// (BM_decodeRgb@neon/1280/720), each run with that set chosen for its thread; the plain
// BM_<name> runs the active set. scripts/kernel_ratios.py prints every set's time against the
// portable one. Under emulation (qemu) only these ratios mean something, not the times.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "core/cpu.h"

using BenchmarkArgs = void (*)(benchmark::internal::Benchmark*);

// Registers `fn` once per available kernel set, each with the arguments `args` gives it.
inline int registerPerKernelSet(const char* name, void (*fn)(benchmark::State&), BenchmarkArgs args) {
    for (KernelSet set : availableKernelSets()) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark((std::string(name) + "@" + kernelSetName(set)).c_str(),
                                         [fn, set](benchmark::State& state) {
                                             const ScopedKernelSet chosen(set);
                                             fn(state);
                                         });
        args(b);
    }
    return 0;
}

// TAVREL_BENCHMARK_PER_KERNEL_SET(BM_x, ->Arg(1)->Arg(2)): BM_x@<set> for every set.
#define TAVREL_BENCHMARK_PER_KERNEL_SET(fn, ...)                     \
    static const int fn##PerKernelSet = registerPerKernelSet(        \
        #fn, fn, [](benchmark::internal::Benchmark* b) { static_cast<void>(b __VA_ARGS__); })

// The compiled forms of the reader's vectorised kernels. Every public kernel function runs the
// best form this processor has; the overloads taking a KernelSet run a chosen one, so that the
// tests can compare every form with the straightforward reference.
#pragma once

#include <vector>

// Portable: the baseline the compiler vectorises for (SSE2 on x86-64, NEON on ARM); Avx2: on
// x86-64 processors that have it.
enum class KernelSet { Portable, Avx2 };
// The kernel sets this processor runs, portable first and fastest last.
std::vector<KernelSet> kernelSets();
// The fastest kernel set this processor runs (what the public functions use).
KernelSet bestKernelSet();

// While one lives, bestKernelSet() on this thread returns at most `most` (Portable: what a
// processor without AVX2 runs), so that tests and fuzzers can run the whole reader on either
// set. The library itself never makes one.
class KernelSetCap {
public:
    explicit KernelSetCap(KernelSet most);
    ~KernelSetCap();
    KernelSetCap(const KernelSetCap&) = delete;
    KernelSetCap& operator=(const KernelSetCap&) = delete;

private:
    KernelSet previous_;
};

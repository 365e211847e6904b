// Which kernel sets the processor runs.
#include "reader/kernel_set.h"

#include "reader/kernel_target.h"

namespace {
// The cap of this thread's KernelSetCap, Avx2 (no cap) when none lives.
thread_local KernelSet t_cap = KernelSet::Avx2;
}  // namespace

KernelSet bestKernelSet() {
#if READER_X86
    if (t_cap == KernelSet::Avx2 && __builtin_cpu_supports("avx2")) return KernelSet::Avx2;
#endif
    return KernelSet::Portable;
}

KernelSetCap::KernelSetCap(KernelSet most) : previous_(t_cap) { t_cap = most; }

KernelSetCap::~KernelSetCap() { t_cap = previous_; }

std::vector<KernelSet> kernelSets() {
    std::vector<KernelSet> sets{KernelSet::Portable};
    if (bestKernelSet() == KernelSet::Avx2) sets.push_back(KernelSet::Avx2);
    return sets;
}

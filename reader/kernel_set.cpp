// Which kernel sets the processor runs.
#include "reader/kernel_set.h"

#include "reader/kernel_target.h"

KernelSet bestKernelSet() {
#if READER_X86
    if (__builtin_cpu_supports("avx2")) return KernelSet::Avx2;
#endif
    return KernelSet::Portable;
}

std::vector<KernelSet> kernelSets() {
    std::vector<KernelSet> sets{KernelSet::Portable};
    if (bestKernelSet() == KernelSet::Avx2) sets.push_back(KernelSet::Avx2);
    return sets;
}

// The processor check; see cpu.h.
#include "core/cpu.h"

#include <cstdlib>
#include <cstring>

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>
#ifndef HWCAP_NEON
#define HWCAP_NEON (1 << 12)  // the kernel's bit for NEON on 32-bit ARM
#endif
#endif

namespace {

// The thread's scoped choice, -1 for none.
thread_local int scopedSet = -1;

// Sets that this build has no case for fall through to the default and count as absent, so callers
// can ask about any set on any platform.
bool processorHas(KernelSet set) {
    switch (set) {
        case KernelSet::Portable: return true;
#if TAVREL_KERNELS_X86
        case KernelSet::Sse2: return true;  // part of x86-64 itself
        case KernelSet::Avx2:
            __builtin_cpu_init();  // (the check may run in a static constructor)
            // Both features are required; a processor with only one of them is treated as lacking
            // the set.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
#if defined(__aarch64__)
        case KernelSet::Neon: return true;  // part of AArch64 itself
#elif defined(__arm__) && defined(__linux__)
        case KernelSet::Neon: return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#endif
        default: return false;
    }
}

KernelSet fastestOnProcessor() {
    // The order is the preference: AVX2 is tried before SSE2, and the first set present wins.
    for (KernelSet s : {KernelSet::Neon, KernelSet::Avx2, KernelSet::Sse2})
        if (processorHas(s)) return s;
    return KernelSet::Portable;
}

}  // namespace

// A missing, empty or unknown name gives the fastest set. A known name the processor lacks steps
// down instead: avx2 to sse2 to portable, and neon straight to portable, which is always present
// and ends the loop.
KernelSet kernelSetForName(const char* name) {
    if (name == nullptr || *name == '\0') return fastestOnProcessor();
    for (KernelSet s : {KernelSet::Portable, KernelSet::Sse2, KernelSet::Avx2, KernelSet::Neon}) {
        if (std::strcmp(name, kernelSetName(s)) != 0) continue;
        while (!processorHas(s)) s = s == KernelSet::Avx2 ? KernelSet::Sse2 : KernelSet::Portable;
        return s;
    }
    return fastestOnProcessor();
}

KernelSet bestKernelSet() {
    // The environment is read once, on the first call; later changes to the variable have no
    // effect.
    static const KernelSet best = kernelSetForName(std::getenv("TAVREL_KERNELS"));
    return best;
}

bool kernelSetAvailable(KernelSet set) {
    // Indexed by the enum's numeric value, so the entries must stay in enumerator order.
    static const bool has[4] = {processorHas(KernelSet::Portable), processorHas(KernelSet::Sse2),
                                processorHas(KernelSet::Avx2), processorHas(KernelSet::Neon)};
    return has[static_cast<int>(set)];
}

std::vector<KernelSet> availableKernelSets() {
    std::vector<KernelSet> sets;
    for (KernelSet s : {KernelSet::Portable, KernelSet::Sse2, KernelSet::Avx2, KernelSet::Neon})
        if (kernelSetAvailable(s)) sets.push_back(s);
    return sets;
}

const char* kernelSetName(KernelSet set) {
    switch (set) {
        case KernelSet::Portable: return "portable";
        case KernelSet::Sse2: return "sse2";
        case KernelSet::Avx2: return "avx2";
        case KernelSet::Neon: return "neon";
    }
    return "portable";
}

KernelSet activeKernelSet() {
    return scopedSet < 0 ? bestKernelSet() : static_cast<KernelSet>(scopedSet);
}

// The previous choice is saved before it is overwritten, so scopes on one thread can nest. An
// unavailable set becomes portable.
ScopedKernelSet::ScopedKernelSet(KernelSet set) : previous_(scopedSet) {
    scopedSet = static_cast<int>(kernelSetAvailable(set) ? set : KernelSet::Portable);
}

ScopedKernelSet::~ScopedKernelSet() { scopedSet = previous_; }

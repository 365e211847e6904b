// The one processor check behind every vectorised kernel of the library. Each folder keeps its
// kernels as one table per kernel set and picks the table for a set; the public functions run
// the active set, which is the best one this processor has unless the environment variable
// TAVREL_KERNELS caps it (portable, sse2, avx2, neon; a set the processor lacks falls back to
// the best it has below it), or a ScopedKernelSet on the calling thread picks another.
#pragma once

#include <vector>

// Kernel sets, in rising order within one architecture. Portable is plain C (which the compiler
// still vectorises for the baseline); Sse2 and Avx2 exist on x86-64, Neon on ARM.
enum class KernelSet { Portable, Sse2, Avx2, Neon };

// Whether x86 (SSE2, AVX2) or ARM (NEON) kernel files are compiled into this build.
#if defined(__x86_64__)
#define TAVREL_KERNELS_X86 1
#else
#define TAVREL_KERNELS_X86 0
#endif
#if defined(__aarch64__) || defined(__arm__)
#define TAVREL_KERNELS_ARM 1
#else
#define TAVREL_KERNELS_ARM 0
#endif

// A family's table of an x86 or an ARM kernel set as kernelTable takes it: its address where this
// build compiles that set's files, else null.
#if TAVREL_KERNELS_X86
#define TAVREL_X86_TABLE(table) (&(table))
#else
#define TAVREL_X86_TABLE(table) nullptr
#endif
#if TAVREL_KERNELS_ARM
#define TAVREL_ARM_TABLE(table) (&(table))
#else
#define TAVREL_ARM_TABLE(table) nullptr
#endif

// The best kernel set of this processor, after the TAVREL_KERNELS cap; detected once, then cached.
KernelSet bestKernelSet();
// The set that TAVREL_KERNELS=`name` gives here: that set, or the best below it the processor
// runs (avx2 -> sse2 -> portable, neon -> portable); the fastest set for null, empty or an
// unknown name.
KernelSet kernelSetForName(const char* name);
// Whether this processor runs `set` (Portable always; the cap of TAVREL_KERNELS does not apply).
bool kernelSetAvailable(KernelSet set);
// Every set this processor runs, Portable first and the best last (the TAVREL_KERNELS cap does
// not apply: tests and benchmarks compare them all).
std::vector<KernelSet> availableKernelSets();
// "portable", "sse2", "avx2" or "neon".
const char* kernelSetName(KernelSet set);
// The set the public kernel functions run on this thread: the scoped choice, else bestKernelSet().
KernelSet activeKernelSet();

// Makes the calling thread's public kernel functions run `set` (Portable when the processor
// lacks it) until destroyed; other threads keep theirs. Nests.
class ScopedKernelSet {
public:
    explicit ScopedKernelSet(KernelSet set);
    ~ScopedKernelSet();
    ScopedKernelSet(const ScopedKernelSet&) = delete;
    ScopedKernelSet& operator=(const ScopedKernelSet&) = delete;

private:
    int previous_;
};

// The table of `set` out of a kernel family's tables (null for a set the family or this build
// lacks, which then runs the portable one), the portable one for a set the processor lacks: the
// one choice every family makes.
template <class Table>
const Table& kernelTable(KernelSet set, const Table& portable, const Table* sse2, const Table* avx2,
                         const Table* neon) {
    if (!kernelSetAvailable(set)) return portable;
    const Table* chosen = nullptr;
    if (set == KernelSet::Sse2) chosen = sse2;
    if (set == KernelSet::Avx2) chosen = avx2;
    if (set == KernelSet::Neon) chosen = neon;
    return chosen ? *chosen : portable;
}

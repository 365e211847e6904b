// The processor check: what TAVREL_KERNELS selects, and that a scoped choice holds for its own
// thread only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/cpu.h"

namespace {

TEST(KernelSets, PortableIsAlwaysAvailableAndListedFirst) {
    const std::vector<KernelSet> sets = availableKernelSets();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front(), KernelSet::Portable);
    for (KernelSet s : sets) EXPECT_TRUE(kernelSetAvailable(s)) << kernelSetName(s);
    // A null name sets no cap, so it gives the last set in the list; with the check on the front,
    // this pins the order from portable up to the best set.
    EXPECT_EQ(kernelSetForName(nullptr), sets.back());
    EXPECT_TRUE(kernelSetAvailable(bestKernelSet()));
    // The expected value uses the variable as this test run inherited it, so the check holds
    // whether the suite was started with a cap or without one.
    EXPECT_EQ(bestKernelSet(), kernelSetForName(std::getenv("TAVREL_KERNELS")));
#if TAVREL_KERNELS_X86
    EXPECT_TRUE(kernelSetAvailable(KernelSet::Sse2));
    EXPECT_FALSE(kernelSetAvailable(KernelSet::Neon));
#elif defined(__aarch64__)
    EXPECT_TRUE(kernelSetAvailable(KernelSet::Neon));
    EXPECT_FALSE(kernelSetAvailable(KernelSet::Avx2));
#endif
}

TEST(KernelSets, TheEnvironmentNameCapsTheSetToWhatTheProcessorRuns) {
    EXPECT_EQ(kernelSetForName("portable"), KernelSet::Portable);
    EXPECT_EQ(kernelSetForName(""), kernelSetForName(nullptr));
    // A name that matches no set counts as no cap at all and does not drop to portable.
    EXPECT_EQ(kernelSetForName("fastest please"), kernelSetForName(nullptr));
    const KernelSet neon = kernelSetForName("neon"), avx2 = kernelSetForName("avx2");
    EXPECT_EQ(neon, kernelSetAvailable(KernelSet::Neon) ? KernelSet::Neon : KernelSet::Portable);
    // A capped name steps down to the next set the processor has: avx2 becomes sse2 before it
    // becomes portable, while neon has only portable below it.
    EXPECT_EQ(avx2, kernelSetAvailable(KernelSet::Avx2)   ? KernelSet::Avx2
                    : kernelSetAvailable(KernelSet::Sse2) ? KernelSet::Sse2
                                                          : KernelSet::Portable);
    for (const char* name : {"portable", "sse2", "avx2", "neon"}) EXPECT_TRUE(kernelSetAvailable(kernelSetForName(name)));
}

TEST(KernelSets, AScopedChoiceHoldsOnItsOwnThreadAndNests) {
    const KernelSet before = activeKernelSet();
    EXPECT_EQ(before, bestKernelSet());
    {
        const ScopedKernelSet outer(KernelSet::Portable);
        EXPECT_EQ(activeKernelSet(), KernelSet::Portable);
        KernelSet seen = KernelSet::Portable;
        // The new thread starts while the portable choice is in force here, so a choice shared
        // between threads would show up as Portable in seen wherever the best set is another one.
        // The join comes before seen is read, so the captured reference is not raced on.
        std::thread([&] { seen = activeKernelSet(); }).join();
        EXPECT_EQ(seen, bestKernelSet());
        {
            const ScopedKernelSet inner(availableKernelSets().back());
            EXPECT_EQ(activeKernelSet(), availableKernelSets().back());
        }
        // Leaving the inner scope brings back the outer choice, not the process-wide best set.
        EXPECT_EQ(activeKernelSet(), KernelSet::Portable);
        // A set the processor lacks runs the portable kernels.
        const ScopedKernelSet missing(kernelSetAvailable(KernelSet::Neon) ? KernelSet::Avx2 : KernelSet::Neon);
        EXPECT_EQ(activeKernelSet(), KernelSet::Portable);
    }
    // The scoped objects are destroyed in reverse order of construction, missing before outer, so
    // the last one to restore is the one that saved the starting set.
    EXPECT_EQ(activeKernelSet(), before);
}

}  // namespace

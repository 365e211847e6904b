// The row functions of each kernel set behind nv21Row and nv21RowPair, one file per set:
// nv21_rows_c.cpp, nv21_rows_sse2.cpp, nv21_rows_avx2.cpp (x86-64), nv21_rows_neon.cpp (ARM).
// Each table holds the set's function for every Nv21Output, indexed by it; a set that this build
// lacks has no table.
#pragma once

#include "nv21/nv21_rows.h"

namespace nv21rows {

// A vectorised row over `count` pixels in steps of Step: stepAt(i) converts the Step pixels from
// i, the last step overlapping the one before. False, converting nothing, for a row shorter than
// one step (the caller runs a narrower set's row).
template <int Step, class StepAt>
inline bool walkSteps(int count, StepAt stepAt) {
    if (count < Step) return false;
    for (int i = 0;; i += Step) {
        if (i > count - Step) i = count - Step;
        stepAt(i);
        if (i == count - Step) return true;
    }
}

// Steps run exactly without a test after a step that failed first in its run (the least wait, and
// at most): a failed test costs about a fifth of an exact step, and a 1280-pixel row where no
// step passes tests 3 of its 40 steps; a failure after passing steps waits no step.
constexpr int kShortcutFirstWait = 7;
constexpr int kShortcutWaitLimit = 31;

// The start of step k of a row of `count` >= Step pixels (the last step overlapping the one before).
template <int Step>
inline int stepStart(int k, int count) {
    return k * Step > count - Step ? count - Step : k * Step;
}

// A vectorised gray row over `count` pixels with the unclamped shortcut (nv21_shortcut.h):
// shortcutRun(k, n) converts steps k, k + 1, ... while their test passes and returns the first
// step that failed (n when none), unconverted; exactRun(k, end) converts steps k .. end - 1 with
// the exact code. A failed step runs exactly, and when it was the first step tried, the steps
// after it too for a wait that doubles each time (so a frame of saturated colour runs nearly all
// steps exactly, untested). False, converting nothing, for a row shorter than a step.
template <int Step, class ShortcutRun, class ExactRun>
inline bool walkStepsWithShortcut(int count, ShortcutRun shortcutRun, ExactRun exactRun) {
    if (count < Step) return false;
    const int n = (count + Step - 1) / Step;
    int k = 0, wait = 0;
    while (k < n) {
        const int failed = shortcutRun(k, n);
        if (failed == n) break;
        if (failed > k) {
            wait = 0;
        } else {
            wait = wait == 0 ? kShortcutFirstWait : 2 * wait + 1;
            if (wait > kShortcutWaitLimit) wait = kShortcutWaitLimit;
        }
        k = failed + 1 + wait > n ? n : failed + 1 + wait;
        exactRun(failed, k);
    }
    return true;
}

// Bytes of one output pixel.
constexpr int outSize(int out) { return out == kNv21ToGrayBytes ? 1 : 4; }

// The row functions of one vector kernel set, made from its steps. Steps gives
//   kStep                                      pixels per step;
//   exactStep<Out>(luma0, luma1, vu, o0, o1, i)  converts the kStep pixels from i of both rows
//                                              (one row when o1 == o0) with the exact code;
//   shortcutRun<Out>(luma0, luma1, vu, o0, o1, count, k, n)  the gray outputs' shortcut
//                                              (see walkStepsWithShortcut);
//   narrowRow(Out), narrowPair(Out)            the set below it, for rows shorter than a step.
// A single row runs as a pair of two equal rows with one output.
template <class Steps>
struct VectorRows {
    // Steps k .. end - 1 with the exact code (kept out of line: the shortcut's loop stays lean).
    template <int Out>
    __attribute__((noinline)) static void exactRun(const unsigned char* luma0, const unsigned char* luma1,
                                                   const unsigned char* vu, char* o0, char* o1, int count, int k,
                                                   int end) {
        for (; k < end; ++k) {
            Steps::template exactStep<Out>(luma0, luma1, vu, o0, o1, stepStart<Steps::kStep>(k, count));
        }
    }

    // Both rows in steps; false, converting nothing, for a row shorter than a step.
    template <int Out>
    static bool stepRows(const unsigned char* luma0, const unsigned char* luma1, const unsigned char* vu, void* out0,
                         void* out1, int count) {
        char* o0 = static_cast<char*>(out0);
        char* o1 = static_cast<char*>(out1);
        if constexpr (Out == kNv21ToRgb) {
            return walkSteps<Steps::kStep>(
                count, [&](int i) { Steps::template exactStep<Out>(luma0, luma1, vu, o0, o1, i); });
        } else {
            return walkStepsWithShortcut<Steps::kStep>(
                count,
                [&](int k, int n) { return Steps::template shortcutRun<Out>(luma0, luma1, vu, o0, o1, count, k, n); },
                [&](int k, int end) { exactRun<Out>(luma0, luma1, vu, o0, o1, count, k, end); });
        }
    }

    template <int Out>
    static void row(const unsigned char* luma, const unsigned char* vu, void* out, int count) {
        if (!stepRows<Out>(luma, luma, vu, out, out, count)) Steps::narrowRow(Out)(luma, vu, out, count);
    }

    template <int Out>
    static void rowPair(const unsigned char* luma0, const unsigned char* luma1, const unsigned char* vu, void* out0,
                        void* out1, int count) {
        if (!stepRows<Out>(luma0, luma1, vu, out0, out1, count)) {
            Steps::narrowPair(Out)(luma0, luma1, vu, out0, out1, count);
        }
    }
};

extern const Nv21RowFunction kPortable[4];
extern const Nv21RowPairFunction kPortablePair[4];
#if TAVREL_KERNELS_X86
extern const Nv21RowFunction kSse2[4];
extern const Nv21RowPairFunction kSse2Pair[4];
extern const Nv21RowFunction kAvx2[4];
extern const Nv21RowPairFunction kAvx2Pair[4];
#endif
#if TAVREL_KERNELS_ARM
extern const Nv21RowFunction kNeon[4];
extern const Nv21RowPairFunction kNeonPair[4];
#endif
}  // namespace nv21rows

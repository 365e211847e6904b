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

// NV21 row converters: the choice of a kernel set's row function; see nv21_rows.h.
#include "nv21/nv21_rows.h"

#include "nv21/nv21_row_sets.h"

// Picks a row converter by indexing each kernel set's table with `output`, unchecked, so the
// tables must list their entries in the order of Nv21Output.
Nv21RowFunction nv21Row(KernelSet set, Nv21Output output) {
    return kernelTable<Nv21RowFunction>(set, nv21rows::kPortable[output], TAVREL_X86_TABLE(nv21rows::kSse2[output]),
                                        TAVREL_X86_TABLE(nv21rows::kAvx2[output]),
                                        TAVREL_ARM_TABLE(nv21rows::kNeon[output]));
}

// The pair tables are indexed the same way and need the same entry order.
Nv21RowPairFunction nv21RowPair(KernelSet set, Nv21Output output) {
    return kernelTable<Nv21RowPairFunction>(
        set, nv21rows::kPortablePair[output], TAVREL_X86_TABLE(nv21rows::kSse2Pair[output]),
        TAVREL_X86_TABLE(nv21rows::kAvx2Pair[output]), TAVREL_ARM_TABLE(nv21rows::kNeonPair[output]));
}

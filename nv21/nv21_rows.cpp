// NV21 row converters: the choice of a kernel set's row function; see nv21_rows.h.
#include "nv21/nv21_rows.h"

#include "nv21/nv21_row_sets.h"

Nv21RowFunction nv21Row(KernelSet set, Nv21Output output) {
    if (!kernelSetAvailable(set)) set = KernelSet::Portable;
#if TAVREL_KERNELS_X86
    if (set == KernelSet::Avx2) return nv21rows::kAvx2[output];
    if (set == KernelSet::Sse2) return nv21rows::kSse2[output];
#endif
#if TAVREL_KERNELS_ARM
    if (set == KernelSet::Neon) return nv21rows::kNeon[output];
#endif
    return nv21rows::kPortable[output];
}

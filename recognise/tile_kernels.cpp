// Template score kernels; see tile_kernels.h. The vector sets use the unsigned byte SAD
// instruction for absolute differences and byte sums, a signed compare against 0 of v ^ 0x80 for
// "above 128", and for packing the top bit of each byte, with a byte two-level exactly when it
// equals its own sign spread over the byte (0 - (v >= 128)). Differing bits are counted by a
// nibble table lookup (AVX2 set) or a SWAR count.
#include "recognise/tile_kernels.h"

#include "recognise/tile_kernel_sets.h"

const TileKernels& tileKernels(KernelSet set) {
    if (!kernelSetAvailable(set)) set = KernelSet::Portable;
#if TAVREL_KERNELS_X86
    if (set == KernelSet::Avx2) return tilekernels::kAvx2;
    if (set == KernelSet::Sse2) return tilekernels::kSse2;
#endif
#if TAVREL_KERNELS_ARM
    if (set == KernelSet::Neon) return tilekernels::kNeon;
#endif
    return tilekernels::kPortable;
}

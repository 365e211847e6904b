// Template score kernels; see tile_kernels.h. The vector sets use the unsigned byte SAD
// instruction for absolute differences and byte sums, a signed compare against 0 of v ^ 0x80 for
// "above 128", and for packing the top bit of each byte, with a byte two-level exactly when it
// equals its own sign spread over the byte (0 - (v >= 128)). Differing bits are counted by a
// nibble table lookup (AVX2 set) or a SWAR count.
#include "recognise/tile_kernels.h"

#include "recognise/tile_kernel_sets.h"

const TileKernels& tileKernels(KernelSet set) {
    return kernelTable<TileKernels>(set, tilekernels::kPortable, TAVREL_X86_TABLE(tilekernels::kSse2),
                                    TAVREL_X86_TABLE(tilekernels::kAvx2), TAVREL_ARM_TABLE(tilekernels::kNeon));
}

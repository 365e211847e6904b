// The kernel tables behind tileKernels, one file per set: tile_kernels_c.cpp,
// tile_kernels_sse2.cpp, tile_kernels_avx2.cpp (x86-64), tile_kernels_neon.cpp (ARM); a set that
// this build lacks has no table.
#pragma once

#include "recognise/tile_kernels.h"

namespace tilekernels {
extern const TileKernels kPortable;
#if TAVREL_KERNELS_X86
extern const TileKernels kSse2;
extern const TileKernels kAvx2;
#endif
#if TAVREL_KERNELS_ARM
extern const TileKernels kNeon;
#endif
}  // namespace tilekernels

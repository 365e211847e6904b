// The row kernel of the fast region labelling (regions.h), one per kernel set: the nonzero bytes
// of a mask row as bits. region_rows_c.cpp (eight bytes at a time in plain integer arithmetic),
// region_rows_avx2.cpp (byte compares), region_rows_neon.cpp (byte tests).
#pragma once

#include <cstdint>

#include "core/cpu.h"

namespace regionrows {

// Bit x % 64 of words[x / 64] set when row[x] is nonzero (bits past the row end clear).
using RowBits = void (*)(const unsigned char* row, int width, uint64_t* words);

extern const RowBits kPortable;
#if TAVREL_KERNELS_X86
extern const RowBits kAvx2;
#endif
#if TAVREL_KERNELS_ARM
extern const RowBits kNeon;
#endif

// The kernel of `set`: its own, else the best below it (portable where the processor lacks it).
RowBits rowBits(KernelSet set);

}  // namespace regionrows

// Row converters behind the NV21 decoders and the crop conversion: a portable C row function
// and vector forms (SSE2 and AVX2 on x86-64, NEON on ARM), all giving the same bytes. Each converts an even
// number of pixels of one row whose first pixel lies at an even column: `luma` points at that
// pixel's Y byte, `vu` at its chroma pair, and pixel i uses the pair at vu[i & ~1].
#pragma once

#include <cstdint>

#include "core/cpu.h"

enum Nv21Output {
    kNv21ToRgb,        // int32 ARGB colour
    kNv21ToGray,       // int32 ARGB gray
    kNv21ToBin,        // int32 ARGB black or white
    kNv21ToGrayBytes,  // uint8 gray
};

using Nv21RowFunction = void (*)(const unsigned char* luma, const unsigned char* vu, void* out, int count);
// Two luma rows that share one chroma row (rows 2k and 2k + 1 of a frame), converted in one pass
// so that the chroma is read and expanded once: the same bytes as the row function on each.
using Nv21RowPairFunction = void (*)(const unsigned char* luma0, const unsigned char* luma1,
                                     const unsigned char* vu, void* out0, void* out1, int count);

// The row function of kernel set `set` for an output kind: the set's own form, else the best
// form below it (Portable where the processor lacks the set).
Nv21RowFunction nv21Row(KernelSet set, Nv21Output output);
// The row pair function of kernel set `set` for an output kind, chosen like nv21Row.
Nv21RowPairFunction nv21RowPair(KernelSet set, Nv21Output output);

// Row converters behind the NV21 decoders and the crop conversion: a portable C row function
// and vector variants (SSE2 and AVX2 on x86-64), all giving the same bytes. Each converts an even
// number of pixels of one row whose first pixel lies at an even column: `luma` points at that
// pixel's Y byte, `vu` at its chroma pair, and pixel i uses the pair at vu[i & ~1].
#pragma once

#include <cstdint>

enum Nv21Output {
    kNv21ToRgb,        // int32 ARGB colour
    kNv21ToGray,       // int32 ARGB gray
    kNv21ToBin,        // int32 ARGB black or white
    kNv21ToGrayBytes,  // uint8 gray
};

using Nv21RowFunction = void (*)(const unsigned char* luma, const unsigned char* vu, void* out, int count);

// The portable row function for an output kind.
Nv21RowFunction nv21RowC(Nv21Output output);
// The fastest row function this processor runs for an output kind (checked on every call).
Nv21RowFunction nv21RowBest(Nv21Output output);
// Every row function available here for an output kind, fastest last; for tests and benchmarks.
// Returns how many were written to `fns` (at most 4) and their names to `names`.
int nv21RowVariants(Nv21Output output, Nv21RowFunction* fns, const char** names);

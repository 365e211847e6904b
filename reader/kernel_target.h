// How the reader's vectorised kernels are compiled: a kernel body is inlined (READER_INLINE)
// into a portable function, which the compiler vectorises for the baseline (SSE2, NEON), and on
// x86-64 (TAVREL_KERNELS_X86 is 1) also into one compiled for AVX2 (READER_AVX2); the caller
// picks one by the kernel set it is given (core/cpu.h).
#pragma once

#include "core/cpu.h"

#if TAVREL_KERNELS_X86
#include <immintrin.h>
#define READER_AVX2 __attribute__((target("avx2")))
#endif

#define READER_INLINE inline __attribute__((always_inline))

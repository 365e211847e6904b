// How the reader's vectorised kernels are compiled: a kernel body is inlined (READER_INLINE)
// into a portable function, which the compiler vectorises for the baseline (SSE2, NEON), and on
// x86-64 (READER_X86 is 1) also into one compiled for AVX2 (READER_AVX2); the caller picks one
// at run time with __builtin_cpu_supports.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#define READER_X86 1
#define READER_AVX2 __attribute__((target("avx2")))
#else
#define READER_X86 0
#endif

#define READER_INLINE inline __attribute__((always_inline))

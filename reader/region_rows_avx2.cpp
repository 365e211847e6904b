// The AVX2 row kernel of the region labelling (compiled with -mavx2); see region_rows.h.
#include "reader/region_rows.h"

#if TAVREL_KERNELS_X86
#ifndef __AVX2__
#error "region_rows_avx2.cpp needs -mavx2 (set by cmake/TavrelLayers.cmake)"
#endif
#include <immintrin.h>

namespace regionrows {
namespace {

// The nonzero bytes of the 32 at p as bits 0 .. 31.
inline uint64_t nonzero32(const unsigned char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// rowBitsPortable from byte compares, 32 bytes at a time.
void rowBitsAvx2(const unsigned char* row, int width, uint64_t* words) {
    int base = 0;
    for (; base + 64 <= width; base += 64) words[base / 64] = nonzero32(row + base) | nonzero32(row + base + 32) << 32;
    if (base < width) {
        uint64_t bits = 0;
        int k = 0;
        if (base + 32 <= width) {
            bits = nonzero32(row + base);
            k = 32;
        }
        for (; base + k < width; ++k) bits |= static_cast<uint64_t>(row[base + k] != 0) << k;
        words[base / 64] = bits;
    }
}

}  // namespace

const RowBits kAvx2 = rowBitsAvx2;

}  // namespace regionrows
#endif

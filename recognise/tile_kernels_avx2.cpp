// The AVX2 template score kernels (compiled with -mavx2 -mpopcnt); see tile_kernels.h and
// tile_kernels.cpp.
#include "recognise/tile_kernel_sets.h"

#if TAVREL_KERNELS_X86
#ifndef __AVX2__
#error "tile_kernels_avx2.cpp needs -mavx2 (set by cmake/TavrelLayers.cmake)"
#endif
#include <immintrin.h>

namespace {

// --- AVX2 with POPCNT: 32 bytes per step -------------------------------------------------------
// Each function clears the upper register halves before it leaves its 256-bit code (the tails and
// the callers run SSE code, which would otherwise stall on the transition).

inline uint64_t sumLanes256(__m256i v) {
    // Folds the upper 128 bits onto the lower, then adds the two 64-bit lanes that are left.
    __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}

// Two accumulators take 64 bytes per step, and the portable kernel adds the remaining 0 to 63
// bytes. For n = 100 one step covers 64 bytes and the tail 36.
uint64_t absDiffSumAvx2(const unsigned char* a, const unsigned char* b, int64_t n) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
        // SAD puts the sum of each 8 byte differences, at most 8 x 255 = 2040, into a 64-bit lane,
        // so the lanes need no flushing.
        acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(a0, b0));
        acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(a1, b1));
    }
    // The lanes must be summed before the upper halves are cleared, because clearing them would
    // discard half of each accumulator.
    const uint64_t sum = sumLanes256(_mm256_add_epi64(acc0, acc1));
    _mm256_zeroupper();
    return sum + tilekernels::kPortable.absDiffSum(a + i, b + i, n - i);
}

uint64_t byteSumAvx2(const unsigned char* p, int64_t n) {
    __m256i acc = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // The absolute difference from zero is the byte itself, so SAD against zero adds up the
        // bytes.
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), zero));
    }
    const uint64_t sum = sumLanes256(acc);
    _mm256_zeroupper();
    return sum + tilekernels::kPortable.byteSum(p + i, n - i);
}

int64_t countAbove128Avx2(const unsigned char* p, int64_t n) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i zero = _mm256_setzero_si256();
    int64_t count = 0;
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // AVX2 compares bytes only as signed values. Flipping the top bit maps v to v - 128, so
        // 129 becomes 1 and counts, while 128 becomes 0 and 127 becomes -1 and neither does.
        __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), flip);
        count += _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, zero))));
    }
    _mm256_zeroupper();
    return count + tilekernels::kPortable.countAbove128(p + i, n - i);
}

bool packTileAvx2(const unsigned char* tile, uint64_t* bits) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i valid = _mm256_set1_epi8(-1);
    for (int y = 0; y < kTileHeight; ++y) {
        const unsigned char* row = tile + y * kTileWidth;
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
        // The compare gives 0xFF for bytes with the top bit set and 0 for the others. Thus 0 and
        // 255 equal their mask, while 200 (mask 255) and 100 (mask 0) do not, and one such byte
        // leaves a permanent hole in valid.
        valid = _mm256_and_si256(valid, _mm256_cmpeq_epi8(lo, _mm256_cmpgt_epi8(zero, lo)));
        valid = _mm256_and_si256(valid, _mm256_cmpeq_epi8(hi, _mm256_cmpgt_epi8(zero, hi)));
        // The mask comes back as a signed int. Without the step through uint32_t, a set pixel 31
        // would sign-extend and set the bits of pixels 32 to 63 as well.
        bits[y] = static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lo))) |
                  static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
    }
    // All 32 mask bits set read as the int -1, which means that no row had a byte other than 0 or
    // 255.
    const bool twoLevel = _mm256_movemask_epi8(valid) == -1;
    _mm256_zeroupper();
    return twoLevel;
}

int differingBitsAvx2(const uint64_t* a, const uint64_t* b, int words) {
    // Bits per nibble by table lookup, summed per 8 bytes with SAD.
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                           0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    int i = 0;
    for (; i + 4 <= words; i += 4) {
        __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
        // The byte shuffle looks up within each 128-bit half separately, which is why the table
        // holds its 16 entries twice.
        __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
        // There is no byte-wise shift, so the 16-bit shift drags bits of the neighbouring byte in;
        // the mask removes them and keeps the index within 0 to 15.
        __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        // lo + hi is at most 8 per byte, so the byte addition cannot overflow before SAD widens
        // it.
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_add_epi8(lo, hi), zero));
    }
    int64_t count = static_cast<int64_t>(sumLanes256(acc));
    _mm256_zeroupper();
    // Takes the up to three words left over; a row count divisible by four leaves none.
    for (; i < words; ++i) count += _mm_popcnt_u64(a[i] ^ b[i]);
    return static_cast<int>(count);
}

}  // namespace

// The initialiser is positional, so the order must follow the fields of TileKernels.
const TileKernels tilekernels::kAvx2 = {"avx2", absDiffSumAvx2, byteSumAvx2, countAbove128Avx2, packTileAvx2,
                                        differingBitsAvx2};
#endif

// The SSE2 template score kernels (x86-64 baseline); see tile_kernels.h and tile_kernels.cpp.
#include "recognise/tile_kernel_sets.h"

#if TAVREL_KERNELS_X86
#include <emmintrin.h>

namespace {

// Moves the high 64-bit lane down to read it, since the scalar extract reaches only the low one.
inline uint64_t sumLanes(__m128i v) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

// Sixteen bytes per step with unaligned loads, so a and b may start anywhere. For n = 40 two steps
// cover 32 bytes and the portable kernel adds the last 8.
uint64_t absDiffSumSse2(const unsigned char* a, const unsigned char* b, int64_t n) {
    __m128i acc = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    return sumLanes(acc) + tilekernels::kPortable.absDiffSum(a + i, b + i, n - i);
}

uint64_t byteSumSse2(const unsigned char* p, int64_t n) {
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
    }
    return sumLanes(acc) + tilekernels::kPortable.byteSum(p + i, n - i);
}

// Counts in byte-wide counters and empties them into the 64-bit total after each block of at most
// 255 x 16 = 4080 bytes. A 256th step could wrap a counter to 0 and lose 256 bright bytes.
int64_t countAbove128Sse2(const unsigned char* p, int64_t n) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
    uint64_t count = 0;
    int64_t i = 0;
    while (i + 16 <= n) {
        // Each step subtracts the all-ones mask (adds 1) per bright byte; at most 255 steps per block.
        __m128i block = _mm_setzero_si128();
        for (int steps = 0; steps < 255 && i + 16 <= n; ++steps, i += 16) {
            // The signed compare needs the flipped top bit: 129 becomes 1 and passes, 128 becomes
            // 0 and does not.
            __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), flip);
            block = _mm_sub_epi8(block, _mm_cmpgt_epi8(v, zero));
        }
        // SAD against zero widens the sixteen counters into two 64-bit lanes, so adding them
        // together cannot overflow.
        count += sumLanes(_mm_sad_epu8(block, zero));
    }
    return static_cast<int64_t>(count) + tilekernels::kPortable.countAbove128(p + i, n - i);
}

bool packTileSse2(const unsigned char* tile, uint64_t* bits) {
    const __m128i zero = _mm_setzero_si128();
    __m128i valid = _mm_set1_epi8(-1);
    for (int y = 0; y < kTileHeight; ++y) {
        uint64_t word = 0;
        for (int q = 0; q < 4; ++q) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + y * kTileWidth + q * 16));
            // A byte survives only if it equals its own sign mask, which holds for 0 and 255;
            // valid gathers this over the whole tile.
            valid = _mm_and_si128(valid, _mm_cmpeq_epi8(v, _mm_cmpgt_epi8(zero, v)));
            // Each load yields 16 bits, placed by quarter of the row: pixel 37 is byte 5 of
            // quarter 2 and lands in bit 2 x 16 + 5 = 37.
            word |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (q * 16);
        }
        bits[y] = word;
    }
    // One mask bit per byte position, so all 16 must still be set after the last row.
    return _mm_movemask_epi8(valid) == 0xFFFF;
}

// SSE2 has no byte count of set bits: the portable count.
int differingBitsSse2(const uint64_t* a, const uint64_t* b, int words) {
    return tilekernels::kPortable.differingBits(a, b, words);
}

}  // namespace

// Positional like the other tables: the entries must keep the field order of TileKernels.
const TileKernels tilekernels::kSse2 = {"sse2",       absDiffSumSse2, byteSumSse2, countAbove128Sse2,
                                        packTileSse2, differingBitsSse2};
#endif

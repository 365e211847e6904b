// Template score kernels; see tile_kernels.h. The vector sets use the unsigned byte SAD
// instruction for absolute differences and byte sums, a signed compare against 0 of v ^ 0x80 for
// "above 128", and for packing the top bit of each byte, with a byte two-level exactly when it
// equals its own sign spread over the byte (0 - (v >= 128)). Differing bits are counted by a
// nibble table lookup (AVX2 set) or a SWAR count.
#include "recognise/tile_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TAVREL_TILE_X86 1
#endif

namespace {

// --- Portable C --------------------------------------------------------------------------------

uint64_t absDiffSumC(const unsigned char* a, const unsigned char* b, int64_t n) {
    uint64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += static_cast<unsigned>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return sum;
}

uint64_t byteSumC(const unsigned char* p, int64_t n) {
    uint64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

int64_t countAbove128C(const unsigned char* p, int64_t n) {
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i) count += p[i] > 128;
    return count;
}

bool packTileC(const unsigned char* tile, uint64_t* bits) {
    bool twoLevel = true;
    for (int y = 0; y < kTileHeight; ++y) {
        const unsigned char* row = tile + y * kTileWidth;
        uint64_t word = 0;
        for (int x = 0; x < kTileWidth; ++x) {
            twoLevel &= row[x] == 0 || row[x] == 255;
            word |= static_cast<uint64_t>(row[x] == 255) << x;
        }
        bits[y] = word;
    }
    return twoLevel;
}

inline int popcountSwar(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

int differingBitsC(const uint64_t* a, const uint64_t* b, int words) {
    int count = 0;
    for (int i = 0; i < words; ++i) count += popcountSwar(a[i] ^ b[i]);
    return count;
}

constexpr TileKernels kKernelsC = {"C", absDiffSumC, byteSumC, countAbove128C, packTileC, differingBitsC};

#ifdef TAVREL_TILE_X86

// --- SSE2: 16 bytes per step -------------------------------------------------------------------

inline uint64_t sumLanes(__m128i v) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

uint64_t absDiffSumSse2(const unsigned char* a, const unsigned char* b, int64_t n) {
    __m128i acc = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    return sumLanes(acc) + absDiffSumC(a + i, b + i, n - i);
}

uint64_t byteSumSse2(const unsigned char* p, int64_t n) {
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
    }
    return sumLanes(acc) + byteSumC(p + i, n - i);
}

int64_t countAbove128Sse2(const unsigned char* p, int64_t n) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
    uint64_t count = 0;
    int64_t i = 0;
    while (i + 16 <= n) {
        // Each step subtracts the all-ones mask (adds 1) per bright byte; at most 255 steps per block.
        __m128i block = _mm_setzero_si128();
        for (int steps = 0; steps < 255 && i + 16 <= n; ++steps, i += 16) {
            __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), flip);
            block = _mm_sub_epi8(block, _mm_cmpgt_epi8(v, zero));
        }
        count += sumLanes(_mm_sad_epu8(block, zero));
    }
    return static_cast<int64_t>(count) + countAbove128C(p + i, n - i);
}

bool packTileSse2(const unsigned char* tile, uint64_t* bits) {
    const __m128i zero = _mm_setzero_si128();
    __m128i valid = _mm_set1_epi8(-1);
    for (int y = 0; y < kTileHeight; ++y) {
        uint64_t word = 0;
        for (int q = 0; q < 4; ++q) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + y * kTileWidth + q * 16));
            valid = _mm_and_si128(valid, _mm_cmpeq_epi8(v, _mm_cmpgt_epi8(zero, v)));
            word |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (q * 16);
        }
        bits[y] = word;
    }
    return _mm_movemask_epi8(valid) == 0xFFFF;
}

constexpr TileKernels kKernelsSse2 = {"SSE2",       absDiffSumSse2, byteSumSse2, countAbove128Sse2,
                                      packTileSse2, differingBitsC};

// --- AVX2 with POPCNT: 32 bytes per step -------------------------------------------------------
// Each function clears the upper register halves before it leaves its 256-bit code (the tails and
// the callers run SSE code, which would otherwise stall on the transition).

#define TAVREL_AVX2 __attribute__((target("avx2,popcnt")))

TAVREL_AVX2 inline uint64_t sumLanes256(__m256i v) {
    __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}

TAVREL_AVX2 uint64_t absDiffSumAvx2(const unsigned char* a, const unsigned char* b, int64_t n) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
        __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
        acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(a0, b0));
        acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(a1, b1));
    }
    const uint64_t sum = sumLanes256(_mm256_add_epi64(acc0, acc1));
    _mm256_zeroupper();
    return sum + absDiffSumC(a + i, b + i, n - i);
}

TAVREL_AVX2 uint64_t byteSumAvx2(const unsigned char* p, int64_t n) {
    __m256i acc = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), zero));
    }
    const uint64_t sum = sumLanes256(acc);
    _mm256_zeroupper();
    return sum + byteSumC(p + i, n - i);
}

TAVREL_AVX2 int64_t countAbove128Avx2(const unsigned char* p, int64_t n) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i zero = _mm256_setzero_si256();
    int64_t count = 0;
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), flip);
        count += _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, zero))));
    }
    _mm256_zeroupper();
    return count + countAbove128C(p + i, n - i);
}

TAVREL_AVX2 bool packTileAvx2(const unsigned char* tile, uint64_t* bits) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i valid = _mm256_set1_epi8(-1);
    for (int y = 0; y < kTileHeight; ++y) {
        const unsigned char* row = tile + y * kTileWidth;
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
        valid = _mm256_and_si256(valid, _mm256_cmpeq_epi8(lo, _mm256_cmpgt_epi8(zero, lo)));
        valid = _mm256_and_si256(valid, _mm256_cmpeq_epi8(hi, _mm256_cmpgt_epi8(zero, hi)));
        bits[y] = static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lo))) |
                  static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
    }
    const bool twoLevel = _mm256_movemask_epi8(valid) == -1;
    _mm256_zeroupper();
    return twoLevel;
}

TAVREL_AVX2 int differingBitsAvx2(const uint64_t* a, const uint64_t* b, int words) {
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
        __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
        __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_add_epi8(lo, hi), zero));
    }
    int64_t count = static_cast<int64_t>(sumLanes256(acc));
    _mm256_zeroupper();
    for (; i < words; ++i) count += _mm_popcnt_u64(a[i] ^ b[i]);
    return static_cast<int>(count);
}

#undef TAVREL_AVX2

constexpr TileKernels kKernelsAvx2 = {"AVX2",       absDiffSumAvx2, byteSumAvx2, countAbove128Avx2,
                                      packTileAvx2, differingBitsAvx2};

#endif

}  // namespace

const TileKernels& tileKernels(KernelSet set) {
#ifdef TAVREL_TILE_X86
    if (set == KernelSet::Avx2 && kernelSetAvailable(set)) return kKernelsAvx2;
    if (set == KernelSet::Avx2 || set == KernelSet::Sse2) return kKernelsSse2;
#endif
    (void)set;
    return kKernelsC;
}

// The NEON template score kernels (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs
// it only where the processor reports NEON); see tile_kernels.h. Absolute differences and byte
// sums are widened pairwise into 16-bit lanes, flushed into 32-bit lanes before they can
// overflow; "above 128" is an unsigned compare; packing takes the top bit of each byte, with a
// byte two-level exactly when it equals its own sign spread over the byte; differing bits are
// counted with vcnt.
#include "recognise/tile_kernel_sets.h"

#if TAVREL_KERNELS_ARM
#include <arm_neon.h>

namespace {

// 16-byte steps whose widened pair sums (at most 2 x 255 per step) fit a 16-bit lane.
constexpr int kStepsPerFlush = 128;

inline uint64_t sumLanes(uint32x4_t v) {
    const uint64x2_t s = vpaddlq_u32(v);
    return vgetq_lane_u64(s, 0) + vgetq_lane_u64(s, 1);
}

uint64_t absDiffSumNeon(const unsigned char* a, const unsigned char* b, int64_t n) {
    uint64_t sum = 0;
    int64_t i = 0;
    while (i + 16 <= n) {
        uint16x8_t block = vdupq_n_u16(0);
        for (int steps = 0; steps < kStepsPerFlush && i + 16 <= n; ++steps, i += 16)
            block = vpadalq_u8(block, vabdq_u8(vld1q_u8(a + i), vld1q_u8(b + i)));
        sum += sumLanes(vpaddlq_u16(block));
    }
    return sum + tilekernels::kPortable.absDiffSum(a + i, b + i, n - i);
}

uint64_t byteSumNeon(const unsigned char* p, int64_t n) {
    uint64_t sum = 0;
    int64_t i = 0;
    while (i + 16 <= n) {
        uint16x8_t block = vdupq_n_u16(0);
        for (int steps = 0; steps < kStepsPerFlush && i + 16 <= n; ++steps, i += 16) block = vpadalq_u8(block, vld1q_u8(p + i));
        sum += sumLanes(vpaddlq_u16(block));
    }
    return sum + tilekernels::kPortable.byteSum(p + i, n - i);
}

int64_t countAbove128Neon(const unsigned char* p, int64_t n) {
    const uint8x16_t k128 = vdupq_n_u8(128);
    uint64_t count = 0;
    int64_t i = 0;
    while (i + 16 <= n) {
        // Each step subtracts the all-ones mask (adds 1) per bright byte; at most 255 steps per block.
        uint8x16_t block = vdupq_n_u8(0);
        for (int steps = 0; steps < 255 && i + 16 <= n; ++steps, i += 16) block = vsubq_u8(block, vcgtq_u8(vld1q_u8(p + i), k128));
        count += sumLanes(vpaddlq_u16(vpaddlq_u8(block)));
    }
    return static_cast<int64_t>(count) + tilekernels::kPortable.countAbove128(p + i, n - i);
}

// The top bits of 16 bytes as bits 0 .. 15.
inline uint64_t topBits16(uint8x16_t v) {
    static const int8_t kShifts[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    const uint8x16_t bits = vshlq_u8(vshrq_n_u8(v, 7), vld1q_s8(kShifts));
    const uint64x2_t bytes = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(bits)));  // bits 0-7 | bits 8-15
    return vgetq_lane_u64(bytes, 0) | vgetq_lane_u64(bytes, 1) << 8;
}

bool packTileNeon(const unsigned char* tile, uint64_t* bits) {
    uint8x16_t valid = vdupq_n_u8(0xFF);
    for (int y = 0; y < kTileHeight; ++y) {
        uint64_t word = 0;
        for (int q = 0; q < 4; ++q) {
            const uint8x16_t v = vld1q_u8(tile + y * kTileWidth + q * 16);
            const uint8x16_t spread = vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(v), 7));
            valid = vandq_u8(valid, vceqq_u8(v, spread));
            word |= topBits16(v) << (q * 16);
        }
        bits[y] = word;
    }
    const uint64x2_t all = vreinterpretq_u64_u8(valid);
    return (vgetq_lane_u64(all, 0) & vgetq_lane_u64(all, 1)) == ~uint64_t{0};
}

int differingBitsNeon(const uint64_t* a, const uint64_t* b, int words) {
    uint32x4_t acc = vdupq_n_u32(0);
    int i = 0;
    for (; i + 2 <= words; i += 2) {
        const uint8x16_t x = veorq_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(a + i)),
                                      vld1q_u8(reinterpret_cast<const uint8_t*>(b + i)));
        acc = vpadalq_u16(acc, vpaddlq_u8(vcntq_u8(x)));
    }
    uint64_t count = sumLanes(acc);
    if (i < words) count += static_cast<uint64_t>(tilekernels::kPortable.differingBits(a + i, b + i, words - i));
    return static_cast<int>(count);
}

}  // namespace

const TileKernels tilekernels::kNeon = {"neon",       absDiffSumNeon, byteSumNeon, countAbove128Neon,
                                        packTileNeon, differingBitsNeon};
#endif

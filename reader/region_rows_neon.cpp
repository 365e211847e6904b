// The NEON row kernel of the region labelling (arm64; 32-bit ARM compiles this file with
// -mfpu=neon and runs it only where the processor reports NEON); see region_rows.h. Each step
// tests 64 bytes and gathers the results into one word: every byte's test bit moved to its
// place within its group of 8, then the groups summed pairwise.
#include "reader/region_rows.h"

#if TAVREL_KERNELS_ARM
#include <arm_neon.h>

namespace regionrows {
namespace {

// The nonzero bytes of the 16 at p as bits 0 .. 15.
inline uint64_t nonzero16(const unsigned char* p) {
    static const uint8_t kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t v = vld1q_u8(p);
    const uint8x16_t bits = vandq_u8(vtstq_u8(v, v), vld1q_u8(kBit));
    const uint64x2_t bytes = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(bits)));  // bits 0-7 | bits 8-15
    return vgetq_lane_u64(bytes, 0) | vgetq_lane_u64(bytes, 1) << 8;
}

void rowBitsNeon(const unsigned char* row, int width, uint64_t* words) {
    int base = 0;
    for (; base + 64 <= width; base += 64) {
        words[base / 64] = nonzero16(row + base) | nonzero16(row + base + 16) << 16 | nonzero16(row + base + 32) << 32 |
                           nonzero16(row + base + 48) << 48;
    }
    if (base < width) {
        uint64_t bits = 0;
        int k = 0;
        for (; base + k + 16 <= width; k += 16) bits |= nonzero16(row + base + k) << k;
        for (; base + k < width; ++k) bits |= static_cast<uint64_t>(row[base + k] != 0) << k;
        words[base / 64] = bits;
    }
}

}  // namespace

const RowBits kNeon = rowBitsNeon;

}  // namespace regionrows
#endif

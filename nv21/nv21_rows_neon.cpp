// The NEON NV21 row functions (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs it
// only where the processor reports NEON), 16 pixels per step. They compute the same
// shift-and-add channel formulas as nv21ToRgb on 16-bit lanes: each shift is an arithmetic shift
// of the signed chroma value, narrowing with unsigned saturation is the clamp to 0..255, and
// (r + g + b) / 3 for sums up to 765 equals the high half of sum * 21846.
#include "nv21/nv21_row_sets.h"

#if TAVREL_KERNELS_ARM
#include <arm_neon.h>

#include <cstdint>

namespace {

// Output element size in bytes of an output kind.
constexpr int outSize(int out) { return out == kNv21ToGrayBytes ? 1 : 4; }

// The clamped channels of 16 pixels whose 8 chroma pairs start at vu.
inline void channels(const unsigned char* luma, const unsigned char* vu, uint8x16_t& r, uint8x16_t& g, uint8x16_t& b) {
    const uint8x8x2_t c = vld2_u8(vu);  // val[0]: V of pairs 0-7, val[1]: U
    const int16x8_t k128 = vdupq_n_s16(128);
    const int16x8_t v = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(c.val[0])), k128);
    const int16x8_t u = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(c.val[1])), k128);
    const int16x8_t dr = vaddq_s16(vaddq_s16(v, vshrq_n_s16(v, 1)), vaddq_s16(vshrq_n_s16(v, 2), vshrq_n_s16(v, 6)));
    int16x8_t dg = vsubq_s16(vaddq_s16(vshrq_n_s16(v, 4), vshrq_n_s16(v, 5)), vshrq_n_s16(v, 2));
    dg = vaddq_s16(dg, vsubq_s16(vaddq_s16(vshrq_n_s16(u, 3), vshrq_n_s16(u, 4)), vshrq_n_s16(u, 1)));
    dg = vaddq_s16(dg, vshrq_n_s16(u, 5));
    const int16x8_t db = vaddq_s16(vaddq_s16(u, vshrq_n_s16(u, 2)), vaddq_s16(vshrq_n_s16(u, 3), vshrq_n_s16(u, 5)));
    // Each pair's terms for its two pixels: lanes 0-7 of .val[0] are pixels 0-7, .val[1] 8-15.
    const int16x8x2_t r2 = vzipq_s16(dr, dr), g2 = vzipq_s16(dg, dg), b2 = vzipq_s16(db, db);
    const uint8x16_t y = vld1q_u8(luma);
    const int16x8_t yLo = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(y)));
    const int16x8_t yHi = vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(y)));
    r = vcombine_u8(vqmovun_s16(vaddq_s16(yLo, r2.val[0])), vqmovun_s16(vaddq_s16(yHi, r2.val[1])));
    g = vcombine_u8(vqmovun_s16(vaddq_s16(yLo, g2.val[0])), vqmovun_s16(vaddq_s16(yHi, g2.val[1])));
    b = vcombine_u8(vqmovun_s16(vaddq_s16(yLo, b2.val[0])), vqmovun_s16(vaddq_s16(yHi, b2.val[1])));
}

// (r + g + b) / 3 of 8 pixels' sums.
inline uint8x8_t third(uint16x8_t s) {
    const uint16x4_t k = vdup_n_u16(21846);
    return vmovn_u16(vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(s), k), 16),
                                  vshrn_n_u32(vmull_u16(vget_high_u16(s), k), 16)));
}

template <int Out>
void rowNeon(const unsigned char* luma, const unsigned char* vu, void* out, int count) {
    const uint8x16_t opaque = vdupq_n_u8(0xFF);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        uint8x16_t r, g, b;
        channels(luma + i, vu + i, r, g, b);
        if (Out == kNv21ToRgb) {
            // Little-endian ARGB words are the bytes B, G, R, A.
            const uint8x16x4_t px = {{b, g, r, opaque}};
            vst4q_u8(reinterpret_cast<uint8_t*>(static_cast<int32_t*>(out) + i), px);
            continue;
        }
        const uint16x8_t sLo = vaddw_u8(vaddl_u8(vget_low_u8(r), vget_low_u8(g)), vget_low_u8(b));
        const uint16x8_t sHi = vaddw_u8(vaddl_u8(vget_high_u8(r), vget_high_u8(g)), vget_high_u8(b));
        if (Out == kNv21ToBin) {
            const uint16x8_t k383 = vdupq_n_u16(383);
            const uint8x16_t m = vcombine_u8(vmovn_u16(vcgtq_u16(sLo, k383)), vmovn_u16(vcgtq_u16(sHi, k383)));
            const uint8x16x4_t px = {{m, m, m, opaque}};
            vst4q_u8(reinterpret_cast<uint8_t*>(static_cast<int32_t*>(out) + i), px);
            continue;
        }
        const uint8x16_t g8 = vcombine_u8(third(sLo), third(sHi));
        if (Out == kNv21ToGrayBytes) {
            vst1q_u8(static_cast<unsigned char*>(out) + i, g8);
        } else {
            const uint8x16x4_t px = {{g8, g8, g8, opaque}};
            vst4q_u8(reinterpret_cast<uint8_t*>(static_cast<int32_t*>(out) + i), px);
        }
    }
    nv21rows::kPortable[Out](luma + i, vu + i, static_cast<char*>(out) + i * outSize(Out), count - i);
}

}  // namespace

const Nv21RowFunction nv21rows::kNeon[4] = {rowNeon<kNv21ToRgb>, rowNeon<kNv21ToGray>, rowNeon<kNv21ToBin>,
                                             rowNeon<kNv21ToGrayBytes>};
#endif

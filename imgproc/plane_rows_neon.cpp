// The NEON row kernels of the fast plane paths (arm64; 32-bit ARM compiles this file with
// -mfpu=neon and runs it only where the processor reports NEON); see plane_rows.h.
//
// They work on 16 pixels per step, in two halves of 8 widened to 16-bit lanes. The point kernels
// hand the rest of a run to the portable kernel; the neighbourhood and ratio kernels end with a
// step that overlaps the one before, and leave runs shorter than 16 to the portable kernel.
// Squared gradients are exact 32-bit products. The gradient magnitudes need a vector square root,
// which only arm64 has: on 32-bit ARM the edge kernels and the table form of the ratio kernel
// are the portable ones.
#include "imgproc/plane_row_sets.h"

#if TAVREL_KERNELS_ARM
#include <arm_neon.h>

namespace {

using Byte = unsigned char;

constexpr int kStep = 16;
// Start of the step at i of a run of n >= kStep: the last step ends at n and overlaps the one
// before (the kernels that use it never write their own inputs).
inline int lastStep(int i, int n) { return i > n - kStep ? n - kStep : i; }

void negativeNeon(const Byte* src, Byte* dst, int n) {
    int i = 0;
    for (; i + kStep <= n; i += kStep) vst1q_u8(dst + i, vmvnq_u8(vld1q_u8(src + i)));
    planerows::kPortable.negative(src + i, dst + i, n - i);
}

void binarizeNeon(const Byte* src, Byte* dst, int n, int threshold) {
    int i = 0;
    if (threshold < 0 || threshold > 254) {
        const uint8x16_t fill = vdupq_n_u8(threshold < 0 ? 255 : 0);
        for (; i + kStep <= n; i += kStep) vst1q_u8(dst + i, fill);
    } else {
        const uint8x16_t bound = vdupq_n_u8(static_cast<uint8_t>(threshold));
        for (; i + kStep <= n; i += kStep) vst1q_u8(dst + i, vcgtq_u8(vld1q_u8(src + i), bound));
    }
    planerows::kPortable.binarize(src + i, dst + i, n - i, threshold);
}

// The stretch of 16-bit lanes holding 0..255: whole * k + (k * frac >> 16), k = max(v - t, 0).
struct HighPassLanes {
    uint16x8_t threshold, whole;
    uint16x4_t frac;
};
inline HighPassLanes highPassLanes(const HighPassMap& map) {
    return {vdupq_n_u16(static_cast<uint16_t>(map.threshold)), vdupq_n_u16(static_cast<uint16_t>(map.whole)),
            vdup_n_u16(static_cast<uint16_t>(map.frac))};
}
inline uint16x8_t highHalfProduct(uint16x8_t a, uint16x4_t b) {
    return vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(a), b), 16), vshrn_n_u32(vmull_u16(vget_high_u16(a), b), 16));
}
inline uint16x8_t stretch16(uint16x8_t v, const HighPassLanes& hp) {
    const uint16x8_t k = vqsubq_u16(v, hp.threshold);
    return vaddq_u16(vmulq_u16(k, hp.whole), highHalfProduct(k, hp.frac));
}
inline uint8x16_t stretch(uint16x8_t lo, uint16x8_t hi, const HighPassLanes& hp) {
    return vcombine_u8(vqmovn_u16(stretch16(lo, hp)), vqmovn_u16(stretch16(hi, hp)));
}

void highPassNeon(const Byte* src, Byte* dst, int n, const HighPassMap& map) {
    int i = 0;
    if (map.multiplyForm) {
        const HighPassLanes hp = highPassLanes(map);
        for (; i + kStep <= n; i += kStep) {
            const uint8x16_t v = vld1q_u8(src + i);
            vst1q_u8(dst + i, stretch(vmovl_u8(vget_low_u8(v)), vmovl_u8(vget_high_u8(v)), hp));
        }
    }
    planerows::kPortable.highPass(src + i, dst + i, n - i, map);
}

// The 3 x 3 neighbourhoods of 16 pixels from i on: rows above, at, below; columns -1, 0, +1.
struct Window {
    uint8x16_t w[9];
};
inline Window window16(const Byte* up, const Byte* mid, const Byte* down, int i) {
    Window v;
    const Byte* rows[3] = {up, mid, down};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) v.w[3 * r + c] = vld1q_u8(rows[r] + i + c - 1);
    return v;
}
// One half (High: pixels 8-15) of a window entry, as 16-bit lanes.
template <bool High>
inline uint8x8_t half(uint8x16_t v) {
    return High ? vget_high_u8(v) : vget_low_u8(v);
}

// Smoothed values (sum / 16) of one half of the window's 16 pixels.
template <bool High>
inline uint16x8_t gaussianHalf(const Window& v) {
    const uint8x16_t* w = v.w;
    uint16x8_t side = vaddl_u8(half<High>(w[0]), half<High>(w[2]));
    side = vaddw_u8(vaddw_u8(side, half<High>(w[3])), half<High>(w[5]));
    side = vaddw_u8(vaddw_u8(side, half<High>(w[6])), half<High>(w[8]));
    const uint16x8_t cross = vshlq_n_u16(vaddl_u8(half<High>(w[1]), half<High>(w[7])), 1);
    const uint16x8_t centre = vshll_n_u8(half<High>(w[4]), 2);
    return vshrq_n_u16(vaddq_u16(side, vaddq_u16(cross, centre)), 4);
}

void gaussianNeon(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    if (n < kStep) return planerows::kPortable.gaussian(up, mid, down, out, n);
    for (int i = 0; i < n; i += kStep) {
        i = lastStep(i, n);
        const Window w = window16(up, mid, down, i);
        vst1q_u8(out + i, vcombine_u8(vmovn_u16(gaussianHalf<false>(w)), vmovn_u16(gaussianHalf<true>(w))));
    }
}

void gaussianHighPassNeon(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n,
                          const HighPassMap& map) {
    if (!map.multiplyForm) {
        gaussianNeon(up, mid, down, out, n);
        planerows::kPortable.highPass(out, out, n, map);
        return;
    }
    if (n < kStep) return planerows::kPortable.gaussianHighPass(up, mid, down, out, n, map);
    const HighPassLanes hp = highPassLanes(map);
    for (int i = 0; i < n; i += kStep) {
        i = lastStep(i, n);
        const Window w = window16(up, mid, down, i);
        vst1q_u8(out + i, stretch(gaussianHalf<false>(w), gaussianHalf<true>(w), hp));
    }
}

inline int16x8_t widen(uint8x8_t v) { return vreinterpretq_s16_u16(vmovl_u8(v)); }

// Gradients of edge type T for one half of the window's 16 pixels, as signed 16-bit lanes.
template <int T, bool High>
inline void gradientHalf(const Window& v, int16x8_t& gx, int16x8_t& gy) {
    const uint8x16_t* w = v.w;
    if (T == 3) {
        gx = vsubq_s16(widen(half<High>(w[5])), widen(half<High>(w[3])));
        gy = vsubq_s16(widen(half<High>(w[7])), widen(half<High>(w[1])));
        return;
    }
    const int shift = T == 1 ? 1 : 0;  // Sobel doubles the middle of each side
    auto side = [&](int a, int b, int middle) {
        const int16x8_t m = widen(half<High>(w[middle]));
        return vaddq_s16(vaddq_s16(widen(half<High>(w[a])), widen(half<High>(w[b]))), shift ? vshlq_n_s16(m, 1) : m);
    };
    gx = vsubq_s16(side(2, 8, 5), side(0, 6, 3));
    gy = vsubq_s16(side(6, 8, 7), side(0, 2, 1));
}

// gx^2 + gy^2 of 8 lanes as two 32-bit vectors (lanes 0-3 and 4-7).
inline void squares8(int16x8_t gx, int16x8_t gy, int32x4_t& a, int32x4_t& b) {
    a = vmlal_s16(vmull_s16(vget_low_s16(gx), vget_low_s16(gx)), vget_low_s16(gy), vget_low_s16(gy));
    b = vmlal_s16(vmull_s16(vget_high_s16(gx), vget_high_s16(gx)), vget_high_s16(gy), vget_high_s16(gy));
}

#if defined(__aarch64__)
// Truncated root modulo 256: below 2^21 the single-precision root truncates to the same integer
// as the double-precision root of the straightforward code (checked over that whole range).
inline uint16x4_t wrappedRoot(int32x4_t squares) {
    const int32x4_t root = vcvtq_s32_f32(vsqrtq_f32(vcvtq_f32_s32(squares)));
    return vmovn_u32(vandq_u32(vreinterpretq_u32_s32(root), vdupq_n_u32(0xFF)));
}

// Magnitude bytes of 8 lanes of gradients.
inline uint8x8_t magnitudes(int16x8_t gx, int16x8_t gy) {
    int32x4_t a, b;
    squares8(gx, gy, a, b);
    return vmovn_u16(vcombine_u16(wrappedRoot(a), wrappedRoot(b)));
}

template <int T>
void edgeNeon(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    if (n < kStep) return planerows::kPortable.edge[T - 1](up, mid, down, out, n);
    for (int i = 0; i < n; i += kStep) {
        i = lastStep(i, n);
        const Window w = window16(up, mid, down, i);
        int16x8_t gxLo, gyLo, gxHi, gyHi;
        gradientHalf<T, false>(w, gxLo, gyLo);
        gradientHalf<T, true>(w, gxHi, gyHi);
        vst1q_u8(out + i, vcombine_u8(magnitudes(gxLo, gyLo), magnitudes(gxHi, gyHi)));
    }
}
#else
template <int T>
void edgeNeon(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    planerows::kPortable.edge[T - 1](up, mid, down, out, n);
}
#endif

// Lanes of all ones where wrapsAbove64 holds for the squares of 8 lanes of gradients.
inline uint8x8_t above64(int16x8_t gx, int16x8_t gy) {
    int32x4_t a, b;
    squares8(gx, gy, a, b);
    const int32x4_t one = vdupq_n_s32(1);
    const int16x8_t even = vcombine_s16(vqmovn_s32(vshrq_n_s32(a, 7)), vqmovn_s32(vshrq_n_s32(b, 7)));
    const int16x8_t odd =
        vcombine_s16(vqmovn_s32(vshrq_n_s32(vsubq_s32(a, one), 7)), vqmovn_s32(vshrq_n_s32(vsubq_s32(b, one), 7)));
    uint16x8_t above = vcgtq_s16(odd, vdupq_n_s16(static_cast<int16_t>(kWrapAbove64Shifted[0] - 1)));
    for (int k = 1; k < 8; ++k)
        above = veorq_u16(above, vcgtq_s16(k % 2 == 0 ? odd : even, vdupq_n_s16(static_cast<int16_t>(kWrapAbove64Shifted[k] - 1))));
    return vmovn_u16(above);
}

void prewittAbove64Neon(const Byte* up, const Byte* mid, const Byte* down, Byte* out, int n) {
    if (n < kStep) return planerows::kPortable.prewittAbove64(up, mid, down, out, n);
    for (int i = 0; i < n; i += kStep) {
        i = lastStep(i, n);
        const Window w = window16(up, mid, down, i);
        int16x8_t gxLo, gyLo, gxHi, gyHi;
        gradientHalf<2, false>(w, gxLo, gyLo);
        gradientHalf<2, true>(w, gxHi, gyHi);
        vst1q_u8(out + i, vcombine_u8(above64(gxLo, gyLo), above64(gxHi, gyHi)));
    }
}

// minRef - 1 of 8 own bytes by the line form, saturated to 255.
inline uint8x8_t lineBound(uint8x8_t own, uint16x4_t slope) {
    const uint16x8_t b = vmovl_u8(own);
    const uint16x8_t scaled = vaddq_u16(vmulq_n_u16(b, 10), vdupq_n_u16(1));
    return vqmovn_u16(vaddq_u16(b, highHalfProduct(scaled, slope)));
}

void ratioNeon(const Byte* own, const Byte* refA, const Byte* refB, Byte* out, int n, const RatioTable& table) {
    if (n < kStep || !table.byteForm) return planerows::kPortable.ratio(own, refA, refB, out, n, table);
    if (table.lineForm) {
        const uint16x4_t slope = vdup_n_u16(static_cast<uint16_t>(table.slope));
        for (int i = 0; i < n; i += kStep) {
            i = lastStep(i, n);
            const uint8x16_t ref = vmaxq_u8(vld1q_u8(refA + i), vld1q_u8(refB + i));
            const uint8x16_t b = vld1q_u8(own + i);
            const uint8x16_t bound = vcombine_u8(lineBound(vget_low_u8(b), slope), lineBound(vget_high_u8(b), slope));
            vst1q_u8(out + i, vcgtq_u8(ref, bound));
        }
        return;
    }
#if defined(__aarch64__)
    // minRef - 1 of every own byte: the groups hold it with the top bit flipped.
    uint8x16x4_t quarter[4];
    const uint8x16_t flip = vdupq_n_u8(0x80);
    for (int q = 0; q < 4; ++q)
        for (int k = 0; k < 4; ++k) quarter[q].val[k] = veorq_u8(vld1q_u8(table.groups[4 * q + k]), flip);
    const uint8x16_t k64 = vdupq_n_u8(64);
    for (int i = 0; i < n; i += kStep) {
        i = lastStep(i, n);
        const uint8x16_t ref = vmaxq_u8(vld1q_u8(refA + i), vld1q_u8(refB + i));
        uint8x16_t index = vld1q_u8(own + i);
        uint8x16_t bound = vqtbl4q_u8(quarter[0], index);  // indexes past 63 read 0
        for (int q = 1; q < 4; ++q) {
            index = vsubq_u8(index, k64);
            bound = vorrq_u8(bound, vqtbl4q_u8(quarter[q], index));
        }
        vst1q_u8(out + i, vcgtq_u8(ref, bound));
    }
#else
    planerows::kPortable.ratio(own, refA, refB, out, n, table);
#endif
}

}  // namespace

const PlaneKernels planerows::kNeon = {
    "neon",
    negativeNeon,
    binarizeNeon,
    highPassNeon,
    gaussianNeon,
    gaussianHighPassNeon,
    {edgeNeon<1>, edgeNeon<2>, edgeNeon<3>},
    prewittAbove64Neon,
    ratioNeon,
};
#endif

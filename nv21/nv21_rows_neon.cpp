// The NEON NV21 row functions (arm64; 32-bit ARM compiles this file with -mfpu=neon and runs it
// only where the processor reports NEON), 32 pixels (16 chroma pairs) per step.
//
// They compute the channels as the x86 functions do (see nv21_rows_avx2.cpp), but all in bytes,
// since NEON shifts bytes directly: with the unsigned chroma bytes V and U,
// - red:   p - n = V - (226 - (V/2 + V/4 + V/64)),
// - blue:  p - n = U - (180 - (U/4 + U/8 + U/32)),
// - green: p - n = (V/16 + V/32 + U/8 + U/16 + U/32 + 56) - (V/4 + U/2),
// each quotient rounded down, and every partial sum stays within 0..255 (at most 226), so the
// positive part p and the negative part n come from two saturating subtractions. A clamped
// channel is then vqsub(vqadd(y, p), n), and each pair's offsets are doubled for its two pixels
// with a zip. Two luma rows share one chroma row, so the pair functions compute the offsets once
// for both. Rows of at least 32 pixels end with a step that overlaps the one before; shorter
// ones run the portable functions.
//
// The gray outputs first try the unclamped shortcut of nv21_shortcut.h on each step (the
// margins from absolute differences of the chroma bytes, floor(dsum / 3) from byte shifts summed
// on 16-bit lanes), and run the exact code on the steps that fail it (walkStepsWithShortcut).
#include "nv21/nv21_row_sets.h"
#include "nv21/nv21_shortcut.h"

#if TAVREL_KERNELS_ARM
#include <arm_neon.h>

#include <cstdint>

namespace {

// Saturating byte offsets of each channel for 32 pixels: [0] pixels 0-15, [1] pixels 16-31.
struct ChromaOffsets {
    uint8x16x2_t rp, rn, gp, gn, bp, bn;
};

inline uint8x16x2_t twice(uint8x16_t x) { return vzipq_u8(x, x); }

// The offsets of the 16 chroma pairs at vu.
inline ChromaOffsets chromaOffsets(const unsigned char* vu) {
    const uint8x16x2_t c = vld2q_u8(vu);  // val[0]: V of pairs 0-15, val[1]: U
    const uint8x16_t v = c.val[0], u = c.val[1];
    const uint8x16_t v4 = vshrq_n_u8(v, 2);
    const uint8x16_t u8and32 = vaddq_u8(vshrq_n_u8(u, 3), vshrq_n_u8(u, 5));
    const uint8x16_t redBase = vsubq_u8(vdupq_n_u8(226), vaddq_u8(vaddq_u8(vshrq_n_u8(v, 1), v4), vshrq_n_u8(v, 6)));
    const uint8x16_t blueBase = vsubq_u8(vdupq_n_u8(180), vaddq_u8(vshrq_n_u8(u, 2), u8and32));
    const uint8x16_t greenUp =
        vaddq_u8(vaddq_u8(vaddq_u8(vshrq_n_u8(v, 4), vshrq_n_u8(v, 5)), u8and32), vaddq_u8(vshrq_n_u8(u, 4), vdupq_n_u8(56)));
    const uint8x16_t greenDown = vaddq_u8(v4, vshrq_n_u8(u, 1));
    ChromaOffsets o;
    o.rp = twice(vqsubq_u8(v, redBase));
    o.rn = twice(vqsubq_u8(redBase, v));
    o.gp = twice(vqsubq_u8(greenUp, greenDown));
    o.gn = twice(vqsubq_u8(greenDown, greenUp));
    o.bp = twice(vqsubq_u8(u, blueBase));
    o.bn = twice(vqsubq_u8(blueBase, u));
    return o;
}

inline uint8x16_t channel(uint8x16_t y, uint8x16_t p, uint8x16_t n) { return vqsubq_u8(vqaddq_u8(y, p), n); }

// (r + g + b) / 3 of 8 pixels' sums (up to 765): the high half of sum * 21846.
inline uint8x8_t third(uint16x8_t s) {
    const uint16x4_t k = vdup_n_u16(21846);
    return vmovn_u16(vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(s), k), 16),
                                  vshrn_n_u32(vmull_u16(vget_high_u16(s), k), 16)));
}

// Converts 16 pixels (half h of a step's offsets) of one row.
template <int Out>
inline void convert16(const unsigned char* luma, const ChromaOffsets& o, int h, void* out) {
    const uint8x16_t y = vld1q_u8(luma);
    const uint8x16_t r = channel(y, o.rp.val[h], o.rn.val[h]);
    const uint8x16_t g = channel(y, o.gp.val[h], o.gn.val[h]);
    const uint8x16_t b = channel(y, o.bp.val[h], o.bn.val[h]);
    const uint8x16_t opaque = vdupq_n_u8(0xFF);
    uint8_t* bytes = static_cast<uint8_t*>(out);
    if (Out == kNv21ToRgb) {
        // Little-endian ARGB words are the bytes B, G, R, A.
        const uint8x16x4_t px = {{b, g, r, opaque}};
        vst4q_u8(bytes, px);
        return;
    }
    const uint16x8_t sLo = vaddw_u8(vaddl_u8(vget_low_u8(r), vget_low_u8(g)), vget_low_u8(b));
    const uint16x8_t sHi = vaddw_u8(vaddl_u8(vget_high_u8(r), vget_high_u8(g)), vget_high_u8(b));
    if (Out == kNv21ToBin) {
        const uint16x8_t k383 = vdupq_n_u16(383);
        const uint8x16_t m = vcombine_u8(vmovn_u16(vcgtq_u16(sLo, k383)), vmovn_u16(vcgtq_u16(sHi, k383)));
        const uint8x16x4_t px = {{m, m, m, opaque}};
        vst4q_u8(bytes, px);
        return;
    }
    const uint8x16_t g8 = vcombine_u8(third(sLo), third(sHi));
    if (Out == kNv21ToGrayBytes) {
        vst1q_u8(bytes, g8);
    } else {
        const uint8x16x4_t px = {{g8, g8, g8, opaque}};
        vst4q_u8(bytes, px);
    }
}

using nv21rows::outSize;

// Converts the 32 pixels at luma with the offsets `o` into out.
template <int Out>
inline void convert32(const unsigned char* luma, const ChromaOffsets& o, char* out) {
    convert16<Out>(luma, o, 0, out);
    convert16<Out>(luma + 16, o, 1, out + 16 * outSize(Out));
}

// The shortcut's values of 16 chroma pairs, doubled for their 32 pixels ([0] pixels 0-15, [1]
// pixels 16-31): the margins K and 255 - K, and floor(dsum / 3) modulo 256 (minus 128 for black
// and white).
struct Shortcut {
    uint8x16x2_t low, high, third;
};

inline uint8x16_t bytesOr(uint8x16_t a, uint8x16_t b) { return vorrq_u8(a, b); }

// Nonzero when a pixel of y0 or y1 (32 each) lies outside its pair's margin.
inline bool outside(const unsigned char* y0, const unsigned char* y1, const Shortcut& s) {
    uint8x16_t bad = vdupq_n_u8(0);
    for (int h = 0; h < 2; ++h) {
        const uint8x16_t a = vld1q_u8(y0 + 16 * h), b = vld1q_u8(y1 + 16 * h);
        bad = bytesOr(bad, vqsubq_u8(s.low.val[h], vminq_u8(a, b)));
        bad = bytesOr(bad, vqsubq_u8(vmaxq_u8(a, b), s.high.val[h]));
    }
    const uint64x2_t w = vreinterpretq_u64_u8(bad);
    return (vgetq_lane_u64(w, 0) | vgetq_lane_u64(w, 1)) != 0;
}

inline Shortcut margins(const uint8x16x2_t& c) {
    const uint8x16_t m = vmaxq_u8(vabdq_u8(c.val[0], vdupq_n_u8(128)), vabdq_u8(c.val[1], vdupq_n_u8(128)));
    const uint8x16_t k = vqaddq_u8(vqaddq_u8(m, m), vdupq_n_u8(nv21shortcut::kMargin));
    Shortcut s;
    s.low = twice(k);
    s.high = twice(vmvnq_u8(k));
    return s;
}

// floor(dsum / 3) + bias of 16 pairs as bytes: dsum + kBias = V + V/2 + (U - U/2) + rest, where
// rest (the terms of at most U/4, and the +4 of the bias) stays within a byte (at most 183).
inline uint8x16_t thirds(const uint8x16_t v, const uint8x16_t u, uint8_t bias) {
    const uint8x16_t u8 = vshrq_n_u8(u, 3), u32 = vshrq_n_u8(u, 5);
    const uint8x16_t rest = vaddq_u8(
        vaddq_u8(vaddq_u8(vshrq_n_u8(v, 4), vshrq_n_u8(v, 5)), vaddq_u8(vshrq_n_u8(v, 6), vshrq_n_u8(u, 2))),
        vaddq_u8(vaddq_u8(vaddq_u8(u8, u8), vaddq_u8(u32, u32)), vaddq_u8(vshrq_n_u8(u, 4), vdupq_n_u8(4))));
    const uint8x16_t v2 = vshrq_n_u8(v, 1), uHalfUp = vsubq_u8(u, vshrq_n_u8(u, 1));
    const uint16x8_t sLo = vaddq_u16(vaddl_u8(vget_low_u8(v), vget_low_u8(v2)),
                                     vaddl_u8(vget_low_u8(uHalfUp), vget_low_u8(rest)));
    const uint16x8_t sHi = vaddq_u16(vaddl_u8(vget_high_u8(v), vget_high_u8(v2)),
                                     vaddl_u8(vget_high_u8(uHalfUp), vget_high_u8(rest)));
    return vsubq_u8(vcombine_u8(third(sLo), third(sHi)), vdupq_n_u8(bias));
}

// The shortcut's 16 pixels at luma (half h of a step) into out.
template <int Out>
inline void shortcut16(const unsigned char* luma, const Shortcut& s, int h, void* out) {
    const uint8x16_t g = vaddq_u8(vld1q_u8(luma), s.third.val[h]);
    uint8_t* bytes = static_cast<uint8_t*>(out);
    if (Out == kNv21ToGrayBytes) {
        vst1q_u8(bytes, g);
        return;
    }
    const uint8x16_t x = Out == kNv21ToBin ? vcgeq_s8(vreinterpretq_s8_u8(g), vdupq_n_s8(0)) : g;
    const uint8x16x4_t px = {{x, x, x, vdupq_n_u8(0xFF)}};
    vst4q_u8(bytes, px);
}

// The steps of the NEON rows (nv21rows::VectorRows).
struct NeonSteps {
    static constexpr int kStep = 32;  // pixels per step (16 chroma pairs)

    template <int Out>
    static void exactStep(const unsigned char* luma0, const unsigned char* luma1, const unsigned char* vu, char* o0,
                          char* o1, int i) {
        const ChromaOffsets c = chromaOffsets(vu + i);
        convert32<Out>(luma0 + i, c, o0 + i * outSize(Out));
        if (o1 != o0) convert32<Out>(luma1 + i, c, o1 + i * outSize(Out));
    }

    // Steps k, k + 1, ... of the shortcut while their test passes; the first failing step, or n.
    // One row runs as a pair of equal rows with one output.
    template <int Out>
    static int shortcutRun(const unsigned char* luma0, const unsigned char* luma1, const unsigned char* vu,
                           char* o0, char* o1, int count, int k, int n) {
        const uint8_t bias =
            static_cast<uint8_t>(Out == kNv21ToBin ? nv21shortcut::kThirdBias + 128 : nv21shortcut::kThirdBias);
        for (; k < n; ++k) {
            const int i = nv21rows::stepStart<kStep>(k, count);
            const uint8x16x2_t c = vld2q_u8(vu + i);
            Shortcut s = margins(c);
            if (outside(luma0 + i, luma1 + i, s)) return k;
            s.third = twice(thirds(c.val[0], c.val[1], bias));
            for (char* o : {o0, o1}) {
                const unsigned char* luma = o == o0 ? luma0 : luma1;
                shortcut16<Out>(luma + i, s, 0, o + i * outSize(Out));
                shortcut16<Out>(luma + i + 16, s, 1, o + (i + 16) * outSize(Out));
                if (o1 == o0) break;
            }
        }
        return n;
    }

    static Nv21RowFunction narrowRow(int out) { return nv21rows::kPortable[out]; }
    static Nv21RowPairFunction narrowPair(int out) { return nv21rows::kPortablePair[out]; }
};

using NeonRows = nv21rows::VectorRows<NeonSteps>;

}  // namespace

const Nv21RowFunction nv21rows::kNeon[4] = {NeonRows::row<kNv21ToRgb>, NeonRows::row<kNv21ToGray>,
                                             NeonRows::row<kNv21ToBin>, NeonRows::row<kNv21ToGrayBytes>};
const Nv21RowPairFunction nv21rows::kNeonPair[4] = {NeonRows::rowPair<kNv21ToRgb>, NeonRows::rowPair<kNv21ToGray>,
                                                     NeonRows::rowPair<kNv21ToBin>, NeonRows::rowPair<kNv21ToGrayBytes>};
#endif

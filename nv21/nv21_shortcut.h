// The unclamped shortcut of the vector gray and black-and-white rows (SSE2, AVX2, NEON).
//
// For one chroma pair the channel offsets of nv21ToRgb are fixed: r = clamp(y + dr), g =
// clamp(y + dg), b = clamp(y + db), with dsum = dr + dg + db.
// - Margin: with M = max(|v|, |u|), every |dr|, |dg|, |db| is at most K = 2 M + kMargin (checked
//   over all pairs by the tests). So for K <= y <= 255 - K no channel clamps, r + g + b = 3 y +
//   dsum >= 0, and (r + g + b) / 3 = y + floor(dsum / 3): one byte addition per pixel, with
//   floor(dsum / 3) computed once per pair. A vector step takes the shortcut only when every
//   pixel of it lies inside its pair's margin, else it runs the exact per-channel code.
// - Black and white: r + g + b > 383 exactly when (r + g + b) / 3 >= 128, clamped or not, so
//   the black-and-white value is the top bit of the gray value.
// - dsum from nibbles: for a byte X = 16 h + l, X >> k is (h << (4 - k)) + (l >> k) for k <= 4
//   and h >> (k - 4) above, so the sum of shifted V and U terms of dsum splits into V + U plus
//   four 16-entry tables (one byte shuffle each): pairSum below, dsum + kBias.
// - floor(t / 3) is (t * 21846) >> 16 for 0 <= t < 32768; pairSum stays within 4..693.
// - The vector rows add y and the pair's floor(dsum / 3) modulo 256, exact since the result lies
//   in 0..255.
#pragma once

#include <cstdint>

namespace nv21shortcut {

// Largest excess of a channel offset over 2 * max(|v|, |u|) (at v = -1: dr = -4).
constexpr int kMargin = 2;
// 3 * kThirdBias: makes pairSum positive (dsum >= -350) and a multiple of 3 away from dsum.
constexpr int kBias = 354;
constexpr int kThirdBias = kBias / 3;
// (t * kThird) >> 16 is t / 3 for 0 <= t < 32768.
constexpr int kThird = 21846;

// The nibble parts of dsum beyond V + U: V = 16 h + l adds highV[h] + lowV[l], U adds
// highU[h] + lowU[l]; lowU carries +4 so that no entry is negative.
constexpr uint8_t kHighV[16] = {0, 9, 19, 28, 39, 48, 58, 67, 78, 87, 97, 106, 117, 126, 136, 145};
constexpr uint8_t kLowV[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
constexpr uint8_t kHighU[16] = {0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29};
constexpr uint8_t kLowU[16] = {4, 4, 3, 3, 3, 3, 2, 2, 4, 4, 3, 3, 3, 3, 2, 2};

// K of the chroma bytes (vb, ub), saturated at 255: pixels with K <= y <= 255 - K never clamp.
inline int pairMargin(int vb, int ub) {
    int av = vb < 128 ? 128 - vb : vb - 128, au = ub < 128 ? 128 - ub : ub - 128;
    int k = 2 * (av > au ? av : au) + kMargin;
    return k > 255 ? 255 : k;
}

// dr + dg + db + kBias of the chroma bytes (vb, ub), from the nibble tables.
inline int pairSum(int vb, int ub) {
    return vb + ub + kHighV[vb >> 4] + kLowV[vb & 15] + kHighU[ub >> 4] + kLowU[ub & 15];
}

// floor(dsum / 3) + kThirdBias: an unclamped pixel's gray value is y + pairThird - kThirdBias.
inline int pairThird(int vb, int ub) { return (pairSum(vb, ub) * kThird) >> 16; }

}  // namespace nv21shortcut

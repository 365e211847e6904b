// The face kernels of every set against the portable ones, bit for bit, on inks of bytes and on
// 16-bit values that overflow the fast forms' lanes (which then take the portable sums).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "reader/face_kernels.h"

namespace {

using namespace facekernels;

std::vector<int16_t> inks(std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> v(lo, hi);
    std::vector<int16_t> out(kInnerSize);
    for (int16_t& x : out) x = static_cast<int16_t>(v(rng));
    return out;
}

TEST(FaceKernels, PairAndKindWeightsMatchThePortableOnes) {
    std::mt19937 rng(18);
    struct Range {
        int lo, hi;
    };
    // Inks of bytes (255 - paper .. paper), and wide values: differences past 16 bits and
    // weight x template products whose high part does not fit 16 bits.
    for (const Range r : {Range{255 - kFacePaper, kFacePaper}, Range{INT16_MIN, INT16_MAX}, Range{-300, 300}}) {
        for (int trial = 0; trial < 20; ++trial) {
            const std::vector<int16_t> a = inks(rng, r.lo, r.hi), b = inks(rng, r.lo, r.hi);
            const FaceKernels& c = faceKernels(KernelSet::Portable);
            alignas(32) int16_t w0[kInnerSize], h0[kInnerSize], l0[kInnerSize];
            const int32_t sw0 = c.pairWeights(a.data(), b.data(), w0);
            // Wide: small weights and inks but one, whose product's high part exceeds 16 bits
            // while the portable sums stay within their integers.
            std::vector<int16_t> weight(w0, w0 + kInnerSize), t = a;
            if (r.lo == INT16_MIN) {
                t = inks(rng, -300, 300);
                for (int16_t& x : weight) x = static_cast<int16_t>(x % 300);
                weight[7] = 32000;
                t[7] = 300;
            }
            const int64_t tt0 = c.kindWeights(weight.data(), t.data(), h0, l0);
            for (KernelSet set : availableKernelSets()) {
                SCOPED_TRACE(kernelSetName(set));
                const FaceKernels& k = faceKernels(set);
                alignas(32) int16_t w[kInnerSize], h[kInnerSize], l[kInnerSize];
                EXPECT_EQ(k.pairWeights(a.data(), b.data(), w), sw0);
                EXPECT_EQ(std::vector<int16_t>(w, w + kInnerSize), std::vector<int16_t>(w0, w0 + kInnerSize));
                EXPECT_EQ(k.kindWeights(weight.data(), t.data(), h, l), tt0);
                EXPECT_EQ(std::vector<int16_t>(h, h + kInnerSize), std::vector<int16_t>(h0, h0 + kInnerSize));
                EXPECT_EQ(std::vector<int16_t>(l, l + kInnerSize), std::vector<int16_t>(l0, l0 + kInnerSize));
            }
        }
    }
}

TEST(FaceKernels, PairSumsAtEveryCountOfShiftsMatchThePortableOnes) {
    // Hand inks of bytes, the 16-bit parts of weight x template, the hand's squares less 32768
    // and weights of bytes; one to nine shifts (the pair test's 3 x 3), in and out of the fast
    // forms' groups of four.
    std::mt19937 rng(9);
    std::vector<int16_t> ink(kWindowSize);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int16_t& v : ink) v = static_cast<int16_t>(kFacePaper - byte(rng));
    const std::vector<int16_t> high = inks(rng, -55, 199), low = inks(rng, 0, 255);
    std::vector<int16_t> squares(kWindowSize);
    faceKernels(KernelSet::Portable).offsetSquares(ink.data(), squares.data());
    const std::vector<int16_t> weight = inks(rng, 0, 255);
    int offsets[9];
    for (int i = 0; i < 9; ++i) offsets[i] = (kInnerOrigin + i % 3 * 4 - 4) * kWindowW + kInnerOrigin + i / 3 * 4 - 4;
    for (int n = 1; n <= 9; ++n) {
        int32_t want[18], got[18];
        faceKernels(KernelSet::Portable).handTimes(ink.data(), offsets, n, high.data(), low.data(), want);
        for (KernelSet set : availableKernelSets()) {
            faceKernels(set).handTimes(ink.data(), offsets, n, high.data(), low.data(), got);
            EXPECT_EQ(std::vector<int32_t>(got, got + 2 * n), std::vector<int32_t>(want, want + 2 * n))
                << kernelSetName(set) << " " << n;
        }
        int64_t wantTimes[9], gotTimes[9];
        faceKernels(KernelSet::Portable).weightTimes(squares.data(), offsets, n, weight.data(), wantTimes);
        for (KernelSet set : availableKernelSets()) {
            faceKernels(set).weightTimes(squares.data(), offsets, n, weight.data(), gotTimes);
            EXPECT_EQ(std::vector<int64_t>(gotTimes, gotTimes + n), std::vector<int64_t>(wantTimes, wantTimes + n))
                << kernelSetName(set) << " " << n;
        }
    }
}

}  // namespace

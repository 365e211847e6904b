// The vectorised NV21 paths against the pixel-by-pixel reference, on every kernel set this
// processor runs: the row functions on every (Y, V, U) combination, and the frame decoders and
// crop conversion on random frames of edge sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "jni/boundary.h"
#include "nv21/nv21.h"
#include "nv21/nv21_rows.h"
#include "nv21/nv21_shortcut.h"

namespace {

// The last output is written as bytes and the others as 32-bit pixels, so the row test keeps two
// sets of buffers.
const Nv21Output kOutputs[] = {kNv21ToRgb, kNv21ToGray, kNv21ToBin, kNv21ToGrayBytes};

// The expected row comes from the scalar nv21ToRgb, so each kernel set is tied to that formula and
// not to another kernel set. FAIL returns from the test, so the first wrong chroma pair ends it
// with one message.
TEST(Nv21Fast, EveryRowVariantMatchesTheFormulasOnAllInputs) {
    // One row per chroma pair: 256 pixels holding every luma value, all sharing that pair.
    std::vector<unsigned char> luma(256), vu(256);
    for (int i = 0; i < 256; ++i) luma[i] = static_cast<unsigned char>(i);
    std::vector<int32_t> want(256), got(256);
    std::vector<unsigned char> wantBytes(256), gotBytes(256);
    std::vector<int32_t> got2(256);
    // The descending row gives the pair function two different rows under the same chroma; equal
    // rows would hide a mix-up of its inputs or outputs.
    std::vector<unsigned char> gotBytes2(256), reversed(luma.rbegin(), luma.rend());
    for (Nv21Output out : kOutputs) {
        for (KernelSet set : availableKernelSets()) {
            SCOPED_TRACE(std::string(kernelSetName(set)) + " output " + std::to_string(out));
            const Nv21RowFunction row = nv21Row(set, out);
            const Nv21RowPairFunction pair = nv21RowPair(set, out);
            for (int v = 0; v < 256; ++v) {
                for (int u = 0; u < 256; ++u) {
                    for (int i = 0; i < 256; i += 2) {
                        vu[i] = static_cast<unsigned char>(v);
                        vu[i + 1] = static_cast<unsigned char>(u);
                    }
                    bool bytes = out == kNv21ToGrayBytes;
                    for (int y = 0; y < 256; ++y) {
                        Nv21Rgb p = nv21ToRgb(y, v - 128, u - 128);
                        int s = p.r + p.g + p.b;
                        switch (out) {
                            case kNv21ToRgb: want[y] = static_cast<int32_t>(0xFF000000u | p.r << 16 | p.g << 8 | p.b); break;
                            case kNv21ToGray: want[y] = static_cast<int32_t>(0xFF000000u + 0x010101u * (s / 3)); break;
                            case kNv21ToBin: want[y] = static_cast<int32_t>(s > 383 ? 0xFFFFFFFFu : 0xFF000000u); break;
                            case kNv21ToGrayBytes: wantBytes[y] = static_cast<unsigned char>(s / 3); break;
                        }
                    }
                    row(luma.data(), vu.data(), bytes ? static_cast<void*>(gotBytes.data()) : got.data(), 256);
                    if (bytes ? gotBytes != wantBytes : got != want) {
                        FAIL() << "differs at v=" << v << " u=" << u;
                    }
                    // The pair function on the same luma and on it reversed (the second row).
                    std::fill(got.begin(), got.end(), 0);
                    // The row call has just left the right answers in its buffer, so without
                    // clearing, a pair function that wrote nothing would still pass.
                    std::fill(gotBytes.begin(), gotBytes.end(), 0);
                    std::fill(got2.begin(), got2.end(), 0);
                    std::fill(gotBytes2.begin(), gotBytes2.end(), 0);
                    pair(luma.data(), reversed.data(), vu.data(), bytes ? static_cast<void*>(gotBytes.data()) : got.data(),
                         bytes ? static_cast<void*>(gotBytes2.data()) : got2.data(), 256);
                    // Column i of the second row held luma 255 - i. Turning its output round puts
                    // the result for luma y back at index y, so one expected row serves both.
                    std::reverse(got2.begin(), got2.end());
                    std::reverse(gotBytes2.begin(), gotBytes2.end());
                    if (bytes ? (gotBytes != wantBytes || gotBytes2 != wantBytes) : (got != want || got2 != want)) {
                        FAIL() << "pair differs at v=" << v << " u=" << u;
                    }
                }
            }
        }
    }
}

// Away from clamping, each channel is luma plus an offset fixed by the chroma pair, so gray is
// luma plus a fixed amount. With v = 8 and u = 0 the offsets are 14, -2 and 0: luma 100 gives 114
// + 98 + 100 = 312, and 312 / 3 = 104, which is 100 + 4.
TEST(Nv21Fast, ShortcutIdentitiesHoldForEveryPixel) {
    using namespace nv21shortcut;
    for (int vb = 0; vb < 256; ++vb) {
        for (int ub = 0; ub < 256; ++ub) {
            const int v = vb - 128, u = ub - 128;
            // The channel offsets, term by term as the pixel formula has them.
            const int dr = v + (v >> 1) + (v >> 2) + (v >> 6);
            // The shifts round towards minus infinity, so the terms must not be merged: v = u = -1
            // gives 1 - 1 - 1 + 1 - 1 - 1 - 1 = -3, while the exact fractions add up to less than
            // 1.
            const int dg = -(v >> 2) + (v >> 4) + (v >> 5) - (u >> 1) + (u >> 3) + (u >> 4) + (u >> 5);
            const int db = u + (u >> 2) + (u >> 3) + (u >> 5);
            ASSERT_EQ(pairSum(vb, ub), dr + dg + db + kBias) << vb << "," << ub;
            const int k = pairMargin(vb, ub), third = pairThird(vb, ub) - kThirdBias;
            for (int y = 0; y < 256; ++y) {
                const Nv21Rgb p = nv21ToRgb(y, v, u);
                const int s = p.r + p.g + p.b;
                // The division truncates, so 383 gives 127 and 384 gives 128, and black or white
                // can be decided from gray. Standing before the margin test, this covers clamped
                // pixels too.
                ASSERT_EQ(s > 383, s / 3 >= 128);
                if (y < k || y > 255 - k) continue;
                ASSERT_TRUE(p.r == y + dr && p.g == y + dg && p.b == y + db) << y << "," << vb << "," << ub;
                // The third is rounded down, not towards zero: for v = u = -1 the offsets sum to
                // -11, and luma 100 gives 289 / 3 = 96, so the third is -4, not -3.
                ASSERT_EQ(s / 3, y + third) << y << "," << vb << "," << ub;
            }
        }
    }
}

std::vector<unsigned char> randomFrame(std::mt19937& rng, int w, int h, int extra) {
    std::vector<unsigned char> f(static_cast<size_t>(nv21Length(w, h) + extra));
    for (auto& b : f) b = static_cast<unsigned char>(rng());
    return f;
}

TEST(Nv21Fast, DecodersMatchTheReferenceOnEdgeSizes) {
    std::mt19937 rng(1234);
    using Fn = void (*)(const unsigned char*, int64_t, int, int, int32_t*);
    const std::pair<Fn, Fn> decoders[] = {
        {decodeNv21ToRgb, reference::decodeNv21ToRgb},
        {decodeNv21ToGray, reference::decodeNv21ToGray},
        {decodeNv21ToBin, reference::decodeNv21ToBin},
    };
    // Widths lie on and around multiples of 16, 32 and 64, where a vector loop would leave odd
    // columns over, and include very short rows.
    const int widths[] = {1, 2, 3, 5, 15, 16, 17, 18, 31, 32, 33, 34, 47, 48, 63, 64, 65, 66, 97, 130, 255, 258};
    for (KernelSet set : availableKernelSets()) {
    SCOPED_TRACE(kernelSetName(set));
    // The decoders take no kernel set, so this object makes the choice. It needs a name: a
    // temporary would be gone before the first decoder call.
    const ScopedKernelSet chosen(set);
    for (int w : widths) {
        for (int h : {1, 2, 3, 4, 7}) {
            // With an odd width the last column's U byte lies one past the least length; the extra
            // byte supplies it, so both cases are compared.
            for (int extra : {0, 1}) {
                auto f = randomFrame(rng, w, h, extra);
                for (auto [fast, ref] : decoders) {
                    // The element past the frame keeps 0x11 unless a decoder writes beyond w * h,
                    // which the whole-vector comparison then shows.
                    std::vector<int32_t> a(w * h + 1, 0x11), b(w * h + 1, 0x11);
                    fast(f.data(), f.size(), w, h, a.data());
                    ref(f.data(), f.size(), w, h, b.data());
                    ASSERT_EQ(a, b) << w << "x" << h << " extra " << extra;
                }
            }
        }
    }
    }
}

// A camera-like frame: mid luma with noise and low chroma (the shortcut holds), with `outliers`
// pixels of random luma and chroma pairs of random value (steps that fail the test).
std::vector<unsigned char> calmFrame(std::mt19937& rng, int w, int h, int outliers) {
    std::vector<unsigned char> f(static_cast<size_t>(nv21Length(w, h)));
    const size_t lumaBytes = static_cast<size_t>(w) * h;
    // Luma falls in 70 to 179 and chroma in 112 to 144, within 16 of neutral. At v = 16 red gains
    // 16 + 8 + 4 = 28, so luma 179 reaches 207 and stays clear of clamping.
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<unsigned char>(i < lumaBytes ? 70 + rng() % 110 : 112 + rng() % 33);
    for (int i = 0; i < outliers; ++i) f[rng() % f.size()] = static_cast<unsigned char>(rng());
    return f;
}

TEST(Nv21Fast, DecodersMatchTheReferenceWhereTheShortcutHoldsAndFails) {
    std::mt19937 rng(77);
    using Fn = void (*)(const unsigned char*, int64_t, int, int, int32_t*);
    const std::pair<Fn, Fn> decoders[] = {
        {decodeNv21ToGray, reference::decodeNv21ToGray},
        {decodeNv21ToBin, reference::decodeNv21ToBin},
    };
    // Outliers: none (every step takes the shortcut), a few (single failing steps), many (the
    // backoff runs exact steps untested, then tries again).
    for (KernelSet set : availableKernelSets()) {
        SCOPED_TRACE(kernelSetName(set));
        const ScopedKernelSet chosen(set);
        for (int w : {32, 33, 64, 95, 160, 1280}) {
            for (int outliers : {0, 3, w * 4}) {
                const int h = 6;
                auto f = calmFrame(rng, w, h, outliers);
                for (auto [fast, ref] : decoders) {
                    std::vector<int32_t> a(w * h + 1, 0x11), b(w * h + 1, 0x11);
                    fast(f.data(), f.size(), w, h, a.data());
                    ref(f.data(), f.size(), w, h, b.data());
                    ASSERT_EQ(a, b) << w << "x" << h << " outliers " << outliers;
                }
                // The crop starts at column 1 and row 1, inside a chroma pair both ways. It fills
                // (w - 1) * (h - 1) bytes, 155 of 192 at 32 x 6; the rest should stay 0xAB.
                std::vector<unsigned char> a(w * h, 0xAB), b(w * h, 0xAB);
                convertCropToGray(f.data(), f.size(), w, h, 1, 1, w - 1, h - 1, a.data());
                reference::convertCropToGray(f.data(), f.size(), w, h, 1, 1, w - 1, h - 1, b.data());
                ASSERT_EQ(a, b) << "crop of " << w << "x" << h << " outliers " << outliers;
            }
        }
    }
}

TEST(Nv21Fast, CropConversionMatchesTheReferenceOnRandomRectangles) {
    for (KernelSet set : availableKernelSets()) {
    SCOPED_TRACE(kernelSetName(set));
    const ScopedKernelSet chosen(set);
    // Seeding inside the loop gives each kernel set the same 400 frames and rectangles.
    std::mt19937 rng(99);
    for (int trial = 0; trial < 400; ++trial) {
        int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 9);
        auto f = randomFrame(rng, w, h, 0);
        int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h);
        // The size is drawn from what remains to the right and below, so the crop stays in the
        // frame: w = 10 and cx = 7 allow widths 1 to 3.
        int cw = 1 + static_cast<int>(rng() % (w - cx)), ch = 1 + static_cast<int>(rng() % (h - cy));
        std::vector<unsigned char> a(cw * ch + 1, 0xAB), b(cw * ch + 1, 0xAB);
        convertCropToGray(f.data(), f.size(), w, h, cx, cy, cw, ch, a.data());
        reference::convertCropToGray(f.data(), f.size(), w, h, cx, cy, cw, ch, b.data());
        ASSERT_EQ(a, b) << "frame " << w << "x" << h << " crop " << cx << "," << cy << " " << cw << "x" << ch;
    }
    }
}

}  // namespace

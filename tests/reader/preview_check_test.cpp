// The preview check's measures on drawn frames: focus against blur, the shift against the
// previous frame's signature, and refused signatures.
#include "reader/preview_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kW = 320, kH = 240;

// An NV21 frame (neutral chroma) of light bars on a dark ground, blurred by a box of 2r + 1
// pixels along x and moved right by dx.
std::vector<unsigned char> barFrame(int r, int dx) {
    std::vector<unsigned char> f(kW * kH + kW * kH / 2, 128);
    std::vector<int> line(kW);
    for (int x = 0; x < kW; ++x) {
        const int u = x - dx;
        line[x] = (u >= 0 && (u / 12) % 3 == 0 && (u * 7) % 50 != 0) ? 220 : 40;
    }
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            int sum = 0, n = 0;
            for (int k = x - r; k <= x + r; ++k, ++n) sum += line[k < 0 ? 0 : (k >= kW ? kW - 1 : k)];
            const bool band = (y / 30) % 2 == 0;
            f[y * kW + x] = static_cast<unsigned char>(band ? sum / n : 40);
        }
    }
    return f;
}

PreviewCheck check(const std::vector<unsigned char>& f, const std::vector<unsigned char>* previous = nullptr) {
    PreviewOutcome o = readerPreviewCheckNv21(f.data(), static_cast<int64_t>(f.size()), kW, kH, 10, 10, 300, 220,
                                              previous ? previous->data() : nullptr, previous ? previous->size() : 0);
    EXPECT_TRUE(o.ok) << o.failure;
    return o.check;
}

TEST(PreviewCheck, FocusFallsWithBlurAndIgnoresContrast) {
    const float sharp = check(barFrame(0, 0)).focus;
    EXPECT_GE(sharp, kPreviewMinFocus);
    float last = sharp;
    for (int r : {1, 2, 4}) {
        const float f = check(barFrame(r, 0)).focus;
        EXPECT_LT(f, last) << "blur " << r;
        last = f;
    }
    EXPECT_LT(last, kPreviewMinFocus);
    // Halving the contrast leaves the measure where it was.
    std::vector<unsigned char> faint = barFrame(0, 0);
    for (int i = 0; i < kW * kH; ++i) faint[i] = static_cast<unsigned char>(40 + (faint[i] - 40) / 2);
    EXPECT_NEAR(check(faint).focus, sharp, 0.1f);
    // A flat frame has no edges.
    std::vector<unsigned char> flat(kW * kH * 3 / 2, 90);
    EXPECT_EQ(0.0f, check(flat).focus);
}

TEST(PreviewCheck, ShiftAgainstThePreviousSignature) {
    const std::vector<unsigned char> before = check(barFrame(0, 0)).signature;
    const PreviewCheck same = check(barFrame(0, 0), &before);
    EXPECT_TRUE(same.compared && same.still);
    EXPECT_EQ(0.0f, same.shiftX);
    for (int dx : {-8, 6}) {
        const PreviewCheck moved = check(barFrame(0, dx), &before);
        EXPECT_TRUE(moved.compared);
        EXPECT_FALSE(moved.still);
        EXPECT_NEAR(moved.shiftX, dx, 1.0f);
    }
}

TEST(PreviewCheck, SignaturesThatAreNoneAreRefused) {
    const std::vector<unsigned char> f = barFrame(0, 0);
    std::vector<unsigned char> s = check(f).signature;
    std::vector<unsigned char> wrongVersion = s;
    wrongVersion[4] = 2;
    std::vector<unsigned char> cut(s.begin(), s.end() - 1);
    for (const std::vector<unsigned char>* bad : {&wrongVersion, &cut}) {
        PreviewOutcome o = readerPreviewCheckNv21(f.data(), static_cast<int64_t>(f.size()), kW, kH, 10, 10, 300, 220,
                                                  bad->data(), bad->size());
        EXPECT_FALSE(o.ok);
        EXPECT_FALSE(o.failure.empty());
    }
    // A real signature of another guide rectangle is no comparison, not an error.
    PreviewOutcome other = readerPreviewCheckNv21(f.data(), static_cast<int64_t>(f.size()), kW, kH, 0, 0, 300, 220,
                                                  s.data(), s.size());
    ASSERT_TRUE(other.ok);
    EXPECT_FALSE(other.check.compared);
    EXPECT_FALSE(other.check.ready);
}

}  // namespace

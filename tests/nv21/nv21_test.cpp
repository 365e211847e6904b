// NV21 conversion: the channel formulas, the three decoders, chroma sharing and the crop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jni/boundary.h"
#include "nv21/nv21.h"

namespace {

// An NV21 frame of the least length with every luma byte `y` and every chroma pair (v, u).
std::vector<unsigned char> uniformFrame(int width, int height, int y, int v, int u) {
    std::vector<unsigned char> f(static_cast<size_t>(nv21Length(width, height)));
    for (int i = 0; i < width * height; ++i) f[i] = static_cast<unsigned char>(y);
    for (size_t i = static_cast<size_t>(width) * height; i + 1 < f.size(); i += 2) {
        f[i] = static_cast<unsigned char>(v);
        f[i + 1] = static_cast<unsigned char>(u);
    }
    return f;
}

struct PixelCase {
    int yb, vb, ub;
    int r, g, b;
    int gray;
    bool white;
};

const PixelCase kPixelCases[] = {
    {0, 0, 0, 0, 56, 0, 18, false},         {127, 128, 128, 127, 127, 127, 127, false},
    {128, 128, 128, 128, 128, 128, 128, true}, {255, 128, 128, 255, 255, 255, 255, true},
    {0, 255, 255, 222, 0, 176, 132, true},   {100, 127, 127, 96, 97, 96, 96, false},
};

TEST(Nv21, DecoderTableHoldsInAllThreeDecoders) {
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(::testing::Message() << "y=" << c.yb << " v=" << c.vb << " u=" << c.ub);
        auto frame = uniformFrame(2, 2, c.yb, c.vb, c.ub);
        Nv21Rgb p = nv21ToRgb(c.yb, c.vb - 128, c.ub - 128);
        EXPECT_EQ(p.r, c.r);
        EXPECT_EQ(p.g, c.g);
        EXPECT_EQ(p.b, c.b);
        int32_t rgb[4], gray[4], bin[4];
        decodeNv21ToRgb(frame.data(), frame.size(), 2, 2, rgb);
        decodeNv21ToGray(frame.data(), frame.size(), 2, 2, gray);
        decodeNv21ToBin(frame.data(), frame.size(), 2, 2, bin);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(static_cast<uint32_t>(rgb[i]), 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b);
            EXPECT_EQ(static_cast<uint32_t>(gray[i]), 0xFF000000u + 0x010101u * c.gray);
            EXPECT_EQ(static_cast<uint32_t>(bin[i]), c.white ? 0xFFFFFFFFu : 0xFF000000u);
        }
    }
}

TEST(Nv21, BinThresholdSeparates383From384) {
    // Gray chroma gives r = g = b = y: y 127 sums to 381, 128 to 384. Find sums 383 and 384 exactly
    // with some chroma so the boundary itself is pinned.
    int found383 = 0, found384 = 0;
    for (int y = 0; y < 256; ++y) {
        for (int v = -128; v < 128; v += 1) {
            Nv21Rgb p = nv21ToRgb(y, v, 0);
            int s = p.r + p.g + p.b;
            if (s != 383 && s != 384) continue;
            std::vector<unsigned char> f = uniformFrame(2, 2, y, v + 128, 128);
            int32_t out[4];
            decodeNv21ToBin(f.data(), f.size(), 2, 2, out);
            EXPECT_EQ(static_cast<uint32_t>(out[0]), s == 384 ? 0xFFFFFFFFu : 0xFF000000u) << "y=" << y << " v=" << v;
            (s == 383 ? found383 : found384)++;
        }
    }
    EXPECT_GT(found383, 0);
    EXPECT_GT(found384, 0);
}

TEST(Nv21, ChromaPairServesAnEvenColumnAndTheOneAfterIt) {
    // 4 x 2 frame, gray luma; chroma pair 0 (columns 0, 1) red-ish, pair 1 (columns 2, 3) blue-ish.
    std::vector<unsigned char> f(static_cast<size_t>(nv21Length(4, 2)), 100);
    f[8] = 200; f[9] = 128;   // V, U of columns 0-1
    f[10] = 128; f[11] = 200; // V, U of columns 2-3
    int32_t out[8];
    decodeNv21ToRgb(f.data(), f.size(), 4, 2, out);
    EXPECT_EQ(out[0], out[1]);  // even column and its right neighbour share
    EXPECT_NE(out[1], out[2]);  // odd column and its right neighbour do not
    EXPECT_EQ(out[2], out[3]);
    EXPECT_EQ(out[4], out[0]);  // the second luma row reads the same chroma row
    Nv21Rgb red = nv21ToRgb(100, 72, 0), blue = nv21ToRgb(100, 0, 72);
    EXPECT_EQ(static_cast<uint32_t>(out[0]), 0xFF000000u | (red.r << 16) | (red.g << 8) | red.b);
    EXPECT_EQ(static_cast<uint32_t>(out[3]), 0xFF000000u | (blue.r << 16) | (blue.g << 8) | blue.b);
}

TEST(Nv21, NonPositiveSizeWritesNothing) {
    std::vector<unsigned char> f(16, 50);
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-2, 3}, {3, -1}}) {
        std::vector<int32_t> out(16, 7);
        decodeNv21ToRgb(f.data(), f.size(), w, h, out.data());
        decodeNv21ToGray(f.data(), f.size(), w, h, out.data());
        decodeNv21ToBin(f.data(), f.size(), w, h, out.data());
        EXPECT_EQ(out, std::vector<int32_t>(16, 7));
    }
}

TEST(Nv21, CropIsRowAlignedAndAnOddFirstColumnTakesChromaFromTheLeft) {
    const int w = 6, h = 4;
    std::vector<unsigned char> f(static_cast<size_t>(nv21Length(w, h)));
    for (int i = 0; i < w * h; ++i) f[i] = static_cast<unsigned char>(10 * i);
    for (int i = w * h; i < static_cast<int>(f.size()); ++i) f[i] = static_cast<unsigned char>(60 + 17 * i);
    std::vector<unsigned char> gray(3 * 2, 0xEE);
    convertCropToGray(f.data(), f.size(), w, h, 1, 1, 3, 2, gray.data());
    for (int row = 1; row < 3; ++row) {
        for (int col = 1; col < 4; ++col) {
            int at = w * h + (row >> 1) * w + (col & ~1);
            Nv21Rgb p = nv21ToRgb(f[row * w + col], f[at] - 128, f[at + 1] - 128);
            EXPECT_EQ(gray[(row - 1) * 3 + (col - 1)], (p.r + p.g + p.b) / 3) << col << "," << row;
        }
    }
    // The same pixels through the whole-frame gray decoder agree with the crop.
    std::vector<int32_t> full(w * h);
    decodeNv21ToGray(f.data(), f.size(), w, h, full.data());
    for (int row = 1; row < 3; ++row)
        for (int col = 1; col < 4; ++col) EXPECT_EQ(full[row * w + col] & 0xFF, gray[(row - 1) * 3 + col - 1]);
}

TEST(Nv21, OddWidthLastColumnReadsNoChromaPastTheFrame) {
    // Width 3, height 3: least length 9 + 3 * 2 = 15. The last column of the last chroma row has its
    // V byte at 14 and its U byte at 15, one past the array: it reads as 128.
    const int w = 3, h = 3;
    std::vector<unsigned char> f(static_cast<size_t>(nv21Length(w, h)), 128);
    for (int i = 0; i < w * h; ++i) f[i] = 90;
    f[14] = 200;  // V of column 2, chroma row 1
    ASSERT_EQ(f.size(), 15u);
    int32_t out[9];
    decodeNv21ToRgb(f.data(), f.size(), w, h, out);
    Nv21Rgb p = nv21ToRgb(90, 72, 0);
    EXPECT_EQ(static_cast<uint32_t>(out[8]), 0xFF000000u | (p.r << 16) | (p.g << 8) | p.b);
    // With one more byte present, it is read.
    f.push_back(200);
    decodeNv21ToRgb(f.data(), f.size(), w, h, out);
    Nv21Rgb q = nv21ToRgb(90, 72, 72);
    EXPECT_EQ(static_cast<uint32_t>(out[8]), 0xFF000000u | (q.r << 16) | (q.g << 8) | q.b);
    unsigned char g = 0;
    f.pop_back();
    convertCropToGray(f.data(), f.size(), w, h, 2, 2, 1, 1, &g);
    EXPECT_EQ(g, (p.r + p.g + p.b) / 3);
}

}  // namespace

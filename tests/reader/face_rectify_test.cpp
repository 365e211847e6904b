// Rectifying faces under perspective: a row of faces drawn sheared as a tilted camera shears
// them (the shear changing along the row), the shears measured back, and a face rectified.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "reader/face_rectify.h"

namespace {

constexpr int kW = 520, kH = 90;
constexpr float kFaceW = 30, kFaceH = 44, kPitch = 33, kTop = 20, kLeft = 20;
constexpr int kTiles = 14;

// The drawn row: dark gap and mat (30), paper (200), a black bar across the face's upper
// third and a block low on its left (ink 40); each face sheared about its middle row by
// a + b (its centre column).
struct Row {
    std::vector<unsigned char> strip = std::vector<unsigned char>(kW * kH, 30);
    std::vector<FaceBox> faces;
    std::vector<float> truth;
};

Row drawRow(float a, float b) {
    Row r;
    for (int i = 0; i < kTiles; ++i) {
        FaceBox f;
        f.x0 = kLeft + i * kPitch;
        f.x1 = f.x0 + kFaceW;
        f.y0 = kTop;
        f.y1 = kTop + kFaceH;
        f.bottom = f.y1 + 4;
        const float shear = a + b * (0.5f * (f.x0 + f.x1));
        const float yc = 0.5f * (f.y0 + f.y1 - 1);
        for (int y = static_cast<int>(f.y0); y < f.y1; ++y) {
            for (int x = static_cast<int>(f.x0) - 6; x < f.x1 + 6; ++x) {
                const float u = x + 0.5f - shear * (y - yc) - f.x0, v = y + 0.5f - f.y0;  // unsheared face point
                if (u < 0 || u >= kFaceW) continue;
                const bool bar = v > 6 && v < 14 && u > 5 && u < 25;
                const bool block = v > 26 && v < 38 && u > 4 && u < 12;
                r.strip[static_cast<size_t>(y) * kW + x] = bar || block ? 40 : 200;
            }
        }
        r.faces.push_back(f);
        r.truth.push_back(shear);
    }
    return r;
}

}  // namespace

TEST(FaceRectify, MeasuresTheShearAlongARow) {
    struct Case {
        const char* what;
        float a, b;
    };
    // Shears of 12 and 6 degree tilts (the edge of the picture up to 0.11), either way, and
    // with the row's vanishing point on either side.
    const Case cases[] = {{"falling to the right", -0.06f, 0.0004f}, {"rising", 0.09f, -0.0003f},
                          {"constant", 0.05f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Row r = drawRow(c.a, c.b);
        const std::vector<float> s = rowShears(r.strip.data(), kW, kH, r.faces, std::vector<bool>(kTiles, true));
        ASSERT_EQ(s.size(), r.faces.size());
        for (int i = 0; i < kTiles; ++i) {
            // A shear too small to move a corner by 0.75 pixels is left at 0.
            if (std::fabs(r.truth[i]) * kFaceH / 2 < 1.0f) continue;
            EXPECT_NEAR(s[i], r.truth[i], 0.012f) << i;
        }
    }
}

TEST(FaceRectify, LeavesAFaceSeenFromAboveAlone) {
    const Row r = drawRow(0, 0);
    std::vector<bool> use(kTiles, true);
    use[3] = false;  // a cut-off face measures nothing but still gets the row's shear
    const std::vector<float> s = rowShears(r.strip.data(), kW, kH, r.faces, use);
    for (float v : s) EXPECT_EQ(v, 0.0f);
    // No faces measurable at all (blank strip): no shear.
    const std::vector<unsigned char> blank(kW * kH, 30);
    for (float v : rowShears(blank.data(), kW, kH, r.faces, use)) EXPECT_EQ(v, 0.0f);
}

TEST(FaceRectify, RectifiedFaceMatchesTheUnshearedDrawing) {
    const Row sheared = drawRow(0.1f, 0.0f), straight = drawRow(0, 0);
    const int i = 5;
    const FacePatch p = rectifyFace(sheared.strip.data(), kW, kH, sheared.faces[i], sheared.truth[i]);
    ASSERT_GT(p.width, kFaceW);
    ASSERT_GT(p.height, kFaceH);
    EXPECT_FLOAT_EQ(p.face.x0 + p.x0, sheared.faces[i].x0);
    EXPECT_FLOAT_EQ(p.face.y1 + p.y0, sheared.faces[i].y1);
    long before = 0, after = 0;
    for (int y = static_cast<int>(straight.faces[i].y0); y < straight.faces[i].y1; ++y) {
        for (int x = static_cast<int>(straight.faces[i].x0); x < straight.faces[i].x1; ++x) {
            const int want = straight.strip[static_cast<size_t>(y) * kW + x];
            before += std::abs(sheared.strip[static_cast<size_t>(y) * kW + x] - want);
            after += std::abs(p.gray[static_cast<size_t>(y - p.y0) * p.width + (x - p.x0)] - want);
        }
    }
    const long pixels = static_cast<long>(kFaceW * kFaceH);
    EXPECT_GT(before / pixels, 9);  // the shear moves the bar's and the block's ends by two pixels
    EXPECT_LT(after / pixels, 6);    // what is left: the interpolation along the edges
    // Points beyond the strip read 0; a face without pixels gives no patch.
    FaceBox corner = sheared.faces[0];
    corner.x0 = 1;
    corner.x1 = 1 + kFaceW;
    const FacePatch edge = rectifyFace(sheared.strip.data(), kW, kH, corner, 0.1f);
    EXPECT_EQ(edge.gray[static_cast<size_t>(edge.height / 2) * edge.width], 0);
    FaceBox empty;
    EXPECT_TRUE(rectifyFace(sheared.strip.data(), kW, kH, empty, 0.1f).gray.empty());
}

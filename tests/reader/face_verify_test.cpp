// The second look at faint faces: print correlation on faces drawn from crafted patterns, faded
// and lit unevenly as glare and shadow leave them.
#include <gtest/gtest.h>

#include <vector>

#include "reader/face_match.h"
#include "reader/face_verify.h"

namespace {

constexpr int kW = 240, kH = 160;
constexpr int kBlank = 6;

// Pattern k (as the matcher's tests draw them): a 2 x 4 grid of ink cells chosen by the bits of
// (k + 1) * 37; pattern -1 is blank.
bool inked(int k, float s, float t) {
    if (k < 0 || s < 0.15f || s >= 0.85f || t < 0.1f || t >= 0.9f) return false;
    int col = s < 0.5f ? 0 : 1, row = static_cast<int>((t - 0.1f) / 0.2f);
    float cs = (s - (col ? 0.5f : 0.15f)) / 0.35f, ct = (t - 0.1f - 0.2f * row) / 0.2f;
    if (cs < 0.15f || cs > 0.85f || ct < 0.2f || ct > 0.8f) return false;
    return (((k + 1) * 37) >> (row * 2 + col)) & 1;
}

// Draws pattern k standing into the face box: the paper rises linearly from `paperLeft` to
// `paperRight` across the face (a lamp's glare on one side), the ink lies `depth` of the
// paper below it.
void drawFace(std::vector<unsigned char>& plane, int k, float fx, float fy, float fw, float fh, float paperLeft,
              float paperRight, float depth) {
    for (int y = static_cast<int>(fy); y < fy + fh; ++y) {
        for (int x = static_cast<int>(fx); x < fx + fw; ++x) {
            float u = (x + 0.5f - fx) / fw, v = (y + 0.5f - fy) / fh;
            float paper = paperLeft + (paperRight - paperLeft) * u;
            plane[static_cast<size_t>(y) * kW + x] =
                static_cast<unsigned char>(inked(k, u, v) ? paper * (1 - depth) : paper);
        }
    }
}

// Patterns 0 .. 5 and a blank face (kind 6), registered from large, evenly lit faces.
std::vector<unsigned char> registeredFaces() {
    std::vector<unsigned char> faces;
    for (int k = 0; k <= kBlank; ++k) {
        std::vector<unsigned char> plane(static_cast<size_t>(kW) * kH, 20);
        drawFace(plane, k == kBlank ? -1 : k, 20, 10, 80, 120, 230, 230, 0.8f);
        std::vector<unsigned char> face(kFaceWidth * kFaceHeight);
        sampleFace(plane.data(), kW, kH, FaceBox{20, 100, 10, 130, 140}, kStanding, 1.0f, 0, face.data());
        normaliseFace(face.data(), 0);
        faces.insert(faces.end(), face.begin(), face.end());
    }
    return faces;
}

TEST(PrintCorrelation, AFadedPrintCorrelatesWithItsOwnKindWhereTheMatcherSeesABlankFace) {
    const std::vector<unsigned char> faces = registeredFaces();
    std::vector<FaceTemplate> templates;
    for (int k = 0; k <= kBlank; ++k) templates.push_back(makeTemplate(faces.data() + k * kFaceWidth * kFaceHeight));
    const PrintTemplates prints = makePrintTemplates(faces.data(), kBlank + 1);
    EXPECT_TRUE(prints.ink[kBlank].empty());  // nothing to correlate with
    const FaceBox box{50, 98, 30, 102, 108};
    for (int k = 0; k < kBlank; ++k) {
        // The print faded to a tenth of the paper under glare rising across the face.
        std::vector<unsigned char> p(static_cast<size_t>(kW) * kH, 20);
        drawFace(p, k, 50, 30, 48, 72, 150, 215, 0.1f);
        const FaceMatch m = matchFace(p.data(), kW, kH, box, false, templates);
        EXPECT_EQ(m.kind, kBlank) << k;  // the fault the second look is there for
        const PrintScores ps = correlatePrint(p.data(), kW, kH, box, kStanding, m.dx, m.dy, prints);
        EXPECT_EQ(ps.best, k);
        EXPECT_GT(ps.bestScore, 0.7f) << k;  // above the blank veto (0.65)
        EXPECT_GT(ps.bestScore - ps.secondScore, 0.1f) << k;
        EXPECT_LT(ps.score[kBlank], 0.0f);
    }
}

TEST(PrintCorrelation, ABlankFaceUnderGlareOrShadowCorrelatesWithNoPrint) {
    const std::vector<unsigned char> faces = registeredFaces();
    const PrintTemplates prints = makePrintTemplates(faces.data(), kBlank + 1);
    for (float right : {120.0f, 180.0f, 240.0f}) {
        std::vector<unsigned char> p(static_cast<size_t>(kW) * kH, 20);
        drawFace(p, -1, 50, 30, 48, 72, 180, right, 0.0f);
        const PrintScores ps = correlatePrint(p.data(), kW, kH, FaceBox{50, 98, 30, 102, 108}, kStanding, 0, 0, prints);
        EXPECT_LT(ps.bestScore, 0.5f) << right;
        EXPECT_LT(ps.structure, 3.0f) << right;
    }
}

// A character-like face: a numeral of kind k in the upper quarter (a 3 x 2 grid of cells chosen
// by the bits of k + 1 times 11) above a sign every kind shares (three broad bars).
bool numeralInked(int k, float s, float t) {
    if (s < 0.15f || s >= 0.85f) return false;
    if (t >= 0.1f && t < 0.35f) {
        const int col = static_cast<int>((s - 0.15f) / (0.7f / 3)), row = t < 0.225f ? 0 : 1;
        const float cs = (s - 0.15f - col * (0.7f / 3)) / (0.7f / 3), ct = (t - 0.1f - row * 0.125f) / 0.125f;
        if (cs < 0.15f || cs > 0.85f || ct < 0.2f || ct > 0.8f) return false;
        return (((k + 1) * 11) >> (row * 3 + col)) & 1;
    }
    return (t >= 0.45f && t < 0.55f) || (t >= 0.62f && t < 0.72f) || (t >= 0.79f && t < 0.89f);
}

void drawNumeralFace(std::vector<unsigned char>& plane, int k, float fx, float fy, float fw, float fh, float paper,
                     float depth) {
    for (int y = static_cast<int>(fy); y < fy + fh; ++y) {
        for (int x = static_cast<int>(fx); x < fx + fw; ++x) {
            const float u = (x + 0.5f - fx) / fw, v = (y + 0.5f - fy) / fh;
            plane[static_cast<size_t>(y) * kW + x] =
                static_cast<unsigned char>(numeralInked(k, u, v) ? paper * (1 - depth) : paper);
        }
    }
}

// The sheet's faces of `kinds` numerals, sampled and normalised; kind `blank` a plain paper face.
std::vector<unsigned char> numeralSheet(int kinds, int blank = -1) {
    std::vector<unsigned char> faces;
    for (int k = 0; k < kinds; ++k) {
        std::vector<unsigned char> plane(static_cast<size_t>(kW) * kH, 20);
        if (k == blank) {
            for (int y = 10; y < 130; ++y) {
                for (int x = 20; x < 100; ++x) plane[static_cast<size_t>(y) * kW + x] = 230;
            }
        } else {
            drawNumeralFace(plane, k, 20, 10, 80, 120, 230, 0.8f);
        }
        std::vector<unsigned char> face(kFaceWidth * kFaceHeight);
        sampleFace(plane.data(), kW, kH, FaceBox{20, 100, 10, 130, 140}, kStanding, 1.0f, 0, face.data());
        normaliseFace(face.data(), 0);
        faces.insert(faces.end(), face.begin(), face.end());
    }
    return faces;
}

TEST(PrintCorrelation, TheNumeralsBandTellsApartKindsThatShareTheirSign) {
    constexpr int kinds = 4;
    const std::vector<unsigned char> faces = numeralSheet(kinds);
    const PrintTemplates prints = makePrintTemplates(faces.data(), kinds);
    const FaceBox box{50, 98, 30, 102, 108};
    for (int k = 0; k < kinds; ++k) {
        std::vector<unsigned char> p(static_cast<size_t>(kW) * kH, 20);
        drawNumeralFace(p, k, 50, 30, 48, 72, 190, 0.5f);
        const PrintScores whole = correlatePrint(p.data(), kW, kH, box, kStanding, 0, 0, prints);
        const PrintScores band = correlatePrintBand(p.data(), kW, kH, box, kStanding, 0, 0, prints, {}, 0.0f, 0.45f);
        EXPECT_EQ(band.best, k);
        // The shared sign dilutes the whole face's margin; the band's is several times wider.
        EXPECT_GT(band.bestScore - band.secondScore, 2 * (whole.bestScore - whole.secondScore)) << k;
        // Over the whole interior the band is the whole face's correlation, bit for bit.
        const PrintScores all = correlatePrintBand(p.data(), kW, kH, box, kStanding, 0, 0, prints, {}, 0.0f, 1.0f);
        EXPECT_EQ(all.score, whole.score) << k;
        EXPECT_EQ(all.structure, whole.structure) << k;
    }
}

TEST(PrintCorrelation, ABandNamesAnotherKindOnlyByItsLeadOverTheOneRead) {
    // Four numerals, the second's template blank over the band (its print gave nothing there).
    constexpr int kinds = 4;
    const std::vector<unsigned char> faces = numeralSheet(kinds, 1);
    const PrintTemplates prints = makePrintTemplates(faces.data(), kinds);
    std::vector<unsigned char> p(static_cast<size_t>(kW) * kH, 20);
    drawNumeralFace(p, 2, 50, 30, 48, 72, 190, 0.5f);
    const PrintScores band =
        correlatePrintBand(p.data(), kW, kH, FaceBox{50, 98, 30, 102, 108}, kStanding, 0, 0, prints, {}, 0.0f, 0.45f);
    ASSERT_EQ(band.best, 2);
    ASSERT_LT(band.score[1], 0);
    EXPECT_FALSE(printNamesAnother(band, 2, 0.05f, false));
    EXPECT_FALSE(printNamesAnother(band, 2, 0.05f, true));
    EXPECT_TRUE(printNamesAnother(band, 3, 0.05f, true));
    EXPECT_FALSE(printNamesAnother(band, 3, band.bestScore - band.score[3] + 0.01f, true));
    // Read as the kind of the blank band: outdone only when its blank score counts.
    EXPECT_TRUE(printNamesAnother(band, 1, 0.05f, false));
    EXPECT_FALSE(printNamesAnother(band, 1, 0.05f, true));
    EXPECT_FALSE(printNamesAnother(band, -1, 0.05f, false));
    EXPECT_FALSE(printNamesAnother(band, kinds, 0.05f, false));
}

}  // namespace

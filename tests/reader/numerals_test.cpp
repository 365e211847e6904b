// Reading a characters face's numeral alone: drawn sheets of nine numerals above a common sign,
// hand faces drawn off the matcher's placement and blurred.
#include <gtest/gtest.h>

#include <vector>

#include "reader/face_match.h"
#include "reader/face_verify.h"
#include "reader/numerals.h"
#include "tests/reader/drawn_face.h"

namespace {

constexpr int kKinds = 34;
constexpr size_t kFace = static_cast<size_t>(kFaceWidth) * kFaceHeight;
using namespace drawnface;

// Whether canonical point (x, y) of numeral k's face is inked: its numeral, strokes two pixels
// high in the cells of a 6 x 3 grid (rows 8 .. 26, three pixels a cell: a face two pixels off
// its placement lies nearer to other numerals' strokes than to its own) chosen by the bits of
// a code of k, above a sign common to all nine (a frame with a bar, rows 32 .. 54); k < 0
// draws the sign alone.
bool inked(int k, float x, float y) {
    if (y >= 32 && y < 55 && x >= 8 && x < 32) {
        return x < 11 || x >= 29 || y < 35 || y >= 52 || (y >= 42 && y < 45);
    }
    if (k < 0 || x < 8 || x >= 32 || y < 8 || y >= 26) return false;
    const int col = static_cast<int>((x - 8) / 8), row = static_cast<int>((y - 8) / 3);
    const float cx = x - 8 - 8 * col, cy = y - 8 - 3 * row;
    const unsigned code = (static_cast<unsigned>(k + 1) * 2654435761u) >> 14;
    return cx >= 1 && cx < 7 && cy < 2 && (code >> (row * 3 + col)) & 1;
}

// A sheet's normalised faces: the nine characters as `inked` draws them (numerals < 0: the sign
// alone on every face), every other kind blank.
std::vector<unsigned char> sheetFaces(bool numerals = true) {
    std::vector<unsigned char> faces(kFace * kKinds, kPaper);
    for (int k = 0; k < kNumeralKinds; ++k) {
        for (int y = 0; y < kFaceHeight; ++y) {
            for (int x = 0; x < kFaceWidth; ++x) {
                if (inked(numerals ? k : -1, x + 0.5f, y + 0.5f)) faces[k * kFace + y * kFaceWidth + x] = kInk;
            }
        }
    }
    return faces;
}

// A hand face of kind k (handPlane of drawn_face.h).
std::vector<unsigned char> handPlane(int k, float shiftX, float shiftY, float scale, int blurs) {
    return drawnface::handPlane(inked, k, shiftX, shiftY, scale, blurs);
}

TEST(Numerals, ANumeralOffTheMatchersPlacementAndBlurredIsReadBothWays) {
    struct Case {
        const char* what;
        float shiftX, shiftY, scale;
        int blurs;
    };
    const Case cases[] = {
        {"in place and sharp", 0, 0, 1.0f, 0},
        {"two pixels off either way, blurred", 2, -2, 1.0f, 2},
        {"a pixel off, foreshortened and blurred", -1, 1, 1.1f, 3},
    };
    const std::vector<unsigned char> faces = sheetFaces();
    const NumeralTemplates templates = makeNumeralTemplates(faces.data());
    for (const Case& c : cases) {
        for (int k = 0; k < kNumeralKinds; ++k) {
            const std::vector<unsigned char> plane = handPlane(k, c.shiftX, c.shiftY, c.scale, c.blurs);
            const NumeralScores s = readNumeral(plane.data(), kPlaneW, kPlaneH, handBox(), kStanding, 1.0f, 0, 0, templates);
            EXPECT_EQ(s.contrast.best, k) << c.what << ", numeral " << k;
            EXPECT_EQ(s.ink.best, k) << c.what << ", numeral " << k;
            EXPECT_EQ(numeralAgreed(s, 0.03f, 0.02f), k) << c.what << ", numeral " << k;
        }
    }
}

TEST(Numerals, AFaceTurnedSidewaysIsReadInItsTurn) {
    const std::vector<unsigned char> faces = sheetFaces();
    const NumeralTemplates templates = makeNumeralTemplates(faces.data());
    const std::vector<unsigned char> standing = handPlane(6, 0, 0, 1.0f, 1);
    // The standing face turned a quarter counter-clockwise: its top at the left.
    std::vector<unsigned char> turned(static_cast<size_t>(kPlaneH) * kPlaneW);
    for (int y = 0; y < kPlaneH; ++y) {
        for (int x = 0; x < kPlaneW; ++x) turned[static_cast<size_t>(kPlaneW - 1 - x) * kPlaneH + y] = standing[y * kPlaneW + x];
    }
    FaceBox b;
    b.x0 = kFaceY;
    b.x1 = kFaceY + kFaceHeight;
    b.y0 = kPlaneW - kFaceX - kFaceWidth;
    b.y1 = kPlaneW - kFaceX;
    b.bottom = b.y1;
    const NumeralScores s = readNumeral(turned.data(), kPlaneH, kPlaneW, b, kTurnedLeft, 1.0f, 0, 0, templates);
    EXPECT_EQ(numeralAgreed(s, 0.03f, 0.02f), 6);
}

TEST(Numerals, NoNumeralToReadNamesNoKind) {
    const std::vector<unsigned char> plane = handPlane(3, 0, 0, 1.0f, 1);
    // No sheet: no templates. A sheet whose characters show no numeral: every band blank.
    const NumeralTemplates none = makeNumeralTemplates(nullptr);
    const std::vector<unsigned char> signsOnly = sheetFaces(false);
    const NumeralTemplates blank = makeNumeralTemplates(signsOnly.data());
    for (const NumeralTemplates* t : {&none, &blank}) {
        for (int k = 0; k < kNumeralKinds; ++k) {
            EXPECT_TRUE(t->contrast[k].empty());
            EXPECT_TRUE(t->ink[k].empty());
        }
        const NumeralScores s = readNumeral(plane.data(), kPlaneW, kPlaneH, handBox(), kStanding, 1.0f, 0, 0, *t);
        EXPECT_EQ(s.contrast.best, -1);
        EXPECT_EQ(s.ink.best, -1);
        EXPECT_EQ(numeralAgreed(s, 0.0f, 0.0f), -1);
    }
    // A face of paper alone has no ink to correlate.
    const std::vector<unsigned char> faces = sheetFaces();
    const NumeralTemplates templates = makeNumeralTemplates(faces.data());
    const std::vector<unsigned char> paper(static_cast<size_t>(kPlaneW) * kPlaneH, kPaper);
    const NumeralScores s = readNumeral(paper.data(), kPlaneW, kPlaneH, handBox(), kStanding, 1.0f, 0, 0, templates);
    EXPECT_EQ(numeralAgreed(s, 0.0f, 0.0f), -1);
}

TEST(Numerals, AKindIsAgreedOnlyWhenBothWaysNameItWithTheirLeadsAndFitIt) {
    auto way = [](int best, float bestScore, int second, float secondScore) {
        NumeralWay w;
        w.best = best;
        w.bestScore = bestScore;
        w.second = second;
        w.secondScore = secondScore;
        return w;
    };
    struct Case {
        const char* what;
        NumeralWay contrast, ink;
        int agreed;
    };
    const Case cases[] = {
        {"both name 4 with their leads", way(4, 0.8f, 1, 0.7f), way(4, 0.9f, 2, 0.85f), 4},
        {"the ways name different kinds", way(4, 0.8f, 1, 0.7f), way(1, 0.9f, 4, 0.85f), -1},
        {"the contrast leads too little", way(4, 0.8f, 1, 0.78f), way(4, 0.9f, 2, 0.85f), -1},
        {"the ink leads too little", way(4, 0.8f, 1, 0.7f), way(4, 0.9f, 2, 0.89f), -1},
        {"a single template to compare with", way(4, 0.8f, -1, -1), way(4, 0.9f, -1, -1), -1},
        {"no numeral fits well (a box astride two tiles)", way(3, 0.32f, 2, 0.28f), way(3, 0.17f, 1, 0.14f), -1},
    };
    for (const Case& c : cases) {
        NumeralScores s;
        s.contrast = c.contrast;
        s.ink = c.ink;
        EXPECT_EQ(numeralAgreed(s, 0.03f, 0.02f), c.agreed) << c.what;
    }
}

TEST(Numerals, ABlurredNumeralTheBandNamesTooIsAgreedOnWithASmallInkLead) {
    // A heavily blurred 7th numeral: its plain ink leads every other numeral's by less than 0.1,
    // its shape (band and contrast) by far more.
    const std::vector<unsigned char> faces = sheetFaces();
    const NumeralTemplates templates = makeNumeralTemplates(faces.data());
    const PrintTemplates prints = makePrintTemplates(faces.data(), kKinds);
    const std::vector<int> characters = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<unsigned char> plane = handPlane(6, 0, 0, 1.05f, 4);
    const NumeralScores s = readNumeral(plane.data(), kPlaneW, kPlaneH, handBox(), kStanding, 1.0f, 0, 0, templates);
    const PrintScores band = correlatePrintBand(plane.data(), kPlaneW, kPlaneH, handBox(), kStanding, 0, 0, prints,
                                                characters, 0.0f, 0.45f);
    EXPECT_EQ(numeralAgreed(s, 0.1f, 0.1f), -1);
    EXPECT_EQ(numeralBandAgreed(s, band, 0.5f, 0.08f, 0.08f, 0.03f), 6);

    // The band naming another numeral, fitting too poorly, leading too little, or no band.
    struct Case {
        const char* what;
        int best;
        float bestScore, secondScore;
        int agreed;
    };
    const Case cases[] = {
        {"the band names the same numeral", 6, 0.7f, 0.5f, 6},
        {"the band names another numeral", 2, 0.7f, 0.5f, -1},
        {"the band fits poorly (another print)", 6, 0.45f, 0.3f, -1},
        {"the band leads too little", 6, 0.7f, 0.65f, -1},
        {"no band read", -1, -1.0f, -1.0f, -1},
    };
    for (const Case& c : cases) {
        PrintScores b;
        b.best = c.best;
        b.second = c.best < 0 ? -1 : (c.best + 1) % kNumeralKinds;
        b.bestScore = c.bestScore;
        b.secondScore = c.secondScore;
        EXPECT_EQ(numeralBandAgreed(s, b, 0.5f, 0.08f, 0.08f, 0.03f), c.agreed) << c.what;
    }
    // The ink's lead still counts: asked for more than it has, nothing is agreed.
    EXPECT_EQ(numeralBandAgreed(s, band, 0.5f, 0.08f, 0.08f, 0.1f), -1);
}

}  // namespace

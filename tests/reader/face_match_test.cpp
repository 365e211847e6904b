// Face sampling, normalisation and matching on faces drawn from crafted patterns.
#include <gtest/gtest.h>

#include <vector>

#include "reader/face_match.h"

namespace {

constexpr int kW = 240, kH = 160;

// Pattern k: a 2 x 4 grid of ink cells chosen by the bits of (k + 1) * 37; pattern -1 is blank.
bool inked(int k, float s, float t) {
    if (k < 0 || s < 0.15f || s >= 0.85f || t < 0.1f || t >= 0.9f) return false;
    int col = s < 0.5f ? 0 : 1, row = static_cast<int>((t - 0.1f) / 0.2f);
    float cs = (s - (col ? 0.5f : 0.15f)) / 0.35f, ct = (t - 0.1f - 0.2f * row) / 0.2f;
    if (cs < 0.15f || cs > 0.85f || ct < 0.2f || ct > 0.8f) return false;
    return (((k + 1) * 37) >> (row * 2 + col)) & 1;
}

// Draws pattern k into the face box of the plane: paper `paper`, ink a fifth of it. `turn`
// lays the standing pattern on its side as matchFace expects to find it.
void drawFace(std::vector<unsigned char>& plane, int k, float fx, float fy, float fw, float fh, FaceTurn turn,
              unsigned char paper) {
    for (int y = static_cast<int>(fy); y < fy + fh; ++y) {
        for (int x = static_cast<int>(fx); x < fx + fw; ++x) {
            float u = (x + 0.5f - fx) / fw, v = (y + 0.5f - fy) / fh;
            float s = u, t = v;
            if (turn == kTurnedLeft) {
                s = 1 - v;
                t = u;
            } else if (turn == kTurnedRight) {
                s = v;
                t = 1 - u;
            }
            plane[static_cast<size_t>(y) * kW + x] = inked(k, s, t) ? paper / 5 : paper;
        }
    }
}

std::vector<unsigned char> matPlane() { return std::vector<unsigned char>(static_cast<size_t>(kW) * kH, 20); }

// Templates of patterns 0 .. 5 and a blank one (kind 6), registered from large faces.
std::vector<FaceTemplate> templates() {
    std::vector<FaceTemplate> out;
    for (int k = 0; k <= 6; ++k) {
        std::vector<unsigned char> plane = matPlane();
        drawFace(plane, k == 6 ? -1 : k, 20, 10, 80, 120, kStanding, 230);
        std::vector<unsigned char> face(kFaceWidth * kFaceHeight);
        sampleFace(plane.data(), kW, kH, FaceBox{20, 100, 10, 130, 140}, kStanding, 1.0f, 0, face.data());
        normaliseFace(face.data(), 0);
        out.push_back(makeTemplate(face.data()));
    }
    return out;
}

TEST(FaceSampling, TurnsSidewaysFacesUpright) {
    // A standing face whose top rows are ink, and the same face lying on either side.
    auto topInk = [](std::vector<unsigned char>& p, float fx, float fy, float fw, float fh, FaceTurn turn) {
        for (int y = static_cast<int>(fy); y < fy + fh; ++y) {
            for (int x = static_cast<int>(fx); x < fx + fw; ++x) {
                float u = (x + 0.5f - fx) / fw, v = (y + 0.5f - fy) / fh;
                float t = turn == kStanding ? v : (turn == kTurnedLeft ? u : 1 - u);
                p[static_cast<size_t>(y) * kW + x] = t < 0.3f ? 40 : 220;
            }
        }
    };
    const int ww = kFaceWidth + 2 * kFaceMargin, wh = kFaceHeight + 2 * kFaceMargin;
    std::vector<unsigned char> window(ww * wh);
    auto at = [&](int i, int j) { return window[(j + kFaceMargin) * ww + i + kFaceMargin]; };
    for (FaceTurn turn : {kStanding, kTurnedLeft, kTurnedRight}) {
        std::vector<unsigned char> p = matPlane();
        FaceBox box = turn == kStanding ? FaceBox{30, 70, 20, 80, 86} : FaceBox{30, 90, 20, 60, 66};
        topInk(p, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, turn);
        sampleFace(p.data(), kW, kH, box, turn, 1.0f, kFaceMargin, window.data());
        EXPECT_LT(at(kFaceWidth / 2, kFaceHeight / 10), 60) << turn;
        EXPECT_GT(at(kFaceWidth / 2, kFaceHeight * 9 / 10), 200) << turn;
        EXPECT_GT(at(kFaceWidth / 10, kFaceHeight / 2), 200) << turn;
        EXPECT_LT(at(-kFaceMargin, -kFaceMargin), 30) << turn;  // the margin shows the mat
    }
}

TEST(FaceSampling, NormalisationPutsThePaperAt200) {
    std::vector<unsigned char> p = matPlane();
    drawFace(p, 2, 40, 20, 50, 75, kStanding, 140);
    const int ww = kFaceWidth + 2 * kFaceMargin;
    std::vector<unsigned char> window(ww * (kFaceHeight + 2 * kFaceMargin));
    sampleFace(p.data(), kW, kH, FaceBox{40, 90, 20, 95, 100}, kStanding, 1.0f, kFaceMargin, window.data());
    normaliseFace(window.data(), kFaceMargin);
    // A paper pixel away from any ink cell, and an ink pixel.
    EXPECT_NEAR(window[(kFaceMargin + 2) * ww + kFaceMargin + kFaceWidth / 2], kFacePaper, 3);
    EXPECT_LT(window[(kFaceMargin + kFaceHeight / 5) * ww + kFaceMargin + kFaceWidth * 3 / 10], 80);
}

TEST(FaceMatching, FindsTheKindDespiteScaleShiftAndLight) {
    std::vector<FaceTemplate> t = templates();
    for (int k = 0; k < 6; ++k) {
        std::vector<unsigned char> p = matPlane();
        // Drawn smaller and dimmer than the template, the box two pixels off the face.
        drawFace(p, k, 50, 30, 48, 72, kStanding, 150);
        FaceMatch m = matchFace(p.data(), kW, kH, FaceBox{52, 100, 29, 101, 106}, false, t);
        EXPECT_EQ(m.kind, k);
        EXPECT_GT(m.confidence, 0.3f) << k;
        EXPECT_NE(m.runnerUp, k);
        EXPECT_GE(m.runnerUpDistance, m.distance);
    }
}

TEST(FaceMatching, BlankFacesMatchOnlyTheBlankTemplate) {
    std::vector<FaceTemplate> t = templates();
    std::vector<unsigned char> p = matPlane();
    drawFace(p, -1, 50, 30, 48, 72, kStanding, 180);
    FaceMatch blank = matchFace(p.data(), kW, kH, FaceBox{50, 98, 30, 102, 108}, false, t);
    EXPECT_EQ(blank.kind, 6);
    EXPECT_GT(blank.confidence, 0.5f);
    drawFace(p, 0, 50, 30, 48, 72, kStanding, 180);
    EXPECT_EQ(matchFace(p.data(), kW, kH, FaceBox{50, 98, 30, 102, 108}, false, t).kind, 0);
}

TEST(FaceMatching, SidewaysFacesInEitherTurn) {
    std::vector<FaceTemplate> t = templates();
    for (FaceTurn turn : {kTurnedLeft, kTurnedRight}) {
        std::vector<unsigned char> p = matPlane();
        drawFace(p, 4, 40, 40, 72, 48, turn, 200);
        FaceMatch m = matchFace(p.data(), kW, kH, FaceBox{40, 112, 40, 88, 94}, true, t);
        EXPECT_EQ(m.kind, 4) << turn;
        EXPECT_EQ(m.turn, turn);
    }
}

TEST(FaceMatching, TwinTemplatesLeaveNoConfidence) {
    std::vector<FaceTemplate> t = templates();
    t[3] = t[1];
    std::vector<unsigned char> p = matPlane();
    drawFace(p, 1, 50, 30, 48, 72, kStanding, 150);
    FaceMatch m = matchFace(p.data(), kW, kH, FaceBox{50, 98, 30, 102, 108}, false, t);
    EXPECT_EQ(m.kind, 1);  // ties keep the lower kind
    EXPECT_EQ(m.runnerUp, 3);
    EXPECT_FLOAT_EQ(m.confidence, 0.0f);
    EXPECT_EQ(matchFace(p.data(), kW, kH, FaceBox{50, 50, 30, 102, 108}, false, t).kind, -1);
    EXPECT_EQ(matchFace(p.data(), kW, kH, FaceBox{50, 98, 30, 102, 108}, false, {}).kind, -1);
}

// The coarse search skips placements by a lower bound of their distance; templates without
// block sums take no bound. With many kinds (most of them skipped) every result must be the
// one of the full search.
TEST(FaceMatching, SkippingByTheBoundChangesNothing) {
    std::vector<FaceTemplate> bounded;
    for (int k = 0; k < 30; ++k) {
        std::vector<unsigned char> plane = matPlane();
        drawFace(plane, k, 20, 10, 80, 120, kStanding, 230);
        std::vector<unsigned char> face(kFaceWidth * kFaceHeight);
        sampleFace(plane.data(), kW, kH, FaceBox{20, 100, 10, 130, 140}, kStanding, 1.0f, 0, face.data());
        normaliseFace(face.data(), 0);
        bounded.push_back(makeTemplate(face.data()));
    }
    std::vector<FaceTemplate> full = bounded;
    for (FaceTemplate& t : full) {
        t.blocks.clear();
        t.fineBlocks.clear();
    }
    struct Case {
        int kind;
        FaceTurn turn;
        unsigned char paper;
        FaceBox box;
    };
    const Case cases[] = {
        {0, kStanding, 150, FaceBox{52, 100, 29, 101, 106}}, {7, kStanding, 200, FaceBox{50, 98, 30, 102, 108}},
        {13, kStanding, 120, FaceBox{49, 97, 32, 100, 106}}, {22, kTurnedLeft, 200, FaceBox{40, 112, 40, 88, 94}},
        {29, kTurnedRight, 170, FaceBox{41, 111, 39, 89, 94}}, {-1, kStanding, 180, FaceBox{50, 98, 30, 102, 108}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> p = matPlane();
        bool sideways = c.turn != kStanding;
        drawFace(p, c.kind, sideways ? 40 : 50, sideways ? 40 : 30, sideways ? 72 : 48, sideways ? 48 : 72, c.turn,
                 c.paper);
        FaceMatch a = matchFace(p.data(), kW, kH, c.box, sideways, bounded);
        FaceMatch b = matchFace(p.data(), kW, kH, c.box, sideways, full);
        EXPECT_EQ(a.kind, b.kind) << c.kind;
        EXPECT_EQ(a.runnerUp, b.runnerUp) << c.kind;
        EXPECT_EQ(a.distance, b.distance) << c.kind;
        EXPECT_EQ(a.runnerUpDistance, b.runnerUpDistance) << c.kind;
        EXPECT_EQ(a.confidence, b.confidence) << c.kind;
        EXPECT_EQ(a.turn, b.turn) << c.kind;
        EXPECT_EQ(a.scale, b.scale) << c.kind;
        EXPECT_EQ(a.dx, b.dx) << c.kind;
        EXPECT_EQ(a.dy, b.dy) << c.kind;
    }
}

}  // namespace

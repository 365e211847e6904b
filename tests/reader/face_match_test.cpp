// Face sampling, normalisation and matching on faces drawn from crafted patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reader/face_match.h"
#include "testsupport/tile_faces.h"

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

// The point (s, t) of the standing pattern that a face lying as `turn` shows at (u, v).
void standingPoint(FaceTurn turn, float u, float v, float& s, float& t) {
    s = u;
    t = v;
    if (turn == kTurnedLeft) {
        s = 1 - v;
        t = u;
    } else if (turn == kTurnedRight) {
        s = v;
        t = 1 - u;
    }
}

// Draws pattern k into the face box of the plane: paper `paper`, ink a fifth of it. `turn`
// lays the standing pattern on its side as matchFace expects to find it.
void drawFace(std::vector<unsigned char>& plane, int k, float fx, float fy, float fw, float fh, FaceTurn turn,
              unsigned char paper) {
    for (int y = static_cast<int>(fy); y < fy + fh; ++y) {
        for (int x = static_cast<int>(fx); x < fx + fw; ++x) {
            float u = (x + 0.5f - fx) / fw, v = (y + 0.5f - fy) / fh;
            float s, t;
            standingPoint(turn, u, v, s, t);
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

// ---------------------------------------------------------------------------------------------
// The fast functions against their references, bit for bit, in every kernel set.

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::string setName(KernelSet set) { return kernelSetName(set); }

std::vector<unsigned char> randomBytes(size_t n, std::mt19937& rng, int lo = 0, int hi = 255) {
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(d(rng));
    return v;
}

// A w x h strip of mat (30) with a drawn tile face (tile_faces.h marks of `kind`, nearest
// sampled) in the box x0 .. x0 + fw, y0 .. y0 + fh lying in `turn`, a darker thickness strip
// below it, the face's light scaled by `light`.
std::vector<unsigned char> tileStrip(int w, int h, int kind, float x0, float y0, float fw, float fh, FaceTurn turn,
                                     float light, int noise, std::mt19937& rng) {
    std::vector<unsigned char> face = drawnFace(kind, 0, 0, noise, rng);
    std::vector<unsigned char> p(static_cast<size_t>(w) * h, 30);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float u = (x + 0.5f - x0) / fw, v = (y + 0.5f - y0) / fh;
            if (u < 0 || u >= 1 || v < 0) continue;
            if (v >= 1) {
                if (v < 1.15f) p[static_cast<size_t>(y) * w + x] = 110;
                continue;
            }
            float s, t;
            standingPoint(turn, u, v, s, t);
            int fx = std::min(kTileWidth - 1, static_cast<int>(s * kTileWidth));
            int fy = std::min(kTileHeight - 1, static_cast<int>(t * kTileHeight));
            p[static_cast<size_t>(y) * w + x] =
                static_cast<unsigned char>(std::min(255.0f, face[fy * kTileWidth + fx] * light));
        }
    }
    return p;
}

// The template of a canonical face registered by the reference path.
FaceTemplate templateOf(const std::vector<unsigned char>& plane, int w, int h, const FaceBox& box) {
    std::vector<unsigned char> face(kFaceWidth * kFaceHeight);
    reference::sampleFace(plane.data(), w, h, box, kStanding, 1.0f, 0, face.data());
    reference::normaliseFace(face.data(), 0);
    return reference::makeTemplate(face.data());
}

// Templates of the 34 drawn kinds (kind 31 has no marks), registered from 44 x 66 faces.
std::vector<FaceTemplate> tileTemplates() {
    std::mt19937 rng(5);
    std::vector<FaceTemplate> out;
    for (int k = 0; k < 34; ++k) {
        std::vector<unsigned char> p = tileStrip(70, 100, k, 12, 14, 44, 66, kStanding, 1.0f, 0, rng);
        out.push_back(templateOf(p, 70, 100, FaceBox{12, 56, 14, 80, 90}));
    }
    return out;
}

void expectSameMatch(const FaceMatch& a, const FaceMatch& b, const std::string& what) {
    EXPECT_EQ(a.kind, b.kind) << what;
    EXPECT_EQ(bitsOf(a.distance), bitsOf(b.distance)) << what;
    EXPECT_EQ(a.runnerUp, b.runnerUp) << what;
    EXPECT_EQ(bitsOf(a.runnerUpDistance), bitsOf(b.runnerUpDistance)) << what;
    EXPECT_EQ(bitsOf(a.confidence), bitsOf(b.confidence)) << what;
    EXPECT_EQ(a.turn, b.turn) << what;
    EXPECT_EQ(bitsOf(a.scale), bitsOf(b.scale)) << what;
    EXPECT_EQ(a.dx, b.dx) << what;
    EXPECT_EQ(a.dy, b.dy) << what;
}

void expectSameTemplate(const FaceTemplate& a, const FaceTemplate& b, const std::string& what) {
    EXPECT_EQ(a.ink, b.ink) << what;
    EXPECT_EQ(a.sum, b.sum) << what;
    EXPECT_EQ(a.sumSquares, b.sumSquares) << what;
    EXPECT_EQ(a.blocks, b.blocks) << what;
    EXPECT_EQ(a.fineBlocks, b.fineBlocks) << what;
    EXPECT_EQ(a.blockSquares, b.blockSquares) << what;
    EXPECT_EQ(a.fineBlockSquares, b.fineBlockSquares) << what;
    EXPECT_EQ(a.blockResidual, b.blockResidual) << what;
    EXPECT_EQ(a.fineBlockResidual, b.fineBlockResidual) << what;
}

// Planes of edge sizes (1 x 1, widths about the vector lengths, odd sizes) with random and
// drawn content; boxes inside, partly or wholly outside, tiny (1 tap), large (2) and huge (3
// taps), degenerate, on integer and fractional coordinates; every turn, several scales and
// margins (beyond kFaceMargin too).
TEST(FaceFastPath, SamplingEqualsTheReference) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3},   {15, 20}, {16, 16},  {17, 33}, {31, 31},
                          {32, 48}, {33, 17}, {64, 100}, {97, 61}, {130, 200}, {240, 160}};
    const float scales[] = {1.0f, 0.94f, 1.06f, 0.5f, 2.7f};
    const int margins[] = {0, 1, kFaceMargin, kFaceMargin + 2};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int cases = 0;
    for (const Size& size : sizes) {
        for (int content = 0; content < 2; ++content) {
            std::vector<unsigned char> plane =
                content == 0 ? randomBytes(static_cast<size_t>(size.w) * size.h, rng)
                             : tileStrip(size.w, size.h, cases % 34, size.w * 0.1f, size.h * 0.1f, size.w * 0.7f,
                                         size.h * 0.7f, static_cast<FaceTurn>(cases % 3), 0.9f, 3, rng);
            for (int i = 0; i < 40; ++i, ++cases) {
                // Box sides from a fraction of a pixel to well past the plane.
                const float extent = i % 4 == 0 ? 0.3f : (i % 4 == 1 ? 1.0f : (i % 4 == 2 ? 3.0f : 8.0f));
                float bw = unit(rng) * extent * 40 + 0.2f, bh = unit(rng) * extent * 60 + 0.2f;
                float x0 = (unit(rng) * 1.4f - 0.3f) * size.w, y0 = (unit(rng) * 1.4f - 0.3f) * size.h;
                if (i % 2 == 0) {
                    x0 = std::round(x0), y0 = std::round(y0), bw = std::round(bw), bh = std::round(bh);
                }
                if (i % 13 == 0) bw = -bw;  // degenerate
                const FaceBox box{x0, x0 + bw, y0, y0 + bh, y0 + bh + 4};
                const FaceTurn turn = static_cast<FaceTurn>(i % 3);
                const float scale = scales[(i / 3) % 5];
                const int margin = margins[(i / 5) % 4];
                const size_t n = static_cast<size_t>(kFaceWidth + 2 * margin) * (kFaceHeight + 2 * margin);
                std::vector<unsigned char> want(n);
                reference::sampleFace(plane.data(), size.w, size.h, box, turn, scale, margin, want.data());
                for (KernelSet set : availableKernelSets()) {
                    std::vector<unsigned char> got(n, 77);
                    sampleFace(set, plane.data(), size.w, size.h, box, turn, scale, margin, got.data());
                    ASSERT_EQ(got, want) << setName(set) << " case " << cases << " plane " << size.w << "x" << size.h
                                         << " box " << box.x0 << "," << box.x1 << "," << box.y0 << "," << box.y1
                                         << " turn " << turn << " scale " << scale << " margin " << margin;
                }
            }
        }
    }
    // Faces so tall that the 3 taps down of one window row lie more than 16 rows apart.
    const std::vector<unsigned char> tall = randomBytes(24 * 1600, rng);
    for (FaceTurn turn : {kStanding, kTurnedLeft, kTurnedRight}) {
        for (int margin : {0, kFaceMargin}) {
            const FaceBox box{1.5f, 22.25f, 30, 1570.5f, 1580};
            const size_t n = static_cast<size_t>(kFaceWidth + 2 * margin) * (kFaceHeight + 2 * margin);
            std::vector<unsigned char> want(n);
            reference::sampleFace(tall.data(), 24, 1600, box, turn, 1.0f, margin, want.data());
            for (KernelSet set : availableKernelSets()) {
                std::vector<unsigned char> got(n, 77);
                sampleFace(set, tall.data(), 24, 1600, box, turn, 1.0f, margin, got.data());
                EXPECT_EQ(got, want) << setName(set) << " tall face, turn " << turn << " margin " << margin;
            }
        }
    }
    // The public function runs the fastest set.
    std::vector<unsigned char> plane = randomBytes(100 * 120, rng), a(kFaceWidth * kFaceHeight),
                               b(kFaceWidth * kFaceHeight);
    const FaceBox box{10.5f, 80.25f, 7, 110, 115};
    sampleFace(plane.data(), 100, 120, box, kStanding, 1.0f, 0, a.data());
    sampleFace(activeKernelSet(), plane.data(), 100, 120, box, kStanding, 1.0f, 0, b.data());
    EXPECT_EQ(a, b);
}

// The matching takes a sideways face's second turn as its first read backwards: the two
// turns' normalised windows are half a turn apart, byte for byte, for faces of 1, 2 and 3 taps,
// on and partly off the plane, at the scales the matching tries.
TEST(FaceFastPath, TheTwoTurnsOfAFaceAreHalfATurnApart) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int w = 230, h = 170;
    const std::vector<unsigned char> noise = randomBytes(static_cast<size_t>(w) * h, rng);
    const std::vector<unsigned char> drawn = tileStrip(w, h, 9, 30, 20, 150, 100, kTurnedLeft, 0.8f, 4, rng);
    const size_t n = static_cast<size_t>(kFaceWidth + 2 * kFaceMargin) * (kFaceHeight + 2 * kFaceMargin);
    for (int i = 0; i < 60; ++i) {
        const float fh = 20 + unit(rng) * 150, fw = fh * (0.5f + unit(rng));  // lying: wider than high
        const float x0 = (unit(rng) * 1.2f - 0.2f) * w, y0 = (unit(rng) * 1.2f - 0.2f) * h;
        const FaceBox box{x0, x0 + fw, y0, y0 + fh, y0 + fh + 3};
        const float scale = i % 3 == 0 ? 1.0f : (i % 3 == 1 ? 0.94f : 1.06f);
        const unsigned char* plane = i % 2 ? drawn.data() : noise.data();
        std::vector<unsigned char> left(n), right(n);
        reference::sampleFace(plane, w, h, box, kTurnedLeft, scale, kFaceMargin, left.data());
        reference::sampleFace(plane, w, h, box, kTurnedRight, scale, kFaceMargin, right.data());
        reference::normaliseFace(left.data(), kFaceMargin);
        reference::normaliseFace(right.data(), kFaceMargin);
        std::reverse(right.begin(), right.end());
        ASSERT_EQ(left, right) << "case " << i << " box " << x0 << "," << y0 << " " << fw << "x" << fh;
    }
}

// Random, drawn, flat (paper 0, which counts as 1), saturated and low-contrast windows at
// every margin up to kFaceMargin and one beyond it.
TEST(FaceFastPath, NormalisationEqualsTheReference) {
    std::mt19937 rng(12);
    for (int margin : {0, 1, 2, 3, 4, 5, 6}) {
        const int ww = kFaceWidth + 2 * margin, wh = kFaceHeight + 2 * margin;
        const size_t n = static_cast<size_t>(ww) * wh;
        std::vector<std::vector<unsigned char>> windows = {
            std::vector<unsigned char>(n, 0),   std::vector<unsigned char>(n, 1),   std::vector<unsigned char>(n, 255),
            std::vector<unsigned char>(n, 131), randomBytes(n, rng),                randomBytes(n, rng, 0, 3),
            randomBytes(n, rng, 250, 255),      randomBytes(n, rng, 90, 110),
        };
        for (int k = 0; k < 6; ++k) {
            std::vector<unsigned char> p =
                tileStrip(120, 150, k * 5, 20, 15, 66, 96, kStanding, 0.4f + 0.25f * k, 4, rng);
            std::vector<unsigned char> w(n);
            reference::sampleFace(p.data(), 120, 150, FaceBox{20, 86, 15, 111, 120}, kStanding, 1.0f, margin, w.data());
            windows.push_back(w);
        }
        for (size_t i = 0; i < windows.size(); ++i) {
            std::vector<unsigned char> want = windows[i];
            reference::normaliseFace(want.data(), margin);
            for (KernelSet set : availableKernelSets()) {
                std::vector<unsigned char> got = windows[i];
                normaliseFace(set, got.data(), margin);
                EXPECT_EQ(got, want) << setName(set) << " margin " << margin << " window " << i;
            }
            std::vector<unsigned char> got = windows[i];
            normaliseFace(got.data(), margin);
            EXPECT_EQ(got, want) << "public, margin " << margin << " window " << i;
        }
    }
}

TEST(FaceFastPath, TemplatesEqualTheReference) {
    std::mt19937 rng(13);
    const size_t n = kFaceWidth * kFaceHeight;
    std::vector<std::vector<unsigned char>> faces = {
        std::vector<unsigned char>(n, 0), std::vector<unsigned char>(n, kFacePaper),
        std::vector<unsigned char>(n, 255), randomBytes(n, rng), randomBytes(n, rng, 190, 210)};
    for (int k = 0; k < 34; k += 3) {
        std::vector<unsigned char> p = tileStrip(70, 100, k, 12, 14, 44, 66, kStanding, 1.0f, 2, rng);
        std::vector<unsigned char> face(n);
        reference::sampleFace(p.data(), 70, 100, FaceBox{12, 56, 14, 80, 90}, kStanding, 1.0f, 0, face.data());
        reference::normaliseFace(face.data(), 0);
        faces.push_back(face);
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        expectSameTemplate(makeTemplate(faces[i].data()), reference::makeTemplate(faces[i].data()),
                           "face " + std::to_string(i));
    }
}

// Every shift of random and drawn windows against drawn, random and blank templates.
TEST(FaceFastPath, FaceDistanceEqualsTheReference) {
    std::mt19937 rng(14);
    const int ww = kFaceWidth + 2 * kFaceMargin, wh = kFaceHeight + 2 * kFaceMargin;
    std::vector<FaceTemplate> t = tileTemplates();
    const std::vector<unsigned char> paper(kFaceWidth * kFaceHeight, kFacePaper);
    std::vector<FaceTemplate> tmpls = {t[0], t[17], t[31],
                                       reference::makeTemplate(randomBytes(kFaceWidth * kFaceHeight, rng).data()),
                                       reference::makeTemplate(paper.data())};
    std::vector<std::vector<unsigned char>> windows = {randomBytes(static_cast<size_t>(ww) * wh, rng),
                                                       std::vector<unsigned char>(static_cast<size_t>(ww) * wh, 255)};
    std::vector<unsigned char> p = tileStrip(120, 150, 17, 20, 15, 66, 96, kStanding, 0.8f, 4, rng);
    windows.emplace_back(static_cast<size_t>(ww) * wh);
    reference::sampleFace(p.data(), 120, 150, FaceBox{21, 87, 14, 110, 120}, kStanding, 1.0f, kFaceMargin,
                          windows.back().data());
    reference::normaliseFace(windows.back().data(), kFaceMargin);
    for (size_t w = 0; w < windows.size(); ++w) {
        for (size_t i = 0; i < tmpls.size(); ++i) {
            for (int dy = -kFaceShift; dy <= kFaceShift; ++dy) {
                for (int dx = -kFaceShift; dx <= kFaceShift; ++dx) {
                    float wantGain = 0;
                    const float want = reference::faceDistance(windows[w].data(), tmpls[i], dx, dy, &wantGain);
                    for (KernelSet set : availableKernelSets()) {
                        float gain = -1;
                        EXPECT_EQ(bitsOf(faceDistance(set, windows[w].data(), tmpls[i], dx, dy, &gain)), bitsOf(want))
                            << setName(set) << " window " << w << " template " << i << " shift " << dx << "," << dy;
                        EXPECT_EQ(bitsOf(gain), bitsOf(wantGain));
                    }
                    EXPECT_EQ(bitsOf(faceDistance(windows[w].data(), tmpls[i], dx, dy, nullptr)), bitsOf(want));
                }
            }
        }
    }
}

// One hand face to match, and what it is matched against.
struct MatchCase {
    std::vector<unsigned char> strip;
    int w, h;
    FaceBox box;
    bool sideways;
};

// Drawn hand faces: 1, 2 and 3 taps per pixel, standing and lying either way, dim and bright,
// noisy, the box off the face, and faces cut by the strip's edge.
std::vector<MatchCase> tileHands() {
    std::mt19937 rng(21);
    std::vector<MatchCase> out;
    struct Shape {
        float fw, fh;
    };
    const Shape shapes[] = {{30, 45}, {66, 96}, {130, 190}};
    int n = 0;
    for (const Shape& sh : shapes) {
        for (FaceTurn turn : {kStanding, kTurnedLeft, kTurnedRight}) {
            for (int variant = 0; variant < 4; ++variant, ++n) {
                const bool sideways = turn != kStanding;
                const float fw = sideways ? sh.fh : sh.fw, fh = sideways ? sh.fw : sh.fh;
                const int w = static_cast<int>(fw) + 40, h = static_cast<int>(fh * 1.2f) + 20;
                float x0 = 20, y0 = 10;
                if (variant == 3) x0 = -fw * 0.15f;  // cut by the strip's left edge
                const int kind = (7 * n + 3) % 34;
                MatchCase c{tileStrip(w, h, kind, x0, y0, fw, fh, turn, 0.55f + 0.15f * variant, variant * 3, rng), w,
                            h, FaceBox{}, sideways};
                const float off = variant == 1 ? 2.5f : (variant == 2 ? -1.0f : 0.0f);
                c.box = FaceBox{x0 + off, x0 + fw + off, y0 - off, y0 + fh - off, y0 + fh * 1.15f};
                if (variant == 3) c.box.x0 = 0;
                out.push_back(std::move(c));
            }
        }
    }
    return out;
}

void expectMatchesAsReference(const std::vector<MatchCase>& hands, const std::vector<FaceTemplate>& templates,
                              const std::string& what, int* rescaled = nullptr) {
    for (size_t i = 0; i < hands.size(); ++i) {
        const MatchCase& c = hands[i];
        const FaceMatch want = reference::matchFace(c.strip.data(), c.w, c.h, c.box, c.sideways, templates);
        if (rescaled && want.scale != 1.0f) ++*rescaled;
        for (KernelSet set : availableKernelSets()) {
            expectSameMatch(matchFace(set, c.strip.data(), c.w, c.h, c.box, c.sideways, templates), want,
                            what + " " + setName(set) + " hand " + std::to_string(i));
        }
        expectSameMatch(matchFace(c.strip.data(), c.w, c.h, c.box, c.sideways, templates), want,
                        what + " public, hand " + std::to_string(i));
    }
}

// Drawn hands against the drawn template set and its variants: without blocks (all or some),
// with blank and unregistered (empty) kinds, with up to kFineKinds + 1 kinds, and none.
TEST(FaceFastPath, MatchingDrawnTilesEqualsTheReference) {
    const std::vector<FaceTemplate> full = tileTemplates();
    const std::vector<MatchCase> hands = tileHands();
    int rescaled = 0;
    expectMatchesAsReference(hands, full, "full", &rescaled);

    std::vector<FaceTemplate> noBlocks = full, someBlocks = full, blanks = full, unregistered = full;
    for (size_t k = 0; k < full.size(); ++k) {
        noBlocks[k].blocks.clear();
        noBlocks[k].fineBlocks.clear();
        if (k % 3 == 1) someBlocks[k].blocks.clear();
        if (k % 3 == 2) someBlocks[k].fineBlocks.clear();
        if (k % 4 == 0) unregistered[k] = FaceTemplate{};
    }
    const std::vector<unsigned char> paper(kFaceWidth * kFaceHeight, kFacePaper);
    blanks[5] = blanks[22] = reference::makeTemplate(paper.data());
    expectMatchesAsReference(hands, noBlocks, "no blocks", &rescaled);
    expectMatchesAsReference(hands, someBlocks, "some blocks", &rescaled);
    expectMatchesAsReference(hands, blanks, "blanks", &rescaled);
    expectMatchesAsReference(hands, unregistered, "unregistered", &rescaled);
    for (int kinds : {1, 2, 3, 6, 7}) {
        expectMatchesAsReference(hands, std::vector<FaceTemplate>(full.begin(), full.begin() + kinds),
                                 std::to_string(kinds) + " kinds", &rescaled);
    }
    std::vector<FaceTemplate> fewRegistered(10);
    fewRegistered[8] = full[8];
    fewRegistered[2] = full[2];
    expectMatchesAsReference(hands, fewRegistered, "two registered of 10", &rescaled);
    expectMatchesAsReference(hands, {}, "no templates");
    // The fixture reaches the scale search too.
    EXPECT_GT(rescaled, 0);
}

// Near ties between kinds: twins (exact ties, the lower kind wins), kinds one pixel apart,
// and a hand drawn between two kinds.
TEST(FaceFastPath, MatchingNearTiesEqualsTheReference) {
    std::vector<FaceTemplate> t = tileTemplates();
    std::mt19937 rng(22);
    // Kind 9 becomes kind 4 with one interior pixel changed, kind 12 a twin of kind 4.
    {
        std::vector<unsigned char> p = tileStrip(70, 100, 4, 12, 14, 44, 66, kStanding, 1.0f, 0, rng);
        std::vector<unsigned char> face(kFaceWidth * kFaceHeight);
        reference::sampleFace(p.data(), 70, 100, FaceBox{12, 56, 14, 80, 90}, kStanding, 1.0f, 0, face.data());
        reference::normaliseFace(face.data(), 0);
        t[12] = reference::makeTemplate(face.data());
        face[30 * kFaceWidth + 20] = static_cast<unsigned char>(face[30 * kFaceWidth + 20] ^ 0x40);
        t[9] = reference::makeTemplate(face.data());
    }
    std::vector<MatchCase> hands;
    for (int i = 0; i < 12; ++i) {
        const int kind = i % 3 == 0 ? 4 : (i % 3 == 1 ? 12 : 9);
        const float fw = 40.0f + 3 * i, fh = fw * 1.5f;
        const int w = static_cast<int>(fw) + 30, h = static_cast<int>(fh) + 30;
        MatchCase c{tileStrip(w, h, kind == 9 ? 4 : kind, 12, 10, fw, fh, kStanding, 0.9f, i % 4, rng), w, h,
                    FaceBox{12.0f + (i % 2), 12 + fw, 10, 10 + fh, 10 + fh * 1.15f}, false};
        hands.push_back(std::move(c));
    }
    // A face half of kind 0 and half of kind 1 (the top of one, the bottom of the other).
    {
        std::vector<unsigned char> a = tileStrip(100, 120, 0, 15, 10, 66, 96, kStanding, 1.0f, 0, rng);
        std::vector<unsigned char> b = tileStrip(100, 120, 1, 15, 10, 66, 96, kStanding, 1.0f, 0, rng);
        std::copy(b.begin() + 58 * 100, b.end(), a.begin() + 58 * 100);
        hands.push_back(MatchCase{a, 100, 120, FaceBox{15, 81, 10, 106, 116}, false});
    }
    expectMatchesAsReference(hands, t, "near ties");
}

// Random strips and random boxes against templates of random faces (undecided matches that
// take every stage) and the drawn set.
TEST(FaceFastPath, MatchingRandomPlanesEqualsTheReference) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<FaceTemplate> random;
    for (int k = 0; k < 12; ++k) {
        random.push_back(reference::makeTemplate(randomBytes(kFaceWidth * kFaceHeight, rng, 60, 230).data()));
    }
    const std::vector<FaceTemplate> drawn = tileTemplates();
    std::vector<MatchCase> hands;
    for (int i = 0; i < 30; ++i) {
        const int w = 20 + static_cast<int>(unit(rng) * 180), h = 20 + static_cast<int>(unit(rng) * 180);
        const float x0 = (unit(rng) * 1.2f - 0.2f) * w, y0 = (unit(rng) * 1.2f - 0.2f) * h;
        const float fw = 5 + unit(rng) * 150, fh = 5 + unit(rng) * 200;
        hands.push_back(MatchCase{randomBytes(static_cast<size_t>(w) * h, rng, i % 2 ? 100 : 0, 255), w, h,
                                  FaceBox{x0, x0 + fw, y0, y0 + fh, y0 + fh + 3}, i % 3 == 0});
    }
    int rescaled = 0;
    expectMatchesAsReference(hands, random, "random templates", &rescaled);
    expectMatchesAsReference(hands, drawn, "drawn templates", &rescaled);
    EXPECT_GT(rescaled, 0);
}

}  // namespace


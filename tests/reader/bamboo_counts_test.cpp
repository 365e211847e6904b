// Reading a bamboo face's count from its sticks' layout: drawn sheets of nine layouts of like
// sticks, hand faces drawn off the matcher's placement and blurred.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "reader/bamboo_counts.h"
#include "reader/face_match.h"
#include "tests/reader/drawn_face.h"

namespace {

constexpr size_t kFace = static_cast<size_t>(kFaceWidth) * kFaceHeight;
using namespace drawnface;

struct Stick {
    float cx, cy;
};
// The sticks' centres of each count: rows of like sticks, as a suit's faces lay them (the six's
// two rows against the nine's three, the five's middle stick), so that counts share sticks.
const std::vector<Stick> kLayouts[kBambooKinds] = {
    {{20, 30}},
    {{20, 18}, {20, 42}},
    {{20, 14}, {12, 42}, {28, 42}},
    {{12, 18}, {28, 18}, {12, 42}, {28, 42}},
    {{12, 18}, {28, 18}, {20, 30}, {12, 42}, {28, 42}},
    {{12, 18}, {20, 18}, {28, 18}, {12, 42}, {20, 42}, {28, 42}},
    {{20, 14}, {12, 30}, {20, 30}, {28, 30}, {12, 46}, {20, 46}, {28, 46}},
    {{10, 18}, {17, 18}, {24, 18}, {31, 18}, {10, 42}, {17, 42}, {24, 42}, {31, 42}},
    {{12, 14}, {20, 14}, {28, 14}, {12, 30}, {20, 30}, {28, 30}, {12, 46}, {20, 46}, {28, 46}},
};

// Whether canonical point (x, y) of count k's face is inked: a stick 3 pixels wide and 11 high
// at each of its layout's centres.
bool inked(int k, float x, float y) {
    for (const Stick& s : kLayouts[k]) {
        if (x >= s.cx - 1.5f && x < s.cx + 1.5f && y >= s.cy - 5.5f && y < s.cy + 5.5f) return true;
    }
    return false;
}

// The nine bamboo faces of a sheet, normalised, as `inked` draws them.
std::vector<unsigned char> bambooFaces() {
    std::vector<unsigned char> faces(kFace * kBambooKinds, kPaper);
    for (int k = 0; k < kBambooKinds; ++k) {
        for (int y = 0; y < kFaceHeight; ++y) {
            for (int x = 0; x < kFaceWidth; ++x) {
                if (inked(k, x + 0.5f, y + 0.5f)) faces[k * kFace + y * kFaceWidth + x] = kInk;
            }
        }
    }
    return faces;
}

// A hand face of kind k (handPlane of drawn_face.h).
std::vector<unsigned char> handPlane(int k, float shiftX, float shiftY, float scale, int blurs) {
    return drawnface::handPlane(inked, k, shiftX, shiftY, scale, blurs);
}

TEST(BambooCounts, ACountOffTheMatchersPlacementAndBlurredIsReadBothWaysAndVetoesOthers) {
    struct Case {
        const char* what;
        float shiftX, shiftY, scale;
        int blurs;
    };
    const Case cases[] = {
        {"in place and sharp", 0, 0, 1.0f, 0},
        {"two pixels off either way, blurred", 2, -2, 1.0f, 2},
        {"a pixel off, foreshortened and blurred", -1, 1, 1.06f, 3},
    };
    const std::vector<unsigned char> faces = bambooFaces();
    const BambooTemplates templates = makeBambooTemplates(faces.data());
    for (const Case& c : cases) {
        for (int k = 0; k < kBambooKinds; ++k) {
            const std::vector<unsigned char> plane = handPlane(k, c.shiftX, c.shiftY, c.scale, c.blurs);
            const BambooScores s = readBambooCount(plane.data(), kPlaneW, kPlaneH, handBox(), kStanding, 1.0f, 0, 0, templates);
            EXPECT_EQ(s.contrast.best, k) << c.what << ", count " << k + 1;
            EXPECT_EQ(s.ink.best, k) << c.what << ", count " << k + 1;
            EXPECT_FALSE(bambooLayoutDisagrees(s, k, 0.05f)) << c.what << ", count " << k + 1;
        }
        // The nine's sticks read as a six or a five (the matcher's confusions) disagree.
        const std::vector<unsigned char> nine = handPlane(8, c.shiftX, c.shiftY, c.scale, c.blurs);
        const BambooScores s = readBambooCount(nine.data(), kPlaneW, kPlaneH, handBox(), kStanding, 1.0f, 0, 0, templates);
        EXPECT_TRUE(bambooLayoutDisagrees(s, 5, 0.05f)) << c.what;
        EXPECT_TRUE(bambooLayoutDisagrees(s, 4, 0.05f)) << c.what;
    }
}

TEST(BambooCounts, NoSticksToReadNeverDisagree) {
    const std::vector<unsigned char> plane = handPlane(5, 0, 0, 1.0f, 1);
    // No sheet: no templates; a sheet of blank bamboo faces: every template empty.
    const BambooTemplates none = makeBambooTemplates(nullptr);
    const std::vector<unsigned char> blankFaces(kFace * kBambooKinds, kPaper);
    const BambooTemplates blank = makeBambooTemplates(blankFaces.data());
    for (const BambooTemplates* t : {&none, &blank}) {
        for (int k = 0; k < kBambooKinds; ++k) EXPECT_TRUE(t->contrast[k].empty() && t->ink[k].empty());
        const BambooScores s = readBambooCount(plane.data(), kPlaneW, kPlaneH, handBox(), kStanding, 1.0f, 0, 0, *t);
        EXPECT_EQ(s.contrast.best, -1);
        EXPECT_EQ(s.ink.best, -1);
        EXPECT_FALSE(bambooLayoutDisagrees(s, 5, 0.0f));
    }
}

TEST(BambooCounts, TheLayoutDisagreesOnlyWhenBothWaysFitAnotherCountBetterByEnough) {
    auto scores = [](float contrastOwn, float contrastOther, float inkOwn, float inkOther) {
        BambooScores s;
        s.contrast.score[5] = contrastOwn;
        s.contrast.score[8] = contrastOther;
        s.ink.score[5] = inkOwn;
        s.ink.score[8] = inkOther;
        s.contrast.bestScore = std::max(contrastOwn, contrastOther);
        s.ink.bestScore = std::max(inkOwn, inkOther);
        s.contrast.best = contrastOwn >= contrastOther ? 5 : 8;
        s.ink.best = inkOwn >= inkOther ? 5 : 8;
        return s;
    };
    struct Case {
        const char* what;
        BambooScores s;
        int own;
        bool disagrees;
    };
    const Case cases[] = {
        {"both ways short, by enough together", scores(0.62f, 0.70f, 0.699f, 0.702f), 5, true},
        {"only the contrast short, by far", scores(0.40f, 0.80f, 0.80f, 0.70f), 5, false},
        {"only the ink short, by far", scores(0.80f, 0.70f, 0.40f, 0.80f), 5, false},
        {"both short, too little together", scores(0.70f, 0.72f, 0.70f, 0.71f), 5, false},
        {"no ink template of the count read", scores(0.60f, 0.80f, -1.0f, 0.80f), 5, false},
        {"a count out of range", scores(0.60f, 0.80f, 0.60f, 0.80f), 9, false},
    };
    for (const Case& c : cases) EXPECT_EQ(bambooLayoutDisagrees(c.s, c.own, 0.05f), c.disagrees) << c.what;
}

}  // namespace

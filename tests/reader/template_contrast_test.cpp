// Restoring characters templates a lamp's reflection faded on the sample sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "reader/face_match.h"
#include "reader/template_contrast.h"

namespace {

constexpr int kKinds = 34;
constexpr size_t kFace = static_cast<size_t>(kFaceWidth) * kFaceHeight;
constexpr int kPaper = 200, kInk = 60;

// A sheet's normalised faces: the nine characters print k + 1 bars in their upper part and a
// common sign (a frame with a cross) in the lower part, or, with ownSigns, a sign of their own
// (a bar at a height of their own); the other kinds a block. Characters face `faded` has its
// ink `share` as deep below the paper.
std::vector<unsigned char> sheetFaces(int faded, float share, bool ownSigns = false) {
    std::vector<unsigned char> faces(kFace * kKinds, kPaper);
    for (int k = 0; k < kKinds; ++k) {
        unsigned char* f = faces.data() + k * kFace;
        for (int y = 0; y < kFaceHeight; ++y) {
            for (int x = 0; x < kFaceWidth; ++x) {
                bool ink = false;
                if (k >= 9) {
                    ink = x >= 12 && x < 28 && y >= 20 && y < 40;
                } else if (y < 28) {
                    ink = y >= 6 && (y - 6) % 2 == 0 && (y - 6) / 2 <= k && x >= 10 && x < 30;
                } else if (!ownSigns) {
                    const bool frame = (x >= 8 && x < 11) || (x >= 29 && x < 32) || (y >= 32 && y < 35) || (y >= 52 && y < 55);
                    const bool cross = (x >= 19 && x < 21) || (y >= 43 && y < 45);
                    ink = x >= 8 && x < 32 && y >= 32 && y < 55 && (frame || cross);
                } else {
                    ink = y >= 32 + 2 * k && y < 35 + 2 * k && x >= 6 + 2 * k && x < 20 + 2 * k;
                }
                if (ink) f[y * kFaceWidth + x] = kInk;
            }
        }
        if (k == faded) {
            for (size_t i = 0; i < kFace; ++i) f[i] = static_cast<unsigned char>(kPaper - share * (kPaper - f[i]) + 0.5f);
        }
    }
    return faces;
}

TEST(TemplateContrast, OnlyAClearlyFadedFaceOfACommonSignIsRestored) {
    struct Case {
        const char* what;
        int faded;
        float share;
        bool ownSigns;
        bool restored;
    };
    const Case cases[] = {
        {"an evenly lit sheet", -1, 1.0f, false, false},
        {"a face veiled by a reflection", 5, 0.45f, false, true},
        {"the first face veiled", 0, 0.6f, false, true},
        {"a face dimmed as a lamp's fall-off dims it", 5, 0.85f, false, false},
        {"a set whose faces print signs of their own", 5, 0.45f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> before = sheetFaces(c.faded, c.share, c.ownSigns);
        std::vector<unsigned char> faces = before;
        EXPECT_EQ(restoreFadedCharacters(faces.data(), kKinds), c.restored ? 1 : 0);
        for (int k = 0; k < kKinds; ++k) {
            const bool same = std::equal(faces.begin() + k * kFace, faces.begin() + (k + 1) * kFace, before.begin() + k * kFace);
            if (k != c.faded || !c.restored) {
                EXPECT_TRUE(same) << "kind " << k;
                continue;
            }
            // The restored face prints as deep as an unfaded one, where its ink lies.
            const std::vector<unsigned char> even = sheetFaces(-1, 1.0f);
            int worst = 0;
            for (size_t i = 0; i < kFace; ++i) {
                worst = std::max(worst, std::abs(faces[k * kFace + i] - even[k * kFace + i]));
            }
            EXPECT_LE(worst, 4);
        }
    }
}

TEST(TemplateContrast, TooFewKindsOrNoFacesChangeNothing) {
    std::vector<unsigned char> faces = sheetFaces(5, 0.45f);
    EXPECT_EQ(restoreFadedCharacters(faces.data(), 8), 0);
    EXPECT_EQ(restoreFadedCharacters(nullptr, kKinds), 0);
}

}  // namespace

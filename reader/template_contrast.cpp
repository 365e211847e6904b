// Restoring the print contrast of sample-sheet faces faded by a lamp's reflection.
#include "reader/template_contrast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "reader/face_match.h"

namespace {

constexpr int kCharacters = 9;        // the characters suit: kinds 0 .. 8
constexpr int kPaperPercent = 90;     // the paper level's percentile over the interior
constexpr float kSignTop = 0.5f;      // the sign: the lower part of the face, from here ...
constexpr float kSignBottom = 0.95f;  // ... to here (shares of the face's height)
constexpr int kSignY0 = static_cast<int>(kFaceHeight * kSignTop);
constexpr int kSignY1 = static_cast<int>(kFaceHeight * kSignBottom);
constexpr int kSignW = kFaceWidth - 2 * kFaceBorder;
constexpr size_t kSignPixels = static_cast<size_t>(kSignY1 - kSignY0) * kSignW;
constexpr size_t kFacePixels = static_cast<size_t>(kFaceWidth) * kFaceHeight;
// The quick look before the fit: the sign's ink level, this percentile of its band ...
constexpr int kSignInkPercent = 5;
// ... lies this share of the median face's depth or less on some face (the faces the fit finds
// faded lay at 0.6 .. 0.74 of it, an evenly lit sheet's at 0.88 and more).
constexpr float kMayBeFadedShare = 0.85f;

// A face's paper level: the kPaperPercent-th percentile of its interior.
int paperOf(const unsigned char* face) {
    int hist[256] = {};
    int n = 0;
    for (int y = kFaceBorder; y < kFaceHeight - kFaceBorder; ++y) {
        for (int x = kFaceBorder; x < kFaceWidth - kFaceBorder; ++x) {
            ++hist[face[y * kFaceWidth + x]];
            ++n;
        }
    }
    const int at = n * kPaperPercent / 100;
    int seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += hist[v];
        if (seen > at) return v;
    }
    return 255;
}

// The sign's ink of a face: its depth below the paper, row by row over the sign's band.
std::vector<float> signInk(const unsigned char* face) {
    const int paper = paperOf(face);
    std::vector<float> ink;
    ink.reserve(kSignPixels);
    for (int y = kSignY0; y < kSignY1; ++y) {
        for (int x = kFaceBorder; x < kFaceWidth - kFaceBorder; ++x) {
            ink.push_back(static_cast<float>(std::max(0, paper - face[y * kFaceWidth + x])));
        }
    }
    return ink;
}

}  // namespace

void fitCharacterSigns(const unsigned char* faces, SignFit fits[9]) {
    std::vector<std::vector<float>> inks;
    for (int k = 0; k < kCharacters; ++k) inks.push_back(signInk(faces + k * kFacePixels));
    std::vector<float> median(kSignPixels);
    float column[kCharacters];
    for (size_t i = 0; i < kSignPixels; ++i) {
        for (int k = 0; k < kCharacters; ++k) column[k] = inks[static_cast<size_t>(k)][i];
        std::nth_element(column, column + kCharacters / 2, column + kCharacters);
        median[i] = column[kCharacters / 2];
    }
    double mm = 0, ms = 0;
    for (float v : median) {
        mm += static_cast<double>(v) * v;
        ms += v;
    }
    const double n = static_cast<double>(kSignPixels);
    for (int k = 0; k < kCharacters; ++k) {
        const std::vector<float>& a = inks[static_cast<size_t>(k)];
        double am = 0, aa = 0, as = 0;
        for (size_t i = 0; i < kSignPixels; ++i) {
            am += static_cast<double>(a[i]) * median[i];
            aa += static_cast<double>(a[i]) * a[i];
            as += a[i];
        }
        fits[k].gain = mm > 0 ? static_cast<float>(am / mm) : 0;
        const double cov = am - as * ms / n, va = aa - as * as / n, vm = mm - ms * ms / n;
        fits[k].correlation = va > 0 && vm > 0 ? static_cast<float>(cov / std::sqrt(va * vm)) : 0;
    }
}

bool mayBeFaded(const unsigned char* faces, int kinds) {
    if (!faces || kinds < kCharacters) return false;
    int depth[kCharacters], sorted[kCharacters];
    for (int k = 0; k < kCharacters; ++k) {
        const unsigned char* face = faces + k * kFacePixels;
        int hist[256] = {};
        int n = 0;
        for (int y = kSignY0; y < kSignY1; ++y) {
            for (int x = kFaceBorder; x < kFaceWidth - kFaceBorder; ++x) {
                ++hist[face[y * kFaceWidth + x]];
                ++n;
            }
        }
        int ink = 0, seen = 0;
        while (ink < 255 && (seen += hist[ink]) <= n * kSignInkPercent / 100) ++ink;
        depth[k] = sorted[k] = std::max(0, paperOf(face) - ink);
    }
    std::nth_element(sorted, sorted + kCharacters / 2, sorted + kCharacters);
    const int median = sorted[kCharacters / 2];
    for (int k = 0; k < kCharacters; ++k) {
        if (depth[k] < kMayBeFadedShare * median) return true;
    }
    return false;
}

int restoreFadedCharacters(unsigned char* faces, int kinds) {
    if (!mayBeFaded(faces, kinds)) return 0;
    SignFit fits[kCharacters];
    fitCharacterSigns(faces, fits);
    int common = 0;
    float gains[kCharacters];
    for (int k = 0; k < kCharacters; ++k) {
        common += fits[k].correlation >= kCommonSignCorrelation;
        gains[k] = fits[k].gain;
    }
    if (common < kCommonSignFaces) return 0;
    std::nth_element(gains, gains + kCharacters / 2, gains + kCharacters);
    const float medianGain = gains[kCharacters / 2];
    int changed = 0;
    for (int k = 0; k < kCharacters; ++k) {
        const SignFit& f = fits[k];
        if (f.gain <= 0 || f.gain >= kFadedGainShare * medianGain || f.correlation < kCommonSignCorrelation) continue;
        unsigned char* face = faces + k * kFacePixels;
        const int paper = paperOf(face);
        const float deepen = std::min(kMostDeepening, medianGain / f.gain);
        for (size_t i = 0; i < kFacePixels; ++i) {
            if (face[i] >= paper) continue;
            const float v = static_cast<float>(paper) - deepen * static_cast<float>(paper - face[i]);
            face[i] = static_cast<unsigned char>(std::max(0.0f, std::round(v)));
        }
        ++changed;
    }
    return changed;
}

// A hand face drawn for the print-layout tests (numerals, bamboo counts): a face of a drawn
// suit placed off the matcher's face box in a small plane, and blurred.
#pragma once

#include <cstddef>
#include <vector>

#include "reader/face_match.h"

namespace drawnface {

constexpr int kPaper = 200, kInk = 60;
constexpr int kPlaneW = 80, kPlaneH = 100;
constexpr float kFaceX = 20, kFaceY = 20;  // the hand face's box: kFaceWidth x kFaceHeight pixels

// Kind k's face as inked(k, u, v) draws it in canonical face points, shifted by (shiftX,
// shiftY) pixels and scaled by `scale` about the face's centre against handBox, then blurred by
// `blurs` passes of a 3 x 3 box.
template <class Inked>
std::vector<unsigned char> handPlane(Inked inked, int k, float shiftX, float shiftY, float scale, int blurs) {
    std::vector<unsigned char> plane(static_cast<size_t>(kPlaneW) * kPlaneH, kPaper);
    const float cx = kFaceWidth / 2.0f, cy = kFaceHeight / 2.0f;
    for (int y = 0; y < kPlaneH; ++y) {
        for (int x = 0; x < kPlaneW; ++x) {
            const float u = (x + 0.5f - kFaceX - shiftX - cx) / scale + cx;
            const float v = (y + 0.5f - kFaceY - shiftY - cy) / scale + cy;
            if (inked(k, u, v)) plane[static_cast<size_t>(y) * kPlaneW + x] = kInk;
        }
    }
    for (int pass = 0; pass < blurs; ++pass) {
        std::vector<unsigned char> out = plane;
        for (int y = 1; y + 1 < kPlaneH; ++y) {
            for (int x = 1; x + 1 < kPlaneW; ++x) {
                int sum = 0;
                for (int j = -1; j <= 1; ++j) {
                    for (int i = -1; i <= 1; ++i) sum += plane[static_cast<size_t>(y + j) * kPlaneW + x + i];
                }
                out[static_cast<size_t>(y) * kPlaneW + x] = static_cast<unsigned char>((sum + 4) / 9);
            }
        }
        plane = out;
    }
    return plane;
}

// The face box the matcher placed: kFaceWidth x kFaceHeight pixels at (kFaceX, kFaceY).
inline FaceBox handBox() {
    FaceBox b;
    b.x0 = kFaceX;
    b.x1 = kFaceX + kFaceWidth;
    b.y0 = kFaceY;
    b.y1 = kFaceY + kFaceHeight;
    b.bottom = b.y1;
    return b;
}

}  // namespace drawnface

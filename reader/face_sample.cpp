// Canonical face sampling and brightness normalisation on the kernels of one set; see
// face_match.h.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "reader/face_kernels.h"

namespace facekernels {

namespace {

// The transpose of the 8 x 8 bytes at `in` (row stride `stride`) into out (8 rows of 8): in
// 64-bit words where byte order is little-endian, else byte by byte.
void transposeBlock(const unsigned char* in, int stride, unsigned char* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t x[8];
    for (int r = 0; r < 8; ++r) std::memcpy(&x[r], in + r * stride, 8);
    // Swap the off-diagonal blocks of 4, then of 2, then of 1 (byte j of word r is element (r, j)).
    constexpr uint64_t low4 = 0x00000000FFFFFFFFull, low2 = 0x0000FFFF0000FFFFull, low1 = 0x00FF00FF00FF00FFull;
    for (int r = 0; r < 4; ++r) {
        const uint64_t a = x[r], b = x[r + 4];
        x[r] = (a & low4) | (b << 32);
        x[r + 4] = (a >> 32) | (b & ~low4);
    }
    for (int r : {0, 1, 4, 5}) {
        const uint64_t a = x[r], b = x[r + 2];
        x[r] = (a & low2) | ((b << 16) & ~low2);
        x[r + 2] = ((a >> 16) & low2) | (b & ~low2);
    }
    for (int r : {0, 2, 4, 6}) {
        const uint64_t a = x[r], b = x[r + 1];
        x[r] = (a & low1) | ((b << 8) & ~low1);
        x[r + 1] = ((a >> 8) & low1) | (b & ~low1);
    }
    std::memcpy(out, x, 64);
#else
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) out[c * 8 + r] = in[r * stride + c];
    }
#endif
}


}  // namespace

void sampleWith(const FaceKernels& kn, const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn,
                float scale, int margin, unsigned char* window) {
    if (margin < 0 || margin > kFaceMargin) {
        reference::sampleFace(plane, w, h, face, turn, scale, margin, window);
        return;
    }
    const int ww = kFaceWidth + 2 * margin, wh = kFaceHeight + 2 * margin;
    const bool turned = turn != kStanding;
    const int outW = turned ? wh : ww, outH = turned ? ww : wh;
    const float unitsX = static_cast<float>(turned ? kFaceHeight : kFaceWidth);
    const float unitsY = static_cast<float>(turned ? kFaceWidth : kFaceHeight);
    const float fw = face.x1 - face.x0, fh = face.y1 - face.y0;
    const float left = face.x0 - 0.5f, top = face.y0 - 0.5f;
    const int k = std::clamp(static_cast<int>(std::ceil(std::max(fw / unitsX, fh / unitsY) * scale - 0.05f)), 1, 3);
    // The taps' source positions along one axis for sub-tap a, computed as the reference does.
    auto positions = [&](int n, int a, float units, float origin, float extent, float* v) {
        const float within = (a + 0.5f) / k;
        for (int p = 0; p < n; ++p) {
            float s = (p - margin + within) / units;
            s = 0.5f + (s - 0.5f) * scale;
            v[p] = origin + s * extent;
        }
    };
    float v[kMaxSide];

    const int stride = (outW + 7) / 8 * 8;
    AcrossTaps tx;
    tx.count = k * stride;
    bool anyAcross = false;
    for (int a = 0; a < k; ++a) {
        positions(outW, a, unitsX, left, fw, v);
        for (int p = 0; p < stride; ++p) {
            const int j = a * stride + p;
            tx.i0[j] = tx.i1[j] = 0;
            tx.f[j] = tx.keep[j] = 0;
            if (p >= outW || !(v[p] >= 0 && v[p] <= w - 1)) continue;
            const int i0 = static_cast<int>(v[p]);
            tx.i0[j] = i0;
            tx.i1[j] = std::min(i0 + 1, w - 1);
            tx.f[j] = v[p] - i0;
            tx.keep[j] = 1;
            anyAcross = true;
        }
    }
    for (int c = 0; c < tx.count / 8; ++c) {
        int lo = w, hi = -1;
        for (int j = 8 * c; j < 8 * c + 8; ++j) {
            if (tx.keep[j] == 0) continue;
            lo = std::min(lo, tx.i0[j]);
            hi = std::max(hi, tx.i1[j]);
        }
        tx.direct[c] = hi >= 0 && hi - lo < 16 && lo + 16 <= w;
        tx.base[c] = tx.direct[c] ? lo : 0;
        std::memset(tx.pickLeft[c], 0x80, 32);
        std::memset(tx.pickRight[c], 0x80, 32);
        for (int i = 0; i < 8; ++i) {
            const int j = 8 * c + i;
            if (!tx.direct[c] || tx.keep[j] == 0) continue;
            tx.pickLeft[c][4 * i] = static_cast<unsigned char>(tx.i0[j] - lo);
            tx.pickRight[c][4 * i] = static_cast<unsigned char>(tx.i1[j] - lo);
        }
    }
    int yi0[kMaxTaps * kMaxSide], yi1[kMaxTaps * kMaxSide];
    float yf[kMaxTaps * kMaxSide];
    bool yInside[kMaxTaps * kMaxSide];
    bool anyDown = false;
    for (int a = 0; a < k; ++a) {
        positions(outH, a, unitsY, top, fh, v);
        for (int p = 0; p < outH; ++p) {
            const int q = p * k + a;
            yInside[q] = v[p] >= 0 && v[p] <= h - 1;
            if (!yInside[q]) continue;
            const int i0 = static_cast<int>(v[p]);
            yi0[q] = i0;
            yi1[q] = std::min(i0 + 1, h - 1);
            yf[q] = v[p] - i0;
            anyDown = true;
        }
    }
    if (!anyAcross || !anyDown) {
        std::memset(window, 0, static_cast<size_t>(ww) * wh);
        return;
    }

    // Source rows interpolated across, kept for the taps that read them again: slot r mod
    // kRowCache holds row r, so the rows of one output row (spanning less than kRowCache) never
    // evict each other; a wider span takes rows computed apart.
    alignas(32) float cache[kRowCache][kMaxTaps * kTapStride];
    alignas(32) float apart[2 * kMaxTaps][kMaxTaps * kTapStride];
    alignas(32) float zero[kMaxTaps * kTapStride];
    int cached[kRowCache];
    std::fill(cached, cached + kRowCache, -1);
    std::fill(zero, zero + tx.count, 0.0f);
    auto cachedRow = [&](int r) -> const float* {
        float* slot = cache[r % kRowCache];
        if (cached[r % kRowCache] != r) {
            kn.across(plane + static_cast<size_t>(r) * w, tx, slot);
            cached[r % kRowCache] = r;
        }
        return slot;
    };
    // A turned face's rows (in the plane's orientation) go to `lying` (a left turn's bottom up),
    // which is then transposed into the window; its rows past the face stay zero.
    constexpr int kLyingRows = (kFaceWidth + 2 * kFaceMargin + 7) / 8 * 8;
    alignas(32) unsigned char lying[kLyingRows * kTapStride];
    if (turned) std::memset(lying + outH * stride, 0, static_cast<size_t>(kLyingRows - outH) * stride);
    alignas(32) unsigned char bytes[kTapStride];
    for (int qo = 0; qo < outH; ++qo) {
        // A tap outside the plane adds the interpolation of zero rows, 0, which changes no sum.
        const float* r0[kMaxTaps];
        const float* r1[kMaxTaps];
        float fy[kMaxTaps];
        int lo = h, hi = -1;
        for (int b = 0; b < k; ++b) {
            const int q = qo * k + b;
            if (!yInside[q]) continue;
            lo = std::min(lo, yi0[q]);
            hi = std::max(hi, yi1[q]);
        }
        for (int b = 0; b < k; ++b) {
            const int q = qo * k + b;
            if (!yInside[q]) {
                r0[b] = r1[b] = zero;
                fy[b] = 0;
            } else if (hi - lo < kRowCache) {
                r0[b] = cachedRow(yi0[q]);
                r1[b] = cachedRow(yi1[q]);
                fy[b] = yf[q];
            } else {
                kn.across(plane + static_cast<size_t>(yi0[q]) * w, tx, apart[2 * b]);
                kn.across(plane + static_cast<size_t>(yi1[q]) * w, tx, apart[2 * b + 1]);
                r0[b] = apart[2 * b];
                r1[b] = apart[2 * b + 1];
                fy[b] = yf[q];
            }
        }
        if (turn == kStanding && qo < outH - 1) {
            // The padding spills into the next row, which is written after.
            kn.emitRow(k, r0, r1, fy, stride, window + static_cast<size_t>(qo) * ww);
            continue;
        }
        if (turn == kStanding) {
            kn.emitRow(k, r0, r1, fy, stride, bytes);
            std::memcpy(window + static_cast<size_t>(qo) * ww, bytes, ww);
        } else {
            kn.emitRow(k, r0, r1, fy, stride, lying + (turn == kTurnedLeft ? outH - 1 - qo : qo) * stride);
        }
    }
    if (!turned) return;
    // Left: window (i, j) = lying (j, i); right: window (i, j) = lying (outW - 1 - j, i).
    const int rowBlocks = (outH + 7) / 8;
    for (int bi = 0; bi < rowBlocks; ++bi) {
        for (int bj = 0; bj < stride / 8; ++bj) {
            unsigned char block[8][8];
            transposeBlock(lying + bi * 8 * stride + bj * 8, stride, block[0]);
            const int cols = std::min(8, ww - bi * 8);
            for (int c = 0; c < 8; ++c) {
                const int p = bj * 8 + c;
                if (p >= outW) break;
                const int row = turn == kTurnedLeft ? p : outW - 1 - p;
                std::memcpy(window + row * ww + bi * 8, block[c], cols);
            }
        }
    }
}

void normaliseWith(const FaceKernels& kn, unsigned char* window, int margin) {
    if (margin < 0 || margin > kFaceMargin) {
        reference::normaliseFace(window, margin);
        return;
    }
    const int ww = kFaceWidth + 2 * margin, wh = kFaceHeight + 2 * margin;
    const unsigned char* interior = window + (margin + kFaceBorder) * ww + margin + kFaceBorder;
    // The paper level: the least v with more than 9/10 of the interior at most v.
    const int target = (9 * kInnerSize) / 10;
    int lo = 0, hi = 255;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (kn.countAtMost(interior, ww, mid) > target) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    const int paper = std::max(lo, 1);
    alignas(32) unsigned char scaled[kWindowSize];
    alignas(32) uint16_t across[kWindowSize];
    kn.scale(window, ww * wh, paper, scaled);
    kn.blur(scaled, ww, wh, across, window);
}


}  // namespace facekernels

void sampleFace(KernelSet set, const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn,
                float scale, int margin, unsigned char* window) {
    facekernels::sampleWith(facekernels::faceKernels(set), plane, w, h, face, turn, scale, margin, window);
}

void sampleFace(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale, int margin,
                unsigned char* window) {
    facekernels::sampleWith(facekernels::faceKernels(activeKernelSet()), plane, w, h, face, turn, scale, margin, window);
}

void normaliseFace(KernelSet set, unsigned char* window, int margin) {
    facekernels::normaliseWith(facekernels::faceKernels(set), window, margin);
}

void normaliseFace(unsigned char* window, int margin) { facekernels::normaliseWith(facekernels::faceKernels(activeKernelSet()), window, margin); }


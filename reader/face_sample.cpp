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

namespace {

// The geometry of one sampling call: the window, its orientation against the plane, and the
// k x k taps per window pixel.
struct SampleGeometry {
    int ww, wh;              // the window (standing)
    bool turned;
    int outW, outH;          // the sampled block in the plane's orientation
    float unitsX, unitsY;    // canonical units across and down the plane
    float fw, fh, left, top;
    int k;
    int margin;
    float scale;
    int stride;              // a tap row's outputs, padded to whole 8-lane vectors

    // The taps' source positions along one axis for sub-tap a, computed as the reference does.
    void positions(int n, int a, float units, float origin, float extent, float* v) const {
        const float within = (a + 0.5f) / k;
        for (int p = 0; p < n; ++p) {
            float s = (p - margin + within) / units;
            s = 0.5f + (s - 0.5f) * scale;
            v[p] = origin + s * extent;
        }
    }
};

SampleGeometry sampleGeometry(const FaceBox& face, FaceTurn turn, float scale, int margin) {
    SampleGeometry g;
    g.ww = kFaceWidth + 2 * margin;
    g.wh = kFaceHeight + 2 * margin;
    g.turned = turn != kStanding;
    g.outW = g.turned ? g.wh : g.ww;
    g.outH = g.turned ? g.ww : g.wh;
    g.unitsX = static_cast<float>(g.turned ? kFaceHeight : kFaceWidth);
    g.unitsY = static_cast<float>(g.turned ? kFaceWidth : kFaceHeight);
    g.fw = face.x1 - face.x0;
    g.fh = face.y1 - face.y0;
    g.left = face.x0 - 0.5f;
    g.top = face.y0 - 0.5f;
    g.k = std::clamp(static_cast<int>(std::ceil(std::max(g.fw / g.unitsX, g.fh / g.unitsY) * scale - 0.05f)), 1, 3);
    g.margin = margin;
    g.scale = scale;
    g.stride = (g.outW + 7) / 8 * 8;
    return g;
}

// The taps across (see AcrossTaps) of a plane w wide; false when none lies on the plane.
bool acrossTaps(const SampleGeometry& g, int w, AcrossTaps& tx) {
    float v[kMaxSide];
    const int k = g.k, stride = g.stride;
    tx.count = k * stride;
    bool any = false;
    for (int a = 0; a < k; ++a) {
        g.positions(g.outW, a, g.unitsX, g.left, g.fw, v);
        for (int p = 0; p < stride; ++p) {
            const int j = a * stride + p;
            tx.i0[j] = tx.i1[j] = 0;
            tx.f[j] = tx.keep[j] = 0;
            if (p >= g.outW || !(v[p] >= 0 && v[p] <= w - 1)) continue;
            const int i0 = static_cast<int>(v[p]);
            tx.i0[j] = i0;
            tx.i1[j] = std::min(i0 + 1, w - 1);
            tx.f[j] = v[p] - i0;
            tx.keep[j] = 1;
            any = true;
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
    return any;
}

// The taps down of a plane h high: tap b of output row p at p * k + b, with its two source rows
// and fraction where it lies on the plane.
struct DownTaps {
    int i0[kMaxTaps * kMaxSide], i1[kMaxTaps * kMaxSide];
    float f[kMaxTaps * kMaxSide];
    bool inside[kMaxTaps * kMaxSide];
};

// Fills the taps down; false when none lies on the plane.
bool downTaps(const SampleGeometry& g, int h, DownTaps& ty) {
    float v[kMaxSide];
    bool any = false;
    for (int a = 0; a < g.k; ++a) {
        g.positions(g.outH, a, g.unitsY, g.top, g.fh, v);
        for (int p = 0; p < g.outH; ++p) {
            const int q = p * g.k + a;
            ty.inside[q] = v[p] >= 0 && v[p] <= h - 1;
            if (!ty.inside[q]) continue;
            const int i0 = static_cast<int>(v[p]);
            ty.i0[q] = i0;
            ty.i1[q] = std::min(i0 + 1, h - 1);
            ty.f[q] = v[p] - i0;
            any = true;
        }
    }
    return any;
}

// Source rows interpolated across, kept for the taps that read them again: slot r mod
// kRowCache holds row r, so the rows of one output row (spanning less than kRowCache) never
// evict each other; a wider span takes rows computed apart.
struct AcrossRows {
    alignas(32) float cache[kRowCache][kMaxTaps * kTapStride];
    alignas(32) float apart[2 * kMaxTaps][kMaxTaps * kTapStride];
    alignas(32) float zero[kMaxTaps * kTapStride];
    int cached[kRowCache];
};

// Emits the output rows (in the plane's orientation): into the window when standing, else into
// `lying` (a left turn's bottom up), stride g.stride.
void emitRows(const FaceKernels& kn, const unsigned char* plane, int w, int h, const SampleGeometry& g, FaceTurn turn,
              const AcrossTaps& tx, const DownTaps& ty, unsigned char* window, unsigned char* lying) {
    const int k = g.k, stride = g.stride, outH = g.outH, ww = g.ww;
    AcrossRows rows;
    std::fill(rows.cached, rows.cached + kRowCache, -1);
    std::fill(rows.zero, rows.zero + tx.count, 0.0f);
    static_assert((kRowCache & (kRowCache - 1)) == 0, "slot r & (kRowCache - 1) is r mod kRowCache (r >= 0)");
    auto cachedRow = [&](int r) -> const float* {
        const int at = r & (kRowCache - 1);
        float* slot = rows.cache[at];
        if (rows.cached[at] != r) {
            kn.across(plane + static_cast<size_t>(r) * w, tx, slot);
            rows.cached[at] = r;
        }
        return slot;
    };
    alignas(32) unsigned char bytes[kTapStride];
    for (int qo = 0; qo < outH; ++qo) {
        // A tap outside the plane adds the interpolation of zero rows, 0, which changes no sum.
        const float* r0[kMaxTaps];
        const float* r1[kMaxTaps];
        float fy[kMaxTaps];
        int lo = h, hi = -1;
        for (int b = 0; b < k; ++b) {
            const int q = qo * k + b;
            if (!ty.inside[q]) continue;
            lo = std::min(lo, ty.i0[q]);
            hi = std::max(hi, ty.i1[q]);
        }
        for (int b = 0; b < k; ++b) {
            const int q = qo * k + b;
            if (!ty.inside[q]) {
                r0[b] = r1[b] = rows.zero;
                fy[b] = 0;
            } else if (hi - lo < kRowCache) {
                r0[b] = cachedRow(ty.i0[q]);
                r1[b] = cachedRow(ty.i1[q]);
                fy[b] = ty.f[q];
            } else {
                kn.across(plane + static_cast<size_t>(ty.i0[q]) * w, tx, rows.apart[2 * b]);
                kn.across(plane + static_cast<size_t>(ty.i1[q]) * w, tx, rows.apart[2 * b + 1]);
                r0[b] = rows.apart[2 * b];
                r1[b] = rows.apart[2 * b + 1];
                fy[b] = ty.f[q];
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
}

// A turned face's lying rows into the standing window. Left: window (i, j) = lying (j, i);
// right: window (i, j) = lying (outW - 1 - j, i).
void standUp(const SampleGeometry& g, FaceTurn turn, const unsigned char* lying, unsigned char* window) {
    const int rowBlocks = (g.outH + 7) / 8, stride = g.stride, ww = g.ww, outW = g.outW;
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

}  // namespace

void sampleWith(const FaceKernels& kn, const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn,
                float scale, int margin, unsigned char* window) {
    if (margin < 0 || margin > kFaceMargin) {
        reference::sampleFace(plane, w, h, face, turn, scale, margin, window);
        return;
    }
    const SampleGeometry g = sampleGeometry(face, turn, scale, margin);
    AcrossTaps tx;
    DownTaps ty;
    const bool anyAcross = acrossTaps(g, w, tx);
    const bool anyDown = downTaps(g, h, ty);
    if (!anyAcross || !anyDown) {
        std::memset(window, 0, static_cast<size_t>(g.ww) * g.wh);
        return;
    }
    // A turned face's rows past the face stay zero.
    constexpr int kLyingRows = (kFaceWidth + 2 * kFaceMargin + 7) / 8 * 8;
    alignas(32) unsigned char lying[kLyingRows * kTapStride];
    if (g.turned) std::memset(lying + g.outH * g.stride, 0, static_cast<size_t>(kLyingRows - g.outH) * g.stride);
    emitRows(kn, plane, w, h, g, turn, tx, ty, window, lying);
    if (g.turned) standUp(g, turn, lying, window);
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


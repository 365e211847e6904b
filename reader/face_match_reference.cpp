// The straightforward versions of face sampling, normalisation, templates and matching, kept
// as the reference that the fast ones (face_match.cpp) are tested against bit for bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "reader/face_match.h"

namespace reference {

namespace {

constexpr int kInnerW = kFaceWidth - 2 * kFaceBorder;
constexpr int kInnerH = kFaceHeight - 2 * kFaceBorder;
constexpr int kWindowW = kFaceWidth + 2 * kFaceMargin;
constexpr int kWindowH = kFaceHeight + 2 * kFaceMargin;
// The coarse first search: shifts -2, 0, 2 either way; then the nearest kinds over all shifts.
constexpr int kCoarseReach = 2, kCoarseStep = 2;
constexpr int kFineKinds = 6;
// The scale search is left out when the nearest kind already leads by this margin.
constexpr float kDecisiveMargin = 0.5f;
// Blocks of the lower bounds: kBlock x kBlock pixels of the interior for the coarse bound,
// kFineBlock x kFineBlock for the fine one.
constexpr int kBlock = 4, kFineBlock = 2;
constexpr int kBlockCount = (kInnerW / kBlock) * (kInnerH / kBlock);
constexpr int kFineBlockCount = (kInnerW / kFineBlock) * (kInnerH / kFineBlock);
static_assert(kBlock <= 4 && (kFaceWidth - 2 * kFaceBorder) * (kFaceHeight - 2 * kFaceBorder) / (kBlock * kBlock) *
                      int64_t{200 * kBlock * kBlock} * (200 * kBlock * kBlock) < (int64_t{1} << 31),
              "block products sum within int32");
static_assert(kInnerW % kBlock == 0 && kInnerH % kBlock == 0 && kBlock % kFineBlock == 0,
              "the interior splits into whole blocks");

// Ink of a normalised hand window (kWindowW x kWindowH).
void windowInk(const unsigned char* window, int16_t* ink) {
    for (int i = 0; i < kWindowW * kWindowH; ++i) ink[i] = static_cast<int16_t>(kFacePaper - window[i]);
}

struct Placement {
    float distance;
    float gain;
};

// The distance at one shift, from the hand ink, its squared sum over the shifted interior and
// the template.
Placement placementDistance(const int16_t* ink, int64_t handSquares, const FaceTemplate& t, int dx, int dy) {
    int64_t cross = 0;
    const int16_t* tp = t.ink.data();
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* hp = ink + (kFaceMargin + kFaceBorder + dy + y) * kWindowW + kFaceMargin + kFaceBorder + dx;
        const int16_t* trow = tp + y * kInnerW;
        int32_t acc = 0;
        for (int x = 0; x < kInnerW; ++x) acc += hp[x] * trow[x];
        cross += acc;
    }
    double gain = t.sumSquares > 0 ? static_cast<double>(cross) / t.sumSquares : 1.0;
    gain = std::clamp(gain, 0.7, 1.4);
    double d = (handSquares - 2 * gain * cross + gain * gain * t.sumSquares) / (kInnerW * kInnerH);
    return {static_cast<float>(std::max(0.0, d)), static_cast<float>(gain)};
}

int64_t shiftedSquares(const int16_t* ink, int dx, int dy) {
    int64_t s = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* hp = ink + (kFaceMargin + kFaceBorder + dy + y) * kWindowW + kFaceMargin + kFaceBorder + dx;
        for (int x = 0; x < kInnerW; ++x) s += hp[x] * hp[x];
    }
    return s;
}

bool hasBlocks(const FaceTemplate& t) {
    return t.blocks.size() == static_cast<size_t>(kBlockCount) && t.fineBlocks.size() == static_cast<size_t>(kFineBlockCount);
}

// One sampled, normalised hand window with its ink and the squared sums of every shift.
struct HandWindow {
    std::array<int16_t, kWindowW * kWindowH> ink;
    std::array<int64_t, (2 * kFaceShift + 1) * (2 * kFaceShift + 1)> squares;
    std::array<int32_t, (kWindowW + 1) * (kWindowH + 1)> inkTable;  // summed-area table of the ink
};

// The hand's sums over B x B blocks of the interior shifted by (dx, dy), and the sum of their
// squares.
template <int B>
int64_t handBlocks(const HandWindow& hw, int dx, int dy, int16_t* blocks) {
    const int32_t* t = hw.inkTable.data();
    const int stride = kWindowW + 1;
    int64_t squares = 0;
    for (int by = 0; by < kInnerH / B; ++by) {
        const int y0 = kFaceMargin + kFaceBorder + dy + by * B, y1 = y0 + B;
        for (int bx = 0; bx < kInnerW / B; ++bx) {
            const int x0 = kFaceMargin + kFaceBorder + dx + bx * B, x1 = x0 + B;
            int32_t v = t[y1 * stride + x1] - t[y0 * stride + x1] - t[y1 * stride + x0] + t[y0 * stride + x0];
            blocks[by * (kInnerW / B) + bx] = static_cast<int16_t>(v);
            squares += static_cast<int64_t>(v) * v;
        }
    }
    return squares;
}

// A lower bound of placementDistance from the sums over B x B blocks: over a block, the sum of
// (h - g t)^2 is at least the square of the block's sum of h - g t over its pixel count, for
// every gain g; the bound is the least over the gains 0.7 .. 1.4.
// Block sums stay within -55 B^2 .. 200 B^2 (int16 for B <= 4) and their products summed
// over all blocks within int32.
template <int B>
double blockBound(const int16_t* hand, int64_t handSquares, const int16_t* blocks, int64_t blockSquares) {
    int32_t cross = 0;
    for (int i = 0; i < (kInnerW / B) * (kInnerH / B); ++i) cross += hand[i] * blocks[i];
    double gain = blockSquares > 0 ? static_cast<double>(cross) / blockSquares : 1.0;
    gain = std::clamp(gain, 0.7, 1.4);
    double d = (handSquares - 2 * gain * cross + gain * gain * blockSquares) / (B * B);
    return d / (kInnerW * kInnerH);
}

// The template's sums over B x B blocks and the sum of their squares.
template <int B>
int64_t templateBlocks(const std::vector<int16_t>& ink, std::vector<int16_t>& blocks) {
    std::vector<int32_t> sums((kInnerW / B) * (kInnerH / B), 0);
    for (int y = 0; y < kInnerH; ++y) {
        for (int x = 0; x < kInnerW; ++x) sums[(y / B) * (kInnerW / B) + x / B] += ink[y * kInnerW + x];
    }
    blocks.assign(sums.begin(), sums.end());
    int64_t squares = 0;
    for (int32_t v : sums) squares += static_cast<int64_t>(v) * v;
    return squares;
}


void prepareWindow(const unsigned char* strip, int w, int h, const FaceBox& face, FaceTurn turn, float scale,
                   HandWindow& out) {
    std::array<unsigned char, kWindowW * kWindowH> window;
    reference::sampleFace(strip, w, h, face, turn, scale, kFaceMargin, window.data());
    reference::normaliseFace(window.data(), kFaceMargin);
    windowInk(window.data(), out.ink.data());
    // Squared ink of every shifted interior from a summed-area table, and one of the ink.
    std::array<int64_t, (kWindowW + 1) * (kWindowH + 1)> table;
    std::fill(table.begin(), table.begin() + kWindowW + 1, 0);
    std::fill(out.inkTable.begin(), out.inkTable.begin() + kWindowW + 1, 0);
    for (int y = 0; y < kWindowH; ++y) {
        int64_t rowSum = 0;
        int32_t rowInk = 0;
        table[(y + 1) * (kWindowW + 1)] = 0;
        out.inkTable[(y + 1) * (kWindowW + 1)] = 0;
        for (int x = 0; x < kWindowW; ++x) {
            int v = out.ink[y * kWindowW + x];
            rowSum += v * v;
            rowInk += v;
            table[(y + 1) * (kWindowW + 1) + x + 1] = table[y * (kWindowW + 1) + x + 1] + rowSum;
            out.inkTable[(y + 1) * (kWindowW + 1) + x + 1] = out.inkTable[y * (kWindowW + 1) + x + 1] + rowInk;
        }
    }
    int k = 0;
    for (int dy = -kFaceShift; dy <= kFaceShift; ++dy) {
        for (int dx = -kFaceShift; dx <= kFaceShift; ++dx) {
            int x0 = kFaceMargin + kFaceBorder + dx, y0 = kFaceMargin + kFaceBorder + dy;
            int x1 = x0 + kInnerW, y1 = y0 + kInnerH;
            out.squares[k++] = table[y1 * (kWindowW + 1) + x1] - table[y0 * (kWindowW + 1) + x1] -
                               table[y1 * (kWindowW + 1) + x0] + table[y0 * (kWindowW + 1) + x0];
        }
    }
}

// The best placement of the template over the shifts (cx, cy) -reach .. +reach taken every
// `step`, within -kFaceShift .. kFaceShift (first best in row-major shift order); distance
// holds the best so far and is lowered.
void bestShiftAround(const HandWindow& hw, const FaceTemplate& t, int cx, int cy, int reach, int step,
                     float& distance, int& bdx, int& bdy) {
    for (int dy = cy - reach; dy <= cy + reach; dy += step) {
        if (dy < -kFaceShift || dy > kFaceShift) continue;
        for (int dx = cx - reach; dx <= cx + reach; dx += step) {
            if (dx < -kFaceShift || dx > kFaceShift) continue;
            int k = (dy + kFaceShift) * (2 * kFaceShift + 1) + dx + kFaceShift;
            Placement p = placementDistance(hw.ink.data(), hw.squares[k], t, dx, dy);
            if (p.distance < distance) {
                distance = p.distance;
                bdx = dx;
                bdy = dy;
            }
        }
    }
}

// The distance at one shift over the pixels where two templates differ, each pixel weighted
// by that difference, with the gain fitted under the same weights.
float weightedDistance(const HandWindow& hw, const FaceTemplate& t, const std::vector<int16_t>& weight, int dx,
                       int dy) {
    int64_t sw = 0, swht = 0, swtt = 0, swhh = 0;
    // Per row the sums stay within int32 (weights <= 255, ink within -55 .. 200).
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* hp = hw.ink.data() + (kFaceMargin + kFaceBorder + dy + y) * kWindowW + kFaceMargin +
                            kFaceBorder + dx;
        const int16_t* tp = t.ink.data() + y * kInnerW;
        const int16_t* wp = weight.data() + y * kInnerW;
        int32_t rw = 0, rht = 0, rtt = 0, rhh = 0;
        for (int x = 0; x < kInnerW; ++x) {
            int32_t wv = wp[x];
            rw += wv;
            rht += wv * (hp[x] * tp[x]);
            rtt += wv * (tp[x] * tp[x]);
            rhh += wv * (hp[x] * hp[x]);
        }
        sw += rw;
        swht += rht;
        swtt += rtt;
        swhh += rhh;
    }
    if (sw == 0) return 0;
    double gain = swtt > 0 ? static_cast<double>(swht) / swtt : 1.0;
    gain = std::clamp(gain, 0.7, 1.4);
    double d = (swhh - 2 * gain * swht + gain * gain * swtt) / sw;
    return static_cast<float>(std::max(0.0, d));
}

}  // namespace

void sampleFace(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale, int margin,
                unsigned char* window) {
    const int ww = kFaceWidth + 2 * margin, wh = kFaceHeight + 2 * margin;
    // Sample in the plane's own orientation (a turned face is wide there), then turn the result.
    const bool turned = turn != kStanding;
    const int outW = turned ? wh : ww, outH = turned ? ww : wh;
    const int marginX = margin, marginY = margin;
    const float unitsX = static_cast<float>(turned ? kFaceHeight : kFaceWidth);
    const float unitsY = static_cast<float>(turned ? kFaceWidth : kFaceHeight);
    const float fw = face.x1 - face.x0, fh = face.y1 - face.y0;
    const float left = face.x0 - 0.5f, top = face.y0 - 0.5f;

    // Sample positions: k per output pixel along each axis (as many as source pixels fall on
    // an output pixel, 1 to 3), scaled about the face centre.
    const int k = std::clamp(static_cast<int>(std::ceil(std::max(fw / unitsX, fh / unitsY) * scale - 0.05f)), 1, 3);
    struct Tap {
        int i0, i1;
        float f;
        bool inside;
    };
    auto taps = [&](int n, int m, float units, float origin, float extent, int limit) {
        std::vector<Tap> out(static_cast<size_t>(n) * k);
        for (int p = 0; p < n; ++p) {
            for (int a = 0; a < k; ++a) {
                float s = (p - m + (a + 0.5f) / k) / units;
                s = 0.5f + (s - 0.5f) * scale;
                float v = origin + s * extent;
                Tap& t = out[static_cast<size_t>(p) * k + a];
                t.inside = v >= 0 && v <= limit - 1;
                int i0 = t.inside ? static_cast<int>(v) : 0;
                t.i0 = i0;
                t.i1 = std::min(i0 + 1, limit - 1);
                t.f = t.inside ? v - i0 : 0;
            }
        }
        return out;
    };
    std::vector<Tap> tx = taps(outW, marginX, unitsX, left, fw, w);
    std::vector<Tap> ty = taps(outH, marginY, unitsY, top, fh, h);

    // Each source row's interpolation across, done once for all the taps that read it.
    const int tapCount = outW * k;
    int rowLo = h, rowHi = -1;
    for (const Tap& ry : ty) {
        if (!ry.inside) continue;
        rowLo = std::min(rowLo, ry.i0);
        rowHi = std::max(rowHi, ry.i1);
    }
    std::vector<float> across(rowHi >= rowLo ? static_cast<size_t>(rowHi - rowLo + 1) * tapCount : 0);
    for (int r = rowLo; r <= rowHi; ++r) {
        const unsigned char* src = plane + static_cast<size_t>(r) * w;
        float* dst = across.data() + static_cast<size_t>(r - rowLo) * tapCount;
        for (int p = 0; p < tapCount; ++p) {
            const Tap& rx = tx[p];
            dst[p] = rx.inside ? src[rx.i0] + (src[rx.i1] - src[rx.i0]) * rx.f : 0.0f;
        }
    }
    std::vector<float> sums(static_cast<size_t>(outW) * outH, 0.0f);
    std::vector<float> line(static_cast<size_t>(outW) * k);
    for (int q = 0; q < outH * k; ++q) {
        const Tap& ry = ty[q];
        if (!ry.inside) continue;
        const float* r0 = across.data() + static_cast<size_t>(ry.i0 - rowLo) * tapCount;
        const float* r1 = across.data() + static_cast<size_t>(ry.i1 - rowLo) * tapCount;
        for (int p = 0; p < tapCount; ++p) {
            if (!tx[p].inside) {
                line[p] = 0;
                continue;
            }
            float a = r0[p], b = r1[p];
            line[p] = a + (b - a) * ry.f;
        }
        float* out = sums.data() + static_cast<size_t>(q / k) * outW;
        for (int p = 0; p < outW; ++p) {
            for (int a = 0; a < k; ++a) out[p] += line[k * p + a];
        }
    }
    for (int j = 0; j < wh; ++j) {
        for (int i = 0; i < ww; ++i) {
            int p, q;
            if (turn == kStanding) {
                p = i;
                q = j;
            } else if (turn == kTurnedLeft) {
                // The face's top lies at the left: standing (i, j) is (j, outH - 1 - i) there.
                p = j;
                q = outH - 1 - i;
            } else {
                p = outW - 1 - j;
                q = i;
            }
            window[j * ww + i] = static_cast<unsigned char>(sums[static_cast<size_t>(q) * outW + p] / (k * k) + 0.5f);
        }
    }
}

void normaliseFace(unsigned char* window, int margin) {
    const int ww = kFaceWidth + 2 * margin, wh = kFaceHeight + 2 * margin;
    int histogram[256] = {};
    int n = 0;
    for (int y = margin + kFaceBorder; y < margin + kFaceHeight - kFaceBorder; ++y) {
        for (int x = margin + kFaceBorder; x < margin + kFaceWidth - kFaceBorder; ++x) {
            ++histogram[window[y * ww + x]];
            ++n;
        }
    }
    int target = (9 * n) / 10, seen = 0, paper = 255;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen > target) {
            paper = v;
            break;
        }
    }
    paper = std::max(paper, 1);
    std::vector<unsigned char> scaled(static_cast<size_t>(ww) * wh);
    for (int i = 0; i < ww * wh; ++i) {
        int v = (window[i] * kFacePaper + paper / 2) / paper;
        scaled[i] = static_cast<unsigned char>(std::min(v, 255));
    }
    // 1 2 1 across, then down (edges replicated); the sum of 16 weights, rounded.
    std::vector<int> across(static_cast<size_t>(ww) * wh);
    for (int y = 0; y < wh; ++y) {
        const unsigned char* r = scaled.data() + static_cast<size_t>(y) * ww;
        int* a = across.data() + static_cast<size_t>(y) * ww;
        for (int x = 0; x < ww; ++x) a[x] = r[std::max(0, x - 1)] + 2 * r[x] + r[std::min(ww - 1, x + 1)];
    }
    for (int y = 0; y < wh; ++y) {
        const int* up = across.data() + static_cast<size_t>(std::max(0, y - 1)) * ww;
        const int* mid = across.data() + static_cast<size_t>(y) * ww;
        const int* down = across.data() + static_cast<size_t>(std::min(wh - 1, y + 1)) * ww;
        for (int x = 0; x < ww; ++x) window[y * ww + x] = static_cast<unsigned char>((up[x] + 2 * mid[x] + down[x] + 8) / 16);
    }
}

FaceTemplate makeTemplate(const unsigned char* face) {
    FaceTemplate t;
    t.ink.resize(kInnerW * kInnerH);
    for (int y = 0; y < kInnerH; ++y) {
        for (int x = 0; x < kInnerW; ++x) {
            int v = kFacePaper - face[(y + kFaceBorder) * kFaceWidth + x + kFaceBorder];
            t.ink[y * kInnerW + x] = static_cast<int16_t>(v);
            t.sum += v;
            t.sumSquares += static_cast<int64_t>(v) * v;
        }
    }
    t.blockSquares = templateBlocks<kBlock>(t.ink, t.blocks);
    t.fineBlockSquares = templateBlocks<kFineBlock>(t.ink, t.fineBlocks);
    t.blockResidual = blockResidual(t.sumSquares, t.blockSquares, kBlock * kBlock);
    t.fineBlockResidual = blockResidual(t.sumSquares, t.fineBlockSquares, kFineBlock * kFineBlock);
    return t;
}

float faceDistance(const unsigned char* window, const FaceTemplate& tmpl, int dx, int dy, float* gain) {
    std::array<int16_t, kWindowW * kWindowH> ink;
    windowInk(window, ink.data());
    Placement p = placementDistance(ink.data(), shiftedSquares(ink.data(), dx, dy), tmpl, dx, dy);
    if (gain) *gain = p.gain;
    return p.distance;
}

namespace {

// One matchFace call: every kind's best distance and placement, and the windows they were
// measured in, through the stages of the search.
struct FaceSearch {
    const unsigned char* strip;
    int w, h;
    FaceBox face;
    const std::vector<FaceTemplate>& templates;
    int kinds;
    std::vector<FaceTurn> turns;
    std::vector<float> distance;
    std::vector<FaceTurn> bestTurn;
    std::vector<int> bestDx, bestDy;
    std::vector<float> bestScale;
    std::vector<std::unique_ptr<HandWindow>> windows;  // per turn, at scale 1
    std::vector<std::unique_ptr<HandWindow>> scaled;   // per turn and other scale, when needed

    FaceSearch(const unsigned char* strip_, int w_, int h_, const FaceBox& face_, bool sideways,
               const std::vector<FaceTemplate>& templates_)
        : strip(strip_), w(w_), h(h_), face(face_), templates(templates_), kinds(static_cast<int>(templates_.size())),
          turns(sideways ? std::vector<FaceTurn>{kTurnedLeft, kTurnedRight} : std::vector<FaceTurn>{kStanding}),
          distance(kinds, 1e30f), bestTurn(kinds, kStanding), bestDx(kinds, 0), bestDy(kinds, 0),
          bestScale(kinds, 1.0f), scaled(2 * turns.size()) {}

    // The n nearest kinds with ink, nearest first, ties in kind order.
    std::vector<int> nearest(int n) const {
        std::vector<int> order;
        for (int k = 0; k < kinds; ++k) {
            if (!templates[k].ink.empty()) order.push_back(k);
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return distance[a] < distance[b]; });
        if (static_cast<int>(order.size()) > n) order.resize(n);
        return order;
    }

    // Stage 1: every kind on a coarse grid of shifts, in every allowed turn. Only the
    // kFineKinds nearest take part in what follows, and distances only fall after this stage,
    // so a placement whose lower bound lies above the current kFineKinds-th distance is
    // skipped: it cannot change the outcome.
    void coarseStage() {
        constexpr int kCoarseSide = 2 * kCoarseReach / kCoarseStep + 1;
        std::vector<float> ranked(kinds);
        std::vector<double> bound;
        std::vector<int> order;
        for (FaceTurn turn : turns) {
            windows.push_back(std::make_unique<HandWindow>());
            const HandWindow& hw = *windows.back();
            prepareWindow(strip, w, h, face, turn, 1.0f, *windows.back());
            int16_t blocks[kCoarseSide * kCoarseSide][kBlockCount];
            int64_t blockSquares[kCoarseSide * kCoarseSide];
            int16_t fineBlocks[kCoarseSide * kCoarseSide][kFineBlockCount];
            int64_t fineBlockSquares[kCoarseSide * kCoarseSide];
            for (int sy = 0; sy < kCoarseSide; ++sy) {
                for (int sx = 0; sx < kCoarseSide; ++sx) {
                    const int s = sy * kCoarseSide + sx, tx = sx * kCoarseStep - kCoarseReach,
                              ty = sy * kCoarseStep - kCoarseReach;
                    blockSquares[s] = handBlocks<kBlock>(hw, tx, ty, blocks[s]);
                    fineBlockSquares[s] = handBlocks<kFineBlock>(hw, tx, ty, fineBlocks[s]);
                }
            }
            // The kinds in the order of their least bound, so that the limit falls early; every
            // kind's distance is its own, so the order changes nothing else.
            bound.assign(static_cast<size_t>(kinds) * kCoarseSide * kCoarseSide, 0.0);
            std::vector<double> least(kinds, 0.0);
            order.clear();
            for (int k = 0; k < kinds; ++k) {
                if (templates[k].ink.empty()) continue;
                order.push_back(k);
                if (!hasBlocks(templates[k])) continue;
                double* b = bound.data() + static_cast<size_t>(k) * kCoarseSide * kCoarseSide;
                for (int s = 0; s < kCoarseSide * kCoarseSide; ++s) {
                    b[s] = blockBound<kBlock>(blocks[s], blockSquares[s], templates[k].blocks.data(),
                                              templates[k].blockSquares);
                }
                least[k] = *std::min_element(b, b + kCoarseSide * kCoarseSide);
            }
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return least[a] < least[b]; });
            for (int k : order) {
                const FaceTemplate& t = templates[k];
                const double* b = bound.data() + static_cast<size_t>(k) * kCoarseSide * kCoarseSide;
                float limit = 1e30f;
                if (kinds > kFineKinds) {
                    ranked = distance;
                    std::nth_element(ranked.begin(), ranked.begin() + (kFineKinds - 1), ranked.end());
                    limit = ranked[kFineKinds - 1];
                }
                float d = distance[k];
                int dx = 0, dy = 0;
                for (int sy = 0; sy < kCoarseSide; ++sy) {
                    const int ty = sy * kCoarseStep - kCoarseReach;
                    for (int sx = 0; sx < kCoarseSide; ++sx) {
                        const int tx = sx * kCoarseStep - kCoarseReach;
                        const int s = sy * kCoarseSide + sx;
                        if (limit < 1e29f) {
                            const double margin = 1.0001 * limit + 1e-3;
                            if (b[s] > margin) continue;
                            if (hasBlocks(t) && blockBound<kFineBlock>(fineBlocks[s], fineBlockSquares[s],
                                                                       t.fineBlocks.data(), t.fineBlockSquares) > margin) {
                                continue;
                            }
                        }
                        int q = (ty + kFaceShift) * (2 * kFaceShift + 1) + tx + kFaceShift;
                        Placement p = placementDistance(hw.ink.data(), hw.squares[q], t, tx, ty);
                        if (p.distance < d) {
                            d = p.distance;
                            dx = tx;
                            dy = ty;
                        }
                    }
                }
                if (d < distance[k]) {
                    distance[k] = d;
                    bestTurn[k] = turn;
                    bestDx[k] = dx;
                    bestDy[k] = dy;
                }
            }
        }
    }

    // Stage 2: the nearest kinds over every shift within two of their coarse best, in their
    // best turn.
    void fineStage() {
        for (int k : nearest(kFineKinds)) {
            const HandWindow& hw = *windows[bestTurn[k] == kTurnedRight ? 1 : 0];
            int cx = bestDx[k], cy = bestDy[k];
            bestShiftAround(hw, templates[k], cx, cy, kCoarseStep, 1, distance[k], bestDx[k], bestDy[k]);
        }
    }

    // Stage 3: the three nearest again at the neighbouring scales (one window per turn and
    // scale), unless the nearest already leads the second by kDecisiveMargin.
    void scaleStage() {
        const float scales[2] = {0.94f, 1.06f};
        std::vector<int> three = nearest(3);
        bool decided = three.size() > 1 && distance[three[1]] > 0 &&
                       (distance[three[1]] - distance[three[0]]) / distance[three[1]] > kDecisiveMargin;
        for (int k : decided ? std::vector<int>() : three) {
            size_t turnIndex = bestTurn[k] == kTurnedRight ? 1 : 0;
            for (int s = 0; s < 2; ++s) {
                std::unique_ptr<HandWindow>& hw = scaled[turnIndex * 2 + s];
                if (!hw) {
                    hw = std::make_unique<HandWindow>();
                    prepareWindow(strip, w, h, face, bestTurn[k], scales[s], *hw);
                }
                float d = distance[k];
                int dx = 0, dy = 0;
                bestShiftAround(*hw, templates[k], bestDx[k], bestDy[k], kCoarseStep, 1, d, dx, dy);
                if (d < distance[k]) {
                    distance[k] = d;
                    bestDx[k] = dx;
                    bestDy[k] = dy;
                    bestScale[k] = scales[s];
                }
            }
        }
    }

    // Stage 4: the two nearest compared where they differ, each in its own placement (refined
    // by one pixel); the nearer there wins (best and second swap). Returns the test's margin.
    float pairStage(int& best, int& second) const {
        const FaceTemplate& ta = templates[best];
        const FaceTemplate& tb = templates[second];
        std::vector<int16_t> weight(ta.ink.size());
        for (size_t i = 0; i < weight.size(); ++i) weight[i] = static_cast<int16_t>(std::abs(ta.ink[i] - tb.ink[i]));
        auto windowOf = [&](int k) -> const HandWindow& {
            size_t turnIndex = bestTurn[k] == kTurnedRight ? 1 : 0;
            if (bestScale[k] == 1.0f) return *windows[turnIndex];
            return *scaled[turnIndex * 2 + (bestScale[k] < 1.0f ? 0 : 1)];
        };
        float dw[2];
        const int pair[2] = {best, second};
        for (int p = 0; p < 2; ++p) {
            int k = pair[p];
            const HandWindow& hw = windowOf(k);
            dw[p] = 1e30f;
            for (int dy = std::max(-kFaceShift, bestDy[k] - 1); dy <= std::min(kFaceShift, bestDy[k] + 1); ++dy) {
                for (int dx = std::max(-kFaceShift, bestDx[k] - 1); dx <= std::min(kFaceShift, bestDx[k] + 1); ++dx) {
                    dw[p] = std::min(dw[p], weightedDistance(hw, templates[k], weight, dx, dy));
                }
            }
        }
        if (dw[1] < dw[0]) {
            std::swap(best, second);
            std::swap(dw[0], dw[1]);
        }
        return dw[1] > 0 ? (dw[1] - dw[0]) / dw[1] : 0.0f;
    }

    // The outcome for the nearest kinds `top` after the pair test.
    FaceMatch outcome(const std::vector<int>& top, int best, int second, float pairConfidence) const {
        FaceMatch result;
        result.kind = best;
        result.distance = distance[best];
        result.turn = bestTurn[best];
        result.scale = bestScale[best];
        result.dx = bestDx[best];
        result.dy = bestDy[best];
        if (second >= 0) {
            result.runnerUp = second;
            result.runnerUpDistance = distance[second];
            // Confident when the pair test is clear and the third kind lies well away.
            float third = 1.0f;
            if (top.size() > 2) {
                float d3 = distance[top[2]];
                third = d3 > 0 ? (d3 - distance[best]) / d3 : 0.0f;
            }
            result.confidence = std::max(0.0f, std::min(pairConfidence, third));
        } else {
            result.confidence = 1.0f;
        }
        return result;
    }
};

}  // namespace

FaceMatch matchFace(const unsigned char* strip, int w, int h, const FaceBox& face, bool sideways,
                    const std::vector<FaceTemplate>& templates) {
    if (templates.empty() || face.x1 <= face.x0 || face.y1 <= face.y0) return FaceMatch{};
    FaceSearch search(strip, w, h, face, sideways, templates);
    search.coarseStage();
    search.fineStage();
    search.scaleStage();
    std::vector<int> top = search.nearest(3);
    if (top.empty()) return FaceMatch{};
    int best = top[0], second = top.size() > 1 ? top[1] : -1;
    const float pairConfidence = second >= 0 ? search.pairStage(best, second) : 1.0f;
    return search.outcome(top, best, second, pairConfidence);
}

}  // namespace reference

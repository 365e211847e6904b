// Canonical face sampling, brightness normalisation, ink templates and the matching search:
// the straightforward reference versions, then the fast ones (portable and AVX2 builds of the
// same kernels) that give the same results bit for bit.
#include "reader/face_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "reader/kernel_target.h"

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
    return t;
}

float faceDistance(const unsigned char* window, const FaceTemplate& tmpl, int dx, int dy, float* gain) {
    std::array<int16_t, kWindowW * kWindowH> ink;
    windowInk(window, ink.data());
    Placement p = placementDistance(ink.data(), shiftedSquares(ink.data(), dx, dy), tmpl, dx, dy);
    if (gain) *gain = p.gain;
    return p.distance;
}

FaceMatch matchFace(const unsigned char* strip, int w, int h, const FaceBox& face, bool sideways,
                    const std::vector<FaceTemplate>& templates) {
    FaceMatch result;
    const int kinds = static_cast<int>(templates.size());
    if (kinds == 0 || face.x1 <= face.x0 || face.y1 <= face.y0) return result;
    std::vector<FaceTurn> turns;
    if (sideways) {
        turns = {kTurnedLeft, kTurnedRight};
    } else {
        turns = {kStanding};
    }
    std::vector<float> distance(kinds, 1e30f);
    std::vector<FaceTurn> bestTurn(kinds, kStanding);
    std::vector<int> bestDx(kinds, 0), bestDy(kinds, 0);
    std::vector<float> bestScale(kinds, 1.0f);
    auto nearest = [&](int n) {
        std::vector<int> order;
        for (int k = 0; k < kinds; ++k) {
            if (!templates[k].ink.empty()) order.push_back(k);
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return distance[a] < distance[b]; });
        if (static_cast<int>(order.size()) > n) order.resize(n);
        return order;
    };

    // Stage 1: every kind on a coarse grid of shifts, in every allowed turn. Only the
    // kFineKinds nearest take part in what follows, and distances only fall after this stage,
    // so a placement whose lower bound lies above the current kFineKinds-th distance is
    // skipped: it cannot change the outcome.
    constexpr int kCoarseSide = 2 * kCoarseReach / kCoarseStep + 1;
    std::vector<std::unique_ptr<HandWindow>> windows;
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
                        if (hasBlocks(t) && blockBound<kFineBlock>(fineBlocks[s], fineBlockSquares[s], t.fineBlocks.data(),
                                                                   t.fineBlockSquares) > margin) {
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
    // Stage 2: the nearest kinds over every shift within two of their coarse best, in their
    // best turn.
    for (int k : nearest(kFineKinds)) {
        const HandWindow& hw = *windows[bestTurn[k] == kTurnedRight ? 1 : 0];
        int cx = bestDx[k], cy = bestDy[k];
        bestShiftAround(hw, templates[k], cx, cy, kCoarseStep, 1, distance[k], bestDx[k], bestDy[k]);
    }
    // Stage 3: the three nearest again at the neighbouring scales (one window per turn and
    // scale).
    std::vector<std::unique_ptr<HandWindow>> scaled(2 * turns.size());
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
    std::vector<int> top = nearest(3);
    if (top.empty()) return result;
    int best = top[0], second = top.size() > 1 ? top[1] : -1;
    float pairConfidence = 1.0f;
    if (second >= 0) {
        // Stage 4: the two nearest compared where they differ, each in its own placement
        // (refined by one pixel); the nearer there wins.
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
        pairConfidence = dw[1] > 0 ? (dw[1] - dw[0]) / dw[1] : 0.0f;
    }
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

}  // namespace reference

// ---------------------------------------------------------------------------------------------
// The fast versions.


namespace {

constexpr int kInnerW = kFaceWidth - 2 * kFaceBorder;
constexpr int kInnerH = kFaceHeight - 2 * kFaceBorder;
constexpr int kInnerSize = kInnerW * kInnerH;
constexpr int kWindowW = kFaceWidth + 2 * kFaceMargin;
constexpr int kWindowH = kFaceHeight + 2 * kFaceMargin;
constexpr int kWindowSize = kWindowW * kWindowH;
constexpr int kInnerOrigin = kFaceMargin + kFaceBorder;  // window row and column of the unshifted interior
constexpr int kShiftSide = 2 * kFaceShift + 1;
constexpr int kCoarseReach = 2, kCoarseStep = 2;
constexpr int kCoarseSide = 2 * kCoarseReach / kCoarseStep + 1;
constexpr int kCoarseCount = kCoarseSide * kCoarseSide;
constexpr int kFineKinds = 6;
constexpr float kDecisiveMargin = 0.5f;
constexpr int kBlock = 4, kFineBlock = 2;
constexpr int kBlockCols = kInnerW / kBlock, kBlockCount = kBlockCols * (kInnerH / kBlock);
constexpr int kFineCols = kInnerW / kFineBlock, kFineRows = kInnerH / kFineBlock;
constexpr int kFineBlockCount = kFineCols * kFineRows;
// The fine blocks of every coarse shift lie on one grid of fine blocks, which starts at the
// interior shifted by -kCoarseReach either way.
constexpr int kGridOrigin = kInnerOrigin - kCoarseReach;
constexpr int kGridW = kFineCols + 2 * kCoarseReach / kFineBlock;
constexpr int kGridH = kFineRows + 2 * kCoarseReach / kFineBlock;
static_assert(kCoarseStep == kFineBlock && kBlock == 2 * kFineBlock && kCoarseReach % kFineBlock == 0,
              "coarse shifts move the blocks by whole fine blocks");
static_assert(kInnerW == 32, "the AVX2 kernels take an interior row as two 16-lane vectors");
// Sampling: the longest window side (margins up to kFaceMargin), up to kMaxTaps taps per pixel
// along each axis, each tap's row of outputs padded to whole 8-lane vectors.
constexpr int kMaxSide = kFaceHeight + 2 * kFaceMargin;
constexpr int kMaxTaps = 3;
constexpr int kTapStride = (kMaxSide + 7) / 8 * 8;
constexpr int kRowCache = 8;

// The taps across of one sampling call: tap a of output p at a * stride + p. A tap outside
// the plane (or in the padding) reads pixel 0 and is multiplied by keep = 0. For the AVX2
// kernel, each run of 8 taps whose pixels lie within 16 bytes of the row (`direct`) also
// has the byte shuffles that put its left and its right pixels, from those 16 bytes at
// `base` (in both 128-bit lanes), into 32-bit lanes; a tap outside picks zeros.
struct AcrossTaps {
    int count = 0;
    alignas(32) int32_t i0[kMaxTaps * kTapStride], i1[kMaxTaps * kTapStride];
    alignas(32) float f[kMaxTaps * kTapStride], keep[kMaxTaps * kTapStride];
    int32_t base[kMaxTaps * kTapStride / 8];
    bool direct[kMaxTaps * kTapStride / 8];
    alignas(32) unsigned char pickLeft[kMaxTaps * kTapStride / 8][32], pickRight[kMaxTaps * kTapStride / 8][32];
};

// A sampled, normalised hand window: its ink and the squared ink of the interior at every
// shift.
struct Window {
    alignas(32) int16_t ink[kWindowSize];
    int64_t squares[kShiftSide * kShiftSide];
};

// The block sums of a hand window at the coarse shifts: the grid of fine blocks they share, the
// coarse blocks of each shift, and the sums of squares of both per shift.
struct CoarseBlocks {
    alignas(32) int16_t grid[kGridH * kGridW];
    alignas(32) int16_t coarse[kCoarseCount][kBlockCount];
    int64_t coarseSquares[kCoarseCount], fineSquares[kCoarseCount];
    double coarseSquaresAsDouble[kCoarseCount];
};

// Kernel bodies. Integer sums stay within int32 for ink within -55 .. 200 (see the reference's
// bounds); the float ones keep the reference's operations per output.

READER_INLINE void acrossBody(const unsigned char* src, const AcrossTaps& t, float* __restrict out) {
    int32_t left[kMaxTaps * kTapStride], step[kMaxTaps * kTapStride];
    for (int j = 0; j < t.count; ++j) {
        left[j] = src[t.i0[j]];
        step[j] = src[t.i1[j]] - left[j];
    }
    for (int j = 0; j < t.count; ++j) out[j] = (left[j] + step[j] * t.f[j]) * t.keep[j];
}

// One output row from the rows across of its K taps down (r0[b], r1[b], interpolated by
// fy[b]): per output, the sum over b, then over the K taps across, from 0, and the rounded
// mean. Dividing by K x K = 1 or 4 is multiplying by the exact reciprocal (the same rounded
// quotient).
template <int K>
READER_INLINE void emitBody(const float* const* r0, const float* const* r1, const float* fy, int stride,
                          unsigned char* __restrict out) {
    constexpr float kk = static_cast<float>(K * K), inverse = 1.0f / kk;
    for (int j0 = 0; j0 < stride; j0 += 8) {
        for (int j = j0; j < j0 + 8; ++j) {
            float acc = 0.0f;
            for (int b = 0; b < K; ++b) {
                for (int a = 0; a < K; ++a) {
                    const float x = r0[b][a * stride + j], y = r1[b][a * stride + j];
                    acc += x + (y - x) * fy[b];
                }
            }
            const float mean = K == 3 ? acc / kk : acc * inverse;
            out[j] = static_cast<unsigned char>(static_cast<int>(mean + 0.5f));
        }
    }
}

READER_INLINE void emitRowBody(int k, const float* const* r0, const float* const* r1, const float* fy, int stride,
                             unsigned char* out) {
    if (k == 1) {
        emitBody<1>(r0, r1, fy, stride, out);
    } else if (k == 2) {
        emitBody<2>(r0, r1, fy, stride, out);
    } else {
        emitBody<3>(r0, r1, fy, stride, out);
    }
}

// Interior pixels (kInnerW x kInnerH, row stride ww) at most v.
READER_INLINE int countAtMostBody(const unsigned char* interior, int ww, int v) {
    unsigned char lanes[kInnerW] = {};
    const unsigned char limit = static_cast<unsigned char>(v);
    for (int y = 0; y < kInnerH; ++y) {
        const unsigned char* r = interior + static_cast<size_t>(y) * ww;
        for (int x = 0; x < kInnerW; ++x) lanes[x] = static_cast<unsigned char>(lanes[x] + (r[x] <= limit));
    }
    int n = 0;
    for (int x = 0; x < kInnerW; ++x) n += lanes[x];
    return n;
}
static_assert(kInnerH < 256, "per-lane counts fit a byte");

// (v * kFacePaper + paper / 2) / paper, at most 255: the float quotient of integers below 2^24
// by a divisor of at most 255 truncates to the integer one.
READER_INLINE void scaleBody(const unsigned char* in, int n, int paper, unsigned char* out) {
    const float divisor = static_cast<float>(paper);
    const int half = paper / 2;
    for (int i = 0; i < n; ++i) {
        const int q = static_cast<int>(static_cast<float>(in[i] * kFacePaper + half) / divisor);
        out[i] = static_cast<unsigned char>(q < 255 ? q : 255);
    }
}

// Both passes run over the whole window as one line (the row ends are fixed up after the pass
// across; the first and last rows take their own pass down).
READER_INLINE void blurBody(const unsigned char* s, int ww, int wh, uint16_t* __restrict across,
                          unsigned char* __restrict out) {
    const int n = ww * wh;
    for (int i = 1; i < n - 1; ++i) across[i] = static_cast<uint16_t>(s[i - 1] + 2 * s[i] + s[i + 1]);
    for (int y = 0; y < wh; ++y) {
        const unsigned char* r = s + y * ww;
        across[y * ww] = static_cast<uint16_t>(3 * r[0] + r[1]);
        across[y * ww + ww - 1] = static_cast<uint16_t>(r[ww - 2] + 3 * r[ww - 1]);
    }
    for (int i = ww; i < n - ww; ++i) {
        out[i] = static_cast<unsigned char>((across[i - ww] + 2 * across[i] + across[i + ww] + 8) >> 4);
    }
    for (int x = 0; x < ww; ++x) {
        out[x] = static_cast<unsigned char>((3 * across[x] + across[x + ww] + 8) >> 4);
        const int last = n - ww + x;
        out[last] = static_cast<unsigned char>((across[last - ww] + 3 * across[last] + 8) >> 4);
    }
}

READER_INLINE void inkBody(const unsigned char* window, int16_t* ink) {
    for (int i = 0; i < kWindowSize; ++i) ink[i] = static_cast<int16_t>(kFacePaper - window[i]);
}

// The squared ink of the interior at every shift (row-major shift order): column sums over the
// interior's rows, slid down one row per shift, then sums over the interior's columns.
READER_INLINE void squaresBody(const int16_t* ink, int64_t* squares) {
    constexpr int x0 = kInnerOrigin - kFaceShift, y0 = kInnerOrigin - kFaceShift, cols = kInnerW + 2 * kFaceShift;
    int32_t col[cols] = {};
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* r = ink + (y0 + y) * kWindowW + x0;
        for (int c = 0; c < cols; ++c) col[c] += r[c] * r[c];
    }
    for (int sy = 0; sy < kShiftSide; ++sy) {
        if (sy > 0) {
            const int16_t* in = ink + (y0 + sy + kInnerH - 1) * kWindowW + x0;
            const int16_t* out = ink + (y0 + sy - 1) * kWindowW + x0;
            for (int c = 0; c < cols; ++c) col[c] += in[c] * in[c] - out[c] * out[c];
        }
        int32_t prefix[cols + 1];
        prefix[0] = 0;
        for (int c = 0; c < cols; ++c) prefix[c + 1] = prefix[c] + col[c];
        for (int sx = 0; sx < kShiftSide; ++sx) squares[sy * kShiftSide + sx] = prefix[sx + kInnerW] - prefix[sx];
    }
}

READER_INLINE int32_t crossBody(const int16_t* hand, const int16_t* tmpl) {
    int32_t acc = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* hp = hand + y * kWindowW;
        const int16_t* tp = tmpl + y * kInnerW;
        for (int x = 0; x < kInnerW; ++x) acc += hp[x] * tp[x];
    }
    return acc;
}

// The template's cross sums with the hand ink at each offset (of the shifted interior's first
// pixel in the window).
READER_INLINE void crossesBody(const int16_t* ink, const int16_t* tmpl, const int* offsets, int n, int32_t* out) {
    for (int i = 0; i < n; ++i) out[i] = crossBody(ink + offsets[i], tmpl);
}

// boundFrom<kBlock> of the coarse shifts (hand squares as doubles, as boundFrom converts them).
READER_INLINE void coarseBoundsBody(const int32_t* cross, const double* handSquares, double blockSquares, double* out) {
    for (int s = 0; s < kCoarseCount; ++s) {
        const double c = cross[s];
        double gain = blockSquares > 0 ? c / blockSquares : 1.0;
        gain = gain < 0.7 ? 0.7 : (1.4 < gain ? 1.4 : gain);
        const double d = (handSquares[s] - 2 * gain * c + gain * gain * blockSquares) * (1.0 / (kBlock * kBlock));
        out[s] = d / (kInnerW * kInnerH);
    }
}

READER_INLINE void coarseCrossesBody(const CoarseBlocks& b, const int16_t* blocks, int32_t* out) {
    for (int s = 0; s < kCoarseCount; ++s) {
        const int16_t* h = b.coarse[s];
        int32_t acc = 0;
        for (int i = 0; i < kBlockCount; ++i) acc += h[i] * blocks[i];
        out[s] = acc;
    }
}

// The cross sums of the template's fine blocks with the grid's at the given coarse shifts.
READER_INLINE void fineCrossesBody(const int16_t* grid, const int* shifts, int n, const int16_t* blocks, int32_t* out) {
    for (int i = 0; i < n; ++i) {
        const int16_t* g0 = grid + (shifts[i] / kCoarseSide) * kGridW + shifts[i] % kCoarseSide;
        int32_t acc = 0;
        for (int by = 0; by < kFineRows; ++by) {
            const int16_t* g = g0 + by * kGridW;
            const int16_t* t = blocks + by * kFineCols;
            for (int bx = 0; bx < kFineCols; ++bx) acc += g[bx] * t[bx];
        }
        out[i] = acc;
    }
}

// The pair test's sums from 16-bit factors: weight x template as 256 x high + low, and the
// hand's squares less 32768.

// The weights |a - b| of two templates and their sum.
READER_INLINE int32_t pairWeightsBody(const int16_t* ta, const int16_t* tb, int16_t* __restrict weight) {
    int32_t sum = 0;
    for (int i = 0; i < kInnerSize; ++i) {
        const int d = ta[i] - tb[i];
        weight[i] = static_cast<int16_t>(d < 0 ? -d : d);
        sum += weight[i];
    }
    return sum;
}

// The high and low parts of weight x template, and the sum of weight x template^2.
READER_INLINE int64_t kindWeightsBody(const int16_t* weight, const int16_t* t, int16_t* __restrict high,
                                    int16_t* __restrict low) {
    int32_t tHigh = 0, tLow = 0;
    for (int i = 0; i < kInnerSize; ++i) {
        const int wt = weight[i] * t[i];
        const int l = wt & 255, hgh = wt >> 8;  // wt = 256 x hgh + l (arithmetic shift)
        low[i] = static_cast<int16_t>(l);
        high[i] = static_cast<int16_t>(hgh);
        tHigh += hgh * t[i];
        tLow += l * t[i];
    }
    return 256 * static_cast<int64_t>(tHigh) + tLow;
}

// The hand's squares less 32768 wherever a shifted interior reaches.
READER_INLINE void offsetSquaresBody(const int16_t* ink, int16_t* __restrict out) {
    constexpr int x0 = kInnerOrigin - kFaceShift, y0 = kInnerOrigin - kFaceShift, cols = kInnerW + 2 * kFaceShift;
    for (int y = y0; y < y0 + kInnerH + 2 * kFaceShift; ++y) {
        const int16_t* r = ink + y * kWindowW + x0;
        int16_t* o = out + y * kWindowW + x0;
        for (int x = 0; x < cols; ++x) o[x] = static_cast<int16_t>(r[x] * r[x] - 32768);
    }
}

// Sums of hand x high and hand x low over the interior at `hand`.
READER_INLINE void handTimesBody(const int16_t* hand, const int16_t* high, const int16_t* low, int32_t* sums) {
    int32_t a = 0, b = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* hp = hand + y * kWindowW;
        const int16_t* th = high + y * kInnerW;
        const int16_t* tl = low + y * kInnerW;
        for (int x = 0; x < kInnerW; ++x) {
            a += hp[x] * th[x];
            b += hp[x] * tl[x];
        }
    }
    sums[0] = a;
    sums[1] = b;
}

// The sum of weight x (squares less 32768) over the interior at `squares` (within int32 per
// row).
READER_INLINE int64_t weightTimesBody(const int16_t* squares, const int16_t* weight) {
    int64_t c = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* sp = squares + y * kWindowW;
        const int16_t* wp = weight + y * kInnerW;
        int32_t row = 0;
        for (int x = 0; x < kInnerW; ++x) row += sp[x] * wp[x];
        c += row;
    }
    return c;
}

struct FaceKernels {
    void (*across)(const unsigned char*, const AcrossTaps&, float*);
    void (*emitRow)(int, const float* const*, const float* const*, const float*, int, unsigned char*);
    int (*countAtMost)(const unsigned char*, int, int);
    void (*scale)(const unsigned char*, int, int, unsigned char*);
    void (*blur)(const unsigned char*, int, int, uint16_t*, unsigned char*);
    void (*ink)(const unsigned char*, int16_t*);
    void (*squares)(const int16_t*, int64_t*);
    void (*crosses)(const int16_t*, const int16_t*, const int*, int, int32_t*);
    void (*coarseCrosses)(const CoarseBlocks&, const int16_t*, int32_t*);
    void (*coarseBounds)(const int32_t*, const double*, double, double*);
    void (*fineCrosses)(const int16_t*, const int*, int, const int16_t*, int32_t*);
    int32_t (*pairWeights)(const int16_t*, const int16_t*, int16_t*);
    int64_t (*kindWeights)(const int16_t*, const int16_t*, int16_t*, int16_t*);
    void (*offsetSquares)(const int16_t*, int16_t*);
    void (*handTimes)(const int16_t*, const int16_t*, const int16_t*, int32_t*);
    int64_t (*weightTimes)(const int16_t*, const int16_t*);
};

namespace portable {
void across(const unsigned char* src, const AcrossTaps& t, float* out) { acrossBody(src, t, out); }
void emitRow(int k, const float* const* r0, const float* const* r1, const float* fy, int stride, unsigned char* out) {
    emitRowBody(k, r0, r1, fy, stride, out);
}
int countAtMost(const unsigned char* interior, int ww, int v) { return countAtMostBody(interior, ww, v); }
void scale(const unsigned char* in, int n, int paper, unsigned char* out) { scaleBody(in, n, paper, out); }
void blur(const unsigned char* s, int ww, int wh, uint16_t* across, unsigned char* out) {
    blurBody(s, ww, wh, across, out);
}
void ink(const unsigned char* window, int16_t* out) { inkBody(window, out); }
void squares(const int16_t* ink, int64_t* out) { squaresBody(ink, out); }
void crosses(const int16_t* ink, const int16_t* tmpl, const int* offsets, int n, int32_t* out) {
    crossesBody(ink, tmpl, offsets, n, out);
}
void coarseCrosses(const CoarseBlocks& b, const int16_t* blocks, int32_t* out) { coarseCrossesBody(b, blocks, out); }
void coarseBounds(const int32_t* cross, const double* handSquares, double blockSquares, double* out) {
    coarseBoundsBody(cross, handSquares, blockSquares, out);
}
void fineCrosses(const int16_t* grid, const int* shifts, int n, const int16_t* blocks, int32_t* out) {
    fineCrossesBody(grid, shifts, n, blocks, out);
}
int32_t pairWeights(const int16_t* ta, const int16_t* tb, int16_t* weight) { return pairWeightsBody(ta, tb, weight); }
int64_t kindWeights(const int16_t* weight, const int16_t* t, int16_t* high, int16_t* low) {
    return kindWeightsBody(weight, t, high, low);
}
void offsetSquares(const int16_t* ink, int16_t* out) { offsetSquaresBody(ink, out); }
void handTimes(const int16_t* hand, const int16_t* high, const int16_t* low, int32_t* sums) {
    handTimesBody(hand, high, low, sums);
}
int64_t weightTimes(const int16_t* squares, const int16_t* weight) { return weightTimesBody(squares, weight); }
}  // namespace portable

constexpr FaceKernels kPortableKernels = {
    portable::across,        portable::emitRow,     portable::countAtMost,  portable::scale,
    portable::blur,          portable::ink,         portable::squares,      portable::crosses,
    portable::coarseCrosses, portable::coarseBounds, portable::fineCrosses, portable::pairWeights,
    portable::kindWeights,   portable::offsetSquares, portable::handTimes,  portable::weightTimes,
};

#if TAVREL_KERNELS_X86
namespace avx2 {
READER_AVX2 void across(const unsigned char* src, const AcrossTaps& t, float* out) {
    const int chunks = t.count / 8;
    for (int c = 0; c < chunks; ++c) {
        const int j = 8 * c;
        if (!t.direct[c]) {
            for (int i = j; i < j + 8; ++i) {
                const int a = src[t.i0[i]], b = src[t.i1[i]];
                out[i] = (a + (b - a) * t.f[i]) * t.keep[i];
            }
            continue;
        }
        const __m256i bytes =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t.base[c])));
        const __m256i a =
            _mm256_shuffle_epi8(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pickLeft[c])));
        const __m256i b =
            _mm256_shuffle_epi8(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pickRight[c])));
        const __m256 step = _mm256_cvtepi32_ps(_mm256_sub_epi32(b, a));
        _mm256_store_ps(out + j, _mm256_add_ps(_mm256_cvtepi32_ps(a), _mm256_mul_ps(step, _mm256_load_ps(t.f + j))));
    }
}

template <int K>
READER_AVX2 inline void emit(const float* const* r0, const float* const* r1, const float* fy, int stride,
                           unsigned char* out) {
    constexpr float kk = static_cast<float>(K * K);
    __m256 f[K];
    for (int b = 0; b < K; ++b) f[b] = _mm256_set1_ps(fy[b]);
    const __m256 half = _mm256_set1_ps(0.5f), divisor = _mm256_set1_ps(kk), inverse = _mm256_set1_ps(1.0f / kk);
    for (int j = 0; j < stride; j += 8) {
        __m256 acc = _mm256_setzero_ps();
        for (int b = 0; b < K; ++b) {
            for (int a = 0; a < K; ++a) {
                const __m256 x = _mm256_load_ps(r0[b] + a * stride + j), y = _mm256_load_ps(r1[b] + a * stride + j);
                acc = _mm256_add_ps(acc, _mm256_add_ps(x, _mm256_mul_ps(_mm256_sub_ps(y, x), f[b])));
            }
        }
        const __m256 mean = K == 3 ? _mm256_div_ps(acc, divisor) : _mm256_mul_ps(acc, inverse);
        const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(mean, half));
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
    }
}

READER_AVX2 void emitRow(int k, const float* const* r0, const float* const* r1, const float* fy, int stride,
                       unsigned char* out) {
    if (k == 1) {
        emit<1>(r0, r1, fy, stride, out);
    } else if (k == 2) {
        emit<2>(r0, r1, fy, stride, out);
    } else {
        emit<3>(r0, r1, fy, stride, out);
    }
}
READER_AVX2 int countAtMost(const unsigned char* interior, int ww, int v) { return countAtMostBody(interior, ww, v); }
READER_AVX2 void scale(const unsigned char* in, int n, int paper, unsigned char* out) { scaleBody(in, n, paper, out); }
READER_AVX2 void blur(const unsigned char* s, int ww, int wh, uint16_t* across, unsigned char* out) {
    blurBody(s, ww, wh, across, out);
}
READER_AVX2 void ink(const unsigned char* window, int16_t* out) { inkBody(window, out); }
READER_AVX2 void squares(const int16_t* ink, int64_t* out) { squaresBody(ink, out); }

READER_AVX2 inline int32_t sumLanes(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return _mm_cvtsi128_si32(s);
}

// One interior row of the hand times the template's, as eight int32 lane sums.
READER_AVX2 inline __m256i rowProducts(const int16_t* hp, __m256i t0, __m256i t1) {
    const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hp));
    const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hp + 16));
    return _mm256_add_epi32(_mm256_madd_epi16(h0, t0), _mm256_madd_epi16(h1, t1));
}

// Four shifts at a time share the template's loads.
READER_AVX2 void crosses(const int16_t* ink, const int16_t* tmpl, const int* offsets, int n, int32_t* out) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int16_t* h0 = ink + offsets[i];
        const int16_t* h1 = ink + offsets[i + 1];
        const int16_t* h2 = ink + offsets[i + 2];
        const int16_t* h3 = ink + offsets[i + 3];
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        for (int y = 0; y < kInnerH; ++y) {
            const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tmpl + y * kInnerW));
            const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tmpl + y * kInnerW + 16));
            const int o = y * kWindowW;
            a0 = _mm256_add_epi32(a0, rowProducts(h0 + o, t0, t1));
            a1 = _mm256_add_epi32(a1, rowProducts(h1 + o, t0, t1));
            a2 = _mm256_add_epi32(a2, rowProducts(h2 + o, t0, t1));
            a3 = _mm256_add_epi32(a3, rowProducts(h3 + o, t0, t1));
        }
        out[i] = sumLanes(a0);
        out[i + 1] = sumLanes(a1);
        out[i + 2] = sumLanes(a2);
        out[i + 3] = sumLanes(a3);
    }
    for (; i < n; ++i) {
        const int16_t* h = ink + offsets[i];
        __m256i a = _mm256_setzero_si256();
        for (int y = 0; y < kInnerH; ++y) {
            const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tmpl + y * kInnerW));
            const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tmpl + y * kInnerW + 16));
            a = _mm256_add_epi32(a, rowProducts(h + y * kWindowW, t0, t1));
        }
        out[i] = sumLanes(a);
    }
}

READER_AVX2 void coarseCrosses(const CoarseBlocks& b, const int16_t* blocks, int32_t* out) {
    coarseCrossesBody(b, blocks, out);
}
READER_AVX2 void coarseBounds(const int32_t* cross, const double* handSquares, double blockSquares, double* out) {
    coarseBoundsBody(cross, handSquares, blockSquares, out);
}
READER_AVX2 inline __m256i gridRow(const int16_t* g, int by) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + by * kGridW));
}

// A fine row of the grid (16 blocks) is one vector; four shifts at a time share the template's
// loads.
READER_AVX2 void fineCrosses(const int16_t* grid, const int* shifts, int n, const int16_t* blocks, int32_t* out) {
    static_assert(kFineCols == 16, "one fine row per vector");
    auto origin = [grid](int s) { return grid + (s / kCoarseSide) * kGridW + s % kCoarseSide; };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int16_t *g0 = origin(shifts[i]), *g1 = origin(shifts[i + 1]), *g2 = origin(shifts[i + 2]),
                      *g3 = origin(shifts[i + 3]);
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        for (int by = 0; by < kFineRows; ++by) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + by * kFineCols));
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(gridRow(g0, by), t));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(gridRow(g1, by), t));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(gridRow(g2, by), t));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(gridRow(g3, by), t));
        }
        out[i] = sumLanes(a0);
        out[i + 1] = sumLanes(a1);
        out[i + 2] = sumLanes(a2);
        out[i + 3] = sumLanes(a3);
    }
    for (; i < n; ++i) {
        const int16_t* g = origin(shifts[i]);
        __m256i a = _mm256_setzero_si256();
        for (int by = 0; by < kFineRows; ++by) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + by * kFineCols));
            a = _mm256_add_epi32(a, _mm256_madd_epi16(gridRow(g, by), t));
        }
        out[i] = sumLanes(a);
    }
}
READER_AVX2 int32_t pairWeights(const int16_t* ta, const int16_t* tb, int16_t* weight) {
    return pairWeightsBody(ta, tb, weight);
}
READER_AVX2 int64_t kindWeights(const int16_t* weight, const int16_t* t, int16_t* high, int16_t* low) {
    return kindWeightsBody(weight, t, high, low);
}
READER_AVX2 void offsetSquares(const int16_t* ink, int16_t* out) { offsetSquaresBody(ink, out); }

READER_AVX2 void handTimes(const int16_t* hand, const int16_t* high, const int16_t* low, int32_t* sums) {
    __m256i a = _mm256_setzero_si256(), b = a;
    for (int y = 0; y < kInnerH; ++y) {
        const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hand + y * kWindowW));
        const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hand + y * kWindowW + 16));
        const __m256i* th = reinterpret_cast<const __m256i*>(high + y * kInnerW);
        const __m256i* tl = reinterpret_cast<const __m256i*>(low + y * kInnerW);
        a = _mm256_add_epi32(a, _mm256_add_epi32(_mm256_madd_epi16(h0, _mm256_loadu_si256(th)),
                                                 _mm256_madd_epi16(h1, _mm256_loadu_si256(th + 1))));
        b = _mm256_add_epi32(b, _mm256_add_epi32(_mm256_madd_epi16(h0, _mm256_loadu_si256(tl)),
                                                 _mm256_madd_epi16(h1, _mm256_loadu_si256(tl + 1))));
    }
    sums[0] = sumLanes(a);
    sums[1] = sumLanes(b);
}

// Each lane gathers 4 x kInnerH products of at most 255 x 32768 in magnitude: within int32;
// the lanes are summed in int64.
READER_AVX2 int64_t weightTimes(const int16_t* squares, const int16_t* weight) {
    static_assert(int64_t{4} * kInnerH * 255 * 32768 < (int64_t{1} << 31), "lane sums within int32");
    __m256i c = _mm256_setzero_si256();
    for (int y = 0; y < kInnerH; ++y) {
        const __m256i* wp = reinterpret_cast<const __m256i*>(weight + y * kInnerW);
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(squares + y * kWindowW));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(squares + y * kWindowW + 16));
        c = _mm256_add_epi32(c, _mm256_add_epi32(_mm256_madd_epi16(s0, _mm256_loadu_si256(wp)),
                                                 _mm256_madd_epi16(s1, _mm256_loadu_si256(wp + 1))));
    }
    const __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(c)),
                                          _mm256_cvtepi32_epi64(_mm256_extracti128_si256(c, 1)));
    const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    return _mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1);
}
}  // namespace avx2

constexpr FaceKernels kAvx2Kernels = {
    avx2::across,        avx2::emitRow,      avx2::countAtMost,   avx2::scale,
    avx2::blur,          avx2::ink,          avx2::squares,       avx2::crosses,
    avx2::coarseCrosses, avx2::coarseBounds, avx2::fineCrosses,   avx2::pairWeights,
    avx2::kindWeights,   avx2::offsetSquares, avx2::handTimes,    avx2::weightTimes,
};
#endif

const FaceKernels& kernelsOf(KernelSet set) {
#if TAVREL_KERNELS_X86
    if (set == KernelSet::Avx2 && kernelSetAvailable(set)) return kAvx2Kernels;
#else
    (void)set;
#endif
    return kPortableKernels;
}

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

void prepareWith(const FaceKernels& kn, const unsigned char* strip, int w, int h, const FaceBox& face, FaceTurn turn,
                 float scale, Window& out) {
    alignas(32) unsigned char window[kWindowSize];
    sampleWith(kn, strip, w, h, face, turn, scale, kFaceMargin, window);
    normaliseWith(kn, window, kFaceMargin);
    kn.ink(window, out.ink);
    kn.squares(out.ink, out.squares);
}

// The grid from sums of row pairs; the coarse blocks of every shift from the 4 x 4 sums at
// every second grid column, kept apart by the column's parity so that each shift's block row
// is a contiguous run; the fine squares from per-row sums at the three column offsets.
void buildBlocks(const int16_t* ink, CoarseBlocks& b) {
    constexpr int pairs = 2 * kGridW;
    for (int r = 0; r < kGridH; ++r) {
        const int16_t* p = ink + (kGridOrigin + kFineBlock * r) * kWindowW + kGridOrigin;
        int16_t rows[pairs];
        for (int x = 0; x < pairs; ++x) rows[x] = static_cast<int16_t>(p[x] + p[x + kWindowW]);
        int16_t* g = b.grid + r * kGridW;
        for (int c = 0; c < kGridW; ++c) g[c] = static_cast<int16_t>(rows[2 * c] + rows[2 * c + 1]);
    }
    constexpr int evenCols = kGridW / 2, oddCols = (kGridW - 1) / 2;
    int16_t even[kGridH - 1][evenCols], odd[kGridH - 1][oddCols];
    for (int r = 0; r < kGridH - 1; ++r) {
        const int16_t* g = b.grid + r * kGridW;
        int16_t v[kGridW];
        for (int c = 0; c < kGridW; ++c) v[c] = static_cast<int16_t>(g[c] + g[c + kGridW]);
        for (int c = 0; c < evenCols; ++c) even[r][c] = static_cast<int16_t>(v[2 * c] + v[2 * c + 1]);
        for (int c = 0; c < oddCols; ++c) odd[r][c] = static_cast<int16_t>(v[2 * c + 1] + v[2 * c + 2]);
    }
    static_assert(kCoarseSide == 3 && evenCols >= kBlockCols + 1 && oddCols >= kBlockCols,
                  "parity planes hold every shift");
    int32_t rowSquares[kGridH][kCoarseSide];
    for (int r = 0; r < kGridH; ++r) {
        const int16_t* g = b.grid + r * kGridW;
        int32_t sq[kGridW];
        for (int c = 0; c < kGridW; ++c) sq[c] = g[c] * g[c];
        for (int ox = 0; ox < kCoarseSide; ++ox) {
            int32_t sum = 0;
            for (int c = ox; c < ox + kFineCols; ++c) sum += sq[c];
            rowSquares[r][ox] = sum;
        }
    }
    for (int s = 0; s < kCoarseSide * kCoarseSide; ++s) {
        const int oy = s / kCoarseSide, ox = s % kCoarseSide;
        int16_t* out = b.coarse[s];
        for (int by = 0; by < kInnerH / kBlock; ++by) {
            const int16_t* src = ox == 1 ? odd[oy + 2 * by] : even[oy + 2 * by] + ox / 2;
            std::memcpy(out + by * kBlockCols, src, kBlockCols * sizeof(int16_t));
        }
        int32_t coarseSquares = 0;
        for (int i = 0; i < kBlockCount; ++i) coarseSquares += out[i] * out[i];
        b.coarseSquares[s] = coarseSquares;
        b.coarseSquaresAsDouble[s] = static_cast<double>(coarseSquares);
        int32_t fineSquares = 0;
        for (int r = oy; r < oy + kFineRows; ++r) fineSquares += rowSquares[r][ox];
        b.fineSquares[s] = fineSquares;
    }
}

bool hasBlocks(const FaceTemplate& t) {
    return t.blocks.size() == static_cast<size_t>(kBlockCount) &&
           t.fineBlocks.size() == static_cast<size_t>(kFineBlockCount);
}

// The reference's closing arithmetic of placementDistance, blockBound and weightedDistance on
// the same integer sums.
struct Placement {
    float distance;
    float gain;
};
Placement placementFrom(int64_t cross, int64_t handSquares, const FaceTemplate& t) {
    double gain = t.sumSquares > 0 ? static_cast<double>(cross) / t.sumSquares : 1.0;
    gain = std::clamp(gain, 0.7, 1.4);
    double d = (handSquares - 2 * gain * cross + gain * gain * t.sumSquares) / (kInnerW * kInnerH);
    return {static_cast<float>(std::max(0.0, d)), static_cast<float>(gain)};
}

template <int B>
double boundFrom(int32_t cross, int64_t handSquares, int64_t blockSquares) {
    double gain = blockSquares > 0 ? static_cast<double>(cross) / blockSquares : 1.0;
    gain = std::clamp(gain, 0.7, 1.4);
    // B x B is a power of two: multiplying by its reciprocal rounds as the division does.
    static_assert((B & (B - 1)) == 0, "power of two");
    double d = (handSquares - 2 * gain * cross + gain * gain * blockSquares) * (1.0 / (B * B));
    return d / (kInnerW * kInnerH);
}

float weightedFrom(int64_t sw, int64_t swht, int64_t swtt, int64_t swhh) {
    if (sw == 0) return 0;
    double gain = swtt > 0 ? static_cast<double>(swht) / swtt : 1.0;
    gain = std::clamp(gain, 0.7, 1.4);
    double d = (swhh - 2 * gain * swht + gain * gain * swtt) / sw;
    return static_cast<float>(std::max(0.0, d));
}

int shiftOffset(int dx, int dy) { return (kInnerOrigin + dy) * kWindowW + kInnerOrigin + dx; }
int shiftIndex(int dx, int dy) { return (dy + kFaceShift) * kShiftSide + dx + kFaceShift; }

struct KindState {
    KindState() {}  // (user-provided: a vector of them is not zero-filled first)
    float distance = 1e30f;
    FaceTurn turn = kStanding;
    int dx = 0, dy = 0;
    float scale = 1.0f;
    double least = 0;
    double bound[kCoarseCount];
    unsigned evaluated[2] = {0, 0};  // per turn window, bit s: coarse shift s was evaluated
};

// The n nearest kinds with ink, nearest first, ties in kind order; returns how many.
int nearestKinds(const std::vector<KindState>& st, const std::vector<FaceTemplate>& templates, int n, int* out) {
    int count = 0;
    for (int k = 0; k < static_cast<int>(st.size()); ++k) {
        if (templates[k].ink.empty()) continue;
        if (count == n && !(st[k].distance < st[out[n - 1]].distance)) continue;
        int i = count < n ? count++ : n - 1;
        while (i > 0 && st[k].distance < st[out[i - 1]].distance) {
            out[i] = out[i - 1];
            --i;
        }
        out[i] = k;
    }
    return count;
}

// The kFineKinds least values of the kinds' distances, ascending (as a multiset).
struct LeastDistances {
    float v[kFineKinds];
    LeastDistances() { std::fill(v, v + kFineKinds, 1e30f); }
    // One kind's distance fell from `from` to `to`.
    void lower(float from, float to) {
        if (!(to < v[kFineKinds - 1])) return;
        int i = kFineKinds - 1;
        if (from < v[kFineKinds - 1]) {
            i = 0;
            while (v[i] != from) ++i;
        }
        // The hole left at i moves down to where `to` belongs (everything above i is at least
        // `from`, which is above `to`).
        while (i > 0 && to < v[i - 1]) {
            v[i] = v[i - 1];
            --i;
        }
        v[i] = to;
    }
};

// Per-call scratch of matchFace: the windows at scale 1 (per turn), their coarse blocks, and
// the pair test's weighted arrays.
struct MatchScratch {
    Window base[2];
    CoarseBlocks blocks;
    alignas(32) int16_t weight[kInnerSize];
    alignas(32) int16_t wtHigh[kInnerSize], wtLow[kInnerSize];
    alignas(32) int16_t offsetSquares[2][kWindowSize];
};

FaceMatch matchWith(const FaceKernels& kn, const unsigned char* strip, int w, int h, const FaceBox& face,
                    bool sideways, const std::vector<FaceTemplate>& templates) {
    FaceMatch result;
    const int kinds = static_cast<int>(templates.size());
    if (kinds == 0 || face.x1 <= face.x0 || face.y1 <= face.y0) return result;
    const FaceTurn turns[2] = {sideways ? kTurnedLeft : kStanding, kTurnedRight};
    const int turnCount = sideways ? 2 : 1;
    std::vector<KindState> st(static_cast<size_t>(kinds));
    MatchScratch scratch;
    std::unique_ptr<Window[]> scaledWindows;  // the stage-3 windows, only when needed
    auto turnIndex = [](FaceTurn t) { return t == kTurnedRight ? 1 : 0; };

    // Stage 1 (as the reference: the same kinds in the same order under the same limits).
    LeastDistances least;
    std::vector<int> order;
    std::vector<double> leastOf;
    order.reserve(static_cast<size_t>(kinds));
    for (int ti = 0; ti < turnCount; ++ti) {
        const FaceTurn turn = turns[ti];
        Window& hw = scratch.base[ti];
        prepareWith(kn, strip, w, h, face, turn, 1.0f, hw);
        CoarseBlocks& cb = scratch.blocks;
        buildBlocks(hw.ink, cb);
        order.clear();
        for (int k = 0; k < kinds; ++k) {
            const FaceTemplate& t = templates[k];
            if (t.ink.empty()) continue;
            order.push_back(k);
            KindState& ks = st[k];
            ks.least = 0;
            std::fill(ks.bound, ks.bound + kCoarseCount, 0.0);
            if (!hasBlocks(t)) continue;
            int32_t cross[kCoarseCount];
            kn.coarseCrosses(cb, t.blocks.data(), cross);
            kn.coarseBounds(cross, cb.coarseSquaresAsDouble, static_cast<double>(t.blockSquares), ks.bound);
            ks.least = *std::min_element(ks.bound, ks.bound + kCoarseCount);
        }
        // Stable order by the least bound (insertion: few kinds, often nearly in order).
        {
            const int m = static_cast<int>(order.size());
            leastOf.resize(m);
            for (int i = 0; i < m; ++i) {
                const double li = st[order[i]].least;
                const int ki = order[i];
                int j = i;
                for (; j > 0 && li < leastOf[j - 1]; --j) {
                    leastOf[j] = leastOf[j - 1];
                    order[j] = order[j - 1];
                }
                leastOf[j] = li;
                order[j] = ki;
            }
        }
        for (int k : order) {
            const FaceTemplate& t = templates[k];
            KindState& ks = st[k];
            const float limit = kinds > kFineKinds ? least.v[kFineKinds - 1] : 1e30f;
            // The shifts to evaluate: those whose coarse and then fine bound lie within the
            // margin (decided for all shifts first, then counted in without branches).
            int shifts[kCoarseCount], n = 0;
            if (limit < 1e29f) {
                const double margin = 1.0001 * limit + 1e-3;
                for (int s = 0; s < kCoarseCount; ++s) {
                    shifts[n] = s;
                    n += !(ks.bound[s] > margin);
                }
                if (hasBlocks(t) && n > 0) {
                    int32_t cross[kCoarseCount];
                    kn.fineCrosses(cb.grid, shifts, n, t.fineBlocks.data(), cross);
                    const int passed = n;
                    n = 0;
                    for (int i = 0; i < passed; ++i) {
                        const int s = shifts[i];
                        shifts[n] = s;
                        n += !(boundFrom<kFineBlock>(cross[i], cb.fineSquares[s], t.fineBlockSquares) > margin);
                    }
                }
            } else {
                for (int s = 0; s < kCoarseCount; ++s) shifts[n++] = s;
            }
            int offsets[kCoarseCount];
            for (int i = 0; i < n; ++i) {
                offsets[i] = shiftOffset((shifts[i] % kCoarseSide) * kCoarseStep - kCoarseReach,
                                         (shifts[i] / kCoarseSide) * kCoarseStep - kCoarseReach);
            }
            int32_t cross[kCoarseCount];
            kn.crosses(hw.ink, t.ink.data(), offsets, n, cross);
            float d = ks.distance;
            int dx = 0, dy = 0;
            unsigned evaluated = 0;
            for (int i = 0; i < n; ++i) {
                const int s = shifts[i];
                const int tx = (s % kCoarseSide) * kCoarseStep - kCoarseReach;
                const int ty = (s / kCoarseSide) * kCoarseStep - kCoarseReach;
                evaluated |= 1u << s;
                Placement p = placementFrom(cross[i], hw.squares[shiftIndex(tx, ty)], t);
                if (p.distance < d) {
                    d = p.distance;
                    dx = tx;
                    dy = ty;
                }
            }
            ks.evaluated[ti] = evaluated;
            if (d < ks.distance) {
                least.lower(ks.distance, d);
                ks.distance = d;
                ks.turn = turn;
                ks.dx = dx;
                ks.dy = dy;
            }
        }
    }

    // The best placement of kind k over the shifts within kCoarseStep of (cx, cy) in window hw,
    // lowering distance; shifts whose distance is known to be no less (`known`, bit per coarse
    // shift) are left out.
    auto bestAround = [&](const Window& hw, int k, int cx, int cy, unsigned known, float& distance, int& bdx,
                          int& bdy) {
        int offsets[25], shiftX[25], shiftY[25], n = 0;
        for (int dy = cy - kCoarseStep; dy <= cy + kCoarseStep; ++dy) {
            if (dy < -kFaceShift || dy > kFaceShift) continue;
            for (int dx = cx - kCoarseStep; dx <= cx + kCoarseStep; ++dx) {
                if (dx < -kFaceShift || dx > kFaceShift) continue;
                if (known && (dx + kCoarseReach) % kCoarseStep == 0 && (dy + kCoarseReach) % kCoarseStep == 0 &&
                    dx >= -kCoarseReach && dx <= kCoarseReach && dy >= -kCoarseReach && dy <= kCoarseReach) {
                    const int s = ((dy + kCoarseReach) / kCoarseStep) * kCoarseSide + (dx + kCoarseReach) / kCoarseStep;
                    if (known & (1u << s)) continue;
                }
                offsets[n] = shiftOffset(dx, dy);
                shiftX[n] = dx;
                shiftY[n++] = dy;
            }
        }
        int32_t cross[25];
        kn.crosses(hw.ink, templates[k].ink.data(), offsets, n, cross);
        for (int i = 0; i < n; ++i) {
            Placement p = placementFrom(cross[i], hw.squares[shiftIndex(shiftX[i], shiftY[i])], templates[k]);
            if (p.distance < distance) {
                distance = p.distance;
                bdx = shiftX[i];
                bdy = shiftY[i];
            }
        }
    };

    // Stage 2: the coarse shifts evaluated in stage 1 in the same window are no nearer than the
    // kind's distance, so they are not evaluated again.
    int nearest[kFineKinds];
    const int fine = nearestKinds(st, templates, kFineKinds, nearest);
    for (int i = 0; i < fine; ++i) {
        KindState& ks = st[nearest[i]];
        const int ti = turnIndex(ks.turn);
        bestAround(scratch.base[ti], nearest[i], ks.dx, ks.dy, ks.evaluated[ti], ks.distance, ks.dx, ks.dy);
    }
    // Stage 3.
    const float scales[2] = {0.94f, 1.06f};
    bool scaledReady[4] = {false, false, false, false};
    int three[3];
    const int threeCount = nearestKinds(st, templates, 3, three);
    const bool decided = threeCount > 1 && st[three[1]].distance > 0 &&
                         (st[three[1]].distance - st[three[0]].distance) / st[three[1]].distance > kDecisiveMargin;
    for (int i = 0; i < (decided ? 0 : threeCount); ++i) {
        KindState& ks = st[three[i]];
        const int ti = turnIndex(ks.turn);
        for (int s = 0; s < 2; ++s) {
            if (!scaledWindows) scaledWindows.reset(new Window[4]);
            Window& hw = scaledWindows[ti * 2 + s];
            if (!scaledReady[ti * 2 + s]) {
                prepareWith(kn, strip, w, h, face, ks.turn, scales[s], hw);
                scaledReady[ti * 2 + s] = true;
            }
            float d = ks.distance;
            int dx = 0, dy = 0;
            bestAround(hw, three[i], ks.dx, ks.dy, 0, d, dx, dy);
            if (d < ks.distance) {
                ks.distance = d;
                ks.dx = dx;
                ks.dy = dy;
                ks.scale = scales[s];
            }
        }
    }
    int top[3];
    const int topCount = nearestKinds(st, templates, 3, top);
    if (topCount == 0) return result;
    int best = top[0], second = topCount > 1 ? top[1] : -1;
    float pairConfidence = 1.0f;
    if (second >= 0) {
        // Stage 4: the weighted sums from products of 16-bit factors (weight x template as
        // 256 x high + low, the hand's squares less 32768); weight x squares depends on the
        // window and the shift only, and is shared by the pair.
        const FaceTemplate& ta = templates[best];
        const FaceTemplate& tb = templates[second];
        MatchScratch& m = scratch;
        const int32_t sw = kn.pairWeights(ta.ink.data(), tb.ink.data(), m.weight);
        auto windowOf = [&](int k) -> const Window& {
            const int ti = turnIndex(st[k].turn);
            if (st[k].scale == 1.0f) return m.base[ti];
            return scaledWindows[ti * 2 + (st[k].scale < 1.0f ? 0 : 1)];
        };
        const Window* squaresOf[2] = {nullptr, nullptr};
        int64_t weightedSquares[2][kShiftSide * kShiftSide];
        bool weightedKnown[2][kShiftSide * kShiftSide] = {};
        float dw[2];
        const int pair[2] = {best, second};
        for (int p = 0; p < 2; ++p) {
            const int k = pair[p];
            const int64_t swtt = kn.kindWeights(m.weight, templates[k].ink.data(), m.wtHigh, m.wtLow);
            const Window& hw = windowOf(k);
            int si = 0;
            while (si < 2 && squaresOf[si] && squaresOf[si] != &hw) ++si;
            if (!squaresOf[si]) {
                squaresOf[si] = &hw;
                kn.offsetSquares(hw.ink, m.offsetSquares[si]);
            }
            dw[p] = 1e30f;
            const KindState& ks = st[k];
            for (int dy = std::max(-kFaceShift, ks.dy - 1); dy <= std::min(kFaceShift, ks.dy + 1); ++dy) {
                for (int dx = std::max(-kFaceShift, ks.dx - 1); dx <= std::min(kFaceShift, ks.dx + 1); ++dx) {
                    const int o = shiftOffset(dx, dy), q = shiftIndex(dx, dy);
                    int32_t ht[2];
                    kn.handTimes(hw.ink + o, m.wtHigh, m.wtLow, ht);
                    if (!weightedKnown[si][q]) {
                        weightedSquares[si][q] =
                            kn.weightTimes(m.offsetSquares[si] + o, m.weight) + int64_t{32768} * sw;
                        weightedKnown[si][q] = true;
                    }
                    const int64_t swht = 256 * static_cast<int64_t>(ht[0]) + ht[1];
                    dw[p] = std::min(dw[p], weightedFrom(sw, swht, swtt, weightedSquares[si][q]));
                }
            }
        }
        if (dw[1] < dw[0]) {
            std::swap(best, second);
            std::swap(dw[0], dw[1]);
        }
        pairConfidence = dw[1] > 0 ? (dw[1] - dw[0]) / dw[1] : 0.0f;
    }
    result.kind = best;
    result.distance = st[best].distance;
    result.turn = st[best].turn;
    result.scale = st[best].scale;
    result.dx = st[best].dx;
    result.dy = st[best].dy;
    if (second >= 0) {
        result.runnerUp = second;
        result.runnerUpDistance = st[second].distance;
        float third = 1.0f;
        if (topCount > 2) {
            float d3 = st[top[2]].distance;
            third = d3 > 0 ? (d3 - st[best].distance) / d3 : 0.0f;
        }
        result.confidence = std::max(0.0f, std::min(pairConfidence, third));
    } else {
        result.confidence = 1.0f;
    }
    return result;
}

}  // namespace

void sampleFace(KernelSet set, const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn,
                float scale, int margin, unsigned char* window) {
    sampleWith(kernelsOf(set), plane, w, h, face, turn, scale, margin, window);
}

void sampleFace(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale, int margin,
                unsigned char* window) {
    sampleWith(kernelsOf(activeKernelSet()), plane, w, h, face, turn, scale, margin, window);
}

void normaliseFace(KernelSet set, unsigned char* window, int margin) {
    normaliseWith(kernelsOf(set), window, margin);
}

void normaliseFace(unsigned char* window, int margin) { normaliseWith(kernelsOf(activeKernelSet()), window, margin); }

namespace {

// Sums the 2 x 2 blocks of a grid `cols` wide into outRows rows of cols / 2 sums; returns the
// sum of their squares.
int64_t sumQuads(const int16_t* grid, int cols, int outRows, int16_t* out) {
    int64_t squares = 0;
    for (int by = 0; by < outRows; ++by) {
        const int16_t* r0 = grid + 2 * by * cols;
        const int16_t* r1 = r0 + cols;
        for (int bx = 0; bx < cols / 2; ++bx) {
            const int v = r0[2 * bx] + r0[2 * bx + 1] + r1[2 * bx] + r1[2 * bx + 1];
            out[by * (cols / 2) + bx] = static_cast<int16_t>(v);
            squares += v * v;
        }
    }
    return squares;
}

}  // namespace

FaceTemplate makeTemplate(const unsigned char* face) {
    FaceTemplate t;
    t.ink.resize(kInnerSize);
    int32_t sum = 0, squares = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const unsigned char* r = face + (y + kFaceBorder) * kFaceWidth + kFaceBorder;
        int16_t* ink = t.ink.data() + y * kInnerW;
        for (int x = 0; x < kInnerW; ++x) {
            const int v = kFacePaper - r[x];
            ink[x] = static_cast<int16_t>(v);
            sum += v;
            squares += v * v;
        }
    }
    t.sum = sum;
    t.sumSquares = squares;
    // Fine blocks from the ink, coarse blocks from the fine ones (2 x 2 of each).
    t.fineBlocks.resize(kFineBlockCount);
    t.fineBlockSquares = sumQuads(t.ink.data(), kInnerW, kFineRows, t.fineBlocks.data());
    t.blocks.resize(kBlockCount);
    t.blockSquares = sumQuads(t.fineBlocks.data(), kFineCols, kInnerH / kBlock, t.blocks.data());
    return t;
}

float faceDistance(KernelSet set, const unsigned char* window, const FaceTemplate& tmpl, int dx, int dy,
                   float* gain) {
    if (tmpl.ink.size() != static_cast<size_t>(kInnerSize)) return reference::faceDistance(window, tmpl, dx, dy, gain);
    const FaceKernels& kn = kernelsOf(set);
    alignas(32) int16_t ink[kWindowSize];
    kn.ink(window, ink);
    const int offset = shiftOffset(dx, dy);
    int32_t squares = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* r = ink + offset + y * kWindowW;
        for (int x = 0; x < kInnerW; ++x) squares += r[x] * r[x];
    }
    int32_t cross;
    kn.crosses(ink, tmpl.ink.data(), &offset, 1, &cross);
    Placement p = placementFrom(cross, squares, tmpl);
    if (gain) *gain = p.gain;
    return p.distance;
}

float faceDistance(const unsigned char* window, const FaceTemplate& tmpl, int dx, int dy, float* gain) {
    return faceDistance(activeKernelSet(), window, tmpl, dx, dy, gain);
}

FaceMatch matchFace(KernelSet set, const unsigned char* strip, int w, int h, const FaceBox& face, bool sideways,
                    const std::vector<FaceTemplate>& templates) {
    return matchWith(kernelsOf(set), strip, w, h, face, sideways, templates);
}

FaceMatch matchFace(const unsigned char* strip, int w, int h, const FaceBox& face, bool sideways,
                    const std::vector<FaceTemplate>& templates) {
    return matchWith(kernelsOf(activeKernelSet()), strip, w, h, face, sideways, templates);
}

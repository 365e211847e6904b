// Canonical face sampling, brightness normalisation, ink templates and the matching search.
#include "reader/face_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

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

// One sampled, normalised hand window with its ink and the squared sums of every shift.
struct HandWindow {
    std::array<int16_t, kWindowW * kWindowH> ink;
    std::array<int64_t, (2 * kFaceShift + 1) * (2 * kFaceShift + 1)> squares;
};

void prepareWindow(const unsigned char* strip, int w, int h, const FaceBox& face, FaceTurn turn, float scale,
                   HandWindow& out) {
    std::array<unsigned char, kWindowW * kWindowH> window;
    sampleFace(strip, w, h, face, turn, scale, kFaceMargin, window.data());
    normaliseFace(window.data(), kFaceMargin);
    windowInk(window.data(), out.ink.data());
    // Squared ink of every shifted interior from a summed-area table.
    std::vector<int64_t> table(static_cast<size_t>(kWindowW + 1) * (kWindowH + 1), 0);
    for (int y = 0; y < kWindowH; ++y) {
        int64_t rowSum = 0;
        for (int x = 0; x < kWindowW; ++x) {
            int v = out.ink[y * kWindowW + x];
            rowSum += v * v;
            table[(y + 1) * (kWindowW + 1) + x + 1] = table[y * (kWindowW + 1) + x + 1] + rowSum;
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

void bestShift(const HandWindow& hw, const FaceTemplate& t, int reach, int step, float& distance, int& bdx,
               int& bdy) {
    bestShiftAround(hw, t, 0, 0, reach, step, distance, bdx, bdy);
}

// The distance at one shift over the pixels where two templates differ, each pixel weighted
// by that difference, with the gain fitted under the same weights.
float weightedDistance(const HandWindow& hw, const FaceTemplate& t, const std::vector<int16_t>& weight, int dx,
                       int dy) {
    int64_t sw = 0, swht = 0, swtt = 0, swhh = 0;
    for (int y = 0; y < kInnerH; ++y) {
        const int16_t* hp = hw.ink.data() + (kFaceMargin + kFaceBorder + dy + y) * kWindowW + kFaceMargin +
                            kFaceBorder + dx;
        const int16_t* tp = t.ink.data() + y * kInnerW;
        const int16_t* wp = weight.data() + y * kInnerW;
        for (int x = 0; x < kInnerW; ++x) {
            int64_t wv = wp[x];
            sw += wv;
            swht += wv * hp[x] * tp[x];
            swtt += wv * tp[x] * tp[x];
            swhh += wv * hp[x] * hp[x];
        }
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

    std::vector<float> sums(static_cast<size_t>(outW) * outH, 0.0f);
    std::vector<float> line(static_cast<size_t>(outW) * k);
    for (int q = 0; q < outH * k; ++q) {
        const Tap& ry = ty[q];
        if (!ry.inside) continue;
        const unsigned char* r0 = plane + static_cast<size_t>(ry.i0) * w;
        const unsigned char* r1 = plane + static_cast<size_t>(ry.i1) * w;
        for (int p = 0; p < outW * k; ++p) {
            const Tap& rx = tx[p];
            if (!rx.inside) {
                line[p] = 0;
                continue;
            }
            float a = r0[rx.i0] + (r0[rx.i1] - r0[rx.i0]) * rx.f;
            float b = r1[rx.i0] + (r1[rx.i1] - r1[rx.i0]) * rx.f;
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

    // Stage 1: every kind on a coarse grid of shifts, in every allowed turn.
    std::vector<std::unique_ptr<HandWindow>> windows;
    for (FaceTurn turn : turns) {
        windows.push_back(std::make_unique<HandWindow>());
        prepareWindow(strip, w, h, face, turn, 1.0f, *windows.back());
        for (int k = 0; k < kinds; ++k) {
            if (templates[k].ink.empty()) continue;
            float d = distance[k];
            int dx = 0, dy = 0;
            bestShift(*windows.back(), templates[k], kCoarseReach, kCoarseStep, d, dx, dy);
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

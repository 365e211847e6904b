// Canonical face sampling, brightness normalisation, ink templates and the matching search.
#include "reader/face_match.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kInnerW = kFaceWidth - 2 * kFaceBorder;
constexpr int kInnerH = kFaceHeight - 2 * kFaceBorder;
constexpr int kWindowW = kFaceWidth + 2 * kFaceMargin;
constexpr int kWindowH = kFaceHeight + 2 * kFaceMargin;

float bilinear(const unsigned char* plane, int w, int h, float x, float y) {
    if (x < 0 || y < 0 || x > w - 1 || y > h - 1) return 0;
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    float fx = x - x0, fy = y - y0;
    const unsigned char* r0 = plane + static_cast<size_t>(y0) * w;
    const unsigned char* r1 = plane + static_cast<size_t>(y1) * w;
    float top = r0[x0] + (r0[x1] - r0[x0]) * fx;
    float bottom = r1[x0] + (r1[x1] - r1[x0]) * fx;
    return top + (bottom - top) * fy;
}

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
    int k = 0;
    for (int dy = -kFaceShift; dy <= kFaceShift; ++dy) {
        for (int dx = -kFaceShift; dx <= kFaceShift; ++dx) out.squares[k++] = shiftedSquares(out.ink.data(), dx, dy);
    }
}

// The best placement of the template over every shift of the window (first best in
// row-major shift order).
void bestShift(const HandWindow& hw, const FaceTemplate& t, float& distance, int& bdx, int& bdy) {
    int k = 0;
    for (int dy = -kFaceShift; dy <= kFaceShift; ++dy) {
        for (int dx = -kFaceShift; dx <= kFaceShift; ++dx, ++k) {
            Placement p = placementDistance(hw.ink.data(), hw.squares[k], t, dx, dy);
            if (p.distance < distance) {
                distance = p.distance;
                bdx = dx;
                bdy = dy;
            }
        }
    }
}

}  // namespace

void sampleFace(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale, int margin,
                unsigned char* window) {
    const int ww = kFaceWidth + 2 * margin, wh = kFaceHeight + 2 * margin;
    const float fw = face.x1 - face.x0, fh = face.y1 - face.y0;
    const float left = face.x0 - 0.5f, top = face.y0 - 0.5f;
    for (int j = 0; j < wh; ++j) {
        for (int i = 0; i < ww; ++i) {
            float sum = 0;
            for (int b = 0; b < 3; ++b) {
                for (int a = 0; a < 3; ++a) {
                    float s = (i - margin + (a + 0.5f) / 3) / kFaceWidth;
                    float t = (j - margin + (b + 0.5f) / 3) / kFaceHeight;
                    s = 0.5f + (s - 0.5f) * scale;
                    t = 0.5f + (t - 0.5f) * scale;
                    float x, y;
                    if (turn == kStanding) {
                        x = left + s * fw;
                        y = top + t * fh;
                    } else if (turn == kTurnedLeft) {
                        x = left + t * fw;
                        y = top + (1 - s) * fh;
                    } else {
                        x = left + (1 - t) * fw;
                        y = top + s * fh;
                    }
                    sum += bilinear(plane, w, h, x, y);
                }
            }
            window[j * ww + i] = static_cast<unsigned char>(sum / 9 + 0.5f);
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
    for (int y = 0; y < wh; ++y) {
        for (int x = 0; x < ww; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    int px = std::clamp(x + dx, 0, ww - 1), py = std::clamp(y + dy, 0, wh - 1);
                    int weight = (dx == 0 ? 2 : 1) * (dy == 0 ? 2 : 1);
                    sum += weight * scaled[py * ww + px];
                }
            }
            window[y * ww + x] = static_cast<unsigned char>((sum + 8) / 16);
        }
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
    HandWindow hw;
    for (FaceTurn turn : turns) {
        prepareWindow(strip, w, h, face, turn, 1.0f, hw);
        for (int k = 0; k < kinds; ++k) {
            if (templates[k].ink.empty()) continue;
            float d = distance[k];
            int dx = 0, dy = 0;
            bestShift(hw, templates[k], d, dx, dy);
            if (d < distance[k]) {
                distance[k] = d;
                bestTurn[k] = turn;
                bestDx[k] = dx;
                bestDy[k] = dy;
            }
        }
    }
    // The three nearest kinds again at the neighbouring scales, in their best turn.
    std::vector<int> order(kinds);
    for (int k = 0; k < kinds; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return distance[a] < distance[b]; });
    for (int r = 0; r < std::min(3, kinds); ++r) {
        int k = order[r];
        if (templates[k].ink.empty()) continue;
        for (float scale : {0.94f, 1.06f}) {
            prepareWindow(strip, w, h, face, bestTurn[k], scale, hw);
            float d = distance[k];
            int dx = 0, dy = 0;
            bestShift(hw, templates[k], d, dx, dy);
            if (d < distance[k]) {
                distance[k] = d;
                bestDx[k] = dx;
                bestDy[k] = dy;
                bestScale[k] = scale;
            }
        }
    }
    int best = -1, second = -1;
    for (int k = 0; k < kinds; ++k) {
        if (templates[k].ink.empty()) continue;
        if (best < 0 || distance[k] < distance[best]) {
            second = best;
            best = k;
        } else if (second < 0 || distance[k] < distance[second]) {
            second = k;
        }
    }
    if (best < 0) return result;
    result.kind = best;
    result.distance = distance[best];
    result.turn = bestTurn[best];
    result.scale = bestScale[best];
    result.dx = bestDx[best];
    result.dy = bestDy[best];
    if (second >= 0) {
        result.runnerUp = second;
        result.runnerUpDistance = distance[second];
        result.confidence = distance[second] > 0 ? (distance[second] - distance[best]) / distance[second] : 0.0f;
    } else {
        result.confidence = 1.0f;
    }
    return result;
}

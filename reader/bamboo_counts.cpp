// Reading a bamboo face's count from its sticks' layout; see bamboo_counts.h.
#include "reader/bamboo_counts.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kInnerCols = kFaceWidth - 2 * kFaceBorder, kInnerRows = kFaceHeight - 2 * kFaceBorder;
constexpr int kWinCols = kFaceWidth + 2 * kFaceMargin, kWinRows = kFaceHeight + 2 * kFaceMargin;
// The whole interior is compared: the sticks fill it.
constexpr int kBandRows = kInnerRows;
constexpr int kBandSize = kBandRows * kInnerCols;
// Half side of the local mean taken out of the contrast way's ink: wider than a stroke,
// narrower than glare and shadow gradients (as the whole print's correlation takes it).
constexpr int kLocalReach = 4;
// A template whose ink has less rms than this (gray levels) holds no sticks.
constexpr float kBlankStructure = 3.0f;
// The face's own placements around the matcher's: shifts this far either way (canonical
// pixels; the matcher places a face of like sticks to fit their common shape, not their rows) ...
constexpr int kShiftReach = 2;
// ... never farther than the sampled window's margin and border allow ...
constexpr int kShiftLimit = kFaceMargin + kFaceBorder;
// ... at these scales relative to the matcher's (a tilted camera's foreshortening); every
// placement is tried.
constexpr float kScales[] = {0.94f, 1.0f, 1.06f};

// The plane (cols x rows) less its local mean over (2 kLocalReach + 1)^2 pixels (clipped at the
// edges), ink positive.
std::vector<float> localContrast(const unsigned char* plane, int cols, int rows) {
    std::vector<int> integral(static_cast<size_t>(cols + 1) * (rows + 1), 0);
    for (int y = 0; y < rows; ++y) {
        int run = 0;
        for (int x = 0; x < cols; ++x) {
            run += plane[y * cols + x];
            integral[(y + 1) * (cols + 1) + x + 1] = integral[y * (cols + 1) + x + 1] + run;
        }
    }
    std::vector<float> out(static_cast<size_t>(cols) * rows);
    for (int y = 0; y < rows; ++y) {
        const int y0 = std::max(0, y - kLocalReach), y1 = std::min(rows, y + kLocalReach + 1);
        for (int x = 0; x < cols; ++x) {
            const int x0 = std::max(0, x - kLocalReach), x1 = std::min(cols, x + kLocalReach + 1);
            const int sum = integral[y1 * (cols + 1) + x1] - integral[y0 * (cols + 1) + x1] -
                            integral[y1 * (cols + 1) + x0] + integral[y0 * (cols + 1) + x0];
            const float mean = static_cast<float>(sum) / static_cast<float>((x1 - x0) * (y1 - y0));
            out[static_cast<size_t>(y) * cols + x] = mean - plane[y * cols + x];
        }
    }
    return out;
}

// The interior of a plane (cols wide) whose top-left interior pixel is `origin`, scaled to unit
// energy after taking out its mean when `centred`; empty when too little ink is left.
std::vector<float> unitBand(const float* origin, int cols, bool centred) {
    std::vector<float> band(kBandSize);
    double mean = 0;
    for (int y = 0; y < kBandRows; ++y) {
        for (int x = 0; x < kInnerCols; ++x) {
            band[static_cast<size_t>(y) * kInnerCols + x] = origin[static_cast<size_t>(y) * cols + x];
            mean += origin[static_cast<size_t>(y) * cols + x];
        }
    }
    mean = centred ? mean / kBandSize : 0;
    double energy = 0;
    for (float& v : band) {
        v = static_cast<float>(v - mean);
        energy += static_cast<double>(v) * v;
    }
    if (std::sqrt(energy / kBandSize) < kBlankStructure) return {};
    const float unit = static_cast<float>(1.0 / std::sqrt(energy));
    for (float& v : band) v *= unit;
    return band;
}

// Lanes the cross sums are accumulated in (each column's products in the lane of its place in
// a group of this many columns; the band's width is a multiple), so that the compiler can run
// them as vectors with the sums' order fixed.
constexpr int kLanes = 8;
static_assert(kInnerCols % kLanes == 0, "the band's rows fill whole lane groups");

// The cross sum of a template with the plane's interior at `origin` (cols wide).
float cross(const float* origin, int cols, const std::vector<float>& t) {
    float lane[kLanes] = {};
    for (int y = 0; y < kBandRows; ++y) {
        const float* r = origin + static_cast<size_t>(y) * cols;
        const float* q = t.data() + static_cast<size_t>(y) * kInnerCols;
        for (int x = 0; x < kInnerCols; x += kLanes) {
            for (int l = 0; l < kLanes; ++l) lane[l] += r[x + l] * q[x + l];
        }
    }
    float sum = 0;
    for (float v : lane) sum += v;
    return sum;
}

// The sums of a window's values (or their squares) over the interior at every shift, from an
// integral image.
class BandSums {
public:
    BandSums(const std::vector<float>& window, bool squared) : integral_(static_cast<size_t>(kWinCols + 1) * (kWinRows + 1), 0.0) {
        for (int y = 0; y < kWinRows; ++y) {
            double run = 0;
            for (int x = 0; x < kWinCols; ++x) {
                const double v = window[static_cast<size_t>(y) * kWinCols + x];
                run += squared ? v * v : v;
                integral_[at(x + 1, y + 1)] = integral_[at(x + 1, y)] + run;
            }
        }
    }
    // The sum over the interior whose top-left interior pixel is shifted by (sx, sy).
    double band(int sx, int sy) const {
        const int x0 = kFaceMargin + kFaceBorder + sx, y0 = kFaceMargin + kFaceBorder + sy;
        const int x1 = x0 + kInnerCols, y1 = y0 + kBandRows;
        return integral_[at(x1, y1)] - integral_[at(x0, y1)] - integral_[at(x1, y0)] + integral_[at(x0, y0)];
    }

private:
    static size_t at(int x, int y) { return static_cast<size_t>(y) * (kWinCols + 1) + x; }
    std::vector<double> integral_;
};

// The two best kinds of one way's scores.
void rank(BambooWay& way) {
    for (int k = 0; k < kBambooKinds; ++k) {
        const float v = way.score[k];
        if (v <= -1) continue;
        if (v > way.bestScore) {
            way.second = way.best;
            way.secondScore = way.bestScore;
            way.best = k;
            way.bestScore = v;
        } else if (v > way.secondScore) {
            way.second = k;
            way.secondScore = v;
        }
    }
}

}  // namespace

BambooTemplates makeBambooTemplates(const unsigned char* bambooFaces) {
    BambooTemplates out;
    if (!bambooFaces) return out;
    for (int k = 0; k < kBambooKinds; ++k) {
        const unsigned char* face = bambooFaces + static_cast<size_t>(k) * kFaceWidth * kFaceHeight;
        const std::vector<float> c = localContrast(face, kFaceWidth, kFaceHeight);
        std::vector<float> ink(static_cast<size_t>(kFaceWidth) * kFaceHeight);
        for (size_t i = 0; i < ink.size(); ++i) ink[i] = static_cast<float>(kFacePaper - face[i]);
        const size_t origin = static_cast<size_t>(kFaceBorder) * kFaceWidth + kFaceBorder;
        out.contrast[k] = unitBand(c.data() + origin, kFaceWidth, false);
        out.ink[k] = unitBand(ink.data() + origin, kFaceWidth, true);
    }
    return out;
}

BambooScores readBambooCount(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn,
                             float scale, int dx, int dy, const BambooTemplates& templates) {
    BambooScores out;
    unsigned char window[kWinCols * kWinRows];
    std::vector<float> ink(static_cast<size_t>(kWinCols) * kWinRows);
    for (float s : kScales) {
        sampleFace(plane, w, h, face, turn, scale * s, kFaceMargin, window);
        normaliseFace(window, kFaceMargin);
        const std::vector<float> c = localContrast(window, kWinCols, kWinRows);
        for (size_t i = 0; i < ink.size(); ++i) ink[i] = static_cast<float>(kFacePaper - window[i]);
        const BandSums contrastSquares(c, true), inkSums(ink, false), inkSquares(ink, true);
        for (int sy = std::max(-kShiftLimit, dy - kShiftReach); sy <= std::min(kShiftLimit, dy + kShiftReach); ++sy) {
            for (int sx = std::max(-kShiftLimit, dx - kShiftReach); sx <= std::min(kShiftLimit, dx + kShiftReach);
                 ++sx) {
                const size_t origin =
                    static_cast<size_t>(kFaceMargin + kFaceBorder + sy) * kWinCols + kFaceMargin + kFaceBorder + sx;
                // The face's interior each way: its energy (the ink's about its mean; the
                // templates' ink has mean 0, so the cross sum needs no centring).
                const double contrastEnergy = contrastSquares.band(sx, sy);
                const double sum = inkSums.band(sx, sy);
                const double inkEnergy = inkSquares.band(sx, sy) - sum * sum / kBandSize;
                for (int k = 0; k < kBambooKinds; ++k) {
                    if (contrastEnergy > 0 && !templates.contrast[k].empty()) {
                        const float v = cross(c.data() + origin, kWinCols, templates.contrast[k]) /
                                        static_cast<float>(std::sqrt(contrastEnergy));
                        out.contrast.score[k] = std::max(out.contrast.score[k], v);
                    }
                    if (inkEnergy > 0 && !templates.ink[k].empty()) {
                        const float v = cross(ink.data() + origin, kWinCols, templates.ink[k]) /
                                        static_cast<float>(std::sqrt(inkEnergy));
                        out.ink.score[k] = std::max(out.ink.score[k], v);
                    }
                }
            }
        }
    }
    rank(out.contrast);
    rank(out.ink);
    return out;
}

bool bambooLayoutDisagrees(const BambooScores& s, int own, float bothShort) {
    if (own < 0 || own >= kBambooKinds || s.contrast.score[own] <= -1 || s.ink.score[own] <= -1) return false;
    const float contrastShort = s.contrast.bestScore - s.contrast.score[own];
    const float inkShort = s.ink.bestScore - s.ink.score[own];
    return contrastShort > 0 && inkShort > 0 && contrastShort + inkShort >= bothShort;
}

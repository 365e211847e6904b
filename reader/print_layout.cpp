// Reading a suit's print alone over rows of the face; see print_layout.h.
#include "reader/print_layout.h"

#include <algorithm>
#include <cmath>

#include "reader/face_verify.h"

namespace {

constexpr int kInnerCols = kFaceWidth - 2 * kFaceBorder, kInnerRows = kFaceHeight - 2 * kFaceBorder;
constexpr int kWinCols = kFaceWidth + 2 * kFaceMargin, kWinRows = kFaceHeight + 2 * kFaceMargin;
// A template whose rows' ink has less rms than this (gray levels) holds no print there.
constexpr float kBlankStructure = 3.0f;
// The rows' own placements around the matcher's: shifts this far either way (canonical pixels;
// the perspective's and blur's offsets of a numeral, and the matcher's placement of like sticks
// by their common shape, reach two) ...
constexpr int kShiftReach = 2;
// ... never farther than the sampled window's margin and border allow ...
constexpr int kShiftLimit = kFaceMargin + kFaceBorder;
// ... at these scales relative to the matcher's (a tilted camera's foreshortening). Every
// placement is tried: a search from coarse shifts to fine missed the placements that told the
// blurred 3 read as a 5 apart.
constexpr float kScales[] = {0.94f, 1.0f, 1.06f};

// The top `rows` interior rows of a plane (cols wide) whose top-left interior pixel is `origin`,
// scaled to unit energy after taking out their mean when `centred`; empty when too little ink
// is left.
std::vector<float> unitBand(const float* origin, int cols, int rows, bool centred) {
    const int size = rows * kInnerCols;
    std::vector<float> band(static_cast<size_t>(size));
    double mean = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < kInnerCols; ++x) {
            band[static_cast<size_t>(y) * kInnerCols + x] = origin[static_cast<size_t>(y) * cols + x];
            mean += origin[static_cast<size_t>(y) * cols + x];
        }
    }
    mean = centred ? mean / size : 0;
    double energy = 0;
    for (float& v : band) {
        v = static_cast<float>(v - mean);
        energy += static_cast<double>(v) * v;
    }
    if (std::sqrt(energy / size) < kBlankStructure) return {};
    const float unit = static_cast<float>(1.0 / std::sqrt(energy));
    for (float& v : band) v *= unit;
    return band;
}

// Lanes the cross sums are accumulated in (each column's products in the lane of its place in
// a group of this many columns; the band's width is a multiple), so that the compiler can run
// them as vectors with the sums' order fixed.
constexpr int kLanes = 8;
static_assert(kInnerCols % kLanes == 0, "the band's rows fill whole lane groups");

// The cross sum of a template of `rows` rows with the plane's rows at `origin` (cols wide).
float cross(const float* origin, int cols, int rows, const std::vector<float>& t) {
    float lane[kLanes] = {};
    for (int y = 0; y < rows; ++y) {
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

// The sums of a window's values (or their squares) over the compared rows at every shift, from
// an integral image.
class BandSums {
public:
    BandSums(const std::vector<float>& window, int rows, bool squared)
        : rows_(rows), integral_(static_cast<size_t>(kWinCols + 1) * (kWinRows + 1), 0.0) {
        for (int y = 0; y < kWinRows; ++y) {
            double run = 0;
            for (int x = 0; x < kWinCols; ++x) {
                const double v = window[static_cast<size_t>(y) * kWinCols + x];
                run += squared ? v * v : v;
                integral_[at(x + 1, y + 1)] = integral_[at(x + 1, y)] + run;
            }
        }
    }
    // The sum over the rows whose top-left interior pixel is shifted by (sx, sy).
    double band(int sx, int sy) const {
        const int x0 = kFaceMargin + kFaceBorder + sx, y0 = kFaceMargin + kFaceBorder + sy;
        const int x1 = x0 + kInnerCols, y1 = y0 + rows_;
        return integral_[at(x1, y1)] - integral_[at(x0, y1)] - integral_[at(x1, y0)] + integral_[at(x0, y0)];
    }

private:
    static size_t at(int x, int y) { return static_cast<size_t>(y) * (kWinCols + 1) + x; }
    int rows_;
    std::vector<double> integral_;
};

// The two best kinds of one way's scores.
void rank(LayoutWay& way) {
    for (int k = 0; k < kLayoutKinds; ++k) {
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

LayoutTemplates makeLayoutTemplates(const unsigned char* faces, int rows) {
    LayoutTemplates out;
    out.rows = std::clamp(rows, 1, kInnerRows);
    if (!faces) return out;
    for (int k = 0; k < kLayoutKinds; ++k) {
        const unsigned char* face = faces + static_cast<size_t>(k) * kFaceWidth * kFaceHeight;
        const std::vector<float> c = printContrast(face, kFaceWidth, kFaceHeight);
        std::vector<float> ink(static_cast<size_t>(kFaceWidth) * kFaceHeight);
        for (size_t i = 0; i < ink.size(); ++i) ink[i] = static_cast<float>(kFacePaper - face[i]);
        const size_t origin = static_cast<size_t>(kFaceBorder) * kFaceWidth + kFaceBorder;
        out.contrast[k] = unitBand(c.data() + origin, kFaceWidth, out.rows, false);
        out.ink[k] = unitBand(ink.data() + origin, kFaceWidth, out.rows, true);
    }
    return out;
}

LayoutScores readLayout(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale,
                        int dx, int dy, const LayoutTemplates& templates) {
    LayoutScores out;
    const int rows = templates.rows;
    if (rows <= 0) return out;
    unsigned char window[kWinCols * kWinRows];
    std::vector<float> ink(static_cast<size_t>(kWinCols) * kWinRows);
    for (float s : kScales) {
        sampleFace(plane, w, h, face, turn, scale * s, kFaceMargin, window);
        normaliseFace(window, kFaceMargin);
        const std::vector<float> c = printContrast(window, kWinCols, kWinRows);
        for (size_t i = 0; i < ink.size(); ++i) ink[i] = static_cast<float>(kFacePaper - window[i]);
        const BandSums contrastSquares(c, rows, true), inkSums(ink, rows, false), inkSquares(ink, rows, true);
        for (int sy = std::max(-kShiftLimit, dy - kShiftReach); sy <= std::min(kShiftLimit, dy + kShiftReach); ++sy) {
            for (int sx = std::max(-kShiftLimit, dx - kShiftReach); sx <= std::min(kShiftLimit, dx + kShiftReach);
                 ++sx) {
                const size_t origin =
                    static_cast<size_t>(kFaceMargin + kFaceBorder + sy) * kWinCols + kFaceMargin + kFaceBorder + sx;
                // The face's rows each way: their energy (the ink's about its mean; the
                // templates' ink has mean 0, so the cross sum needs no centring).
                const double contrastEnergy = contrastSquares.band(sx, sy);
                const double sum = inkSums.band(sx, sy);
                const double inkEnergy = inkSquares.band(sx, sy) - sum * sum / (rows * kInnerCols);
                for (int k = 0; k < kLayoutKinds; ++k) {
                    if (contrastEnergy > 0 && !templates.contrast[k].empty()) {
                        const float v = cross(c.data() + origin, kWinCols, rows, templates.contrast[k]) /
                                        static_cast<float>(std::sqrt(contrastEnergy));
                        out.contrast.score[k] = std::max(out.contrast.score[k], v);
                    }
                    if (inkEnergy > 0 && !templates.ink[k].empty()) {
                        const float v = cross(ink.data() + origin, kWinCols, rows, templates.ink[k]) /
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

// Correlation of contrast-normalised face prints; see face_verify.h.
#include "reader/face_verify.h"

#include <algorithm>
#include <cmath>

namespace {

// Templates and hand window are both indexed by interior pixel. The window is read up to
// kFaceShift pixels off that place, so kFaceMargin + kFaceBorder must be at least kFaceShift, or
// the reads leave the window.
constexpr int kInnerCols = kFaceWidth - 2 * kFaceBorder, kInnerRows = kFaceHeight - 2 * kFaceBorder;
constexpr int kWinCols = kFaceWidth + 2 * kFaceMargin, kWinRows = kFaceHeight + 2 * kFaceMargin;
// Half side of the local mean taken out of the ink: wider than a stroke (so strokes stay),
// narrower than the glare and shadow gradients across a face (so those go).
constexpr int kLocalReach = 4;
// A template whose contrast-normalised ink has less rms than this (gray levels) is blank: no
// print to correlate with (the white dragon of most sets).
constexpr float kBlankStructure = 3.0f;
// The shift search's first step (canonical pixels): the correlation of strokes a few pixels
// wide changes little over one pixel.
constexpr int kCoarseShiftStep = 2;
// The shifts searched for every kind: this far either way of the matcher's placement (its
// shift fits every kind of the face, give or take a stroke's width).
constexpr int kCoarseReach = 2;
// Kinds whose best shift is refined to single pixels.
constexpr int kRefinedKinds = 4;

}  // namespace

std::vector<float> printContrast(const unsigned char* plane, int cols, int rows) {
    // One row and column more than the plane: their zeros let windows touching the top or left
    // edge use the same four lookups. The int sums hold up to about 8.4 million pixels of 255.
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
            // The window's sum from four corners, at the same cost whatever kLocalReach is; the
            // part above and to the left is subtracted twice and so added back once.
            const int sum = integral[y1 * (cols + 1) + x1] - integral[y0 * (cols + 1) + x1] -
                            integral[y1 * (cols + 1) + x0] + integral[y0 * (cols + 1) + x0];
            // Divides by the clipped window's own size: a corner pixel of a large plane averages 5
            // x 5 = 25 pixels, an inner one 81.
            const float mean = static_cast<float>(sum) / static_cast<float>((x1 - x0) * (y1 - y0));
            // Ink positive: the local mean less the gray.
            out[static_cast<size_t>(y) * cols + x] = mean - plane[y * cols + x];
        }
    }
    return out;
}

void preparePrintTemplate(PrintTemplates& templates, const unsigned char* faces, int kind) {
    if (kind < 0 || kind >= static_cast<int>(templates.ink.size()) || templates.prepared[static_cast<size_t>(kind)]) {
        return;
    }
    // Marked before the blank test below, so a blank kind is not worked out again on each call;
    // prepared with empty ink means blank.
    templates.prepared[static_cast<size_t>(kind)] = 1;
    const unsigned char* face = faces + static_cast<size_t>(kind) * kFaceWidth * kFaceHeight;
    // Taken over the whole face and cropped afterwards, so the interior's outer pixels still have
    // their full surroundings in the local mean.
    const std::vector<float> c = printContrast(face, kFaceWidth, kFaceHeight);
    std::vector<float> ink(static_cast<size_t>(kInnerCols) * kInnerRows);
    double energy = 0;
    for (int y = 0; y < kInnerRows; ++y) {
        for (int x = 0; x < kInnerCols; ++x) {
            const float v = c[static_cast<size_t>(y + kFaceBorder) * kFaceWidth + x + kFaceBorder];
            ink[static_cast<size_t>(y) * kInnerCols + x] = v;
            energy += static_cast<double>(v) * v;
        }
    }
    const double rms = std::sqrt(energy / ink.size());
    // Leaves the ink empty, which correlateRows skips, and keeps a flat face's zero energy out of
    // the division below.
    if (rms < kBlankStructure) return;
    // Unit energy makes a later dot product a correlation: ink of just 3 and 4 has energy 25, is
    // scaled by 0.2 to 0.6 and 0.8, and its squares then sum to 1.
    const float scale = static_cast<float>(1.0 / std::sqrt(energy));
    for (float& v : ink) v *= scale;
    templates.ink[static_cast<size_t>(kind)] = std::move(ink);
}

PrintTemplates emptyPrintTemplates(int kinds) {
    PrintTemplates out;
    // A negative count gives an empty set, for which preparePrintTemplate returns at once.
    out.ink.resize(static_cast<size_t>(std::max(0, kinds)));
    out.prepared.assign(out.ink.size(), 0);
    return out;
}

PrintTemplates makePrintTemplates(const unsigned char* faces, int kinds) {
    PrintTemplates out = emptyPrintTemplates(kinds);
    for (int k = 0; k < kinds; ++k) preparePrintTemplate(out, faces, k);
    return out;
}

namespace {

// correlatePrint over the interior rows [rowBegin, rowEnd) only; the templates' rows are scaled
// to unit energy over that band (by 1 over the whole interior, where they already are).
PrintScores correlateRows(const unsigned char* strip, int w, int h, const FaceBox& face, FaceTurn turn, int centreX,
                          int centreY, const PrintTemplates& templates, const std::vector<int>& candidates,
                          int rowBegin, int rowEnd) {
    PrintScores out;
    const int kinds = static_cast<int>(templates.ink.size());
    out.score.assign(static_cast<size_t>(kinds), -1.0f);
    unsigned char window[kWinCols * kWinRows];
    sampleFace(strip, w, h, face, turn, 1.0f, kFaceMargin, window);
    normaliseFace(window, kFaceMargin);
    // Contrast is computed once for the window with its margin; trying a shift then only moves the
    // place it is read from.
    const std::vector<float> c = printContrast(window, kWinCols, kWinRows);
    // The energy of the hand's interior at every shift.
    constexpr int side = 2 * kFaceShift + 1;
    // One over the root of the hand's energy per shift, row by row from (-kFaceShift,
    // -kFaceShift). It depends on the shift and the band but not on the kind, so all kinds share
    // it. A shift without ink gets 0, which makes its correlation 0 instead of dividing by zero.
    float norm[side * side];
    double centreEnergy = 0;
    for (int dy = -kFaceShift; dy <= kFaceShift; ++dy) {
        for (int dx = -kFaceShift; dx <= kFaceShift; ++dx) {
            double e = 0;
            for (int y = rowBegin; y < rowEnd; ++y) {
                const float* r = c.data() + static_cast<size_t>(y + kFaceMargin + kFaceBorder + dy) * kWinCols +
                                 kFaceMargin + kFaceBorder + dx;
                for (int x = 0; x < kInnerCols; ++x) e += static_cast<double>(r[x]) * r[x];
            }
            if (dx == 0 && dy == 0) centreEnergy = e;
            norm[(dy + kFaceShift) * side + dx + kFaceShift] = e > 0 ? static_cast<float>(1.0 / std::sqrt(e)) : 0.0f;
        }
    }
    // The structure is measured at shift (0, 0), wherever the search is centred, and over the
    // band's rows only.
    out.structure = static_cast<float>(std::sqrt(centreEnergy / (kInnerCols * (rowEnd - rowBegin))));
    const bool whole = rowBegin == 0 && rowEnd == kInnerRows;
    std::vector<float> bandScale(static_cast<size_t>(kinds), 1.0f);
    if (!whole) {
        for (int k = 0; k < kinds; ++k) {
            const std::vector<float>& t = templates.ink[static_cast<size_t>(k)];
            if (t.empty()) continue;
            double e = 0;
            for (size_t i = static_cast<size_t>(rowBegin) * kInnerCols; i < static_cast<size_t>(rowEnd) * kInnerCols; ++i) {
                e += static_cast<double>(t[i]) * t[i];
            }
            // A template with no ink inside the band gets scale 0 and so correlates as 0 there,
            // not as -1 like a blank one.
            bandScale[static_cast<size_t>(k)] = e > 0 ? static_cast<float>(1.0 / std::sqrt(e)) : 0.0f;
        }
    }
    auto at = [&](const std::vector<float>& t, int dx, int dy) {
        float cross = 0;
        for (int y = rowBegin; y < rowEnd; ++y) {
            const float* r = c.data() + static_cast<size_t>(y + kFaceMargin + kFaceBorder + dy) * kWinCols +
                             kFaceMargin + kFaceBorder + dx;
            const float* q = t.data() + static_cast<size_t>(y) * kInnerCols;
            for (int x = 0; x < kInnerCols; ++x) cross += r[x] * q[x];
        }
        const float v = cross * norm[(dy + kFaceShift) * side + dx + kFaceShift];
        // The kind is recovered from the address of t, so t must be an element of templates.ink
        // itself; a copy would give a wrong index.
        return whole ? v : v * bandScale[static_cast<size_t>(&t - templates.ink.data())];
    };
    // Every kind at every second shift within kCoarseReach of the centre; then the nearest
    // shifts around the best of the kRefinedKinds best kinds.
    const int cx = std::clamp(centreX, -kFaceShift + kCoarseReach, kFaceShift - kCoarseReach);
    // Both centres are pulled in so that the coarse grid stays inside norm: were kFaceShift 6, a
    // centre of 9 would become 4 and the grid would end at 6. This needs kFaceShift to be at least
    // kCoarseReach.
    const int cy = std::clamp(centreY, -kFaceShift + kCoarseReach, kFaceShift - kCoarseReach);
    std::vector<int> bestX(static_cast<size_t>(kinds), 0), bestY(static_cast<size_t>(kinds), 0);
    // No candidates means every kind is wanted. Out-of-range candidates are ignored, so a list of
    // nothing else scores no kind and best stays -1.
    std::vector<char> wanted(static_cast<size_t>(kinds), candidates.empty() ? 1 : 0);
    for (int k : candidates) {
        if (k >= 0 && k < kinds) wanted[static_cast<size_t>(k)] = 1;
    }
    for (int k = 0; k < kinds; ++k) {
        const std::vector<float>& t = templates.ink[k];
        if (t.empty() || !wanted[static_cast<size_t>(k)]) continue;
        // Below any correlation, so the first shift tried is taken.
        float best = -2;
        // Three steps each way, nine shifts per kind: a centre of 1 tries -1, 1 and 3.
        for (int dy = cy - kCoarseReach; dy <= cy + kCoarseReach; dy += kCoarseShiftStep) {
            for (int dx = cx - kCoarseReach; dx <= cx + kCoarseReach; dx += kCoarseShiftStep) {
                const float v = at(t, dx, dy);
                if (v > best) {
                    best = v;
                    bestX[k] = dx;
                    bestY[k] = dy;
                }
            }
        }
        out.score[k] = best;
    }
    std::vector<int> order;
    for (int k = 0; k < kinds; ++k) {
        if (!templates.ink[k].empty() && wanted[static_cast<size_t>(k)]) order.push_back(k);
    }
    const size_t refined = std::min<size_t>(kRefinedKinds, order.size());
    // Equal scores go to the lower kind, so which kinds are refined does not depend on the sort's
    // inner workings.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(refined), order.end(),
                      [&](int a, int b) { return out.score[a] > out.score[b] || (out.score[a] == out.score[b] && a < b); });
    for (size_t i = 0; i < refined; ++i) {
        const int k = order[i];
        const int bx = bestX[k], by = bestY[k];
        // The coarse best may lie at the edge of the allowed shifts; without these bounds its
        // neighbours would be read outside norm.
        for (int dy = std::max(-kFaceShift, by - 1); dy <= std::min(kFaceShift, by + 1); ++dy) {
            for (int dx = std::max(-kFaceShift, bx - 1); dx <= std::min(kFaceShift, bx + 1); ++dx) {
                if (dx != bx || dy != by) out.score[k] = std::max(out.score[k], at(templates.ink[k], dx, dy));
            }
        }
    }
    // Refining can raise a kind past those sorted before it, so the two best are searched for
    // anew; kinds not refined compete with their coarse scores. Scores met as 0.6, 0.8, 0.8 make
    // the second kind best and the third second.
    for (int k : order) {
        const float v = out.score[k];
        if (v > out.bestScore) {
            out.second = out.best;
            out.secondScore = out.bestScore;
            out.best = k;
            out.bestScore = v;
        } else if (v > out.secondScore) {
            out.second = k;
            out.secondScore = v;
        }
    }
    return out;
}

}  // namespace

PrintScores correlatePrint(const unsigned char* strip, int w, int h, const FaceBox& face, FaceTurn turn,
                           int centreX, int centreY, const PrintTemplates& templates,
                           const std::vector<int>& candidates) {
    return correlateRows(strip, w, h, face, turn, centreX, centreY, templates, candidates, 0, kInnerRows);
}

PrintScores correlatePrintBand(const unsigned char* strip, int w, int h, const FaceBox& face, FaceTurn turn,
                               int centreX, int centreY, const PrintTemplates& templates,
                               const std::vector<int>& candidates, float top, float bottom) {
    const int rowBegin = std::clamp(static_cast<int>(std::lround(top * kInnerRows)), 0, kInnerRows - 1);
    // At least one row is kept, so the band's energy is never averaged over nothing: were
    // kInnerRows 40, top = bottom = 0.5 would give rows 20 to 21.
    const int rowEnd = std::clamp(static_cast<int>(std::lround(bottom * kInnerRows)), rowBegin + 1, kInnerRows);
    return correlateRows(strip, w, h, face, turn, centreX, centreY, templates, candidates, rowBegin, rowEnd);
}

bool printNamesAnother(const PrintScores& scores, int kind, float margin, bool ownScored) {
    if (scores.best < 0 || kind < 0 || static_cast<size_t>(kind) >= scores.score.size() || scores.best == kind) {
        return false;
    }
    const float own = scores.score[static_cast<size_t>(kind)];
    // Any score below 0 stops here, a negative correlation as well as the -1 of an unscored kind.
    if (ownScored && own < 0) return false;
    // Without ownScored an unscored kind enters as -1, which makes it easy to outdo: a best of 0.3
    // leads it by 1.3.
    return scores.bestScore - own >= margin;
}

// Face templates, distances and the matching search on the kernels of one set; the fast
// versions that give the same results bit for bit as the reference (face_match_reference.cpp).
#include "reader/face_match.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "reader/face_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace facekernels;

void prepareWith(const FaceKernels& kn, const unsigned char* strip, int w, int h, const FaceBox& face, FaceTurn turn,
                 float scale, Window& out) {
    alignas(32) unsigned char window[kWindowSize];
    sampleWith(kn, strip, w, h, face, turn, scale, kFaceMargin, window);
    normaliseWith(kn, window, kFaceMargin);
    kn.ink(window, out.ink);
    kn.squares(out.ink, out.squares);
}

// The window of a face turned the other way, from the window of its first turn: the two
// turns sample the very same points, placed half a turn apart (and the brightness
// normalisation and the smoothing treat a window and its half turn alike), so the ink is the
// other's read backwards and the squared ink at shift (dx, dy) the other's at (-dx, -dy).
void turnAround(const Window& from, Window& to) {
    std::reverse_copy(from.ink, from.ink + kWindowSize, to.ink);
    std::reverse_copy(from.squares, from.squares + kShiftSide * kShiftSide, to.squares);
}

// out[c] = in[2c] + in[2c + 1] for c < n, sums that int16 holds (block sums of ink: see
// kMaxInk below): with SSE2 eight at a time (pair sums widened, then packed back), else one by one.
inline void pairSums(const int16_t* in, int n, int16_t* out) {
    static_assert(kBlock * kBlock * kFacePaper <= INT16_MAX, "a block's ink sum fits int16");
    int c = 0;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi16(1);
    for (; c + 8 <= n; c += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * c));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * c + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                         _mm_packs_epi32(_mm_madd_epi16(a, ones), _mm_madd_epi16(b, ones)));
    }
#endif
    for (; c < n; ++c) out[c] = static_cast<int16_t>(in[2 * c] + in[2 * c + 1]);
}

// The grid from sums of row pairs; the coarse blocks of every shift from the 4 x 4 sums at
// every second grid column, kept apart by the column's parity so that each shift's block row
// is a contiguous run; the fine squares from column sums of the squared grid, slid down.
void buildBlocks(const int16_t* ink, CoarseBlocks& b) {
    constexpr int pairs = 2 * kGridW;
    for (int r = 0; r < kGridH; ++r) {
        const int16_t* p = ink + (kGridOrigin + kFineBlock * r) * kWindowW + kGridOrigin;
        int16_t rows[pairs];
        for (int x = 0; x < pairs; ++x) rows[x] = static_cast<int16_t>(p[x] + p[x + kWindowW]);
        pairSums(rows, kGridW, b.grid + r * kGridW);
    }
    constexpr int evenCols = kGridW / 2, oddCols = (kGridW - 1) / 2;
    int16_t even[kGridH - 1][evenCols], odd[kGridH - 1][oddCols];
    for (int r = 0; r < kGridH - 1; ++r) {
        const int16_t* g = b.grid + r * kGridW;
        int16_t v[kGridW];
        for (int c = 0; c < kGridW; ++c) v[c] = static_cast<int16_t>(g[c] + g[c + kGridW]);
        pairSums(v, evenCols, even[r]);
        pairSums(v + 1, oddCols, odd[r]);
    }
    static_assert(kCoarseSide == 3 && evenCols >= kBlockCols + 1 && oddCols >= kBlockCols,
                  "parity planes hold every shift");
    // The fine squares of shift row oy per grid column (kFineRows grid rows from oy), slid down
    // from the first; each shift's then the sum of its kFineCols columns (exact integers).
    int32_t columnSquares[kCoarseSide][kGridW];
    {
        int32_t col[kGridW] = {};
        for (int r = 0; r < kFineRows; ++r) {
            const int16_t* g = b.grid + r * kGridW;
            for (int c = 0; c < kGridW; ++c) col[c] += g[c] * g[c];
        }
        for (int oy = 0; oy < kCoarseSide; ++oy) {
            if (oy > 0) {
                const int16_t* in = b.grid + (oy - 1 + kFineRows) * kGridW;
                const int16_t* out = b.grid + (oy - 1) * kGridW;
                for (int c = 0; c < kGridW; ++c) col[c] += in[c] * in[c] - out[c] * out[c];
            }
            std::memcpy(columnSquares[oy], col, sizeof col);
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
        int32_t fineSquares = 0;
        for (int c = ox; c < ox + kFineCols; ++c) fineSquares += columnSquares[oy][c];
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

// The residual roots of the hand window at every coarse shift (CoarseBlocks), from the
// window's squared ink at those shifts.
void fillResiduals(const Window& hw, CoarseBlocks& b) {
    for (int s = 0; s < kCoarseCount; ++s) {
        const int dx = (s % kCoarseSide) * kCoarseStep - kCoarseReach, dy = (s / kCoarseSide) * kCoarseStep - kCoarseReach;
        const int64_t squares = hw.squares[(dy + kFaceShift) * kShiftSide + dx + kFaceShift];
        b.handSquares[s] = static_cast<double>(squares);
        b.coarseResidual[s] = blockResidual(squares, b.coarseSquares[s], kBlock * kBlock);
        b.fineResidual[s] = blockResidual(squares, b.fineSquares[s], kFineBlock * kFineBlock);
    }
}

// A template's residual root for blocks of `area` pixels: as measured, else measured here.
double residualOf(double measured, int64_t squares, int64_t blockSquares, int area) {
    return measured >= 0 ? measured : blockResidual(squares, blockSquares, area);
}

float weightedFrom(int64_t sw, int64_t swht, int64_t swtt, int64_t swhh) {
    if (sw == 0) return 0;
    double gain = swtt > 0 ? static_cast<double>(swht) / swtt : 1.0;
    gain = std::clamp(gain, 0.7, 1.4);
    double d = (swhh - 2 * gain * swht + gain * gain * swtt) / sw;
    return static_cast<float>(std::max(0.0, d));
}

// A bound rules a placement out when it exceeds the distance to beat by this ratio and slack:
// far above the rounding of the bounds and distances.
constexpr double kBoundRatio = 1.0001, kBoundSlack = 1e-3;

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
    double coarseResidual = 0, fineResidual = 0;  // the template's (FaceTemplate)
    // Per turn window, bit s: coarse shift s was evaluated, or is known to lie no nearer than
    // the kind's distance wherever the kind reaches stage 2.
    unsigned evaluated[2] = {0, 0};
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

// One matchFace call: the kinds' states and the windows they were measured in, through the
// stages of the search (as the reference: the same kinds in the same order under the same
// limits).
class FaceSearch {
public:
    FaceSearch(const FaceKernels& kn, const unsigned char* strip, int w, int h, const FaceBox& face, bool sideways,
               const std::vector<FaceTemplate>& templates)
        : kn_(kn), strip_(strip), w_(w), h_(h), face_(face), templates_(templates),
          kinds_(static_cast<int>(templates.size())), turns_{sideways ? kTurnedLeft : kStanding, kTurnedRight},
          turnCount_(sideways ? 2 : 1), st_(static_cast<size_t>(kinds_)) {}

    FaceMatch run() {
        coarseShifts();
        fineShifts();
        scaleSearch();
        int top[3];
        const int topCount = nearestKinds(st_, templates_, 3, top);
        if (topCount == 0) return FaceMatch{};
        int best = top[0], second = topCount > 1 ? top[1] : -1;
        const float pairConfidence = second >= 0 ? pairTest(best, second) : 1.0f;
        return outcome(best, second, topCount > 2 ? top[2] : -1, pairConfidence);
    }

private:
    static int turnIndex(FaceTurn t) { return t == kTurnedRight ? 1 : 0; }

    // Stage 1: every kind at the coarse shifts at scale 1 in each turn, the kinds in order of
    // their least coarse bound, shifts whose bounds exceed the sixth least distance so far left out.
    void coarseShifts() {
        LeastDistances least;
        std::vector<int> order;
        std::vector<double> leastOf;
        order.reserve(static_cast<size_t>(kinds_));
        for (int ti = 0; ti < turnCount_; ++ti) {
            Window& hw = scratch_.base[ti];
            if (ti == 1) {
                turnAround(scratch_.base[0], hw);
            } else {
                prepareWith(kn_, strip_, w_, h_, face_, turns_[ti], 1.0f, hw);
            }
            buildBlocks(hw.ink, scratch_.blocks);
            fillResiduals(hw, scratch_.blocks);
            orderByBound(order, leastOf);
            for (int k : order) coarseKind(k, ti, least);
        }
    }

    // The kinds with ink, each with its coarse bounds, by their least bound (stable).
    void orderByBound(std::vector<int>& order, std::vector<double>& leastOf) {
        const CoarseBlocks& cb = scratch_.blocks;
        order.clear();
        for (int k = 0; k < kinds_; ++k) {
            const FaceTemplate& t = templates_[k];
            if (t.ink.empty()) continue;
            order.push_back(k);
            KindState& ks = st_[k];
            ks.least = 0;
            std::fill(ks.bound, ks.bound + kCoarseCount, 0.0);
            if (!hasBlocks(t)) continue;
            if (!residualsKnown_) {
                ks.coarseResidual = residualOf(t.blockResidual, t.sumSquares, t.blockSquares, kBlock * kBlock);
                ks.fineResidual =
                    residualOf(t.fineBlockResidual, t.sumSquares, t.fineBlockSquares, kFineBlock * kFineBlock);
            }
            int32_t cross[kCoarseCount];
            kn_.coarseCrosses(cb, t.blocks.data(), cross);
            kn_.coarseBounds(cross, cb, static_cast<double>(t.sumSquares), ks.coarseResidual, ks.bound);
            ks.least = *std::min_element(ks.bound, ks.bound + kCoarseCount);
        }
        residualsKnown_ = true;
        // Insertion: few kinds, often nearly in order.
        const int m = static_cast<int>(order.size());
        leastOf.resize(m);
        for (int i = 0; i < m; ++i) {
            const double li = st_[order[i]].least;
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

    // Evaluates the m candidates `which` (indices into the coarse shifts `shifts`, in shift order
    // ties to the lower index) of a kind in window hw, lowering d to the nearest and setting best
    // to its index (d is kept on a tie with it).
    void evaluate(const Window& hw, const FaceTemplate& t, const int* shifts, const int* which, int m, float& d,
                  int& best) {
        int offsets[kCoarseCount], squareIndex[kCoarseCount];
        for (int j = 0; j < m; ++j) {
            const int s = shifts[which[j]];
            const int tx = (s % kCoarseSide) * kCoarseStep - kCoarseReach;
            const int ty = (s / kCoarseSide) * kCoarseStep - kCoarseReach;
            offsets[j] = shiftOffset(tx, ty);
            squareIndex[j] = shiftIndex(tx, ty);
        }
        int32_t cross[kCoarseCount];
        kn_.crosses(hw.ink, t.ink.data(), offsets, m, cross);
        for (int j = 0; j < m; ++j) {
            const Placement p = placementFrom(cross[j], hw.squares[squareIndex[j]], t);
            if (p.distance < d || (best >= 0 && p.distance == d && which[j] < best)) {
                d = p.distance;
                best = which[j];
            }
        }
    }

    // Kind k at the coarse shifts of turn window ti whose bounds lie within the margin of the
    // current limit and then of the kind's own distance (given by the shift of least bound, when
    // the kind has none yet). The nearest evaluated shift wins, ties to the first in shift
    // order, as a scan in that order would have it. Every shift left out is farther than the
    // limit or than the kind's distance, so all of them count as known for stage 2 (a kind that
    // reaches it lies within the limit).
    void coarseKind(int k, int ti, LeastDistances& least) {
        const FaceTemplate& t = templates_[k];
        const Window& hw = scratch_.base[ti];
        const CoarseBlocks& cb = scratch_.blocks;
        KindState& ks = st_[k];
        const float limit = kinds_ > kFineKinds ? least.v[kFineKinds - 1] : 1e30f;
        // The candidates: those whose coarse and then fine bound lie within the margin (decided
        // for all shifts first, then counted in without branches), with their tightest bound.
        int shifts[kCoarseCount], n = 0;
        double bound[kCoarseCount];
        if (limit < 1e29f) {
            const double margin = kBoundRatio * limit + kBoundSlack;
            for (int s = 0; s < kCoarseCount; ++s) {
                shifts[n] = s;
                bound[n] = ks.bound[s];
                n += !(ks.bound[s] > margin);
            }
            if (hasBlocks(t) && n > 0) {
                int32_t cross[kCoarseCount];
                kn_.fineCrosses(cb.grid, shifts, n, t.fineBlocks.data(), cross);
                const int passed = n;
                n = 0;
                for (int i = 0; i < passed; ++i) {
                    const int s = shifts[i];
                    const double fine =
                        residualBound(cross[i] * (1.0 / (kFineBlock * kFineBlock)), cb.handSquares[s],
                                      cb.fineResidual[s], static_cast<double>(t.sumSquares), ks.fineResidual);
                    shifts[n] = s;
                    bound[n] = std::max(bound[i], fine);
                    n += !(fine > margin);
                }
            }
        } else {
            for (int s = 0; s < kCoarseCount; ++s) {
                bound[n] = ks.bound[s];
                shifts[n++] = s;
            }
        }
        // The least bound first, on its own (ties: the first in shift order); then the others
        // within the margin of the distance it gives, all at once.
        float d = ks.distance;
        int best = -1;
        int order[kCoarseCount], m = 0;
        if (!(d < 1e29f) && n > 0) {
            int first = 0;
            for (int i = 1; i < n; ++i) first = bound[i] < bound[first] ? i : first;
            order[m++] = first;
            evaluate(hw, t, shifts, order, 1, d, best);
            const double margin = kBoundRatio * d + kBoundSlack;
            m = 0;
            for (int i = 0; i < n; ++i) {
                order[m] = i;
                m += i != first && !(bound[i] > margin);
            }
        } else {
            const double margin = kBoundRatio * d + kBoundSlack;
            for (int i = 0; i < n; ++i) {
                order[m] = i;
                m += !(bound[i] > margin);
            }
        }
        evaluate(hw, t, shifts, order, m, d, best);
        ks.evaluated[ti] = (1u << kCoarseCount) - 1;
        if (best >= 0 && d < ks.distance) {
            least.lower(ks.distance, d);
            ks.distance = d;
            ks.turn = turns_[ti];
            ks.dx = (shifts[best] % kCoarseSide) * kCoarseStep - kCoarseReach;
            ks.dy = (shifts[best] / kCoarseSide) * kCoarseStep - kCoarseReach;
        }
    }

    // The best placement of kind k over the shifts within kCoarseStep of (cx, cy) in window hw,
    // lowering distance; shifts whose distance is known to be no less (`known`, bit per coarse
    // shift) are left out.
    void bestAround(const Window& hw, int k, int cx, int cy, unsigned known, float& distance, int& bdx, int& bdy) {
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
        kn_.crosses(hw.ink, templates_[k].ink.data(), offsets, n, cross);
        for (int i = 0; i < n; ++i) {
            Placement p = placementFrom(cross[i], hw.squares[shiftIndex(shiftX[i], shiftY[i])], templates_[k]);
            if (p.distance < distance) {
                distance = p.distance;
                bdx = shiftX[i];
                bdy = shiftY[i];
            }
        }
    }

    // Stage 2: the kFineKinds nearest kinds over every shift within kCoarseStep of their best;
    // the coarse shifts evaluated in stage 1 in the same window are no nearer than the kind's
    // distance, so they are not evaluated again.
    void fineShifts() {
        int nearest[kFineKinds];
        const int fine = nearestKinds(st_, templates_, kFineKinds, nearest);
        for (int i = 0; i < fine; ++i) {
            KindState& ks = st_[nearest[i]];
            const int ti = turnIndex(ks.turn);
            bestAround(scratch_.base[ti], nearest[i], ks.dx, ks.dy, ks.evaluated[ti], ks.distance, ks.dx, ks.dy);
        }
    }

    // Stage 3: the three nearest kinds again at the other scales (shifts within kCoarseStep of
    // their best), unless the nearest already leads the second by kDecisiveMargin.
    void scaleSearch() {
        const float scales[2] = {0.94f, 1.06f};
        int three[3];
        const int threeCount = nearestKinds(st_, templates_, 3, three);
        const bool decided = threeCount > 1 && st_[three[1]].distance > 0 &&
                             (st_[three[1]].distance - st_[three[0]].distance) / st_[three[1]].distance > kDecisiveMargin;
        for (int i = 0; i < (decided ? 0 : threeCount); ++i) {
            KindState& ks = st_[three[i]];
            const int ti = turnIndex(ks.turn);
            for (int s = 0; s < 2; ++s) {
                if (!scaledWindows_) scaledWindows_.reset(new Window[4]);
                Window& hw = scaledWindows_[ti * 2 + s];
                if (!scaledReady_[ti * 2 + s]) {
                    // (Two turns only for a sideways face: the other turn of the same face.)
                    const int other = (1 - ti) * 2 + s;
                    if (turnCount_ == 2 && scaledReady_[other]) {
                        turnAround(scaledWindows_[other], hw);
                    } else {
                        prepareWith(kn_, strip_, w_, h_, face_, ks.turn, scales[s], hw);
                    }
                    scaledReady_[ti * 2 + s] = true;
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
    }

    // The window kind k's distance was measured in.
    const Window& windowOf(int k) const {
        const int ti = turnIndex(st_[k].turn);
        if (st_[k].scale == 1.0f) return scratch_.base[ti];
        return scaledWindows_[ti * 2 + (st_[k].scale < 1.0f ? 0 : 1)];
    }

    // Stage 4: the two nearest compared where they differ (weighted by how much they differ
    // there), each at the shifts within one of its best; swaps them when the second is nearer
    // so. Returns the pair test's margin. The weighted sums come from products of 16-bit
    // factors (weight x template as 256 x high + low, the hand's squares less 32768); weight x
    // squares depends on the window and the shift only, and is shared by the pair.
    float pairTest(int& best, int& second) {
        MatchScratch& m = scratch_;
        const int32_t sw = kn_.pairWeights(templates_[best].ink.data(), templates_[second].ink.data(), m.weight);
        const Window* squaresOf[2] = {nullptr, nullptr};
        int64_t weightedSquares[2][kShiftSide * kShiftSide];
        bool weightedKnown[2][kShiftSide * kShiftSide] = {};
        float dw[2];
        const int pair[2] = {best, second};
        for (int p = 0; p < 2; ++p) {
            const int k = pair[p];
            const int64_t swtt = kn_.kindWeights(m.weight, templates_[k].ink.data(), m.wtHigh, m.wtLow);
            const Window& hw = windowOf(k);
            int si = 0;
            while (si < 2 && squaresOf[si] && squaresOf[si] != &hw) ++si;
            if (!squaresOf[si]) {
                squaresOf[si] = &hw;
                kn_.offsetSquares(hw.ink, m.offsetSquares[si]);
            }
            dw[p] = 1e30f;
            const KindState& ks = st_[k];
            int offsets[9], squareAt[9], n = 0;
            for (int dy = std::max(-kFaceShift, ks.dy - 1); dy <= std::min(kFaceShift, ks.dy + 1); ++dy) {
                for (int dx = std::max(-kFaceShift, ks.dx - 1); dx <= std::min(kFaceShift, ks.dx + 1); ++dx) {
                    offsets[n] = shiftOffset(dx, dy);
                    squareAt[n++] = shiftIndex(dx, dy);
                }
            }
            int32_t ht[2 * 9];
            kn_.handTimes(hw.ink, offsets, n, m.wtHigh, m.wtLow, ht);
            // The weighted squares of the shifts not yet known in this window, all at once.
            int unknown[9], unknownOffsets[9], u = 0;
            for (int i = 0; i < n; ++i) {
                if (weightedKnown[si][squareAt[i]]) continue;
                unknown[u] = squareAt[i];
                unknownOffsets[u++] = offsets[i];
            }
            int64_t times[9];
            kn_.weightTimes(m.offsetSquares[si], unknownOffsets, u, m.weight, times);
            for (int j = 0; j < u; ++j) {
                weightedSquares[si][unknown[j]] = times[j] + int64_t{32768} * sw;
                weightedKnown[si][unknown[j]] = true;
            }
            for (int i = 0; i < n; ++i) {
                const int q = squareAt[i];
                const int64_t swht = 256 * static_cast<int64_t>(ht[2 * i]) + ht[2 * i + 1];
                dw[p] = std::min(dw[p], weightedFrom(sw, swht, swtt, weightedSquares[si][q]));
            }
        }
        if (dw[1] < dw[0]) {
            std::swap(best, second);
            std::swap(dw[0], dw[1]);
        }
        return dw[1] > 0 ? (dw[1] - dw[0]) / dw[1] : 0.0f;
    }

    // The outcome: the nearest kind's placement, the runner-up, and the lesser of the pair
    // test's margin and the distance margin to the third nearest (third < 0: none).
    FaceMatch outcome(int best, int second, int third, float pairConfidence) const {
        FaceMatch result;
        result.kind = best;
        result.distance = st_[best].distance;
        result.turn = st_[best].turn;
        result.scale = st_[best].scale;
        result.dx = st_[best].dx;
        result.dy = st_[best].dy;
        if (second < 0) {
            result.confidence = 1.0f;
            return result;
        }
        result.runnerUp = second;
        result.runnerUpDistance = st_[second].distance;
        float thirdMargin = 1.0f;
        if (third >= 0) {
            const float d3 = st_[third].distance;
            thirdMargin = d3 > 0 ? (d3 - st_[best].distance) / d3 : 0.0f;
        }
        result.confidence = std::max(0.0f, std::min(pairConfidence, thirdMargin));
        return result;
    }

    const FaceKernels& kn_;
    const unsigned char* strip_;
    int w_, h_;
    FaceBox face_;
    const std::vector<FaceTemplate>& templates_;
    int kinds_;
    FaceTurn turns_[2];
    int turnCount_;
    std::vector<KindState> st_;
    MatchScratch scratch_;
    std::unique_ptr<Window[]> scaledWindows_;  // the stage-3 windows, only when needed
    bool scaledReady_[4] = {false, false, false, false};
    bool residualsKnown_ = false;  // the kinds' template residuals (KindState) are set
};

FaceMatch matchWith(const FaceKernels& kn, const unsigned char* strip, int w, int h, const FaceBox& face,
                    bool sideways, const std::vector<FaceTemplate>& templates) {
    if (templates.empty() || face.x1 <= face.x0 || face.y1 <= face.y0) return FaceMatch{};
    FaceSearch search(kn, strip, w, h, face, sideways, templates);
    return search.run();
}

}  // namespace

namespace {

// Sums the 2 x 2 blocks of a grid `cols` wide into outRows rows of cols / 2 sums; returns the
// sum of their squares (row pairs first, so that the sums vectorise; the squares summed in one
// pass over all the blocks, which 32 bits hold: see the assertions at the calls).
template <int Cols>
int64_t sumQuads(const int16_t* grid, int outRows, int16_t* out) {
    for (int by = 0; by < outRows; ++by) {
        const int16_t* r0 = grid + 2 * by * Cols;
        int16_t pairs[Cols];
        for (int x = 0; x < Cols; ++x) pairs[x] = static_cast<int16_t>(r0[x] + r0[x + Cols]);
        pairSums(pairs, Cols / 2, out + by * (Cols / 2));
    }
    int32_t squares = 0;
    for (int i = 0; i < outRows * (Cols / 2); ++i) squares += out[i] * out[i];
    return squares;
}

// Ink lies in -55 .. 200 (255 - kFacePaper .. kFacePaper): the squares of every block sum fit 32 bits.
constexpr int64_t kMaxInk = kFacePaper;
static_assert(kFineBlockCount * (4 * kMaxInk) * (4 * kMaxInk) < (int64_t{1} << 31), "fine block squares fit int32");
static_assert(kBlockCount * (16 * kMaxInk) * (16 * kMaxInk) < (int64_t{1} << 31), "block squares fit int32");

}  // namespace

double blockResidual(int64_t squares, int64_t blockSquares, int area) {
    // The block squares over the area are exact (area a power of two, sums below 2^53), and
    // never above `squares`; the guard keeps untrusted sums from a negative root.
    const double left = static_cast<double>(squares) - static_cast<double>(blockSquares) / area;
    return left > 0 ? std::sqrt(left) : 0.0;
}

FaceTemplate makeTemplate(const unsigned char* face) {
    FaceTemplate t;
    // Built in local arrays (loops the vectoriser takes whole), then copied into the vectors.
    alignas(16) int16_t ink[kInnerSize];
    for (int y = 0; y < kInnerH; ++y) {
        const unsigned char* r = face + (y + kFaceBorder) * kFaceWidth + kFaceBorder;
        int16_t* out = ink + y * kInnerW;
        for (int x = 0; x < kInnerW; ++x) out[x] = static_cast<int16_t>(kFacePaper - r[x]);
    }
    // Exact integer sums, in any order: with SSE2 in 32-bit lanes of pair sums.
    int32_t sum = 0, squares = 0;
    int i = 0;
#if defined(__SSE2__)
    {
        const __m128i ones = _mm_set1_epi16(1);
        __m128i s1 = _mm_setzero_si128(), s2 = s1;
        for (; i + 8 <= kInnerSize; i += 8) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(ink + i));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(v, ones));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(v, v));
        }
        alignas(16) int32_t l1[4], l2[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(l1), s1);
        _mm_store_si128(reinterpret_cast<__m128i*>(l2), s2);
        for (int l = 0; l < 4; ++l) {
            sum += l1[l];
            squares += l2[l];
        }
    }
#endif
    for (; i < kInnerSize; ++i) {
        sum += ink[i];
        squares += ink[i] * ink[i];
    }
    t.ink.assign(ink, ink + kInnerSize);
    t.sum = sum;
    t.sumSquares = squares;
    // Fine blocks from the ink, coarse blocks from the fine ones (2 x 2 of each).
    alignas(16) int16_t fine[kFineBlockCount], coarse[kBlockCount];
    t.fineBlockSquares = sumQuads<kInnerW>(ink, kFineRows, fine);
    t.blockSquares = sumQuads<kFineCols>(fine, kInnerH / kBlock, coarse);
    t.fineBlocks.assign(fine, fine + kFineBlockCount);
    t.blocks.assign(coarse, coarse + kBlockCount);
    t.blockResidual = blockResidual(t.sumSquares, t.blockSquares, kBlock * kBlock);
    t.fineBlockResidual = blockResidual(t.sumSquares, t.fineBlockSquares, kFineBlock * kFineBlock);
    return t;
}

float faceDistance(KernelSet set, const unsigned char* window, const FaceTemplate& tmpl, int dx, int dy,
                   float* gain) {
    if (tmpl.ink.size() != static_cast<size_t>(kInnerSize)) return reference::faceDistance(window, tmpl, dx, dy, gain);
    const FaceKernels& kn = faceKernels(set);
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
    return matchWith(faceKernels(set), strip, w, h, face, sideways, templates);
}

FaceMatch matchFace(const unsigned char* strip, int w, int h, const FaceBox& face, bool sideways,
                    const std::vector<FaceTemplate>& templates) {
    return matchWith(faceKernels(activeKernelSet()), strip, w, h, face, sideways, templates);
}


// Column extents, gap evidence, occupied runs, the least-cost split and face refinement.
#include "reader/row_split.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "reader/row_split_kernels.h"

namespace {

using rowsplit::GapKernels;
using rowsplit::gapKernels;

// Two scratch planes for windowMax, allocated (uninitialised) when first needed.
struct WindowScratch {
    std::unique_ptr<unsigned char[]> a, b;
    int64_t size = 0;
};

// Sliding maxima of `reach` samples `step` apart: out[i] = max(src[i + k step], k < reach) for
// i < n - (reach - 1) step, by doubling windows (1, 2, 4, .. samples) and one last overlapping
// pair. Returns out's data, or src itself when reach is 1.
const unsigned char* windowMax(const GapKernels& k, const unsigned char* src, int64_t n, int64_t step, int reach,
                               WindowScratch& scratch) {
    if (reach > 1 && scratch.size < n) {
        scratch.a.reset(new unsigned char[n]);
        scratch.b.reset(new unsigned char[n]);
        scratch.size = n;
    }
    const unsigned char* cur = src;
    unsigned char* next = scratch.a.get();
    int len = 1;
    while (2 * len <= reach) {
        k.pairMax(cur, n - (2 * len - 1) * step, len * step, next);
        cur = next;
        next = next == scratch.a.get() ? scratch.b.get() : scratch.a.get();
        len *= 2;
    }
    if (len < reach) {
        k.pairMax(cur, n - (reach - 1) * step, (reach - len) * step, next);
        cur = next;
    }
    return cur;
}

}  // namespace

void columnExtents(KernelSet set, const unsigned char* mask, int w, int h, ColumnExtents& out) {
    out.count.assign(w, 0);
    out.top.assign(w, -1);
    out.bottom.assign(w, -1);
    if (w <= 0 || h <= 0) return;
    const auto extents = gapKernels(set).extents;
    // Bands of up to 255 rows in 8-bit counters, merged into the results band by band.
    std::vector<uint8_t> count(w), top(w), end(w);
    for (int y0 = 0; y0 < h; y0 += 255) {
        const int n = std::min(255, h - y0);
        std::fill(count.begin(), count.end(), 0);
        std::fill(top.begin(), top.end(), 255);
        std::fill(end.begin(), end.end(), 0);
        extents(mask + static_cast<int64_t>(y0) * w, w, n, count.data(), top.data(), end.data());
        int* total = out.count.data();
        int* first = out.top.data();
        int* last = out.bottom.data();
        for (int x = 0; x < w; ++x) {
            const int c = count[x];
            total[x] += c;
            first[x] = first[x] < 0 && c > 0 ? y0 + top[x] : first[x];
            last[x] = c > 0 ? y0 + end[x] - 1 : last[x];
        }
    }
}

void columnExtents(const unsigned char* mask, int w, int h, ColumnExtents& out) {
    columnExtents(activeKernelSet(), mask, w, h, out);
}

void columnGapProfile(KernelSet set, const unsigned char* strip, int w, int h, int reach, int level,
                      int minRows, std::vector<float>& gap) {
    gap.assign(w, 0.0f);
    if (reach < 1 || w < 2 * reach + 1) return;
    const GapKernels k = gapKernels(set);
    std::vector<float> sum(w, 0.0f);
    std::vector<int> rows(w, 0);
    WindowScratch scratch;
    // Left of column x: columns x - reach .. x - 1, the window starting at x - reach; right:
    // x + 1 .. x + reach, the window starting at x + 1.
    const int inner = w - 2 * reach;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = strip + static_cast<int64_t>(y) * w;
        const unsigned char* win = windowMax(k, row, w, 1, reach, scratch);
        k.dipAdd(row + reach, win, win + reach + 1, inner, level, sum.data() + reach, rows.data() + reach);
    }
    for (int x = 0; x < w; ++x) {
        if (rows[x] >= minRows && rows[x] > 0) gap[x] = sum[x] / rows[x];
    }
}

void columnGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minRows,
                      std::vector<float>& gap) {
    columnGapProfile(activeKernelSet(), strip, w, h, reach, level, minRows, gap);
}

void rowGapProfile(KernelSet set, const unsigned char* strip, int w, int h, int reach, int level,
                   int minColumns, std::vector<float>& gap) {
    gap.assign(h, 0.0f);
    if (reach < 1 || h < 2 * reach + 1 || w <= 0) return;
    const GapKernels k = gapKernels(set);
    WindowScratch windows;
    // Windows down the columns: win row r holds the maxima of strip rows r .. r + reach - 1.
    const unsigned char* win = windowMax(k, strip, static_cast<int64_t>(w) * h, w, reach, windows);
    // Blocks of 8 rows: per row the sum of its dips along the row in column order.
    std::vector<float> scratch(static_cast<size_t>(8) * w);
    for (int y0 = reach; y0 < h - reach; y0 += 8) {
        const int n = std::min(8, h - reach - y0);
        float sums[8];
        int counts[8];
        k.rowBlock(strip, win, w, y0, n, reach, level, sums, counts, scratch.data());
        for (int j = 0; j < n; ++j) {
            if (counts[j] >= minColumns && counts[j] > 0) gap[y0 + j] = sums[j] / counts[j];
        }
    }
}

void rowGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minColumns,
                   std::vector<float>& gap) {
    rowGapProfile(activeKernelSet(), strip, w, h, reach, level, minColumns, gap);
}

// ---- The straightforward versions. ------------------------------------------------------------

namespace reference {

void columnExtents(const unsigned char* mask, int w, int h, ColumnExtents& out) {
    out.count.assign(w, 0);
    out.top.assign(w, -1);
    out.bottom.assign(w, -1);
    // Counts in one pass; each column's first and last set row searched from either end.
    int* count = out.count.data();
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = mask + static_cast<int64_t>(y) * w;
        for (int x = 0; x < w; ++x) count[x] += row[x] ? 1 : 0;
    }
    for (int x = 0; x < w; ++x) {
        if (!count[x]) continue;
        int y = 0;
        while (!mask[static_cast<int64_t>(y) * w + x]) ++y;
        out.top[x] = y;
        y = h - 1;
        while (!mask[static_cast<int64_t>(y) * w + x]) --y;
        out.bottom[x] = y;
    }
}

namespace {

// before[x] = the maximum of row[x - reach .. x - 1] for x >= reach (van Herk / Gil-Werman:
// running maxima forwards and backwards within blocks of `reach` columns).
void maxBefore(const unsigned char* row, int w, int reach, std::vector<int>& before, std::vector<int>& forward,
               std::vector<int>& backward) {
    forward.resize(w);
    backward.resize(w);
    before.resize(w + 1);
    std::fill(before.begin(), before.begin() + std::min(reach, w + 1), 0);
    for (int b0 = 0; b0 < w; b0 += reach) {
        const int b1 = std::min(w, b0 + reach);
        int m = row[b0];
        forward[b0] = m;
        for (int x = b0 + 1; x < b1; ++x) forward[x] = m = std::max<int>(m, row[x]);
        m = row[b1 - 1];
        backward[b1 - 1] = m;
        for (int x = b1 - 2; x >= b0; --x) backward[x] = m = std::max<int>(m, row[x]);
    }
    // The window x - reach .. x - 1 starts at a = x - reach and ends at b = x - 1; it starts a
    // block exactly when a is a multiple of reach.
    for (int a = 0, phase = 0; a + reach <= w; ++a, phase = phase + 1 == reach ? 0 : phase + 1) {
        const int b = a + reach - 1;
        before[a + reach] = phase == 0 ? forward[b] : std::max(backward[a], forward[b]);
    }
}

}  // namespace

void columnGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minRows,
                      std::vector<float>& gap) {
    gap.assign(w, 0.0f);
    if (reach < 1 || w < 2 * reach + 1) return;
    std::vector<float> sum(w, 0.0f);
    std::vector<int> rows(w, 0);
    std::vector<int> before, forward, backward;
    float scale[256];
    for (int v = 0; v < 256; ++v) scale[v] = v > 0 ? 1.0f / (0.3f * v) : 0.0f;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = strip + static_cast<int64_t>(y) * w;
        maxBefore(row, w, reach, before, forward, backward);
        const int* left = before.data();
        const int* right = before.data() + reach + 1;
        // Without branches: a column whose sides are not above the level adds nothing (its
        // sum gains +0, which leaves it unchanged).
        for (int x = reach; x < w - reach; ++x) {
            // Left: columns x - reach .. x - 1; right: x + 1 .. x + reach.
            int side = std::min(left[x], right[x]);
            bool counted = side > level;
            rows[x] += counted ? 1 : 0;
            float dip = (side - row[x]) * scale[side];
            sum[x] += counted ? std::clamp(dip, 0.0f, 1.0f) : 0.0f;
        }
    }
    for (int x = 0; x < w; ++x) {
        if (rows[x] >= minRows && rows[x] > 0) gap[x] = sum[x] / rows[x];
    }
}

void rowGapProfile(const unsigned char* strip, int w, int h, int reach, int level, int minColumns,
                   std::vector<float>& gap) {
    std::vector<unsigned char> transposed(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) transposed[static_cast<size_t>(x) * h + y] = strip[static_cast<size_t>(y) * w + x];
    }
    columnGapProfile(transposed.data(), h, w, reach, level, minColumns, gap);
}

}  // namespace reference

std::vector<ColumnRun> occupiedRuns(const std::vector<int>& count, int minCount, int minWidth) {
    std::vector<ColumnRun> runs;
    const int n = static_cast<int>(count.size());
    int start = -1;
    for (int x = 0; x <= n; ++x) {
        bool on = x < n && count[x] >= minCount;
        if (on && start < 0) start = x;
        if (!on && start >= 0) {
            if (x - start >= minWidth) runs.push_back({start, x});
            start = -1;
        }
    }
    return runs;
}

std::vector<Segment> splitRun(const std::vector<float>& gap, const std::vector<int>& extent, const ColumnRun& run,
                              const SplitModel& model, int count, bool openLeft, bool openRight) {
    const int a = run.x0, b = run.x1;
    std::vector<Segment> out;
    if (b <= a || model.pitch <= 0) return out;

    // Cut candidates: the local maxima of the gap evidence inside the run.
    std::vector<int> nodes{a};
    for (int x = a + 1; x < b - 1; ++x) {
        if (gap[x] >= model.minGap && gap[x] >= gap[x - 1] && gap[x] > gap[x + 1]) nodes.push_back(x);
    }
    nodes.push_back(b);
    const int k = static_cast<int>(nodes.size()) - 1;

    // The extents' running sums over the run only (prefix[c - a] sums columns a .. c - 1): the
    // segments lie within it, and integer sums in doubles are exact, so a difference of two is
    // the same as from sums begun at column 0.
    std::vector<double> prefix(static_cast<size_t>(b - a) + 1, 0.0);
    for (int x = a; x < b; ++x) prefix[x - a + 1] = prefix[x - a] + extent[x];

    struct Kind {
        float pitch, height;
        bool sideways;
    };
    std::vector<Kind> kinds{{model.pitch, model.height, false}};
    if (model.allowSideways && model.sidePitch > 0) kinds.push_back({model.sidePitch, model.sideHeight, true});
    float minPitch = model.pitch;
    for (const Kind& kd : kinds) minPitch = std::min(minPitch, kd.pitch);

    const double inf = std::numeric_limits<double>::infinity();
    const int maxCount = count > 0 ? count : static_cast<int>((b - a) / (0.5f * minPitch)) + 2;
    const size_t stride = static_cast<size_t>(k) + 1;
    std::vector<double> dp(static_cast<size_t>(maxCount + 1) * stride, inf);
    std::vector<int> fromNode(dp.size(), -1), fromKind(dp.size(), -1);
    dp[0] = 0;

    auto segmentCost = [&](int i, int j, const Kind& kd) {
        int w = nodes[j] - nodes[i];
        double zw = (w - kd.pitch) / (model.widthTolerance * kd.pitch);
        bool partial = (i == 0 && openLeft) || (j == k && openRight);
        if (partial && zw < 0) zw = 0;
        if (std::fabs(zw) > 4) return inf;
        int c0 = nodes[i] + w / 4, c1 = nodes[j] - w / 4;
        if (c1 <= c0) {
            c0 = nodes[i];
            c1 = nodes[j];
        }
        double mean = (prefix[c1 - a] - prefix[c0 - a]) / (c1 - c0);
        double ze = (mean - kd.height) / (model.heightTolerance * model.height);
        return zw * zw + ze * ze;
    };

    for (int j = 1; j <= k; ++j) {
        double cut = j < k ? model.cutWeight * (1.0 - gap[nodes[j]]) : 0.0;
        for (int i = 0; i < j; ++i) {
            for (size_t t = 0; t < kinds.size(); ++t) {
                double cost = segmentCost(i, j, kinds[t]);
                if (cost == inf) continue;
                for (int c = 1; c <= maxCount; ++c) {
                    double before = dp[(c - 1) * stride + i];
                    if (before == inf) continue;
                    double total = before + cost + cut;
                    size_t at = c * stride + j;
                    if (total < dp[at]) {
                        dp[at] = total;
                        fromNode[at] = i;
                        fromKind[at] = static_cast<int>(t);
                    }
                }
            }
        }
    }

    int bestCount = -1;
    if (count > 0) {
        if (dp[count * stride + k] < inf) bestCount = count;
    } else {
        double best = inf;
        for (int c = 1; c <= maxCount; ++c) {
            if (dp[c * stride + k] < best) {
                best = dp[c * stride + k];
                bestCount = c;
            }
        }
    }
    if (bestCount < 0) {
        int n = count > 0 ? count : static_cast<int>(std::floor((b - a) / model.pitch + 0.5f));
        if (n == 0 && (b - a) >= 0.5f * model.pitch) n = 1;
        for (int s = 0; s < n; ++s) out.push_back({a + (b - a) * s / n, a + (b - a) * (s + 1) / n, false});
        return out;
    }
    int j = k;
    for (int c = bestCount; c > 0; --c) {
        size_t at = c * stride + j;
        int i = fromNode[at];
        out.push_back({nodes[i], nodes[j], kinds[fromKind[at]].sideways});
        j = i;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

namespace {

float medianOf(std::vector<float> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// refineFace with the row sums (rowSums(x0, x1, y0, y1, out): out[y - y0] sums row y over
// columns x0 .. x1 - 1) and column sums (columnSums, the same down the columns) it is given.
template <typename RowSums, typename ColumnSums>
FaceBox refineFaceWith(RowSums rowSums, ColumnSums columnSums, int w, int h, const ColumnExtents& extents,
                       const Segment& segment, bool leftIsCut, bool rightIsCut, float stripHeight) {
    FaceBox box;
    const int x0 = std::max(0, segment.x0), x1 = std::min(w, segment.x1);
    box.x0 = static_cast<float>(x0);
    box.x1 = static_cast<float>(x1);
    if (x1 <= x0) return box;
    int width = x1 - x0;
    int c0 = x0 + width / 4, c1 = x1 - width / 4;
    if (c1 <= c0) {
        c0 = x0;
        c1 = x1;
    }
    std::vector<float> tops, bottoms;
    for (int x = c0; x < c1; ++x) {
        if (extents.top[x] < 0) continue;
        tops.push_back(static_cast<float>(extents.top[x]));
        bottoms.push_back(static_cast<float>(extents.bottom[x]));
    }
    if (tops.empty()) return box;
    int top = static_cast<int>(medianOf(tops));
    int last = static_cast<int>(medianOf(bottoms));
    box.y0 = static_cast<float>(top);
    box.bottom = static_cast<float>(last + 1);
    box.y1 = box.bottom;

    // Row profile over the central columns; the face ends at the strongest fall above the strip.
    // Only the tile's rows top .. last are read below. Sums are taken in integers: the float
    // sums they replace were exact while below 2^24.
    std::vector<float> rowMean(h, 0.0f);
    {
        std::vector<int32_t> sums(static_cast<size_t>(std::max(0, last + 1 - top)));
        rowSums(c0, c1, top, last + 1, sums.data());
        for (int y = top; y <= last; ++y) rowMean[y] = static_cast<float>(sums[y - top]) / (c1 - c0);
    }
    float faceLevel = 0;
    {
        std::vector<float> core;
        for (int y = top + (last - top) / 5; y <= last - (last - top) / 3; ++y) core.push_back(rowMean[y]);
        faceLevel = medianOf(core);
    }
    if (stripHeight > 0.5f) {
        int lo = static_cast<int>(std::floor(last + 1 - 2.5f * stripHeight));
        int hi = static_cast<int>(std::ceil(last + 1 - 0.5f * stripHeight)) - 1;
        lo = std::max(lo, top + 2);
        hi = std::min(hi, last - 1);
        // The strip stays darker than the face down to the tile's end, where a print's lower
        // edge is followed by brighter face again: each row's fall is measured from the
        // brightest of the three rows above to the brightest row below it.
        float bestFall = 0;
        int at = -1;
        // brightest[k - lo]: the brightest of rows k .. last - 1 (a maximum, the same in any order).
        std::vector<float> brightest(hi >= lo ? static_cast<size_t>(last - lo) : 0);
        for (int k = last - 1; hi >= lo && k >= lo; --k) {
            brightest[k - lo] = k == last - 1 ? rowMean[k] : std::max(rowMean[k], brightest[k + 1 - lo]);
        }
        for (int y = lo; y <= hi; ++y) {
            float above = std::max({rowMean[y - 1], rowMean[std::max(top, y - 2)], rowMean[std::max(top, y - 3)]});
            const float below = y + 2 < last ? std::max(rowMean[y + 1], brightest[y + 2 - lo]) : rowMean[y + 1];
            float fall = above - below;
            if (fall > bestFall) {
                bestFall = fall;
                at = y;
            }
        }
        if (at >= 0 && bestFall > 0.08f * faceLevel) {
            float mid = 0.5f * (rowMean[at - 1] + rowMean[at + 1]);
            box.y1 = static_cast<float>(rowMean[at] > mid ? at + 1 : at);
        }
    }

    // Column profile over the face's middle rows, a few columns beyond the segment.
    int r0 = static_cast<int>(box.y0 + 0.2f * (box.y1 - box.y0));
    int r1 = static_cast<int>(box.y1 - 0.2f * (box.y1 - box.y0));
    if (r1 <= r0) {
        r0 = static_cast<int>(box.y0);
        r1 = static_cast<int>(box.y1);
    }
    const int reach = 3;
    int p0 = std::max(0, x0 - reach), p1 = std::min(w, x1 + reach);
    std::vector<int32_t> colSum(p1 - p0, 0);
    columnSums(p0, p1, r0, r1, colSum.data());
    std::vector<float> colMean(p1 - p0);
    for (int x = p0; x < p1; ++x) colMean[x - p0] = static_cast<float>(colSum[x - p0]) / (r1 - r0);
    auto col = [&](int x) { return colMean[std::clamp(x, p0, p1 - 1) - p0]; };
    std::vector<float> core;
    for (int x = c0; x < c1; ++x) core.push_back(col(x));
    float level = medianOf(core);

    // Left edge: the first column from the cut (or from the mat) at the half level.
    {
        int start = x0;
        float half = leftIsCut ? 0.5f * (col(x0) + level) : 0.5f * level;
        int x = start;
        while (x < c0 && col(x) < half) ++x;
        box.x0 = static_cast<float>(x);
    }
    // Right edge: the last column before the cut (or before the mat) at the half level.
    {
        int start = rightIsCut ? std::min(x1, w - 1) : x1 - 1;
        float half = rightIsCut ? 0.5f * (col(start) + level) : 0.5f * level;
        int x = start;
        while (x >= c1 && col(x) < half) --x;
        box.x1 = static_cast<float>(x + 1);
    }
    return box;
}

}  // namespace

FaceBox refineFace(KernelSet set, const unsigned char* corrected, int w, int h, const ColumnExtents& extents,
                   const Segment& segment, bool leftIsCut, bool rightIsCut, float stripHeight) {
    const GapKernels& k = gapKernels(set);
    auto rowSums = [&](int x0, int x1, int y0, int y1, int32_t* out) { k.rowSums(corrected, w, x0, x1, y0, y1, out); };
    auto columnSums = [&](int x0, int x1, int y0, int y1, int32_t* out) {
        k.columnSums(corrected, w, x0, x1, y0, y1, out);
    };
    return refineFaceWith(rowSums, columnSums, w, h, extents, segment, leftIsCut, rightIsCut, stripHeight);
}

FaceBox refineFace(const unsigned char* corrected, int w, int h, const ColumnExtents& extents, const Segment& segment,
                   bool leftIsCut, bool rightIsCut, float stripHeight) {
    return refineFace(activeKernelSet(), corrected, w, h, extents, segment, leftIsCut, rightIsCut, stripHeight);
}

namespace reference {

FaceBox refineFace(const unsigned char* corrected, int w, int h, const ColumnExtents& extents, const Segment& segment,
                   bool leftIsCut, bool rightIsCut, float stripHeight) {
    auto rowSums = [&](int x0, int x1, int y0, int y1, int32_t* out) {
        for (int y = y0; y < y1; ++y) {
            const unsigned char* row = corrected + static_cast<int64_t>(y) * w;
            int32_t s = 0;
            for (int x = x0; x < x1; ++x) s += row[x];
            out[y - y0] = s;
        }
    };
    auto columnSums = [&](int x0, int x1, int y0, int y1, int32_t* out) {
        for (int y = y0; y < y1; ++y) {
            const unsigned char* row = corrected + static_cast<int64_t>(y) * w;
            for (int x = x0; x < x1; ++x) out[x - x0] += row[x];
        }
    };
    return refineFaceWith(rowSums, columnSums, w, h, extents, segment, leftIsCut, rightIsCut, stripHeight);
}

}  // namespace reference

// Row slant, edge points, row grouping and deskewed strips.
//
// The fast slant search scores eight slants per pass over the points: their bins are
// interleaved (bin k of slant l at k * 8 + l), so that the eight chains of additions into
// neighbouring bins overlap, while every bin still receives its additions in point order.
//
// The fast strip sampler cuts each strip row into the points off the plane, the points on its
// last column or row (clamped neighbours) and the inner run between them, which the kernels of
// row_geometry_kernels.h sample without checks. Every form computes the very integers of the
// straightforward blend.
#include "reader/row_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "core/cpu.h"
#include "reader/row_geometry_kernels.h"

// The 16.16 steps in x and y from one strip column to the next, for row j. They follow from
// stripToCrop: there u grows by 1 + (j - leanRow) * leanSlope per column while v stays fixed. With
// cosA 1, leanSlope 0.001 and j ten rows past leanRow, the stretch is 1.01 and stepX is 66191
// instead of 65536. The fast and the reference sampler both step with these values, which their
// equal results depend on.
void stripRowSteps(const StripFrame& frame, int j, int32_t& stepX, int32_t& stepY) {
    const double stretch = frame.leanSlope == 0 ? 1.0 : 1.0 + (j - frame.leanRow) * static_cast<double>(frame.leanSlope);
    stepX = static_cast<int32_t>(std::lround(frame.cosA * stretch * 65536.0));
    stepY = static_cast<int32_t>(std::lround(frame.sinA * stretch * 65536.0));
}

namespace {

using rowgeometry::GeometryKernels;
using rowgeometry::geometryKernels;
using rowgeometry::kLanes;
using rowgeometry::LaneChunk;
using rowgeometry::StripSource;

constexpr float kPi = 3.14159265358979f;

// Sum of squared bin counts of the points' v under the slant (linear splatting into 1-pixel
// bins), a measure of how well they line up.
double alignment(const std::vector<EdgePoint>& points, float c, float s, std::vector<float>& bins,
                 std::vector<float>& vs) {
    // Without points, lo and hi would keep their start values and the bin count below would be
    // meaningless.
    if (points.empty()) return 0;
    float lo = 1e30f, hi = -1e30f;
    vs.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        float v = -points[i].x * s + points[i].y * c;
        vs[i] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // The highest v lands in bin floor(hi - lo) and spills into the next one, so floor(hi - lo) +
    // 2 bins are needed; the third extra one is spare.
    bins.assign(static_cast<size_t>(hi - lo) + 3, 0.0f);
    for (float u : vs) {
        float v = u - lo;
        // v is at least 0 here, so the cast rounds down. A point at v 2.25 adds 0.75 to bin 2 and
        // 0.25 to bin 3, which lets the score change smoothly with the slant.
        int b = static_cast<int>(v);
        float f = v - b;
        bins[b] += 1 - f;
        bins[b + 1] += f;
    }
    double sum = 0;
    // Squaring rewards concentration: four points in one bin score 16, the same four spread over
    // four bins score 4. Summing in double keeps small bins from being lost beside a large total.
    for (float b : bins) sum += static_cast<double>(b) * b;
    return sum;
}

// --- Slant search: eight slants at a time ----------------------------------------------------

// Above this many bins per slant each slant is scored on its own.
constexpr size_t kMaxLaneBins = size_t(1) << 19;

// A point list as -x and y, and the per-call buffers of the scoring.
struct SlantPoints {
    // Borrowed from the caller of set, so the list must outlive this object; alignmentLanes goes
    // back to it when it scores slants one by one.
    const std::vector<EdgePoint>* points = nullptr;
    std::vector<float> nx, y;
    // Splits the points into two flat arrays for the kernels. With x negated once here, v becomes
    // nx * s + y * c, the same value alignment computes as -x * s + y * c.
    void set(const std::vector<EdgePoint>& list) {
        points = &list;
        nx.resize(list.size());
        y.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            nx[i] = -list[i].x;
            y[i] = list[i].y;
        }
    }
};

// The lanes' bins are zero between passes (laneSquares clears what a pass used), so that a
// pass needs no clearing of its own; single and vs serve the slants scored one by one.
struct SlantScratch {
    std::vector<float> bins, single, vs;
    LaneChunk chunk;
};

// alignment of the points under the first m of the kLanes slants (c[l], s[l]), into sums[l].
void alignmentLanes(const GeometryKernels& k, const SlantPoints& pts, const float* c, const float* s, int m,
                    SlantScratch& scratch, double* sums) {
    // All lanes are cleared, not just the first m, so the unused ones and an empty point list read
    // as 0.
    for (int l = 0; l < kLanes; ++l) sums[l] = 0;
    const size_t n = pts.nx.size();
    if (n == 0) return;
    float lo[kLanes], hi[kLanes];
    k.laneRange(pts.nx.data(), pts.y.data(), n, c, s, m, lo, hi);
    size_t bins = 0;
    // The lanes share one interleaved table, so its length is that of the widest slant, by the
    // same count as in alignment.
    for (int l = 0; l < m; ++l) bins = std::max(bins, static_cast<size_t>(hi[l] - lo[l]) + 3);
    // Points spread very far apart would need a huge table, eight times the bin count. The plain
    // scoring gives the sums for such lists with one slant's bins at a time.
    if (bins > kMaxLaneBins) {
        for (int l = 0; l < m; ++l) sums[l] = alignment(*pts.points, c[l], s[l], scratch.single, scratch.vs);
        return;
    }
    // Grows but does not shrink. New entries arrive as zero and the old ones were left zero by the
    // last laneSquares, so the splat below starts from an empty table. Code that leaves between
    // the splat and laneSquares would break this for the next pass.
    if (scratch.bins.size() < bins * kLanes) scratch.bins.resize(bins * kLanes, 0.0f);
    k.splatLanes(pts.nx.data(), pts.y.data(), n, c, s, lo, m, scratch.chunk, scratch.bins.data());
    // Bins past a slant's own count hold zero and leave its sum as it is.
    double sum[kLanes];
    // Sums the squares of each lane and clears the bins used; it must therefore run after each
    // splat, even if the sums were not wanted.
    k.laneSquares(scratch.bins.data(), bins, sum);
    for (int l = 0; l < m; ++l) sums[l] = sum[l];
}

// --- Strip sampling ---------------------------------------------------------------------------

int64_t floorDiv(int64_t a, int64_t b) {
    // Integer division truncates towards zero, so the quotient is one too high when the signs
    // differ and there is a remainder: -7 / 2 gives -3 and is lowered to -4.
    int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

// The mirror case of floorDiv: truncation is one too low when the signs agree and there is a
// remainder, so 7 / 2 gives 3 and is raised to 4, while -7 / 2 stays at -3.
int64_t ceilDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && (a < 0) == (b < 0)) ++q;
    return q;
}

// Narrows [from, to) to the i with lo <= p + i * step <= hi (to == from when none is left).
void narrowRun(int64_t p, int64_t step, int64_t lo, int64_t hi, int64_t& from, int64_t& to) {
    // The coordinate is the same at each point, so the run is kept whole or emptied; dividing by
    // the step is not possible.
    if (step == 0) {
        if (p < lo || p > hi) to = from;
        return;
    }
    int64_t a, b;
    if (step > 0) {
        a = ceilDiv(lo - p, step);
        b = floorDiv(hi - p, step);
    } else {
        // With a falling coordinate the upper limit bounds the start and the lower one the end.
        // For p 300, step -100 and limits 0 to 250, a is 1 and b is 3: the points at 200, 100 and
        // 0.
        a = ceilDiv(hi - p, step);
        b = floorDiv(lo - p, step);
    }
    from = std::max(from, a);
    to = std::min(to, b + 1);
    // An empty result sits at from, which can lie beyond the end of the row when a is large.
    // Callers must test for emptiness before using it as an index.
    if (to < from) to = from;
}

// Bilinear blend with weights of 8 bits per axis, so the products carry 16 fraction bits; 32768
// rounds to nearest. The largest sum, 255 * 65536 + 32768, fits in an int and comes out as 255.
// Between 100 and 200 with fx 128 and fy 0 the result is 150. r0 and r1 index the left pixels of
// the upper and lower row, dx leads to their right neighbours.
inline unsigned char blend(const unsigned char* p, int64_t r0, int64_t r1, int dx, int fx, int fy) {
    int top = p[r0] * (256 - fx) + p[r0 + dx] * fx;
    int bottom = p[r1] * (256 - fx) + p[r1 + dx] * fx;
    return static_cast<unsigned char>((top * (256 - fy) + bottom * fy + 32768) >> 16);
}

// Points i in [from, to) of a strip row starting at (x, y): on the plane, neighbours clamped.
void edgeRun(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t from, int64_t to,
             unsigned char* outA, unsigned char* outB) {
    for (int64_t i = from; i < to; ++i) {
        // Computed from i rather than accumulated, so that a run may start anywhere in the row and
        // still give the same integers as stepping from its first point.
        const int64_t px = x + i * sx, py = y + i * sy;
        const int xi = static_cast<int>(px >> 16), yi = static_cast<int>(py >> 16);
        const int fx = static_cast<int>((px >> 8) & 255), fy = static_cast<int>((py >> 8) & 255);
        // On the last column the right neighbour would be in the next row or past the plane, so
        // the pixel is read twice instead. A point on the plane can reach that column just with
        // fraction 0, so the value is unaffected. The last row is handled alike through r1.
        const int dx = xi + 1 < src.width ? 1 : 0;
        const int64_t r0 = static_cast<int64_t>(yi) * src.width + xi;
        const int64_t r1 = yi + 1 < src.height ? r0 + src.width : r0;
        outA[i] = blend(src.a, r0, r1, dx, fx, fy);
        if (outB) outB[i] = blend(src.b, r0, r1, dx, fx, fy);
    }
}

// For each strip row, solves for the column ranges by division instead of testing each point, then
// fills the outside parts, samples the clamped edges with edgeRun and hands the middle to the
// kernel. The ranges nest as 0 <= on0 <= in0 <= in1 <= on1 <= n. stripB may be null, in which case
// planeB is not read.
void sampleStripsWith(KernelSet set, const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                      const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB) {
    const GeometryKernels& k = geometryKernels(set);
    const int64_t maxX = static_cast<int64_t>(width - 1) << 16, maxY = static_cast<int64_t>(height - 1) << 16;
    const StripSource src{planeA, stripB ? planeB : nullptr, width, height};
    // A plane one pixel wide or high has no point with both neighbours, so the whole run on the
    // plane goes to edgeRun.
    const bool inner = width >= 2 && height >= 2;
    const int64_t n = frame.width;
    // A negative width would otherwise turn into an enormous size in the memset calls.
    if (n <= 0) return;
    for (int j = 0; j < frame.height; ++j) {
        int32_t stepX, stepY;
        stripRowSteps(frame, j, stepX, stepY);
        float x0, y0;
        stripToCrop(frame, 0.0f, static_cast<float>(j), x0, y0);
        // The start is worked out afresh for each row from the float mapping, so rounding in the
        // steps builds up along a row but does not carry over to the next.
        const int64_t x = std::llround(x0 * 65536.0), y = std::llround(y0 * 65536.0);
        unsigned char* outA = stripA + static_cast<int64_t>(j) * frame.width;
        unsigned char* outB = stripB ? stripB + static_cast<int64_t>(j) * frame.width : nullptr;
        // Points on the plane [on0, on1), with both neighbours on it [in0, in1).
        int64_t on0 = 0, on1 = n;
        narrowRun(x, stepX, 0, maxX, on0, on1);
        narrowRun(y, stepY, 0, maxY, on0, on1);
        // narrowRun may leave an empty run starting past the row end. Moving it to n makes the
        // first fill cover exactly the row and the second nothing.
        if (on1 <= on0) on0 = on1 = n;
        int64_t in0 = on0, in1 = on1;
        if (inner) {
            // A limit one unit below the last column's position guarantees a right neighbour: for
            // width 100, maxX is 99 << 16, and maxX - 1 shifted down by 16 gives column 98.
            narrowRun(x, stepX, 0, maxX - 1, in0, in1);
            narrowRun(y, stepY, 0, maxY - 1, in0, in1);
        }
        // With no inner run, the first edgeRun call takes the entire range on0 to on1 and the
        // second gets an empty one.
        if (!inner || in1 <= in0) in0 = in1 = on1;
        std::memset(outA, outside, static_cast<size_t>(on0));
        std::memset(outA + on1, outside, static_cast<size_t>(n - on1));
        if (outB) {
            std::memset(outB, outside, static_cast<size_t>(on0));
            std::memset(outB + on1, outside, static_cast<size_t>(n - on1));
        }
        edgeRun(src, x, y, stepX, stepY, on0, in0, outA, outB);
        edgeRun(src, x, y, stepX, stepY, in1, on1, outA, outB);
        if (in1 > in0) {
            // The kernel counts from 0, so the start position and the output pointers are all
            // advanced by in0 columns.
            const int64_t ix = x + in0 * stepX, iy = y + in0 * stepY;
            const int count = static_cast<int>(in1 - in0);
            unsigned char* a = outA + in0;
            unsigned char* b = outB ? outB + in0 : nullptr;
            k.innerRun(src, ix, iy, stepX, stepY, count, a, b);
        }
    }
}

// regionEdgePoints in one pass down the box rows, tracking each column's first and last pixel.
void regionEdgePointsWith(KernelSet set, const std::vector<int>& labels, int width, const Region& region,
                          std::vector<EdgePoint>& top, std::vector<EdgePoint>& bottom) {
    // An inverted box must be turned away before its width is used as a size below.
    if (region.x1 < region.x0 || region.y1 < region.y0) return;
    const int n = region.x1 - region.x0 + 1;
    // One allocation holds both halves: first rows in entries 0 to n - 1, last rows after them. -1
    // marks a column in which no pixel of the region has been seen.
    std::vector<int> ends(2 * static_cast<size_t>(n), -1);
    int* first = ends.data();
    int* last = first + n;
    geometryKernels(set).edgeRows(labels.data(), width, region.x0, n, region.y0, region.y1, region.label, first, last);
    for (int k = 0; k < n; ++k) {
        // Columns without a pixel add no point, so top and bottom grow in step. Neither list is
        // cleared, which lets a caller collect the points of several regions.
        if (first[k] < 0) continue;
        const float x = static_cast<float>(region.x0 + k);
        top.push_back({x, static_cast<float>(first[k])});
        bottom.push_back({x, static_cast<float>(last[k])});
    }
}

// Searches centreDeg - rangeDeg to centreDeg + rangeDeg in two passes, coarse then fine, and
// returns the slant with the highest summed alignment. To match the reference, it must form the
// slants by the same float expressions and compare them in the same order.
float findSlantWith(KernelSet set, const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom,
                    float centreDeg, float rangeDeg, float stepDeg) {
    // Nothing can be scored without points, and the step is a divisor further down.
    if ((top.empty() && bottom.empty()) || stepDeg <= 0) return centreDeg;
    const GeometryKernels& kernels = geometryKernels(set);
    auto score = [&](const SlantPoints& pts, const float* c, const float* s, int m, SlantScratch& scratch,
                     double* sums) { alignmentLanes(kernels, pts, c, s, m, scratch, sums); };
    SlantPoints tops, bottoms;
    tops.set(top);
    bottoms.set(bottom);
    SlantScratch scratch;
    // Scores of n slants, in groups of at most kLanes of near-equal size.
    auto scoreSlants = [&](const float* a, int n, double* out) {
        // Spreads the slants evenly rather than leaving a small last group: 17 slants make three
        // groups of 5, 6 and 6. Since the group count is rounded up, m stays within kLanes.
        const int groups = (n + kLanes - 1) / kLanes;
        for (int g = 0, k0 = 0; g < groups; ++g) {
            const int m = (n - k0) / (groups - g);
            float c[kLanes], s[kLanes];
            for (int l = 0; l < m; ++l) {
                c[l] = std::cos(a[k0 + l] * kPi / 180);
                s[l] = std::sin(a[k0 + l] * kPi / 180);
            }
            double topSum[kLanes], bottomSum[kLanes];
            // The top and bottom points are binned apart and the scores added, so points of one
            // edge do not pile up with those of the other by chance.
            score(tops, c, s, m, scratch, topSum);
            score(bottoms, c, s, m, scratch, bottomSum);
            for (int l = 0; l < m; ++l) out[k0 + l] = topSum[l] + bottomSum[l];
            k0 += m;
        }
    };
    // The coarse slants' scores (of a coarse search of one batch), for fine slants that are the
    // very same floats.
    constexpr int kBatch = 64;
    std::vector<std::pair<float, double>> known;
    // Every fourth slant first, then every slant within four steps of the best of those.
    auto search = [&](float from, int steps, float step, bool remember) {
        float best = from;
        // Scores are sums of squares and so at least 0; the first slant therefore replaces this
        // start value.
        double bestScore = -1;
        for (int k0 = 0; k0 <= steps; k0 += kBatch) {
            // steps counts intervals, hence steps + 1 slants in total; the last batch takes what
            // is left.
            const int n = std::min(kBatch, steps - k0 + 1);
            float a[kBatch], todo[kBatch];
            double sc[kBatch], done[kBatch];
            int where[kBatch], count = 0;
            for (int k = 0; k < n; ++k) {
                // Multiplying instead of adding up the step keeps rounding from accumulating and
                // gives the same float as the reference loop.
                a[k] = from + (k0 + k) * step;
                where[k] = -1;
                for (const auto& [angle, value] : known) {
                    if (!remember && std::memcmp(&angle, &a[k], sizeof angle) == 0) {
                        // The bit-for-bit match above is what makes reuse exact, as a slightly
                        // different angle could score differently. kBatch in where marks the score
                        // as already filled in; real indices into done stay below it.
                        sc[k] = value;
                        where[k] = kBatch;
                    }
                }
                if (where[k] < 0) {
                    where[k] = count;
                    todo[count++] = a[k];
                }
            }
            scoreSlants(todo, count, done);
            for (int k = 0; k < n; ++k) {
                if (where[k] < kBatch) sc[k] = done[where[k]];
                // Remembered when the coarse pass fits in one batch, which keeps the list at 64
                // entries or fewer for the linear lookup of the fine pass.
                if (remember && steps < kBatch) known.emplace_back(a[k], sc[k]);
                // The strict comparison gives ties to the lower slant, since slants are visited in
                // rising order.
                if (sc[k] > bestScore) {
                    bestScore = sc[k];
                    best = a[k];
                }
            }
        }
        return best;
    };
    // Adding 0.5 before the floor absorbs a quotient slightly below a whole number. A range of 3
    // with step 0.25 gives 24 steps, so the coarse pass tries 7 slants one degree apart.
    const int steps = static_cast<int>(std::floor(2 * rangeDeg / stepDeg + 0.5f));
    const float low = centreDeg - rangeDeg, high = low + steps * stepDeg;
    float coarse = search(low, steps / 4, 4 * stepDeg, true);
    float from = std::max(low, coarse - 4 * stepDeg);
    // The window is clipped to the search range. In that example a coarse best at the centre gives
    // 8 fine steps, from 1 below to 1 above, and a best at low gives 4. Slants after the last
    // coarse one, when steps is no multiple of 4, are reached here too.
    int fine = static_cast<int>(std::floor((std::min(high, coarse + 4 * stepDeg) - from) / stepDeg + 0.5f));
    return search(from, fine, stepDeg, false);
}

}  // namespace

float findSlant(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float centreDeg,
                float rangeDeg, float stepDeg) {
    return findSlantWith(activeKernelSet(), top, bottom, centreDeg, rangeDeg, stepDeg);
}

void regionEdgePoints(const std::vector<int>& labels, int width, const Region& region, std::vector<EdgePoint>& top,
                      std::vector<EdgePoint>& bottom) {
    regionEdgePointsWith(activeKernelSet(), labels, width, region, top, bottom);
}

// Rotates the points into row coordinates, u along the slant and v across it, and takes the
// extremes; stripToCrop applies the inverse rotation.
RowSpan spanOfPoints(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float angleDeg) {
    float c = std::cos(angleDeg * kPi / 180), s = std::sin(angleDeg * kPi / 180);
    RowSpan span{1e30f, -1e30f, 1e30f, -1e30f};
    for (const auto* list : {&top, &bottom}) {
        for (const EdgePoint& p : *list) {
            float u = p.x * c + p.y * s, v = -p.x * s + p.y * c;
            span.u0 = std::min(span.u0, u);
            span.u1 = std::max(span.u1, u);
            span.v0 = std::min(span.v0, v);
            span.v1 = std::max(span.v1, v);
        }
    }
    // The start values are still inverted when both lists were empty; a default span replaces
    // them.
    if (span.u0 > span.u1) span = RowSpan{};
    return span;
}

// Joins spans whose v ranges overlap by at least half the lower one's height. Joining is
// transitive, so two spans that do not overlap can share a row through a third. Returns indices
// into spans, rows ordered by v and indices ascending within a row.
std::vector<std::vector<int>> groupRows(const std::vector<RowSpan>& spans) {
    const int n = static_cast<int>(spans.size());
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            float overlap = std::min(spans[a].v1, spans[b].v1) - std::max(spans[a].v0, spans[b].v0);
            float lower = std::min(spans[a].v1 - spans[a].v0, spans[b].v1 - spans[b].v0);
            // For v ranges 0 to 40 and 25 to 55 the overlap is 15 and the lower height 30, which
            // just suffices. Ranges that lie apart give a negative overlap and stay separate.
            if (overlap >= 0.5f * lower) {
                int ra = root(a), rb = root(b);
                // The smaller index stays the root, so rows are first listed in the order of their
                // lowest span index.
                if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
            }
        }
    }
    std::vector<std::vector<int>> rows;
    std::vector<int> rowOf(n, -1);
    for (int a = 0; a < n; ++a) {
        int r = root(a);
        if (rowOf[r] < 0) {
            rowOf[r] = static_cast<int>(rows.size());
            rows.emplace_back();
        }
        rows[rowOf[r]].push_back(a);
    }
    auto centre = [&](const std::vector<int>& row) {
        float lo = 1e30f, hi = -1e30f;
        for (int i : row) {
            lo = std::min(lo, spans[i].v0);
            hi = std::max(hi, spans[i].v1);
        }
        // Twice the centre, which sorts the same as the centre itself.
        return lo + hi;
    };
    // Stable, so rows with equal centres keep the order of their lowest index.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const std::vector<int>& a, const std::vector<int>& b) { return centre(a) < centre(b); });
    return rows;
}

// Rounds the span outwards to whole pixels and adds the margin on all sides. For u from 10.3 to
// 20.2 and margin 2, u0 is 8 and the width 16, so the columns run from u 8 to 23; the + 1 counts
// both end columns.
StripFrame makeStripFrame(const RowSpan& span, float angleDeg, int margin) {
    StripFrame f;
    f.angleDeg = angleDeg;
    f.cosA = std::cos(angleDeg * kPi / 180);
    f.sinA = std::sin(angleDeg * kPi / 180);
    f.u0 = std::floor(span.u0) - margin;
    f.v0 = std::floor(span.v0) - margin;
    f.width = static_cast<int>(std::ceil(span.u1) - std::floor(span.u0)) + 1 + 2 * margin;
    f.height = static_cast<int>(std::ceil(span.v1) - std::floor(span.v0)) + 1 + 2 * margin;
    return f;
}

void stripToCrop(const StripFrame& frame, float i, float j, float& x, float& y) {
    float u = frame.u0 + i + (j - frame.leanRow) * (frame.lean + frame.leanSlope * i), v = frame.v0 + j;
    x = u * frame.cosA - v * frame.sinA;
    y = u * frame.sinA + v * frame.cosA;
}

void sampleStrips(const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB) {
    sampleStripsWith(activeKernelSet(), planeA, planeB, width, height, frame, outside, stripA, stripB);
}

void sampleStrip(const unsigned char* plane, int width, int height, const StripFrame& frame, unsigned char outside,
                 unsigned char* strip) {
    sampleStrips(plane, nullptr, width, height, frame, outside, strip, nullptr);
}

void regionEdgePoints(KernelSet set, const std::vector<int>& labels, int width, const Region& region,
                      std::vector<EdgePoint>& top, std::vector<EdgePoint>& bottom) {
    regionEdgePointsWith(set, labels, width, region, top, bottom);
}

float findSlant(KernelSet set, const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom,
                float centreDeg, float rangeDeg, float stepDeg) {
    return findSlantWith(set, top, bottom, centreDeg, rangeDeg, stepDeg);
}

void sampleStrips(KernelSet set, const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB) {
    sampleStripsWith(set, planeA, planeB, width, height, frame, outside, stripA, stripB);
}

namespace reference {

float findSlant(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float centreDeg,
                float rangeDeg, float stepDeg) {
    if ((top.empty() && bottom.empty()) || stepDeg <= 0) return centreDeg;
    std::vector<float> bins, vs;
    // Every fourth slant first, then every slant within four steps of the best of those.
    auto search = [&](float from, int steps, float step) {
        float best = from;
        double bestScore = -1;
        // Scores the slants one at a time, steps + 1 of them, with the same tie rule as the fast
        // search: the earlier slant keeps its place.
        for (int k = 0; k <= steps; ++k) {
            float a = from + k * step;
            float c = std::cos(a * kPi / 180), s = std::sin(a * kPi / 180);
            double score = alignment(top, c, s, bins, vs) + alignment(bottom, c, s, bins, vs);
            if (score > bestScore) {
                bestScore = score;
                best = a;
            }
        }
        return best;
    };
    const int steps = static_cast<int>(std::floor(2 * rangeDeg / stepDeg + 0.5f));
    const float low = centreDeg - rangeDeg, high = low + steps * stepDeg;
    float coarse = search(low, steps / 4, 4 * stepDeg);
    float from = std::max(low, coarse - 4 * stepDeg);
    int fine = static_cast<int>(std::floor((std::min(high, coarse + 4 * stepDeg) - from) / stepDeg + 0.5f));
    return search(from, fine, stepDeg);
}

// Scans the box column by column, whereas the fast version goes row by row; both append the points
// by rising x.
void regionEdgePoints(const std::vector<int>& labels, int width, const Region& region, std::vector<EdgePoint>& top,
                      std::vector<EdgePoint>& bottom) {
    for (int x = region.x0; x <= region.x1; ++x) {
        int first = -1, last = -1;
        for (int y = region.y0; y <= region.y1; ++y) {
            if (labels[static_cast<int64_t>(y) * width + x] != region.label) continue;
            if (first < 0) first = y;
            last = y;
        }
        if (first < 0) continue;
        top.push_back({static_cast<float>(x), static_cast<float>(first)});
        bottom.push_back({static_cast<float>(x), static_cast<float>(last)});
    }
}

void sampleStrips(const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB) {
    // Coordinates in 16.16 fixed point, weights in 8 bits.
    const int64_t maxX = static_cast<int64_t>(width - 1) << 16, maxY = static_cast<int64_t>(height - 1) << 16;
    auto blend = [](const unsigned char* p, int64_t r0, int64_t r1, int dx, int fx, int fy) {
        int top = p[r0] * (256 - fx) + p[r0 + dx] * fx;
        int bottom = p[r1] * (256 - fx) + p[r1 + dx] * fx;
        return static_cast<unsigned char>((top * (256 - fy) + bottom * fy + 32768) >> 16);
    };
    for (int j = 0; j < frame.height; ++j) {
        int32_t stepX, stepY;
        stripRowSteps(frame, j, stepX, stepY);
        float x0, y0;
        stripToCrop(frame, 0.0f, static_cast<float>(j), x0, y0);
        int64_t x = std::llround(x0 * 65536.0), y = std::llround(y0 * 65536.0);
        unsigned char* outA = stripA + static_cast<int64_t>(j) * frame.width;
        unsigned char* outB = stripB ? stripB + static_cast<int64_t>(j) * frame.width : nullptr;
        // Positions move linearly along the row: when both ends lie inside the plane with a
        // right and a lower neighbour, every point between does too.
        const int64_t xe = x + static_cast<int64_t>(stepX) * (frame.width - 1);
        const int64_t ye = y + static_cast<int64_t>(stepY) * (frame.width - 1);
        auto innerPoint = [&](int64_t px, int64_t py) {
            // Limits of width - 2 and height - 2 leave a right and a lower neighbour, which the
            // unclamped blend below reads.
            return px >= 0 && py >= 0 && (px >> 16) <= width - 2 && (py >> 16) <= height - 2;
        };
        if (frame.width > 0 && width >= 2 && height >= 2 && innerPoint(x, y) && innerPoint(xe, ye)) {
            for (int i = 0; i < frame.width; ++i, x += stepX, y += stepY) {
                const int xi = static_cast<int>(x >> 16), yi = static_cast<int>(y >> 16);
                const int fx = static_cast<int>((x >> 8) & 255), fy = static_cast<int>((y >> 8) & 255);
                const int64_t r0 = static_cast<int64_t>(yi) * width + xi;
                outA[i] = blend(planeA, r0, r0 + width, 1, fx, fy);
                if (outB) outB[i] = blend(planeB, r0, r0 + width, 1, fx, fy);
            }
            continue;
        }
        for (int i = 0; i < frame.width; ++i, x += stepX, y += stepY) {
            // The last column and row themselves still count as on the plane; a point even one
            // fixed-point unit beyond them gets the outside value.
            if (x < 0 || y < 0 || x > maxX || y > maxY) {
                outA[i] = outside;
                if (outB) outB[i] = outside;
                continue;
            }
            int xi = static_cast<int>(x >> 16), yi = static_cast<int>(y >> 16);
            int fx = static_cast<int>((x >> 8) & 255), fy = static_cast<int>((y >> 8) & 255);
            int dx = xi + 1 < width ? 1 : 0;
            int64_t r0 = static_cast<int64_t>(yi) * width + xi;
            int64_t r1 = yi + 1 < height ? r0 + width : r0;
            outA[i] = blend(planeA, r0, r1, dx, fx, fy);
            if (outB) outB[i] = blend(planeB, r0, r1, dx, fx, fy);
        }
    }
}

void sampleStrip(const unsigned char* plane, int width, int height, const StripFrame& frame, unsigned char outside,
                 unsigned char* strip) {
    // The qualification is needed: argument-dependent lookup through StripFrame would also find
    // the global sampleStrips with the same parameters, and the call would be ambiguous.
    reference::sampleStrips(plane, nullptr, width, height, frame, outside, strip, nullptr);
}

}  // namespace reference

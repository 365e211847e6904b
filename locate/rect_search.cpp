// Rectangle power, the outline marker, the size and position searches and findFirstHai.
//
// Both searches score candidates from prefix sums (CornerSums) built once per call over the
// columns and rows on which their candidates' sides and ends can lie. A candidate's power is the
// sum of its eight corner segments over their sample count; the sum is a difference of two prefix
// sums per segment and the count a function of the size alone, so each power costs a few lookups.
#include "locate/rect_search.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "core/tavrel_log.h"

namespace {

// Pixel (x, y), or 0 outside the plane; a rectangle with a negative side can reach outside
// even when it passes the bounds tests.
int pixelAt(const unsigned char* plane, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return plane[static_cast<long>(y) * width + x];
}

constexpr int kFinderBright = 128;
constexpr int kFinderProbeOffset = 40;
constexpr int kSizeSpan = 20;      // the size search's sizes: guess +-20
constexpr int kPositionSpan = 2;   // the position search's sizes: guess +-2

bool insidePlane(int width, int height, int x, int y, int w, int h) {
    return y >= 0 && x >= 0 && x + w < width && y + h < height;
}

// Power of a rectangle that passed the bounds tests, every pixel read through the bounds test.
int checkedPower(const unsigned char* plane, int width, int height, int x, int y, int w, int h) {
    const int fh = h / 5;
    const int fw = w / 5;
    int sum = 0;
    int count = 0;
    for (int r = y; r < y + fh; ++r) {  // upper ends of the left and right sides
        sum += pixelAt(plane, x, r, width, height) + pixelAt(plane, x + w, r, width, height);
        count += 2;
    }
    for (int r = y + 4 * fh; r < y + h; ++r) {  // lower ends
        sum += pixelAt(plane, x, r, width, height) + pixelAt(plane, x + w, r, width, height);
        count += 2;
    }
    for (int c = x; c < x + fw; ++c) {  // left ends of the top and bottom sides
        sum += pixelAt(plane, c, y, width, height) + pixelAt(plane, c, y + h, width, height);
        count += 2;
    }
    for (int c = x + 4 * fw; c < x + w; ++c) {  // right ends
        sum += pixelAt(plane, c, y, width, height) + pixelAt(plane, c, y + h, width, height);
        count += 2;
    }
    return count > 0 ? sum / count : 0;
}

// Samples of the eight corner segments of a w x h rectangle: each segment as long as its range
// (none when the range's end is not beyond its start), two pixels per step.
int segmentSamples(int w, int h) {
    const int fh = h / 5, fw = w / 5;
    auto len = [](int n) { return n > 0 ? n : 0; };
    return 2 * (len(fh) + len(h - 4 * fh) + len(fw) + len(w - 4 * fw));
}

// Four 32-bit lanes (SSE2 on x86-64, NEON on arm64, scalar code elsewhere).
typedef uint32_t Lanes __attribute__((vector_size(16)));
typedef int32_t LaneMask __attribute__((vector_size(16)));  // a comparison's lanes: all ones or 0
constexpr int kLanes = 4;
constexpr long long kMaxLaneSum = 0xFFFFFFFFLL;  // a need above this no sum reaches

inline Lanes loadLanes(const uint32_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline Lanes broadcast(uint32_t v) { return Lanes{v, v, v, v}; }
// Every lane of a comparison result is true.
inline bool allSet(LaneMask mask) {
    uint32_t m[kLanes];
    std::memcpy(m, &mask, sizeof m);
    return (m[0] & m[1] & m[2] & m[3]) != 0;
}

// The prefix sums that the candidates of one size and one top row read, from the first
// candidate column on: column sums at rows y, y + fh, y + 4 fh and y + h on the candidates' left
// sides, the same `gap` slots further on their right sides, and the row sums of rows y and y + h.
struct CornerRows {
    const uint32_t *top, *upper, *lower, *bottom;
    const uint32_t *rowTop, *rowBottom;
    int gap, w, fw;

    // Sum of the eight corner segments of the candidate k columns on.
    uint32_t one(int k) const {
        const int r = k + gap;
        const uint32_t sides =
            (upper[k] - top[k]) + (bottom[k] - lower[k]) + (upper[r] - top[r]) + (bottom[r] - lower[r]);
        const uint32_t ends = (rowTop[k + fw] - rowTop[k]) + (rowTop[k + w] - rowTop[k + 4 * fw]) +
                              (rowBottom[k + fw] - rowBottom[k]) + (rowBottom[k + w] - rowBottom[k + 4 * fw]);
        return sides + ends;
    }
    // The same for the candidates k .. k + 3.
    Lanes lanes(int k) const {
        const int r = k + gap;
        const Lanes sides = (loadLanes(upper + k) - loadLanes(top + k)) + (loadLanes(bottom + k) - loadLanes(lower + k)) +
                            (loadLanes(upper + r) - loadLanes(top + r)) + (loadLanes(bottom + r) - loadLanes(lower + r));
        const Lanes ends = (loadLanes(rowTop + k + fw) - loadLanes(rowTop + k)) +
                           (loadLanes(rowTop + k + w) - loadLanes(rowTop + k + 4 * fw)) +
                           (loadLanes(rowBottom + k + fw) - loadLanes(rowBottom + k)) +
                           (loadLanes(rowBottom + k + w) - loadLanes(rowBottom + k + 4 * fw));
        return sides + ends;
    }
};

// Up to two ranges of plane indices, each given inclusively and clipped to [0, limit), merged
// when they overlap or touch. Their indices are numbered consecutively (slots), lower range first.
class Strips {
public:
    Strips(long long lo0, long long hi0, long long lo1, long long hi1, int limit) {
        long long lo[2] = {lo0, lo1}, hi[2] = {hi0, hi1};
        if (lo[1] < lo[0]) {
            std::swap(lo[0], lo[1]);
            std::swap(hi[0], hi[1]);
        }
        for (int k = 0; k < 2; ++k) {
            const long long a = lo[k] < 0 ? 0 : lo[k];
            const long long b = hi[k] >= limit ? static_cast<long long>(limit) - 1 : hi[k];
            if (a > b) continue;
            if (n_ > 0 && a <= static_cast<long long>(hi_[n_ - 1]) + 1) {  // overlaps or touches the range before
                if (b > hi_[n_ - 1]) hi_[n_ - 1] = static_cast<int>(b);
                continue;
            }
            lo_[n_] = static_cast<int>(a);
            hi_[n_] = static_cast<int>(b);
            ++n_;
        }
        for (int k = 0; k < n_; ++k) {
            base_[k] = total_;
            total_ += hi_[k] - lo_[k] + 1;
        }
    }
    int count() const { return total_; }
    int ranges() const { return n_; }
    int lo(int k) const { return lo_[k]; }
    int hi(int k) const { return hi_[k]; }
    // Slot of index i, or -1 when no range holds it.
    int slot(long long i) const {
        for (int k = 0; k < n_; ++k) {
            if (i >= lo_[k] && i <= hi_[k]) return base_[k] + static_cast<int>(i - lo_[k]);
        }
        return -1;
    }

private:
    int lo_[2] = {0, 0}, hi_[2] = {0, 0}, base_[2] = {0, 0};
    int n_ = 0, total_ = 0;
};

// Prefix sums of a plane for one search. Column sums are kept for the columns of `columns`, over
// the box rows [y0, y1): down(r, c) is the sum of column c over rows y0 .. r - 1, r = y0 .. y1. Row
// sums are kept for the rows of `rows`, over the box columns [x0, x1): across(r, c) is the sum of
// row r over columns x0 .. c - 1, c = x0 .. x1. The box and the strips lie inside the plane.
// Sums are kept modulo 2^32; the difference of two is a segment's exact sum, which is at most
// 255 times the plane's width or height.
class CornerSums {
public:
    CornerSums(const unsigned char* plane, int width, const Strips& columns, const Strips& rows, int x0, int x1,
               int y0, int y1)
        : columns_(columns), rows_(rows), x0_(x0), x1_(x1), y0_(y0), y1_(y1) {
        const int bw = x1 > x0 ? x1 - x0 : 0, bh = y1 > y0 ? y1 - y0 : 0;
        downStride_ = columns.count();
        acrossStride_ = bw + 1;
        const size_t downSize = bh > 0 ? static_cast<size_t>(bh + 1) * downStride_ : 0;
        const size_t acrossSize = bw > 0 ? static_cast<size_t>(rows.count()) * acrossStride_ : 0;
        if (downSize + acrossSize == 0) return;
        store_.reset(new uint32_t[downSize + acrossSize]);
        if (downSize > 0) {
            down_ = store_.get();
            for (int c = 0; c < downStride_; ++c) down_[c] = 0;
            for (int r = 0; r < bh; ++r) {
                const unsigned char* row = plane + static_cast<long>(y0 + r) * width;
                const uint32_t* above = down_ + static_cast<size_t>(r) * downStride_;
                uint32_t* below = down_ + static_cast<size_t>(r + 1) * downStride_;
                for (int k = 0, slot = 0; k < columns.ranges(); ++k) {
                    for (int c = columns.lo(k); c <= columns.hi(k); ++c, ++slot) below[slot] = above[slot] + row[c];
                }
            }
        }
        if (acrossSize > 0) {
            across_ = store_.get() + downSize;
            for (int k = 0, slot = 0; k < rows.ranges(); ++k) {
                for (int r = rows.lo(k); r <= rows.hi(k); ++r, ++slot) {
                    const unsigned char* row = plane + static_cast<long>(r) * width + x0;
                    uint32_t* sums = across_ + static_cast<size_t>(slot) * acrossStride_;
                    uint32_t run = 0;
                    sums[0] = 0;
                    for (int c = 0; c < bw; ++c) {
                        run += row[c];
                        sums[c + 1] = run;
                    }
                }
            }
        }
    }
    CornerSums(const CornerSums&) = delete;
    CornerSums& operator=(const CornerSums&) = delete;

    // down(r, c) onwards, for a column c of the strips (the next ones in the same range) and
    // y0 <= r <= y1.
    const uint32_t* down(int r, int c) const {
        return down_ + static_cast<size_t>(r - y0_) * downStride_ + columns_.slot(c);
    }
    // across(r, c) onwards, for a row r of the strips and x0 <= c <= x1.
    const uint32_t* across(int r, int c) const {
        return across_ + static_cast<size_t>(rows_.slot(r)) * acrossStride_ + (c - x0_);
    }

    // Sum of column c over rows [r0, r1), counting only what the tables hold.
    uint32_t columnClamped(int c, int r0, int r1) const {
        const int slot = columns_.slot(c);
        if (down_ == nullptr || slot < 0) return 0;
        if (r0 < y0_) r0 = y0_;
        if (r1 > y1_) r1 = y1_;
        if (r0 >= r1) return 0;
        return down_[static_cast<size_t>(r1 - y0_) * downStride_ + slot] -
               down_[static_cast<size_t>(r0 - y0_) * downStride_ + slot];
    }
    // Sum of row r over columns [c0, c1), counting only what the tables hold.
    uint32_t rowClamped(int r, int c0, int c1) const {
        const int slot = rows_.slot(r);
        if (across_ == nullptr || slot < 0) return 0;
        if (c0 < x0_) c0 = x0_;
        if (c1 > x1_) c1 = x1_;
        if (c0 >= c1) return 0;
        const uint32_t* sums = across_ + static_cast<size_t>(slot) * acrossStride_;
        return sums[c1 - x0_] - sums[c0 - x0_];
    }

private:
    const Strips& columns_;
    const Strips& rows_;
    int x0_, x1_, y0_, y1_;
    int downStride_ = 0, acrossStride_ = 0;
    std::unique_ptr<uint32_t[]> store_;
    uint32_t* down_ = nullptr;
    uint32_t* across_ = nullptr;
};

long long clampLow(long long v, long long lo) { return v < lo ? lo : v; }
long long clampHigh(long long v, long long hi) { return v > hi ? hi : v; }

// Both searches: width candidates w - span .. w + span and height candidates h - span .. h + span
// in steps of 2, then rows y - dy .. y + dy - 1 and columns x - dx .. x + dx - 1, outermost first.
// Only candidates inside the plane are scored: the size search's others score 0, which never
// beats its best of at least 0, and the position search skips them. A candidate replaces the
// result when its power is strictly above bestPower, so ties keep the first in loop order.
HiStatus searchRectangles(const unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx,
                          int dy, int span, int& bestPower) {
    HiStatus best{};
    if (dx <= 0 || dy <= 0) return best;
    const long long xLo = static_cast<long long>(x) - dx, xHi = static_cast<long long>(x) + dx - 1;
    const long long yLo = static_cast<long long>(y) - dy, yHi = static_cast<long long>(y) + dy - 1;
    const int wLo = w - span, wHi = w + span, hLo = h - span, hHi = h + span;

    // Every plane pixel an inside candidate reads: its columns lie between X + min(0, W) and
    // X + max(0, W), its rows between Y + min(0, H) and Y + max(0, H); its sides lie on columns X
    // and X + W, its ends on rows Y and Y + H.
    const long long bx0 = clampLow(xLo + (wLo < 0 ? wLo : 0), 0);
    const long long bx1 = clampHigh(xHi + (wHi > 0 ? wHi : 0) + 1, width);
    const long long by0 = clampLow(yLo + (hLo < 0 ? hLo : 0), 0);
    const long long by1 = clampHigh(yHi + (hHi > 0 ? hHi : 0) + 1, height);
    const bool boxed = bx0 < bx1 && by0 < by1;
    const Strips sideColumns(xLo, xHi, xLo + wLo, xHi + wHi, boxed ? width : 0);
    const Strips endRows(yLo, yHi, yLo + hLo, yHi + hHi, boxed ? height : 0);
    const CornerSums sums(plane, width, sideColumns, endRows, boxed ? static_cast<int>(bx0) : 0,
                          boxed ? static_cast<int>(bx1) : 0, boxed ? static_cast<int>(by0) : 0,
                          boxed ? static_cast<int>(by1) : 0);

    for (int cw = wLo; cw <= wHi; cw += 2) {
        for (int ch = hLo; ch <= hHi; ch += 2) {
            // The candidates inside the plane: X >= 0, X + W < width, Y >= 0, Y + H < height.
            const long long xa = clampLow(xLo, 0), xb = clampHigh(xHi, static_cast<long long>(width) - 1 - cw);
            const long long ya = clampLow(yLo, 0), yb = clampHigh(yHi, static_cast<long long>(height) - 1 - ch);
            if (xa > xb || ya > yb) continue;
            const int samples = segmentSamples(cw, ch);
            if (samples == 0) {  // no pixel sampled: power 0 everywhere, taken only by a best below 0
                if (bestPower < 0) {
                    best = HiStatus{static_cast<int>(xa), static_cast<int>(ya), cw, ch, 0, 0, 0};
                    bestPower = 0;
                }
                continue;
            }
            const int fh = ch / 5, fw = cw / 5;
            // A sum of at least `need` has a truncated mean above bestPower.
            long long need = static_cast<long long>(bestPower + 1) * samples;
            auto consider = [&](long long sum, int cx, int cy) {
                if (sum < need) return;
                const int p = static_cast<int>(sum / samples);
                best = HiStatus{cx, cy, cw, ch, p, 0, 0};
                bestPower = p;
                need = static_cast<long long>(bestPower + 1) * samples;
            };
            if (cw >= 0 && ch >= 0) {
                // Every sampled pixel lies inside the plane, hence in the box: plain lookups, four
                // columns at a time; a group with a sum reaching `need` is then taken lane by lane.
                const int n = static_cast<int>(xb - xa + 1);
                const int left = static_cast<int>(xa);
                // Both sides' columns run on in their strips as k grows: the right side's sums lie
                // a fixed number of slots after the left side's.
                const int gap = sideColumns.slot(left + cw) - sideColumns.slot(left);
                for (int cy = static_cast<int>(ya); cy <= static_cast<int>(yb); ++cy) {
                    const CornerRows rows{sums.down(cy, left),   sums.down(cy + fh, left), sums.down(cy + 4 * fh, left),
                                          sums.down(cy + ch, left), sums.across(cy, left),  sums.across(cy + ch, left),
                                          gap,                    cw,                       fw};
                    int k = 0;
                    for (; k + kLanes <= n && need <= kMaxLaneSum; k += kLanes) {
                        const Lanes sum = rows.lanes(k);
                        const LaneMask below = sum < broadcast(static_cast<uint32_t>(need));
                        if (allSet(below)) continue;
                        uint32_t each[kLanes];
                        std::memcpy(each, &sum, sizeof each);
                        for (int j = 0; j < kLanes; ++j) consider(each[j], static_cast<int>(xa) + k + j, cy);
                    }
                    for (; k < n; ++k) consider(rows.one(k), static_cast<int>(xa) + k, cy);
                }
            } else {
                // A negative side: segments may reach outside the plane, where pixels read 0.
                for (int cy = static_cast<int>(ya); cy <= static_cast<int>(yb); ++cy) {
                    for (int cx = static_cast<int>(xa); cx <= static_cast<int>(xb); ++cx) {
                        const uint32_t sum =
                            sums.columnClamped(cx, cy, cy + fh) + sums.columnClamped(cx + cw, cy, cy + fh) +
                            sums.columnClamped(cx, cy + 4 * fh, cy + ch) +
                            sums.columnClamped(cx + cw, cy + 4 * fh, cy + ch) + sums.rowClamped(cy, cx, cx + fw) +
                            sums.rowClamped(cy + ch, cx, cx + fw) + sums.rowClamped(cy, cx + 4 * fw, cx + cw) +
                            sums.rowClamped(cy + ch, cx + 4 * fw, cx + cw);
                        consider(sum, cx, cy);
                    }
                }
            }
        }
    }
    return best;
}

}  // namespace

int getRectanglePower(unsigned char* plane, int width, int height, int x, int y, int w, int h, int /*unused*/) {
    if (!insidePlane(width, height, x, y, w, h)) return 0;
    if (w < 0 || h < 0) return checkedPower(plane, width, height, x, y, w, h);
    // Both sides non-negative: every sampled pixel lies inside the plane.
    const int fh = h / 5;
    const int fw = w / 5;
    const unsigned char* left = plane + static_cast<long>(y) * width + x;
    const unsigned char* right = left + w;
    int sum = 0;
    for (int r = 0; r < fh; ++r) sum += left[static_cast<long>(r) * width] + right[static_cast<long>(r) * width];
    for (int r = 4 * fh; r < h; ++r) sum += left[static_cast<long>(r) * width] + right[static_cast<long>(r) * width];
    const unsigned char* top = left;
    const unsigned char* bottom = left + static_cast<long>(h) * width;
    for (int c = 0; c < fw; ++c) sum += top[c] + bottom[c];
    for (int c = 4 * fw; c < w; ++c) sum += top[c] + bottom[c];
    const int samples = segmentSamples(w, h);
    return samples > 0 ? sum / samples : 0;
}

int ChangeView(unsigned char* plane, int width, int height, int x, int y, int w, int h, int /*unused*/) {
    auto clear = [&](int cx, int cy) {
        if (cx >= 0 && cy >= 0 && cx < width && cy < height) plane[static_cast<long>(cy) * width + cx] = 0;
    };
    for (int r = y; r < y + h; ++r) {
        clear(x, r);
        clear(x + w, r);
    }
    for (int c = x + 1; c < x + w - 1; ++c) {
        clear(c, y);
        clear(c, y + h);
    }
    return 0;
}

HiStatus getFirstHaiSize(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy) {
    int bestPower = 0;
    const HiStatus best = searchRectangles(plane, width, height, x, y, w, h, dx, dy, kSizeSpan, bestPower);
    LOGV("(%d %d) (%d %d) max_power=%d\n", best.x, best.y, best.w, best.h, bestPower);
    return best;
}

HiStatus detectFirstHai(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy) {
    return getFirstHaiSize(plane, width, height, x, y, w, h, dx, dy);
}

HiStatus getPosition(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy) {
    int bestPower = -1;
    const HiStatus best = searchRectangles(plane, width, height, x, y, w, h, dx, dy, kPositionSpan, bestPower);
    LOGV("(%d %d) (%d %d) max_power=%d\n", best.x, best.y, best.w, best.h, bestPower);
    return best;
}

namespace reference {

int getRectanglePower(unsigned char* plane, int width, int height, int x, int y, int w, int h, int /*unused*/) {
    if (y < 0) return 0;
    if (x < 0) return 0;
    if (x + w >= width) return 0;
    if (y + h >= height) return 0;
    return checkedPower(plane, width, height, x, y, w, h);
}

HiStatus getFirstHaiSize(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy) {
    HiStatus best{};
    int bestPower = 0;
    for (int cw = w - kSizeSpan; cw <= w + kSizeSpan; cw += 2) {
        for (int ch = h - kSizeSpan; ch <= h + kSizeSpan; ch += 2) {
            for (int cy = y - dy; cy < y + dy; ++cy) {
                for (int cx = x - dx; cx < x + dx; ++cx) {
                    int p = reference::getRectanglePower(plane, width, height, cx, cy, cw, ch, 1);
                    if (p > bestPower) {
                        best = HiStatus{cx, cy, cw, ch, p, 0, 0};
                        bestPower = p;
                    }
                }
            }
        }
    }
    LOGV("(%d %d) (%d %d) max_power=%d\n", best.x, best.y, best.w, best.h, bestPower);
    return best;
}

HiStatus detectFirstHai(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy) {
    return reference::getFirstHaiSize(plane, width, height, x, y, w, h, dx, dy);
}

HiStatus getPosition(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy) {
    HiStatus best{};
    int bestPower = -1;
    for (int cw = w - kPositionSpan; cw <= w + kPositionSpan; cw += 2) {
        for (int ch = h - kPositionSpan; ch <= h + kPositionSpan; ch += 2) {
            for (int cy = y - dy; cy < y + dy; ++cy) {
                for (int cx = x - dx; cx < x + dx; ++cx) {
                    if (cx < 0 || cx + cw >= width || cy < 0 || cy + ch >= height) continue;
                    int p = reference::getRectanglePower(plane, width, height, cx, cy, cw, ch, 1);
                    if (p > bestPower) {
                        best = HiStatus{cx, cy, cw, ch, p, 0, 0};
                        bestPower = p;
                    }
                }
            }
        }
    }
    LOGV("(%d %d) (%d %d) max_power=%d\n", best.x, best.y, best.w, best.h, bestPower);
    return best;
}

}  // namespace reference

HiStatus findFirstHai(unsigned char* plane, int width, int height) {
    HiStatus found{};
    const int mid = height / 2;
    bool hit = false;
    for (int c = 0; c < width / 3; ++c) {
        if (pixelAt(plane, c, mid, width, height) > kFinderBright) {
            found.x = c;
            hit = true;
            break;
        }
    }
    if (!hit) {
        LOGV("Not found find FirstHai at left\n");
        return found;
    }
    // The probe column may lie beyond the plane's right edge; it then holds no bright pixel.
    const int probe = found.x + kFinderProbeOffset;
    hit = false;
    for (int r = 0; r < mid; ++r) {
        if (pixelAt(plane, probe, r, width, height) > kFinderBright) {
            found.y = r;
            hit = true;
            break;
        }
    }
    if (!hit) {
        LOGV("Not found find FirstHai at top\n");
        return found;
    }
    for (int r = height - 1; r > mid; --r) {
        if (pixelAt(plane, probe, r, width, height) > kFinderBright) {
            found.h = r - found.y;
            return found;
        }
    }
    LOGV("Not found find FirstHai at bottom\n");
    return found;
}

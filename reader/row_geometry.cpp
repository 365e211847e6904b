// Row slant, edge points, row grouping and deskewed strips.
#include "reader/row_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace {

constexpr float kPi = 3.14159265358979f;

// Sum of squared bin counts of the points' v under the slant (linear splatting into 1-pixel
// bins), a measure of how well they line up.
double alignment(const std::vector<EdgePoint>& points, float c, float s, std::vector<float>& bins,
                 std::vector<float>& vs) {
    if (points.empty()) return 0;
    float lo = 1e30f, hi = -1e30f;
    vs.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        float v = -points[i].x * s + points[i].y * c;
        vs[i] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bins.assign(static_cast<size_t>(hi - lo) + 3, 0.0f);
    for (float u : vs) {
        float v = u - lo;
        int b = static_cast<int>(v);
        float f = v - b;
        bins[b] += 1 - f;
        bins[b + 1] += f;
    }
    double sum = 0;
    for (float b : bins) sum += static_cast<double>(b) * b;
    return sum;
}

}  // namespace

float findSlant(const std::vector<EdgePoint>& top, const std::vector<EdgePoint>& bottom, float centreDeg,
                float rangeDeg, float stepDeg) {
    if ((top.empty() && bottom.empty()) || stepDeg <= 0) return centreDeg;
    std::vector<float> bins, vs;
    // Every fourth slant first, then every slant within four steps of the best of those.
    auto search = [&](float from, int steps, float step) {
        float best = from;
        double bestScore = -1;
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
    if (span.u0 > span.u1) span = RowSpan{};
    return span;
}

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
            if (overlap >= 0.5f * lower) {
                int ra = root(a), rb = root(b);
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
        return lo + hi;
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const std::vector<int>& a, const std::vector<int>& b) { return centre(a) < centre(b); });
    return rows;
}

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
    float u = frame.u0 + i, v = frame.v0 + j;
    x = u * frame.cosA - v * frame.sinA;
    y = u * frame.sinA + v * frame.cosA;
}

void sampleStrips(const unsigned char* planeA, const unsigned char* planeB, int width, int height,
                  const StripFrame& frame, unsigned char outside, unsigned char* stripA, unsigned char* stripB) {
    // Coordinates in 16.16 fixed point, weights in 8 bits.
    const int32_t stepX = static_cast<int32_t>(std::lround(frame.cosA * 65536.0));
    const int32_t stepY = static_cast<int32_t>(std::lround(frame.sinA * 65536.0));
    const int64_t maxX = static_cast<int64_t>(width - 1) << 16, maxY = static_cast<int64_t>(height - 1) << 16;
    auto blend = [](const unsigned char* p, int64_t r0, int64_t r1, int dx, int fx, int fy) {
        int top = p[r0] * (256 - fx) + p[r0 + dx] * fx;
        int bottom = p[r1] * (256 - fx) + p[r1 + dx] * fx;
        return static_cast<unsigned char>((top * (256 - fy) + bottom * fy + 32768) >> 16);
    };
    for (int j = 0; j < frame.height; ++j) {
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
    sampleStrips(plane, nullptr, width, height, frame, outside, strip, nullptr);
}

// Connected-region labelling over runs of mask pixels, with a union-find over their labels.
#include "reader/regions.h"

#include <algorithm>
#include <cstdint>

namespace {

int findRoot(std::vector<int>& parent, int a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

void unite(std::vector<int>& parent, int a, int b) {
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a == b) return;
    // The smaller provisional label stays the root, so roots keep scan order.
    if (a < b) parent[b] = a; else parent[a] = b;
}

}  // namespace

int labelRegions(const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions) {
    regions.clear();
    labels.assign(static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0);
    if (width <= 0 || height <= 0) return 0;
    // Runs of mask pixels row by row; a run joins every run of the row above that touches it
    // (8-connected: the columns overlap or meet at a corner).
    struct Span {
        int x0, x1, y, label;  // columns x0 .. x1 inclusive
    };
    std::vector<Span> spans;
    std::vector<int> parent(1, 0);
    size_t above = 0, aboveEnd = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = mask + static_cast<int64_t>(y) * width;
        size_t rowStart = spans.size();
        size_t k = above;
        for (int x = 0; x < width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            int x0 = x;
            while (x < width && row[x]) ++x;
            Span run{x0, x - 1, y, 0};
            while (k < aboveEnd && spans[k].x1 < x0 - 1) ++k;
            for (size_t j = k; j < aboveEnd && spans[j].x0 <= run.x1 + 1; ++j) {
                if (!run.label) run.label = spans[j].label; else unite(parent, run.label, spans[j].label);
            }
            if (!run.label) {
                run.label = static_cast<int>(parent.size());
                parent.push_back(run.label);
            }
            spans.push_back(run);
        }
        above = rowStart;
        aboveEnd = spans.size();
    }
    // Final labels 1 .. n in the order of the roots (the first pixel of each region).
    std::vector<int> final(parent.size(), 0);
    int n = 0;
    for (size_t p = 1; p < parent.size(); ++p) {
        if (findRoot(parent, static_cast<int>(p)) == static_cast<int>(p)) final[p] = ++n;
    }
    regions.resize(n);
    for (int r = 0; r < n; ++r) {
        regions[r].label = r + 1;
        regions[r].x0 = width;
        regions[r].y0 = height;
        regions[r].x1 = -1;
        regions[r].y1 = -1;
    }
    for (const Span& run : spans) {
        int l = final[findRoot(parent, run.label)];
        std::fill(labels.begin() + static_cast<int64_t>(run.y) * width + run.x0,
                  labels.begin() + static_cast<int64_t>(run.y) * width + run.x1 + 1, l);
        Region& r = regions[l - 1];
        r.area += run.x1 - run.x0 + 1;
        r.x0 = std::min(r.x0, run.x0);
        r.x1 = std::max(r.x1, run.x1);
        r.y0 = std::min(r.y0, run.y);
        r.y1 = std::max(r.y1, run.y);
    }
    return n;
}

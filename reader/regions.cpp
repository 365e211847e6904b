// Two-pass connected-region labelling with a union-find over provisional labels.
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
    std::vector<int> parent(1, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int64_t i = static_cast<int64_t>(y) * width + x;
            if (!mask[i]) continue;
            // Neighbours already visited: left, up-left, up, up-right.
            int found = 0;
            const int dx[4] = {-1, -1, 0, 1}, dy[4] = {0, -1, -1, -1};
            for (int k = 0; k < 4; ++k) {
                int nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || ny < 0 || nx >= width) continue;
                int l = labels[static_cast<int64_t>(ny) * width + nx];
                if (!l) continue;
                if (!found) found = l; else unite(parent, found, l);
            }
            if (!found) {
                found = static_cast<int>(parent.size());
                parent.push_back(found);
            }
            labels[i] = found;
        }
    }
    // Final labels 1 .. n in the order of the roots (the first pixel of each region).
    std::vector<int> final(parent.size(), 0);
    int n = 0;
    for (size_t p = 1; p < parent.size(); ++p) {
        int r = findRoot(parent, static_cast<int>(p));
        if (r == static_cast<int>(p)) final[p] = ++n;
    }
    regions.resize(n);
    for (int k = 0; k < n; ++k) {
        regions[k].label = k + 1;
        regions[k].x0 = width;
        regions[k].y0 = height;
        regions[k].x1 = -1;
        regions[k].y1 = -1;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int64_t i = static_cast<int64_t>(y) * width + x;
            if (!labels[i]) continue;
            int l = final[findRoot(parent, labels[i])];
            labels[i] = l;
            Region& r = regions[l - 1];
            ++r.area;
            r.x0 = std::min(r.x0, x);
            r.y0 = std::min(r.y0, y);
            r.x1 = std::max(r.x1, x);
            r.y1 = std::max(r.y1, y);
        }
    }
    return n;
}

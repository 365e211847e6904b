// Connected-region labelling over runs of mask pixels, with a union-find over their labels.
//
// The fast version finds a row's runs from a bit per pixel (64 pixels per word, from the row
// kernels of region_rows.h) instead of testing every pixel.
#include "reader/regions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/cpu.h"
#include "reader/region_rows.h"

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

struct Span {
    int x0, x1, y, label;  // columns x0 .. x1 inclusive
};

// Numbers the regions of the runs 1 .. n in the order of their roots (the first pixel of each
// region), measures the regions and gives each run its final label (in place of its provisional
// one).
int numberRuns(std::vector<Span>& spans, std::vector<int>& parent, int width, int height,
               std::vector<Region>& regions) {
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
    for (Span& run : spans) {
        const int l = final[findRoot(parent, run.label)];
        run.label = l;
        Region& r = regions[l - 1];
        r.area += run.x1 - run.x0 + 1;
        r.x0 = std::min(r.x0, run.x0);
        r.x1 = std::max(r.x1, run.x1);
        r.y0 = std::min(r.y0, run.y);
        r.y1 = std::max(r.y1, run.y);
    }
    return n;
}

// numberRuns, then each run's label into the zero-filled label plane.
int numberRegions(std::vector<Span>& spans, std::vector<int>& parent, int width, int height,
                  std::vector<int>& labels, std::vector<Region>& regions) {
    const int n = numberRuns(spans, parent, width, height, regions);
    int* plane = labels.data();
    for (const Span& run : spans) {
        std::fill_n(plane + static_cast<int64_t>(run.y) * width + run.x0, run.x1 - run.x0 + 1, run.label);
    }
    return n;
}

// labelRegions for width, height > 0 with the row bits of the given kernel.
int labelRegionsBody(regionrows::RowBits rowBits, const unsigned char* mask, int width, int height,
                     std::vector<int>& labels, std::vector<Region>& regions) {
    std::vector<uint64_t> words((static_cast<size_t>(width) + 63) / 64);
    // Runs of mask pixels row by row; a run joins every run of the row above that touches it
    // (8-connected: the columns overlap or meet at a corner).
    std::vector<Span> spans;
    spans.reserve(static_cast<size_t>(height) * std::min(16, width / 2 + 1));
    std::vector<int> parent(1, 0);
    size_t above = 0, aboveEnd = 0;
    for (int y = 0; y < height; ++y) {
        rowBits(mask + static_cast<int64_t>(y) * width, width, words.data());
        const size_t rowStart = spans.size();
        size_t k = above;
        auto addRun = [&](int x0, int x1) {
            int label = 0;
            while (k < aboveEnd && spans[k].x1 < x0 - 1) ++k;
            for (size_t j = k; j < aboveEnd && spans[j].x0 <= x1 + 1; ++j) {
                if (!label) label = spans[j].label; else unite(parent, label, spans[j].label);
            }
            if (!label) {
                label = static_cast<int>(parent.size());
                parent.push_back(label);
            }
            spans.push_back(Span{x0, x1, y, label});
        };
        // From the current column on, `edges` holds the pixels unlike the current state (in a
        // run or not): its lowest set bit is where the row turns next.
        bool inRun = false;
        int start = 0;
        for (int base = 0; base < width; base += 64) {
            const uint64_t bits = words[base / 64];
            uint64_t edges = inRun ? ~bits : bits;
            while (edges) {
                const int t = __builtin_ctzll(edges);
                if (inRun) addRun(start, base + t - 1); else start = base + t;
                inRun = !inRun;
                edges = ~edges & (~0ull << t);
            }
        }
        if (inRun) addRun(start, width - 1);
        above = rowStart;
        aboveEnd = spans.size();
    }
    const int n = numberRuns(spans, parent, width, height, regions);
    // The plane written once, row by row into capacity that is never filled first: each row is
    // put together in a zeroed row buffer (its runs written in, and cleared again once it is
    // appended).
    labels.clear();
    labels.reserve(static_cast<size_t>(width) * height);
    std::vector<int> row(static_cast<size_t>(width), 0);
    size_t k = 0;
    for (int y = 0; y < height; ++y) {
        const size_t first = k;
        for (; k < spans.size() && spans[k].y == y; ++k) {
            std::fill_n(row.data() + spans[k].x0, spans[k].x1 - spans[k].x0 + 1, spans[k].label);
        }
        labels.insert(labels.end(), row.begin(), row.end());
        for (size_t j = first; j < k; ++j) std::fill_n(row.data() + spans[j].x0, spans[j].x1 - spans[j].x0 + 1, 0);
    }
    return n;
}

int labelRegionsWith(KernelSet set, const unsigned char* mask, int width, int height, std::vector<int>& labels,
                     std::vector<Region>& regions) {
    regions.clear();
    if (width <= 0 || height <= 0) {
        labels.assign(static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0);
        return 0;
    }
    return labelRegionsBody(regionrows::rowBits(set), mask, width, height, labels, regions);
}

}  // namespace

int labelRegions(const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions) {
    return labelRegionsWith(activeKernelSet(), mask, width, height, labels, regions);
}

int labelRegions(KernelSet set, const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions) {
    return labelRegionsWith(set, mask, width, height, labels, regions);
}

namespace reference {

int labelRegions(const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions) {
    regions.clear();
    labels.assign(static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0);
    if (width <= 0 || height <= 0) return 0;
    // Runs of mask pixels row by row; a run joins every run of the row above that touches it
    // (8-connected: the columns overlap or meet at a corner).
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
    return numberRegions(spans, parent, width, height, labels, regions);
}

}  // namespace reference

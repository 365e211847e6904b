// Otsu threshold, mat estimate, mat correction and thresholding of gray planes.
#include "reader/plane_tools.h"

#include <algorithm>
#include <vector>

int otsuThreshold(const uint32_t histogram[256]) {
    double total = 0, weighted = 0;
    int lowest = -1;
    for (int v = 0; v < 256; ++v) {
        total += histogram[v];
        weighted += static_cast<double>(v) * histogram[v];
        if (lowest < 0 && histogram[v] > 0) lowest = v;
    }
    if (lowest < 0) return 0;
    double below = 0, belowWeighted = 0, bestVariance = 0;
    int best = lowest;
    for (int t = 0; t < 255; ++t) {
        below += histogram[t];
        belowWeighted += static_cast<double>(t) * histogram[t];
        double above = total - below;
        if (below == 0 || above == 0) continue;
        double meanBelow = belowWeighted / below;
        double meanAbove = (weighted - belowWeighted) / above;
        double variance = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (variance > bestVariance) {
            bestVariance = variance;
            best = t;
        }
    }
    return best;
}

int otsuThresholdPixels(const unsigned char* pixels, int64_t count) {
    // Four partial histograms, so that runs of equal pixels do not wait on one counter.
    uint32_t partial[4][256] = {};
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++partial[0][pixels[i]];
        ++partial[1][pixels[i + 1]];
        ++partial[2][pixels[i + 2]];
        ++partial[3][pixels[i + 3]];
    }
    for (; i < count; ++i) ++partial[0][pixels[i]];
    uint32_t histogram[256];
    for (int v = 0; v < 256; ++v) histogram[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
    return otsuThreshold(histogram);
}

namespace {

// The median of the histogram's levels 0 .. top (inclusive), or -1 when they hold nothing.
int medianUpTo(const uint32_t* histogram, int top) {
    uint64_t n = 0;
    for (int v = 0; v <= top; ++v) n += histogram[v];
    if (n == 0) return -1;
    uint64_t half = (n + 1) / 2, seen = 0;
    for (int v = 0; v <= top; ++v) {
        seen += histogram[v];
        if (seen >= half) return v;
    }
    return top;
}

}  // namespace

void estimateMat(const unsigned char* gray, int width, int height, int cell, unsigned char* mat) {
    if (width <= 0 || height <= 0) return;
    if (cell < 1) cell = 1;
    const int64_t n = static_cast<int64_t>(width) * height;
    const int level = otsuThresholdPixels(gray, n);
    const int gw = (width + cell - 1) / cell, gh = (height + cell - 1) / cell;

    // Per cell: the median of its mat pixels, when they are the majority.
    std::vector<float> grid(static_cast<size_t>(gw) * gh, 0.0f);
    std::vector<char> known(grid.size(), 0);
    uint32_t all[256] = {};
    for (int cy = 0; cy < gh; ++cy) {
        for (int cx = 0; cx < gw; ++cx) {
            // Two partial histograms, even and odd columns, so that neighbours do not wait on
            // one counter.
            uint32_t histogram[256], odd[256] = {};
            std::fill(histogram, histogram + 256, 0u);
            int x0 = cx * cell, y0 = cy * cell;
            int x1 = std::min(width, x0 + cell), y1 = std::min(height, y0 + cell);
            for (int y = y0; y < y1; ++y) {
                const unsigned char* row = gray + static_cast<int64_t>(y) * width;
                int x = x0;
                for (; x + 2 <= x1; x += 2) {
                    ++histogram[row[x]];
                    ++odd[row[x + 1]];
                }
                if (x < x1) ++histogram[row[x]];
            }
            for (int v = 0; v < 256; ++v) histogram[v] += odd[v];
            uint32_t matCount = 0;
            for (int v = 0; v <= level; ++v) {
                matCount += histogram[v];
                all[v] += histogram[v];
            }
            int area = (x1 - x0) * (y1 - y0);
            if (2 * static_cast<int64_t>(matCount) >= area) {
                grid[cy * gw + cx] = static_cast<float>(medianUpTo(histogram, level));
                known[cy * gw + cx] = 1;
            }
        }
    }
    if (std::find(known.begin(), known.end(), 1) == known.end()) {
        int m = medianUpTo(all, level);
        std::fill(mat, mat + n, static_cast<unsigned char>(m < 0 ? 0 : m));
        return;
    }

    // Fill the cells under the tiles from their known neighbours, one ring per pass.
    for (;;) {
        std::vector<std::pair<int, float>> filled;
        for (int cy = 0; cy < gh; ++cy) {
            for (int cx = 0; cx < gw; ++cx) {
                if (known[cy * gw + cx]) continue;
                float sum = 0;
                int count = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        int x = cx + dx, y = cy + dy;
                        if (x < 0 || y < 0 || x >= gw || y >= gh || !known[y * gw + x]) continue;
                        sum += grid[y * gw + x];
                        ++count;
                    }
                }
                if (count > 0) filled.push_back({cy * gw + cx, sum / count});
            }
        }
        if (filled.empty()) break;
        for (const auto& f : filled) {
            grid[f.first] = f.second;
            known[f.first] = 1;
        }
    }

    // One 3 x 3 mean over the grid, edges replicated.
    std::vector<float> smooth(grid.size());
    for (int cy = 0; cy < gh; ++cy) {
        for (int cx = 0; cx < gw; ++cx) {
            float sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    int x = std::clamp(cx + dx, 0, gw - 1), y = std::clamp(cy + dy, 0, gh - 1);
                    sum += grid[y * gw + x];
                }
            }
            smooth[cy * gw + cx] = sum / 9.0f;
        }
    }

    // Bilinear between cell centres, clamped at the outer half cells.
    std::vector<int> xi0(width), xi1(width);
    std::vector<float> xf(width), line(gw);
    for (int x = 0; x < width; ++x) {
        float g = (x + 0.5f) / cell - 0.5f;
        g = std::clamp(g, 0.0f, static_cast<float>(gw - 1));
        xi0[x] = static_cast<int>(g);
        xi1[x] = std::min(xi0[x] + 1, gw - 1);
        xf[x] = g - xi0[x];
    }
    for (int y = 0; y < height; ++y) {
        float g = (y + 0.5f) / cell - 0.5f;
        g = std::clamp(g, 0.0f, static_cast<float>(gh - 1));
        int y0 = static_cast<int>(g), y1 = std::min(y0 + 1, gh - 1);
        float fy = g - y0;
        unsigned char* out = mat + static_cast<int64_t>(y) * width;
        for (int gx = 0; gx < gw; ++gx) line[gx] = smooth[y0 * gw + gx] * (1 - fy) + smooth[y1 * gw + gx] * fy;
        for (int x = 0; x < width; ++x) {
            // v lies in 0.5 .. 255.5 (the grid holds levels 0 .. 255), so truncation rounds it.
            float v = line[xi0[x]] * (1 - xf[x]) + line[xi1[x]] * xf[x] + 0.5f;
            out[x] = static_cast<unsigned char>(std::min(static_cast<int>(v), 255));
        }
    }
}

void subtractMat(const unsigned char* gray, const unsigned char* mat, int width, int height, unsigned char* out) {
    const int64_t n = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < n; ++i) {
        int v = gray[i] - mat[i];
        out[i] = static_cast<unsigned char>(v > 0 ? v : 0);
    }
}

void thresholdPlane(const unsigned char* plane, int width, int height, int level, unsigned char* mask) {
    const int64_t n = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < n; ++i) mask[i] = plane[i] > level ? 255 : 0;
}

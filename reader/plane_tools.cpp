// Otsu threshold, mat estimate, mat correction, halving and thresholding of gray planes: the
// vectorised kernels (portable and AVX2 builds of the same loops) and the straightforward
// reference versions.
#include "reader/plane_tools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "reader/plane_tools_kernels.h"

namespace {
constexpr int kByteRunsUpTo = 255;     // planes up to this height count their runs in bytes
constexpr int kShortRunsUpTo = 32767;  // and up to this one in 16 bits
constexpr int kRunColumnsAtOnce = 16;  // columns of byte runs in one 128-bit vector
}  // namespace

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

namespace {

// The median of the histogram's levels 0 .. top (inclusive), which hold n counts, or -1 when
// n is 0.
template <typename Count>
int medianOfCount(const Count* histogram, int top, uint64_t n) {
    if (n == 0) return -1;
    uint64_t half = (n + 1) / 2, seen = 0;
    for (int v = 0; v <= top; ++v) {
        seen += histogram[v];
        if (seen >= half) return v;
    }
    return top;
}

// The median of the histogram's levels 0 .. top (inclusive), or -1 when they hold nothing.
template <typename Count>
int medianUpTo(const Count* histogram, int top) {
    uint64_t n = 0;
    for (int v = 0; v <= top; ++v) n += histogram[v];
    return medianOfCount(histogram, top, n);
}

// ---- Kernels: each body is compiled into a portable and an AVX2 function. ------------------

// The histogram of n pixels: sixteen partial tables, pixel i + k of each run of sixteen into
// table k, so that runs of equal pixels do not wait on one counter (each pixel one byte load
// and one increment).
void pixelHistogram(const unsigned char* pixels, int64_t n, uint32_t histogram[256]) {
    constexpr int kTables = 16;
    std::vector<uint32_t> partial(kTables * 256, 0);
    uint32_t* t = partial.data();
    int64_t i = 0;
    for (; i + kTables <= n; i += kTables) {
        for (int k = 0; k < kTables; ++k) ++t[k * 256 + pixels[i + k]];
    }
    for (; i < n; ++i) ++t[pixels[i]];
    for (int v = 0; v < 256; ++v) {
        uint32_t s = 0;
        for (int k = 0; k < kTables; ++k) s += t[k * 256 + v];
        histogram[v] = s;
    }
}


// A cell's histogram (the sum of its two partial tables, which Partial must hold) into h and
// added to all; the partial tables cleared for the next cell. (Separate arrays: the loop
// vectorises.)
template <typename Partial, typename Count>
void takeCellBins(Partial* __restrict t0, Partial* __restrict t1, Count* __restrict h, uint32_t* __restrict all) {
    for (int v = 0; v < 256; ++v) {
        const Partial total = static_cast<Partial>(t0[v] + t1[v]);
        h[v] = static_cast<Count>(total);
        all[v] += total;
        t0[v] = t1[v] = 0;
    }
}

// Runs over the cells of the grid row by row, writing each cell's 256-bin histogram to
// where(cx, cy) (a Count*, which must hold the cell's pixel count) and then calling take(cx,
// cy, that histogram); leaves the plane's histogram in all. Each cell is counted into two
// partial tables (alternate pixels, so that runs of equal pixels do not wait on one
// counter), read and cleared in one pass over the 256 bins; Partial must hold a cell's count
// (16 bits for cells up to 255 pixels either way: half the bins' bytes to sum and clear).
template <typename Partial, typename Where, typename Take>
void forEachCellHistogram(const unsigned char* gray, int width, int height, int cell, int gw, int gh,
                          uint32_t all[256], Where&& where, Take&& take) {
    Partial t0[256] = {}, t1[256] = {};
    std::fill(all, all + 256, 0u);
    for (int cy = 0; cy < gh; ++cy) {
        const int y0 = cy * cell, y1 = std::min(height, y0 + cell);
        for (int cx = 0; cx < gw; ++cx) {
            const int x0 = cx * cell, x1 = std::min(width, x0 + cell);
            for (int y = y0; y < y1; ++y) {
                const unsigned char* row = gray + static_cast<int64_t>(y) * width;
                int x = x0;
                for (; x + 2 <= x1; x += 2) {
                    ++t0[row[x]];
                    ++t1[row[x + 1]];
                }
                if (x < x1) ++t0[row[x]];
            }
            auto* h = where(cx, cy);
            takeCellBins(t0, t1, h, all);
            take(cx, cy, h);
        }
    }
}

// The cell levels of the grid before smoothing: the median mat pixel of each cell whose
// majority is mat (known), 0 elsewhere; sets the plane's Otsu level and histogram and returns
// whether any cell is known.
bool matCells(const unsigned char* gray, int width, int height, int cell, int gw, int gh, int& level,
              std::vector<float>& grid, std::vector<char>& known, uint32_t all[256]) {
    bool any = false;
    auto decide = [&](int cx, int cy, const auto* h) {
        uint32_t matCount = 0;
        for (int v = 0; v <= level; ++v) matCount += h[v];
        const int area = (std::min(width, cx * cell + cell) - cx * cell) * (std::min(height, cy * cell + cell) - cy * cell);
        if (2 * static_cast<int64_t>(matCount) >= area) {
            grid[cy * gw + cx] = static_cast<float>(medianOfCount(h, level, matCount));
            known[cy * gw + cx] = 1;
            any = true;
        }
    };
    const size_t cells = static_cast<size_t>(gw) * gh;
    if (cell <= 255 && cells * 256 * sizeof(uint16_t) <= (size_t(2) << 20)) {
        // One pass over the plane: the cell histograms (16 bits hold up to 255 x 255 pixels)
        // are kept until the plane's histogram has given the level.
        std::unique_ptr<uint16_t[]> kept(new uint16_t[cells * 256]);
        auto at = [&](int cx, int cy) { return kept.get() + (static_cast<size_t>(cy) * gw + cx) * 256; };
        forEachCellHistogram<uint16_t>(gray, width, height, cell, gw, gh, all, at, [](int, int, const uint16_t*) {});
        level = otsuThreshold(all);
        for (int cy = 0; cy < gh; ++cy) {
            for (int cx = 0; cx < gw; ++cx) decide(cx, cy, at(cx, cy));
        }
    } else {
        // Many or large cells: the level first, then each cell as it is counted.
        uint32_t histogram[256];
        pixelHistogram(gray, static_cast<int64_t>(width) * height, histogram);
        level = otsuThreshold(histogram);
        uint32_t h[256];
        forEachCellHistogram<uint32_t>(gray, width, height, cell, gw, gh, all, [&](int, int) { return h; }, decide);
    }
    return any;
}

// Fills the cells that showed no mat from their known neighbours, one ring per pass (each takes
// the mean of its known neighbours), then takes one 3 x 3 mean over the grid into smooth.
void fillAndSmooth(std::vector<float>& grid, std::vector<char>& known, int gw, int gh, std::vector<float>& smooth) {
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
    smooth.resize(grid.size());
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
}

}  // namespace

int otsuThresholdPixels(const unsigned char* pixels, int64_t count) {
    uint32_t histogram[256];
    pixelHistogram(pixels, count, histogram);
    return otsuThreshold(histogram);
}

void estimateMatGrid(const unsigned char* gray, int width, int height, int cell, MatGrid& out) {
    if (cell < 1) cell = 1;
    out.cell = cell;
    out.flat = true;
    out.flatLevel = 0;
    out.level.clear();
    out.gw = out.gh = 0;
    if (width <= 0 || height <= 0) return;
    const int gw = (width + cell - 1) / cell, gh = (height + cell - 1) / cell;
    out.gw = gw;
    out.gh = gh;

    std::vector<float> grid(static_cast<size_t>(gw) * gh, 0.0f);
    std::vector<char> known(grid.size(), 0);
    uint32_t all[256];
    int level = 0;
    const bool any = matCells(gray, width, height, cell, gw, gh, level, grid, known, all);
    if (!any) {
        int m = medianUpTo(all, level);
        out.flatLevel = static_cast<unsigned char>(m < 0 ? 0 : m);
        out.level.assign(grid.size(), static_cast<float>(out.flatLevel));
        return;
    }
    out.flat = false;

    fillAndSmooth(grid, known, gw, gh, out.level);
}

void renderMat(KernelSet set, const MatGrid& grid, int scale, int width, int height, unsigned char* mat) {
    if (width <= 0 || height <= 0) return;
    const int gw = grid.gw, gh = grid.gh;
    if (grid.flat || gw <= 0 || gh <= 0 || grid.level.size() < static_cast<size_t>(gw) * gh) {
        std::memset(mat, grid.flatLevel, static_cast<size_t>(width) * height);
        return;
    }
    // Output pixels per cell, made a float as the reference makes its int cell one.
    const float span = static_cast<float>(static_cast<int64_t>(std::max(1, grid.cell)) * std::max(1, scale));
    const float* smooth = grid.level.data();
    const auto interpolate = planetools::matKernels(set).interpolate;

    // Bilinear between cell centres, clamped at the outer half cells.
    planetools::MatRuns runs;
    runs.start.push_back(0);
    runs.f.assign(width + 8, 0.0f);
    runs.oneMinus.assign(width + 8, 0.0f);
    for (int x = 0; x < width; ++x) {
        float g = (x + 0.5f) / span - 0.5f;
        g = std::clamp(g, 0.0f, static_cast<float>(gw - 1));
        const int i0 = static_cast<int>(g);
        runs.f[x] = g - i0;
        runs.oneMinus[x] = 1 - runs.f[x];
        if (runs.cell.empty() || runs.cell.back() != i0) {
            if (!runs.cell.empty()) runs.start.push_back(x);
            runs.cell.push_back(i0);
        }
    }
    runs.start.push_back(width);
    std::vector<float> line(gw), v(width + 8);
    std::vector<unsigned char> last(width + 8);
    int lastY0 = -1, lastY1 = -1;
    float lastFy = -1;
    for (int y = 0; y < height; ++y) {
        float g = (y + 0.5f) / span - 0.5f;
        g = std::clamp(g, 0.0f, static_cast<float>(gh - 1));
        int y0 = static_cast<int>(g), y1 = std::min(y0 + 1, gh - 1);
        float fy = g - y0;
        unsigned char* out = mat + static_cast<int64_t>(y) * width;
        if (y0 == lastY0 && y1 == lastY1 && fy == lastFy) {
            std::memcpy(out, out - width, static_cast<size_t>(width));
            continue;
        }
        lastY0 = y0;
        lastY1 = y1;
        lastFy = fy;
        for (int gx = 0; gx < gw; ++gx) line[gx] = smooth[y0 * gw + gx] * (1 - fy) + smooth[y1 * gw + gx] * fy;
        // A row's overrun (up to 7 bytes) lands in the rows below, which are written after it;
        // the last rows go through a scratch row.
        if (static_cast<int64_t>(height - 1 - y) * width >= 8) {
            interpolate(line.data(), gw, runs, width, v.data(), out);
        } else {
            interpolate(line.data(), gw, runs, width, v.data(), last.data());
            std::memcpy(out, last.data(), static_cast<size_t>(width));
        }
    }
}

void renderMat(const MatGrid& grid, int scale, int width, int height, unsigned char* mat) {
    renderMat(activeKernelSet(), grid, scale, width, height, mat);
}

void estimateMat(KernelSet set, const unsigned char* gray, int width, int height, int cell, unsigned char* mat) {
    if (width <= 0 || height <= 0) return;
    MatGrid grid;
    estimateMatGrid(gray, width, height, cell, grid);
    renderMat(set, grid, 1, width, height, mat);
}

void estimateMat(const unsigned char* gray, int width, int height, int cell, unsigned char* mat) {
    estimateMat(activeKernelSet(), gray, width, height, cell, mat);
}

void halvePlane(KernelSet set, const unsigned char* gray, int width, int height, unsigned char* out) {
    if (width < 2 || height < 2) return;
    planetools::matKernels(set).halve(gray, width, height, out);
}

void halvePlane(const unsigned char* gray, int width, int height, unsigned char* out) {
    halvePlane(activeKernelSet(), gray, width, height, out);
}

void subtractMat(KernelSet set, const unsigned char* gray, const unsigned char* mat, int width, int height,
                 unsigned char* out) {
    if (width <= 0 || height <= 0) return;
    const int64_t n = static_cast<int64_t>(width) * height;
    planetools::matKernels(set).subtract(gray, mat, n, out);
}

void subtractMat(const unsigned char* gray, const unsigned char* mat, int width, int height, unsigned char* out) {
    subtractMat(activeKernelSet(), gray, mat, width, height, out);
}

void subtractKnotMat(KernelSet set, const unsigned char* gray, int width, int height, const int* grid,
                     unsigned char* out) {
    static_assert(kMatKnotSpacing == planetools::kKnotSpacing, "one knot spacing");
    if (width <= 0 || height <= 0) return;
    constexpr int S = kMatKnotSpacing;
    const int knots = (width - 1) / S + 2, knotRows = (height - 1) / S + 2;
    const size_t all = static_cast<size_t>(knots) * knotRows;
    for (size_t i = 0; i < all; ++i) {
        if (grid[i] < 0 || grid[i] > planetools::kKnotMatMost) {
            reference::subtractKnotMat(gray, width, height, grid, out);
            return;
        }
    }
    const planetools::MatKernels& k = planetools::matKernels(set);
    std::vector<int> knot(static_cast<size_t>(knots));
    for (int j = 0; j < height; ++j) {
        const int r = j / S, t = j % S, spanJ = std::min(S, height - 1 - r * S);
        const int* above = grid + static_cast<size_t>(r) * knots;
        const int weight = spanJ > 0 ? (t << 16) / spanJ : 0;
        k.knotRow(above, above + knots, knots, weight, gray + static_cast<size_t>(j) * width, width, knot.data(),
                  out + static_cast<size_t>(j) * width);
    }
}

void subtractKnotMat(const unsigned char* gray, int width, int height, const int* grid, unsigned char* out) {
    subtractKnotMat(activeKernelSet(), gray, width, height, grid, out);
}

void thresholdPlane(KernelSet set, const unsigned char* plane, int width, int height, int level,
                    unsigned char* mask) {
    if (width <= 0 || height <= 0) return;
    const int64_t n = static_cast<int64_t>(width) * height;
    planetools::matKernels(set).threshold(plane, n, level, mask);
}

void thresholdPlane(const unsigned char* plane, int width, int height, int level, unsigned char* mask) {
    thresholdPlane(activeKernelSet(), plane, width, height, level, mask);
}

namespace {

// columnLongestRuns in 16-bit counts (the plane's height must fit them); level is 1..255.
void longestShortRuns(const unsigned char* plane, int width, int height, int x0, int x1, unsigned char level,
                      int* best) {
    // The columns are widened to whole vectors where the plane allows (the extra ones are
    // counted and dropped), so that no row ends in a scalar tail.
    const int wide = (x1 - x0 + kRunColumnsAtOnce - 1) / kRunColumnsAtOnce * kRunColumnsAtOnce;
    const int from = wide <= width ? std::min(x0, width - wide) : x0;
    const int n = wide <= width ? wide : x1 - x0;
    // Row by row over all the columns at once (the plane is row-major): the current run and the
    // longest so far per column.
    std::vector<int16_t> runs(static_cast<size_t>(2) * n, 0);
    int16_t* r = runs.data();
    int16_t* longest = r + n;
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = plane + static_cast<int64_t>(y) * width + from;
        for (int i = 0; i < n; ++i) {
            const int16_t v = p[i] >= level ? static_cast<int16_t>(r[i] + 1) : int16_t{0};
            r[i] = v;
            longest[i] = v > longest[i] ? v : longest[i];
        }
    }
    for (int x = x0; x < x1; ++x) best[x - x0] = longest[x - from];
}

}  // namespace

void columnLongestRuns(KernelSet set, const unsigned char* plane, int width, int height, int x0, int x1, int level,
                       int* best) {
    const int n = x1 - x0;
    if (n <= 0) return;
    if (level <= 0 || level > 255 || height > kShortRunsUpTo) {
        reference::columnLongestRuns(plane, width, height, x0, x1, level, best);
    } else if (height <= kByteRunsUpTo) {
        // The columns widened to whole vectors where the plane allows (the extra ones are
        // counted and dropped: a column's runs need no neighbours).
        const int wide = (n + kRunColumnsAtOnce - 1) / kRunColumnsAtOnce * kRunColumnsAtOnce;
        const int from = wide <= width ? std::min(x0, width - wide) : x0;
        const int count = wide <= width ? wide : n;
        std::vector<unsigned char> longest(static_cast<size_t>(count));
        planetools::matKernels(set).byteRuns(plane, width, height, from, count, static_cast<unsigned char>(level),
                                             longest.data());
        for (int x = x0; x < x1; ++x) best[x - x0] = longest[static_cast<size_t>(x - from)];
    } else {
        longestShortRuns(plane, width, height, x0, x1, static_cast<unsigned char>(level), best);
    }
}

void columnLongestRuns(const unsigned char* plane, int width, int height, int x0, int x1, int level, int* best) {
    columnLongestRuns(activeKernelSet(), plane, width, height, x0, x1, level, best);
}

void gradientSums(KernelSet set, const unsigned char* plane, int width, int x0, int x1, int y0, int y1,
                  int64_t& across, int64_t& down) {
    across = 0;
    down = 0;
    if (x1 <= x0 || y1 <= y0) return;
    planetools::matKernels(set).gradients(plane, width, x0, x1, y0, y1, &across, &down);
}

void gradientSums(const unsigned char* plane, int width, int x0, int x1, int y0, int y1, int64_t& across,
                  int64_t& down) {
    gradientSums(activeKernelSet(), plane, width, x0, x1, y0, y1, across, down);
}

// ---- The straightforward versions. ------------------------------------------------------------

namespace reference {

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

    std::vector<float> smooth;
    fillAndSmooth(grid, known, gw, gh, smooth);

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

void subtractKnotMat(const unsigned char* gray, int width, int height, const int* grid, unsigned char* out) {
    constexpr int S = kMatKnotSpacing, kHalf = 64;
    if (width <= 0 || height <= 0) return;
    const int knots = (width - 1) / S + 2;
    std::vector<int> knot(static_cast<size_t>(knots));
    for (int j = 0; j < height; ++j) {
        const int r = j / S, t = j % S, spanJ = std::min(S, height - 1 - r * S);
        const int* above = grid + static_cast<size_t>(r) * knots;
        const int* below = above + knots;
        const int weight = spanJ > 0 ? (t << 16) / spanJ : 0;  // 0.16
        for (int k = 0; k < knots; ++k) {
            knot[k] = above[k] + static_cast<int>((static_cast<int64_t>(below[k] - above[k]) * weight) >> 16);
        }
        const unsigned char* g = gray + static_cast<size_t>(j) * width;
        unsigned char* c = out + static_cast<size_t>(j) * width;
        for (int i0 = 0, k = 0; i0 < width; i0 += S, ++k) {
            const int n = std::min(S, width - i0), span = std::min(S, width - 1 - i0);
            const int16_t a = static_cast<int16_t>(knot[k] + kHalf);
            const int16_t step = static_cast<int16_t>(span > 0 ? (knot[k + 1] - knot[k]) / span : 0);
            for (int q = 0; q < n; ++q) {
                int16_t m = static_cast<int16_t>(a + step * q);
                int v = g[i0 + q] - (m >> 7);
                c[i0 + q] = static_cast<unsigned char>(v > 0 ? v : 0);
            }
        }
    }
}

void thresholdPlane(const unsigned char* plane, int width, int height, int level, unsigned char* mask) {
    const int64_t n = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < n; ++i) mask[i] = plane[i] > level ? 255 : 0;
}

void renderMat(const MatGrid& grid, int scale, int width, int height, unsigned char* mat) {
    if (width <= 0 || height <= 0) return;
    const int gw = grid.gw, gh = grid.gh;
    if (grid.flat || gw <= 0 || gh <= 0 || grid.level.size() < static_cast<size_t>(gw) * gh) {
        std::memset(mat, grid.flatLevel, static_cast<size_t>(width) * height);
        return;
    }
    // A cell spans cell * scale output pixels; pixel centres between cell centres, clamped.
    const int span = std::max(1, grid.cell) * std::max(1, scale);
    for (int y = 0; y < height; ++y) {
        const float gy = std::clamp((y + 0.5f) / span - 0.5f, 0.0f, static_cast<float>(gh - 1));
        const int y0 = static_cast<int>(gy), y1 = std::min(y0 + 1, gh - 1);
        const float fy = gy - y0;
        for (int x = 0; x < width; ++x) {
            const float gx = std::clamp((x + 0.5f) / span - 0.5f, 0.0f, static_cast<float>(gw - 1));
            const int x0 = static_cast<int>(gx), x1 = std::min(x0 + 1, gw - 1);
            const float fx = gx - x0;
            auto column = [&](int c) { return grid.level[y0 * gw + c] * (1 - fy) + grid.level[y1 * gw + c] * fy; };
            const float v = column(x0) * (1 - fx) + column(x1) * fx + 0.5f;
            mat[static_cast<int64_t>(y) * width + x] = static_cast<unsigned char>(std::min(static_cast<int>(v), 255));
        }
    }
}

void halvePlane(const unsigned char* gray, int width, int height, unsigned char* out) {
    const int ow = width / 2, oh = height / 2;
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            auto at = [&](int xx, int yy) { return gray[static_cast<int64_t>(yy) * width + xx]; };
            const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
            out[static_cast<int64_t>(y) * ow + x] = static_cast<unsigned char>((sum + 2) >> 2);
        }
    }
}

void columnLongestRuns(const unsigned char* plane, int width, int height, int x0, int x1, int level, int* best) {
    for (int x = x0; x < x1; ++x) {
        int longest = 0, run = 0;
        for (int y = 0; y < height; ++y) {
            run = plane[static_cast<int64_t>(y) * width + x] >= level ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        best[x - x0] = longest;
    }
}

void gradientSums(const unsigned char* plane, int width, int x0, int x1, int y0, int y1, int64_t& across,
                  int64_t& down) {
    across = 0;
    down = 0;
    for (int y = y0; y < y1; ++y) {
        const unsigned char* g = plane + static_cast<int64_t>(y) * width;
        for (int x = x0; x < x1; ++x) {
            across += std::abs(g[x + 1] - g[x]);
            down += std::abs(g[x + width] - g[x]);
        }
    }
}

}  // namespace reference

// Row kernels of the fast plane paths: the per-call parameter records, the choice of a kernel
// set and the plane drivers; see plane_rows.h. The kernels themselves are in plane_rows_c.cpp,
// plane_rows_avx2.cpp and plane_rows_neon.cpp.
#include "imgproc/plane_rows.h"

#include <cmath>
#include <initializer_list>

#include "imgproc/plane_row_sets.h"

void buildHighPassMap(int threshold, HighPassMap& map) {
    map.threshold = threshold;
    const int span = 255 - threshold;
    for (int v = 0; v < 256; ++v) {
        if (v < threshold) {
            map.table[v] = 0;
        } else {
            const double stretched = static_cast<double>(v - threshold) * 255 / static_cast<double>(span);
            map.table[v] = static_cast<unsigned char>(static_cast<int>(stretched));
        }
    }
    map.multiplyForm = false;
    map.whole = 0;
    map.frac = 0;
    if (threshold < 1 || threshold > 254) return;
    // 255 k / span = whole k + k (255 % span) / span; the second term as a 16-bit fixed-point
    // product is off by less than k / 65536 < 1 / span, the least distance of a fraction to the
    // next integer. Kept only where it reproduces the table.
    map.whole = 255 / span;
    map.frac = ((255 % span) * 65536 + span - 1) / span;
    for (int v = 0; v < 256; ++v) {
        const int k = v < threshold ? 0 : v - threshold;
        if (map.whole * k + ((k * map.frac) >> 16) != map.table[v]) return;
    }
    map.multiplyForm = true;
}

bool ratioMarks(int ref, int own, float threshold) {
    float ownSum = 0.1f;
    ownSum += own;
    float refSum = 0.1f;
    refSum += ref;
    const float q = refSum / ownSum;
    return q > threshold;
}

void buildRatioTable(float threshold, RatioTable& table) {
    // For a fixed own byte the quotient never falls as ref grows, and for a fixed ref it never
    // rises as own grows (rounding is monotonic), so the least marking ref never falls with own.
    int ref = 0;
    for (int own = 0; own < 256; ++own) {
        while (ref < 256 && !ratioMarks(ref, own, threshold)) ++ref;
        table.minRef[own] = static_cast<unsigned short>(ref);
    }
    table.byteForm = true;
    for (int own = 0; own < 256; ++own) {
        if (table.minRef[own] == 0) table.byteForm = false;
        const unsigned char biased = static_cast<unsigned char>(((table.minRef[own] + 255) & 0xFF) ^ 0x80);
        table.groups[own >> 4][own & 15] = biased;
        table.groups[own >> 4][16 + (own & 15)] = biased;
    }
    // The least slope that every own byte allows, kept only where it reproduces the table.
    table.lineForm = false;
    table.slope = 0;
    if (!table.byteForm) return;
    long long least = 0;
    for (int own = 0; own < 256; ++own) {
        const int above = table.minRef[own] - 1 - own;  // what (10 own + 1) * slope >> 16 must give
        if (above < 0) return;
        const long long scale = 10LL * own + 1;
        const long long need = (static_cast<long long>(table.minRef[own] == 256 ? 255 - own : above) * 65536 + scale - 1) / scale;
        if (need > least) least = need;
    }
    if (least > 65535) return;
    table.slope = static_cast<int>(least);
    for (int own = 0; own < 256; ++own) {
        int bound = own + (((10 * own + 1) * table.slope) >> 16);
        if (bound > 255) bound = 255;
        if (bound != table.minRef[own] - 1) return;
    }
    table.lineForm = true;
}

const PlaneKernels& planeKernels(KernelSet set) {
    return kernelTable<PlaneKernels>(set, planerows::kPortable, nullptr, TAVREL_X86_TABLE(planerows::kAvx2),
                                     TAVREL_ARM_TABLE(planerows::kNeon));
}

namespace {

// Smoothing sum of column x, reading 0 for the columns outside [0, width).
int gaussianSumAt(const unsigned char* up, const unsigned char* mid, const unsigned char* down, int x, int width) {
    int sum = 2 * up[x] + 4 * mid[x] + 2 * down[x];
    if (x > 0) sum += up[x - 1] + mid[x - 1] + down[x - 1];
    if (x + 1 < width) sum += up[x + 1] + mid[x + 1] + down[x + 1];
    return sum;
}

// Marks of [from, to) of one row whose reference column is x + shift.
void ratioSegment(const PlaneKernels& kernels, const RatioTable& table, const unsigned char* own,
                  const unsigned char* refRow, unsigned char* out, int width, int from, int to, long long shift) {
    if (from >= to) return;
    // Columns whose reference lies outside the row compare with 0, or with the other row alone.
    auto outside = [&](int a, int b) {
        if (a >= b) return;
        if (refRow != nullptr) {
            kernels.ratio(own + a, refRow + a, refRow + a, out + a, b - a, table);
        } else {
            for (int x = a; x < b; ++x) out[x] = table.minRef[own[x]] == 0 ? 255 : 0;
        }
    };
    long long lo = -shift, hi = width - shift;
    if (lo < from) lo = from;
    if (hi > to) hi = to;
    if (lo >= hi) {
        outside(from, to);
        return;
    }
    const int a = static_cast<int>(lo), b = static_cast<int>(hi);
    outside(from, a);
    const unsigned char* across = own + (a + shift);
    kernels.ratio(own + a, across, refRow != nullptr ? refRow + a : across, out + a, b - a, table);
    outside(b, to);
}

}  // namespace

void smoothRow(const PlaneKernels& kernels, const unsigned char* src, unsigned char* dst, int width, int height,
               int y, const unsigned char* zeroRow, const HighPassMap* map) {
    smoothRowTo(kernels, src, dst + static_cast<long long>(y) * width, width, height, y, zeroRow, map);
}

void smoothRowTo(const PlaneKernels& kernels, const unsigned char* src, unsigned char* out, int width, int height,
                 int y, const unsigned char* zeroRow, const HighPassMap* map) {
    const unsigned char* mid = src + static_cast<long long>(y) * width;
    const unsigned char* up = y > 0 ? mid - width : zeroRow;
    const unsigned char* down = y + 1 < height ? mid + width : zeroRow;
    if (width >= 3) {
        if (map != nullptr) {
            kernels.gaussianHighPass(up + 1, mid + 1, down + 1, out + 1, width - 2, *map);
        } else {
            kernels.gaussian(up + 1, mid + 1, down + 1, out + 1, width - 2);
        }
    }
    for (int x : {0, width - 1}) {
        const int smoothed = gaussianSumAt(up, mid, down, x, width) / 16;
        out[x] = map != nullptr ? map->table[smoothed] : static_cast<unsigned char>(smoothed);
    }
}

void smoothPlaneRows(const PlaneKernels& kernels, const unsigned char* src, unsigned char* dst, int width,
                     int height, const unsigned char* zeroRow, const HighPassMap* map) {
    for (int y = 0; y < height; ++y) smoothRow(kernels, src, dst, width, height, y, zeroRow, map);
}

void interiorRow(const unsigned char* src, unsigned char* dst, int width, int height, int y, NeighbourhoodRow row) {
    const unsigned char* mid = src + static_cast<long long>(y) * width;
    const bool interior = y > 0 && y < height - 1;
    interiorRowOf(interior ? mid - width : nullptr, mid, interior ? mid + width : nullptr,
                  dst + static_cast<long long>(y) * width, width, height, y, row);
}

void interiorRowOf(const unsigned char* up, const unsigned char* mid, const unsigned char* down, unsigned char* out,
                   int width, int height, int y, NeighbourhoodRow row) {
    if (y == 0 || y == height - 1) {
        for (int x = 0; x < width; ++x) out[x] = 0;
        return;
    }
    out[0] = 0;
    out[width - 1] = 0;
    if (width >= 3) row(up + 1, mid + 1, down + 1, out + 1, width - 2);
}

void interiorPlaneRows(const unsigned char* src, unsigned char* dst, int width, int height, NeighbourhoodRow row) {
    for (int y = 0; y < height; ++y) interiorRow(src, dst, width, height, y, row);
}

void ratioRowAcross(const PlaneKernels& kernels, const RatioTable& table, const unsigned char* own,
                    const unsigned char* refRow, unsigned char* out, int width, int offset) {
    // The left half looks to the right, the right half (middle column included) to the left.
    const int middle = width / 2;
    ratioSegment(kernels, table, own, refRow, out, width, 0, middle, offset);
    ratioSegment(kernels, table, own, refRow, out, width, middle, width, -static_cast<long long>(offset));
}

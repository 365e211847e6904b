// Tile image fetch, shift, the three plane scores, the shift-grid comparison and the blank test,
// and the straightforward versions of the score, the comparison and the blank test.
#include "recognise/template_compare.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "recognise/tile_kernels.h"
#include "core/tavrel_log.h"
#include "core/tavrel_types.h"

void getHaiImgFromArray(int index, unsigned char* store, unsigned char* dst) {
    std::memcpy(dst, store + static_cast<std::ptrdiff_t>(index) * kTileBytes, kTileBytes);
}

void shiftImage(unsigned char* src, unsigned char* dst, int width, int height, int dx, int dy) {
    for (int y = 0; y < height; ++y) {
        const int64_t sy = static_cast<int64_t>(y) + dy;
        for (int x = 0; x < width; ++x) {
            const int64_t sx = static_cast<int64_t>(x) + dx;
            const bool inside = sx >= 0 && sx < width && sy >= 0 && sy < height;
            dst[static_cast<int64_t>(y) * width + x] = inside ? src[sy * width + sx] : 0;
        }
    }
}

int calcSumOfSquaredDifferenceEx(unsigned char* a, unsigned char* b, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    float sum = 0.0f;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const int64_t i = static_cast<int64_t>(row) * width + col;
            if (a[i] > 128 && b[i] > 128) sum += 255.0f;
        }
    }
    const float perColumn = sum / static_cast<float>(width);
    return static_cast<int>(perColumn / static_cast<float>(height));
}

int calcSumOfSquaredDifferenceImg(unsigned char* a, unsigned char* b, int width, int height, unsigned char* out) {
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const int64_t i = static_cast<int64_t>(row) * width + col;
            out[i] = a[i] == b[i] ? 255 : 0;
        }
    }
    return 0;
}

namespace {

// Pixels per exact integer step of the score: small enough that one step rarely crosses the
// point where the single-precision sum stops being exact.
constexpr int64_t kSumChunk = int64_t{1} << 16;

// Sum of |shifted - reference| over the 64 x 96 scored bytes, where the shifted plane is the
// candidate moved by (dx, dy) in its width x height layout within its first `covered` bytes and 0
// beyond them, as in the straightforward scratch plane.
uint64_t shiftedAbsDiffSum(const TileKernels& k, const unsigned char* candidate, const unsigned char* ref, int width,
                           int height, int64_t covered, int64_t dx, int64_t dy) {
    uint64_t total = k.byteSum(ref + covered, kTileBytes - covered);
    if (dx == 0 && dy == 0) return total + k.absDiffSum(candidate, ref, covered);
    int64_t y = 0;
    for (int64_t start = 0; start < covered; start += width, ++y) {
        const int64_t len = std::min<int64_t>(width, covered - start);
        const unsigned char* r = ref + start;
        const int64_t sy = y + dy;
        if (sy < 0 || sy >= height) {
            total += k.byteSum(r, len);
            continue;
        }
        // Columns lo .. hi - 1 read source columns lo + dx .. hi - 1 + dx; the others read 0.
        const int64_t lo = std::min<int64_t>(std::max<int64_t>(-dx, 0), len);
        const int64_t hi = std::max<int64_t>(std::min<int64_t>(width - dx, len), lo);
        total += k.byteSum(r, lo) + k.byteSum(r + hi, len - hi);
        total += k.absDiffSum(candidate + sy * width + lo + dx, r + lo, hi - lo);
    }
    return total;
}

}  // namespace

int calcSumOfSquaredDifference(unsigned char* a, unsigned char* b, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const TileKernels& k = tileKernels(activeKernelSet());
    const int64_t n = static_cast<int64_t>(width) * height;
    int64_t total = 0;
    int64_t i = 0;
    while (i < n) {
        const int64_t len = std::min(kSumChunk, n - i);
        const int64_t part = static_cast<int64_t>(k.absDiffSum(a + i, b + i, len));
        if (total + part > kExactFloatSum) break;
        total += part;
        i += len;
    }
    if (i == n) return scoreFromExactSum(total, width, height);
    // The single-precision sum rounds from somewhere in this chunk on: continue it pixel by pixel
    // from its exact value here.
    float sum = static_cast<float>(total);
    for (; i < n; ++i) sum += static_cast<float>(std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    const float perColumn = sum / static_cast<float>(width);
    return static_cast<int>(perColumn / static_cast<float>(height));
}

int compareEx(unsigned char* candidate, unsigned char* reference, int width, int height, int rangeX, int rangeY) {
    const TileKernels& k = tileKernels(activeKernelSet());
    const int64_t area = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
    const int64_t covered = std::min<int64_t>(area, kTileBytes);
    int best = 255;
    for (int64_t dy = -static_cast<int64_t>(rangeY); dy <= rangeY; dy += 3) {
        for (int64_t dx = -static_cast<int64_t>(rangeX); dx <= rangeX; dx += 3) {
            // At most 255 x 6144 in all: the exact total is the single-precision one.
            const uint64_t total = shiftedAbsDiffSum(k, candidate, reference, width, height, covered, dx, dy);
            const int score = scoreFromExactSum(static_cast<int64_t>(total), kTileWidth, kTileHeight);
            if (score < best) best = score;
        }
    }
    return best;
}

int judgeHaku(unsigned char* plane, int width, int height) {
    const int64_t area = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
    const int count = static_cast<int>(tileKernels(activeKernelSet()).countAbove128(plane, area));
    LOGV("count %d\n", count);
    if (static_cast<double>(count) < static_cast<double>(width) * static_cast<double>(height) * 0.02) {
        LOGV("found HAKU\n");
        return 1;
    }
    return 0;
}

namespace reference {

int calcSumOfSquaredDifference(unsigned char* a, unsigned char* b, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    float sum = 0.0f;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const int64_t i = static_cast<int64_t>(row) * width + col;
            sum += static_cast<float>(std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
        }
    }
    const float perColumn = sum / static_cast<float>(width);
    return static_cast<int>(perColumn / static_cast<float>(height));
}

int compareEx(unsigned char* candidate, unsigned char* reference, int width, int height, int rangeX, int rangeY) {
    // The score reads a whole tile image of the scratch plane, so the plane is never smaller
    // than one, and what lies beyond the shifted width x height stays 0.
    int64_t area = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
    if (area < kTileBytes) area = kTileBytes;
    std::unique_ptr<unsigned char[]> shifted(new unsigned char[static_cast<size_t>(area)]());

    int best = 255;
    for (int64_t dy = -static_cast<int64_t>(rangeY); dy <= rangeY; dy += 3) {
        for (int64_t dx = -static_cast<int64_t>(rangeX); dx <= rangeX; dx += 3) {
            ::shiftImage(candidate, shifted.get(), width, height, static_cast<int>(dx), static_cast<int>(dy));
            const int score = reference::calcSumOfSquaredDifference(shifted.get(), reference, kTileWidth, kTileHeight);
            if (score < best) best = score;
        }
    }
    return best;
}

int judgeHaku(unsigned char* plane, int width, int height) {
    const int64_t area = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
    int count = 0;
    for (int64_t i = 0; i < area; ++i) {
        if (plane[i] > 128) ++count;
    }
    LOGV("count %d\n", count);
    if (static_cast<double>(count) < static_cast<double>(width) * static_cast<double>(height) * 0.02) {
        LOGV("found HAKU\n");
        return 1;
    }
    return 0;
}

}  // namespace reference

// Tile image fetch, shift, the three plane scores, the shift-grid comparison and the blank test.
#include "recognise/template_compare.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tavrel_log.h"
#include "tavrel_types.h"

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

int compareEx(unsigned char* candidate, unsigned char* reference, int width, int height, int rangeX, int rangeY) {
    // The score reads a whole tile image of the scratch plane, so the plane is never smaller
    // than one, and what lies beyond the shifted width x height stays 0.
    int64_t area = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
    if (area < kTileBytes) area = kTileBytes;
    std::unique_ptr<unsigned char[]> shifted(new unsigned char[static_cast<size_t>(area)]());

    int best = 255;
    for (int64_t dy = -static_cast<int64_t>(rangeY); dy <= rangeY; dy += 3) {
        for (int64_t dx = -static_cast<int64_t>(rangeX); dx <= rangeX; dx += 3) {
            shiftImage(candidate, shifted.get(), width, height, static_cast<int>(dx), static_cast<int>(dy));
            const int score = calcSumOfSquaredDifference(shifted.get(), reference, kTileWidth, kTileHeight);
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

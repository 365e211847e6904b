// Tile normalisation: cut, nearest-neighbour scale and border clearing of tile rectangles.
#include "locate/normalise.h"

#include <cstring>
#include <vector>

#include "imgproc/plane_ops.h"
#include "tavrel_log.h"

namespace {

constexpr int kTileBorder = 5;

}  // namespace

int arrangeHai(int width, int height, unsigned char* plane, int count, unsigned char* out, HiStatus* list) {
    std::vector<unsigned char> tile(kTileBytes);
    for (int i = 0; i < count; ++i) {
        scaleingHai(width, height, plane, tile.data(), list[i]);
        CleanEdge(tile.data(), kTileWidth, kTileHeight, kTileBorder);
        std::memcpy(out + static_cast<long>(i) * kTileBytes, tile.data(), kTileBytes);
    }
    return 0;
}

int scaleingHai(int width, int height, unsigned char* plane, unsigned char* tile, HiStatus rect) {
    // Cleared first, so a rectangle that yields no source pixel never shows an earlier tile.
    std::memset(tile, 0, kTileBytes);
    if (rect.w < 0 || rect.h < 0) return 0;
    if (rect.w == 0 && rect.h == 0) return 0;
    std::vector<unsigned char> crop(static_cast<size_t>(rect.w) * rect.h);
    for (int r = 0; r < rect.h; ++r) {
        for (int c = 0; c < rect.w; ++c) {
            const int px = rect.x + c;
            const int py = rect.y + r;
            // Every rectangle the walks produce lies inside the plane; anything else reads 0.
            const bool inside = px >= 0 && py >= 0 && px < width && py < height;
            crop[static_cast<size_t>(r) * rect.w + c] = inside ? plane[static_cast<long>(py) * width + px] : 0;
        }
    }
    scalingSize(crop.data(), tile, kTileWidth, kTileHeight, rect.w, rect.h);
    return 0;
}

void scalingSize(unsigned char* src, unsigned char* dst, int dstW, int dstH, int srcW, int srcH) {
    const float rx = static_cast<float>(dstW) / static_cast<float>(srcW);
    const float ry = static_cast<float>(dstH) / static_cast<float>(srcH);

    // Column-major copy of the source: column c holds (c, 0) .. (c, srcH - 1).
    std::vector<unsigned char> columns;
    if (srcW > 0 && srcH > 0) {
        columns.resize(static_cast<size_t>(srcW) * srcH);
        for (int c = 0; c < srcW; ++c) {
            for (int r = 0; r < srcH; ++r) {
                columns[static_cast<size_t>(c) * srcH + r] = src[static_cast<size_t>(r) * srcW + c];
            }
        }
    }

    for (int dy = 0; dy < dstH; ++dy) {
        int sy = static_cast<int>(static_cast<float>(dy) / ry);
        if (sy < 0) sy = 0;
        for (int dx = 0; dx < dstW; ++dx) {
            int sx = static_cast<int>(static_cast<float>(dx) / rx);
            if (sx < 0) sx = 0;
            if (sx < srcW && sy < srcH) {
                dst[static_cast<long>(dy) * dstW + dx] = columns[static_cast<size_t>(sx) * srcH + sy];
            } else {
                LOGV("Error %d\t%d\n", sx < srcW ? sx : dstW, sy < srcH ? sy : dstH);
            }
        }
    }
}

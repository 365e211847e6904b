// Tile normalisation: cut, nearest-neighbour scale and border clearing of tile rectangles.
#include "locate/normalise.h"

#include <cstring>
#include <vector>

#include "imgproc/plane_ops.h"
#include "core/tavrel_log.h"

namespace {

constexpr int kTileBorder = 5;
constexpr int kSmallTable = 256;  // destination sizes up to this keep their index table on the stack

// Source index of destination index d: the single-precision quotient d / ratio truncated toward
// zero, raised to 0 if negative.
inline int sourceIndex(int d, float ratio) {
    int s = static_cast<int>(static_cast<float>(d) / ratio);
    return s < 0 ? 0 : s;
}

// A table of sourceIndex for d = 0 .. n - 1, on the stack for small n.
class IndexTable {
public:
    IndexTable(int n, float ratio) {
        if (n > kSmallTable) {
            heap_.resize(static_cast<size_t>(n));
            at_ = heap_.data();
        }
        for (int d = 0; d < n; ++d) at_[d] = sourceIndex(d, ratio);
    }
    IndexTable(const IndexTable&) = delete;
    IndexTable& operator=(const IndexTable&) = delete;
    int operator[](int d) const { return at_[d]; }

private:
    int small_[kSmallTable];
    std::vector<int> heap_;
    int* at_ = small_;
};

// Scales the srcW x srcH source, whose pixel (sx, sy) is at(sx, sy), into the dstW x dstH
// destination exactly as scalingSize does: the same quotients, and where a source index is out of
// range the destination pixel kept and "Error %d\t%d\n" logged, in scan order.
template <class At>
void scaleFrom(At at, unsigned char* dst, int dstW, int dstH, int srcW, int srcH) {
    if (dstW <= 0 || dstH <= 0) return;
    const float rx = static_cast<float>(dstW) / static_cast<float>(srcW);
    const float ry = static_cast<float>(dstH) / static_cast<float>(srcH);
    const IndexTable sx(dstW, rx);
    const IndexTable sy(dstH, ry);
    bool allInside = true;
    for (int dx = 0; dx < dstW && allInside; ++dx) allInside = sx[dx] < srcW;
    for (int dy = 0; dy < dstH && allInside; ++dy) allInside = sy[dy] < srcH;
    if (allInside) {
        for (int dy = 0; dy < dstH; ++dy) {
            unsigned char* out = dst + static_cast<long>(dy) * dstW;
            for (int dx = 0; dx < dstW; ++dx) out[dx] = at(sx[dx], sy[dy]);
        }
        return;
    }
    for (int dy = 0; dy < dstH; ++dy) {
        for (int dx = 0; dx < dstW; ++dx) {
            if (sx[dx] < srcW && sy[dy] < srcH) {
                dst[static_cast<long>(dy) * dstW + dx] = at(sx[dx], sy[dy]);
            } else {
                LOGV("Error %d\t%d\n", sx[dx] < srcW ? sx[dx] : dstW, sy[dy] < srcH ? sy[dy] : dstH);
            }
        }
    }
}

// The pixels of a source whose rows lie `stride` bytes apart.
auto rowsOf(const unsigned char* src, long stride) {
    return [src, stride](int x, int y) { return src[y * stride + x]; };
}

// The rectangle's content with stride w; pixels outside the plane read 0.
std::vector<unsigned char> cropOf(int width, int height, const unsigned char* plane, const HiStatus& rect) {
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
    return crop;
}

}  // namespace

int arrangeHai(int width, int height, unsigned char* plane, int count, unsigned char* out, HiStatus* list) {
    // Each tile image is made in its place in the store: scaleingHai writes all of it.
    for (int i = 0; i < count; ++i) {
        unsigned char* tile = out + static_cast<long>(i) * kTileBytes;
        scaleingHai(width, height, plane, tile, list[i]);
        CleanEdge(tile, kTileWidth, kTileHeight, kTileBorder);
    }
    return 0;
}

int scaleingHai(int width, int height, unsigned char* plane, unsigned char* tile, HiStatus rect) {
    // Cleared first, so a rectangle that yields no source pixel never shows an earlier tile.
    std::memset(tile, 0, kTileBytes);
    if (rect.w < 0 || rect.h < 0) return 0;
    if (rect.w == 0 && rect.h == 0) return 0;
    if (rect.w == 0 || rect.h == 0) {  // no source pixel: every destination pixel is reported
        scaleFrom(rowsOf(nullptr, 0), tile, kTileWidth, kTileHeight, rect.w, rect.h);
        return 0;
    }
    const bool inside = rect.x >= 0 && rect.y >= 0 && static_cast<long>(rect.x) + rect.w <= width &&
                        static_cast<long>(rect.y) + rect.h <= height;
    if (inside) {
        scaleFrom(rowsOf(plane + static_cast<long>(rect.y) * width + rect.x, width), tile, kTileWidth, kTileHeight,
                  rect.w, rect.h);
    } else {
        // The content read in place, pixels outside the plane as 0 (as the cut rectangle has
        // them), so that normalising allocates nothing.
        auto bounded = [&](int c, int r) -> unsigned char {
            const long px = static_cast<long>(rect.x) + c, py = static_cast<long>(rect.y) + r;
            return px >= 0 && py >= 0 && px < width && py < height ? plane[py * width + px] : 0;
        };
        scaleFrom(bounded, tile, kTileWidth, kTileHeight, rect.w, rect.h);
    }
    return 0;
}

void scalingSize(unsigned char* src, unsigned char* dst, int dstW, int dstH, int srcW, int srcH) {
    scaleFrom(rowsOf(src, srcW), dst, dstW, dstH, srcW, srcH);
}

namespace reference {

int arrangeHai(int width, int height, unsigned char* plane, int count, unsigned char* out, HiStatus* list) {
    std::vector<unsigned char> tile(kTileBytes);
    for (int i = 0; i < count; ++i) {
        reference::scaleingHai(width, height, plane, tile.data(), list[i]);
        CleanEdge(tile.data(), kTileWidth, kTileHeight, kTileBorder);
        std::memcpy(out + static_cast<long>(i) * kTileBytes, tile.data(), kTileBytes);
    }
    return 0;
}

int scaleingHai(int width, int height, unsigned char* plane, unsigned char* tile, HiStatus rect) {
    std::memset(tile, 0, kTileBytes);
    if (rect.w < 0 || rect.h < 0) return 0;
    if (rect.w == 0 && rect.h == 0) return 0;
    std::vector<unsigned char> crop = cropOf(width, height, plane, rect);
    reference::scalingSize(crop.data(), tile, kTileWidth, kTileHeight, rect.w, rect.h);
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

}  // namespace reference

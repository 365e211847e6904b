// Rectangle power, the outline marker, the size and position searches and findFirstHai.
#include "locate/rect_search.h"

#include "tavrel_log.h"

namespace {

// Pixel (x, y), or 0 outside the plane; a rectangle with a negative side can reach outside
// even when it passes the bounds tests.
int pixelAt(const unsigned char* plane, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return plane[static_cast<long>(y) * width + x];
}

constexpr int kFinderBright = 128;
constexpr int kFinderProbeOffset = 40;

}  // namespace

int getRectanglePower(unsigned char* plane, int width, int height, int x, int y, int w, int h, int /*unused*/) {
    if (y < 0) return 0;
    if (x < 0) return 0;
    if (x + w >= width) return 0;
    if (y + h >= height) return 0;
    const int fh = h / 5;
    const int fw = w / 5;
    int sum = 0;
    int count = 0;
    for (int r = y; r < y + fh; ++r) {  // upper ends of the left and right sides
        sum += pixelAt(plane, x, r, width, height) + pixelAt(plane, x + w, r, width, height);
        count += 2;
    }
    for (int r = y + 4 * fh; r < y + h; ++r) {  // lower ends
        sum += pixelAt(plane, x, r, width, height) + pixelAt(plane, x + w, r, width, height);
        count += 2;
    }
    for (int c = x; c < x + fw; ++c) {  // left ends of the top and bottom sides
        sum += pixelAt(plane, c, y, width, height) + pixelAt(plane, c, y + h, width, height);
        count += 2;
    }
    for (int c = x + 4 * fw; c < x + w; ++c) {  // right ends
        sum += pixelAt(plane, c, y, width, height) + pixelAt(plane, c, y + h, width, height);
        count += 2;
    }
    return count > 0 ? sum / count : 0;
}

int ChangeView(unsigned char* plane, int width, int height, int x, int y, int w, int h, int /*unused*/) {
    auto clear = [&](int cx, int cy) {
        if (cx >= 0 && cy >= 0 && cx < width && cy < height) plane[static_cast<long>(cy) * width + cx] = 0;
    };
    for (int r = y; r < y + h; ++r) {
        clear(x, r);
        clear(x + w, r);
    }
    for (int c = x + 1; c < x + w - 1; ++c) {
        clear(c, y);
        clear(c, y + h);
    }
    return 0;
}

HiStatus getFirstHaiSize(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy) {
    HiStatus best{};
    int bestPower = 0;
    for (int cw = w - 20; cw <= w + 20; cw += 2) {
        for (int ch = h - 20; ch <= h + 20; ch += 2) {
            for (int cy = y - dy; cy < y + dy; ++cy) {
                for (int cx = x - dx; cx < x + dx; ++cx) {
                    int p = getRectanglePower(plane, width, height, cx, cy, cw, ch, 1);
                    if (p > bestPower) {
                        best = HiStatus{cx, cy, cw, ch, p, 0, 0};
                        bestPower = p;
                    }
                }
            }
        }
    }
    LOGV("(%d %d) (%d %d) max_power=%d\n", best.x, best.y, best.w, best.h, bestPower);
    return best;
}

HiStatus detectFirstHai(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy) {
    return getFirstHaiSize(plane, width, height, x, y, w, h, dx, dy);
}

HiStatus getPosition(unsigned char* plane, int width, int height, int x, int y, int w, int h, int dx, int dy) {
    HiStatus best{};
    int bestPower = -1;
    for (int cw = w - 2; cw <= w + 2; cw += 2) {
        for (int ch = h - 2; ch <= h + 2; ch += 2) {
            for (int cy = y - dy; cy < y + dy; ++cy) {
                for (int cx = x - dx; cx < x + dx; ++cx) {
                    if (cx < 0 || cx + cw >= width || cy < 0 || cy + ch >= height) continue;
                    int p = getRectanglePower(plane, width, height, cx, cy, cw, ch, 1);
                    if (p > bestPower) {
                        best = HiStatus{cx, cy, cw, ch, p, 0, 0};
                        bestPower = p;
                    }
                }
            }
        }
    }
    LOGV("(%d %d) (%d %d) max_power=%d\n", best.x, best.y, best.w, best.h, bestPower);
    return best;
}

HiStatus findFirstHai(unsigned char* plane, int width, int height) {
    HiStatus found{};
    const int mid = height / 2;
    bool hit = false;
    for (int c = 0; c < width / 3; ++c) {
        if (pixelAt(plane, c, mid, width, height) > kFinderBright) {
            found.x = c;
            hit = true;
            break;
        }
    }
    if (!hit) {
        LOGV("Not found find FirstHai at left\n");
        return found;
    }
    // The probe column may lie beyond the plane's right edge; it then holds no bright pixel.
    const int probe = found.x + kFinderProbeOffset;
    hit = false;
    for (int r = 0; r < mid; ++r) {
        if (pixelAt(plane, probe, r, width, height) > kFinderBright) {
            found.y = r;
            hit = true;
            break;
        }
    }
    if (!hit) {
        LOGV("Not found find FirstHai at top\n");
        return found;
    }
    for (int r = height - 1; r > mid; --r) {
        if (pixelAt(plane, probe, r, width, height) > kFinderBright) {
            found.h = r - found.y;
            return found;
        }
    }
    LOGV("Not found find FirstHai at bottom\n");
    return found;
}

// Row frame detection: edge probes along four sample lines and the frame they make.
#include "locate/row_frame.h"

#include <cstdlib>

#include "core/tavrel_log.h"

namespace {

// Locates the bright content of a gray plane from its four sides. Each probe scans four lines, at
// 2/7 to 5/7 of the plane, inward through the outer quarter and keeps the first bright position on
// each. A shared last step averages the four positions and measures their disagreement, and the
// frame is built from the averages.
constexpr int kNoHit = 9999;
constexpr int kBright = 32;  // a hit is a pixel above this
constexpr int kMinSpread = 40;

// Logs the four hits, writes their mean (sentinels included) and returns the spread when it
// exceeds kMinSpread.
int finishProbe(const int hit[4], int& edge) {
    LOGV("%d %d %d %d", hit[0], hit[1], hit[2], hit[3]);
    int spread = 0;
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) {
            int d = std::abs(hit[a] - hit[b]);
            if (d > spread) spread = d;
        }
    }
    // A missed line pulls the mean far out: hits 10, 12, 11 and 9999 give edge 2508 and spread
    // 9989.
    edge = (hit[0] + hit[1] + hit[2] + hit[3]) / 4;
    return spread > kMinSpread ? spread : 0;
}

}  // namespace

int forkSystemX(unsigned char* plane, int width, int height, int& edge, int side) {
    if (side != 1 && side != 2) {
        LOGV("Error forksystem\n");
        std::exit(0);
    }
    int hit[4] = {kNoHit, kNoHit, kNoHit, kNoHit};
    // A non-positive size skips the loop, so all four hits stay 9999: edge 9999, spread 0.
    for (int k = 2; k <= 5 && width > 0 && height > 0; ++k) {
        const unsigned char* row = plane + static_cast<long>((k * height) / 7) * width;
        if (side == 2) {
            for (int x = 5; x < width / 4; ++x) {
                if (row[x] > kBright) {
                    hit[k - 2] = x;
                    break;
                }
            }
        } else {
            // Mirrors the left scan: at width 100 this reads columns 95 down to 76, the other
            // reads 5 to 24.
            for (int x = width - 5; x > (3 * width) / 4; --x) {
                if (row[x] > kBright) {
                    hit[k - 2] = x;
                    break;
                }
            }
        }
    }
    return finishProbe(hit, edge);
}

int forkSystemY(unsigned char* plane, int width, int height, int& edge, int side) {
    int hit[4] = {kNoHit, kNoHit, kNoHit, kNoHit};
    for (int k = 2; k <= 5 && width > 0 && height > 0; ++k) {
        // Points at row 0 of the sampled column, so each step down adds width.
        const unsigned char* column = plane + (k * width) / 7;
        if (side == 3) {
            for (int y = 5; y < height / 4; ++y) {
                if (column[static_cast<long>(y) * width] > kBright) {
                    hit[k - 2] = y;
                    break;
                }
            }
        } else if (side == 4) {
            for (int y = height - 5; y > (3 * height) / 4; --y) {
                if (column[static_cast<long>(y) * width] > kBright) {
                    hit[k - 2] = y;
                    break;
                }
            }
        }
    }
    return finishProbe(hit, edge);
}

int forkSystemMain(unsigned char* plane, int width, int height, HiStatus& frame) {
    int left = 0, right = 0, top = 0, bottom = 0;
    LOGV("top\n");
    int leftSpread = forkSystemX(plane, width, height, left, 2);
    LOGV("bottom\n");
    int rightSpread = forkSystemX(plane, width, height, right, 1);
    LOGV("left\n");
    int topSpread = forkSystemY(plane, width, height, top, 3);
    LOGV("right\n");
    int bottomSpread = forkSystemY(plane, width, height, bottom, 4);
    LOGV("Check! %d %d %d %d\n", leftSpread, rightSpread, topSpread, bottomSpread);
    frame.x = left;
    frame.y = top;
    // When both sides miss on all four rows, the sentinels cancel and the width is 0.
    frame.w = right - left;
    frame.h = bottom - top;
    return 0;
}

// The input value is overwritten, so a second call compares the 0 or 1 left by the first.
void setForkFlag(int& flag, int limit) { flag = flag > limit ? 1 : 0; }

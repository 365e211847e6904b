// Tile existence judgement: up to three vertical probes through a guessed tile place.
#include "locate/existence.h"

#include "core/tavrel_log.h"

namespace {

// A pixel must be above this value to count as bright; 128 itself is dark.
constexpr int kBright = 128;

// Places outside the plane read as dark, so the scans below may run past its edges without checks
// of their own.
bool brightAt(const unsigned char* plane, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return plane[static_cast<long>(y) * width + x] > kBright;
}

}  // namespace

// A later column is tried only while the answer is 1; with w = 30 the offsets are 15, 22 and 7.
// nakiTop is written only along with code 3 and otherwise keeps the caller's value.
int judgeExistence(unsigned char* plane, int width, int height, int x, int y, int w, int h, int& nakiTop) {
    int code = judgeExistenceEx(plane, width, height, x, y, w, h, w / 2, nakiTop);
    if (code != 1) return code;
    code = judgeExistenceEx(plane, width, height, x, y, w, h, (3 * w) / 4, nakiTop);
    if (code != 1) return code;
    return judgeExistenceEx(plane, width, height, x, y, w, h, w / 4, nakiTop);
}

int judgeExistenceEx(unsigned char* plane, int width, int height, int x, int y, int w, int h, int offset,
                     int& nakiTop) {
    const int column = x + offset;

    int start = y - h / 2;
    if (start < 0) start = 0;
    int top = 0;
    bool found = false;
    for (int r = start; r < start + w; ++r) {
        if (brightAt(plane, column, r, width, height)) {
            top = r;
            found = true;
            break;
        }
    }
    if (!found) {
        LOGV("Not found find existence at top\n");
        return 1;
    }

    if (h <= 0) {
        LOGV("Not found find existence at bottom\n");
        return 1;
    }
    // The bottom edge is sought upwards from half a height below the guessed place. With y = 40
    // and h = 40 in a tall enough plane, rows 100 down to 61 are read.
    const double lim = y + 1.5 * h;
    const int scanFrom = lim < height ? static_cast<int>(lim) : height;
    int bottom = 0;
    found = false;
    for (int r = scanFrom; r > scanFrom - h; --r) {
        if (brightAt(plane, column, r, width, height)) {
            bottom = r;
            found = true;
            break;
        }
    }
    if (!found) {
        LOGV("Not found find existence at bottom\n");
        return 1;
    }

    LOGV("start,end =%d ,%d\n", start, scanFrom);
    const int extent = bottom - top;
    LOGV("EXSITET= %d %d orignailSize=%d\n", top, extent, h);
    // For h = 40, an extent of 37 to 47 gives 2. The next test takes what is left above 20, so 21
    // to 36 and also 48 or more give 3.
    if (extent > 0.9 * h && extent < 1.2 * h) return 2;
    if (extent > 0.5 * h) {
        nakiTop = top;
        return 3;
    }
    return 1;
}

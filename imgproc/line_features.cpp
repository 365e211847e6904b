// Thin line detection: run counts of bright pixels along rows or columns, and the marking of
// nearly full runs whose neighbouring runs are mostly empty.
#include "imgproc/line_features.h"

#include <memory>

#include "imgproc/plane_ops.h"

namespace {

// getLineFeatureImg counts along the row for this selector, along the column for any other.
constexpr int kAlongRowSelector = 640;
// Only documents the column case: getLineFeatureImg compares with 640 alone.
constexpr int kAlongColumnSelector = 400;

}  // namespace

// Counts the pixels brighter than threshold among the 2h + 1 centred on x in row y. Positions
// beyond the row's ends count as 0; y itself is not checked, so the caller must keep it inside the
// plane.
int getVerticalFeatureDetector(unsigned char* plane, int x, int y, int width, int /*height*/, int h,
                               int threshold) {
    int count = 0;
    for (int i = x - h; i <= x + h; ++i) {
        const int v = (i < 0 || i >= width) ? 0 : plane[i + y * width];
        if (v > threshold) ++count;
    }
    return count;
}

int getHorizonFeatureDetector(unsigned char* plane, int x, int y, int width, int height, int h, int threshold) {
    int count = 0;
    for (int j = y - h; j <= y + h; ++j) {
        const int v = (j < 0 || j >= height) ? 0 : plane[x + j * width];
        if (v > threshold) ++count;
    }
    return count;
}

// Stores one run count per pixel. src and dst must be separate planes, since later windows reread
// pixels already passed.
int getLineFeatureImg(unsigned char* src, unsigned char* dst, int width, int height, int h, int threshold,
                      int selector) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int count = selector == kAlongRowSelector
                                  ? getVerticalFeatureDetector(src, x, y, width, height, h, threshold)
                                  : getHorizonFeatureDetector(src, x, y, width, height, h, threshold);
            // Counts are kept modulo 256, so h must stay at 127 or less: with h = 128 a full run
            // of 257 would be stored as 1.
            dst[x + y * width] = static_cast<unsigned char>(count & 0xFF);
        }
    return 0;
}

int LineDetecotor(unsigned char* src, unsigned char* dst, int width, int height, int h, int threshold, int margin) {
    const int size = width * height;
    std::unique_ptr<unsigned char[]> rowRuns(new unsigned char[size > 0 ? size : 0]);
    std::unique_ptr<unsigned char[]> columnRuns(new unsigned char[size > 0 ? size : 0]);
    unsigned char* v = rowRuns.get();
    unsigned char* hr = columnRuns.get();
    // With h = 5 and margin = 1 the limit is 9, so at least 10 of the window's 11 pixels must be
    // bright.
    const int full = 2 * h - margin;

    getLineFeatureImg(src, v, width, height, h, threshold, kAlongRowSelector);
    // Both passes write only 255, so dst needs its starting values here, once, before the first
    // pass.
    InitialArray(dst, size);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            // One neighbouring row, up to two away, with a count below h is enough. Deep inside a
            // bright block all four are full and nothing is marked.
            if (v[x + r * width] > full &&
                (getElement(v, x, r + 2, width, height) < h || getElement(v, x, r - 2, width, height) < h ||
                 getElement(v, x, r + 1, width, height) < h || getElement(v, x, r - 1, width, height) < h))
                dst[x + r * width] = 255;
        }

    // The second pass adds column lines to the row lines already in dst. It reads src again, so
    // dst must not share its memory.
    getLineFeatureImg(src, hr, width, height, h, threshold, kAlongColumnSelector);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (hr[x + y * width] > full &&
                (getElement(hr, x + 2, y, width, height) < h || getElement(hr, x - 2, y, width, height) < h ||
                 getElement(hr, x + 1, y, width, height) < h || getElement(hr, x - 1, y, width, height) < h))
                dst[x + y * width] = 255;
        }
    return 0;
}

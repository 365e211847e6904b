// Ratio edge detectors: each pixel's strip against a parallel strip `offset` pixels nearer the
// middle of the plane, sums and ratio in single precision, neighbours read through getElement.
#include "imgproc/ratio_edges.h"

#include "imgproc/plane_ops.h"

void differentialEdgeX(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int r = x >= width / 2 ? x - offset : x + offset;
            float own = 0.1f;
            for (int j = y - halfWindow; j <= y + halfWindow; ++j) own += getElement(src, x, j, width, height);
            float ref = 0.1f;
            for (int j = y - halfWindow; j <= y + halfWindow; ++j) ref += getElement(src, r, j, width, height);
            const float q = ref / own;
            dst[x + y * width] = q > threshold ? 255 : 0;
        }
    }
}

void differentialEdgeY(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow) {
    for (int y = 0; y < height; ++y) {
        const int r = y >= height / 2 ? y - offset : y + offset;
        for (int x = 0; x < width; ++x) {
            float own = 0.1f;
            for (int i = x - halfWindow; i <= x + halfWindow; ++i) own += getElement(src, i, y, width, height);
            float ref = 0.1f;
            for (int i = x - halfWindow; i <= x + halfWindow; ++i) ref += getElement(src, i, r, width, height);
            const float q = ref / own;
            dst[x + y * width] = q > threshold ? 255 : 0;
        }
    }
}

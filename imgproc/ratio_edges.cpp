// Ratio edge detectors: each pixel's strip against a parallel strip `offset` pixels nearer the
// middle of the plane, sums and ratio in single precision, neighbours read through getElement.
//
// At half-window 0 the test is a per-call table of the least marking reference byte for each
// own byte, run by the row kernels of plane_rows.h; other half-windows take the straightforward
// code of namespace `reference`.
#include "imgproc/ratio_edges.h"

#include "imgproc/plane_ops.h"
#include "imgproc/plane_rows.h"

void differentialEdgeX(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow) {
    if (halfWindow != 0) {
        reference::differentialEdgeX(src, dst, width, height, threshold, offset, halfWindow);
        return;
    }
    if (width <= 0 || height <= 0) return;
    RatioTable table;
    buildRatioTable(threshold, table);
    const PlaneKernels& kernels = planeKernels(activeKernelSet());
    for (int y = 0; y < height; ++y) {
        const long long row = static_cast<long long>(y) * width;
        ratioRowAcross(kernels, table, src + row, nullptr, dst + row, width, offset);
    }
}

void differentialEdgeY(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow) {
    if (halfWindow != 0) {
        reference::differentialEdgeY(src, dst, width, height, threshold, offset, halfWindow);
        return;
    }
    if (width <= 0 || height <= 0) return;
    RatioTable table;
    buildRatioTable(threshold, table);
    const PlaneKernels& kernels = planeKernels(activeKernelSet());
    for (int y = 0; y < height; ++y) {
        const long long r = y >= height / 2 ? static_cast<long long>(y) - offset : static_cast<long long>(y) + offset;
        const unsigned char* own = src + static_cast<long long>(y) * width;
        unsigned char* out = dst + static_cast<long long>(y) * width;
        if (r >= 0 && r < height) {
            const unsigned char* ref = src + r * width;
            kernels.ratio(own, ref, ref, out, width, table);
        } else {
            // The reference row lies outside the plane and reads 0.
            for (int x = 0; x < width; ++x) out[x] = table.minRef[own[x]] == 0 ? 255 : 0;
        }
    }
}

namespace reference {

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

}  // namespace reference

// 3 x 3 smoothing and gradient-magnitude filters over gray planes; the kernel table they use.
// Every window reads 0 for positions outside the plane. The drivers of filterGaussian and
// filterEdge run row kernels; the straightforward versions live on in namespace `reference`.
#include "imgproc/filters.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "imgproc/plane_ops.h"
#include "imgproc/plane_rows.h"
#include "core/tavrel_log.h"

// Row-major 3 x 3 kernels; entry [dy + 1][dx + 1] weights pixel (x + dx, y + dy), applied as
// written (no flipping).
const int kFilterKernels[63] = {
    // 0: smoothing (weights sum to 14, divided by 16)
    1, 2, 1,
    1, 4, 1,
    1, 2, 1,
    // 1: Sobel, horizontal gradient
    -1, 0, 1,
    -2, 0, 2,
    -1, 0, 1,
    // 2: Sobel, vertical gradient
    -1, -2, -1,
    0, 0, 0,
    1, 2, 1,
    // 3: Prewitt, horizontal gradient
    -1, 0, 1,
    -1, 0, 1,
    -1, 0, 1,
    // 4: Prewitt, vertical gradient
    -1, -1, -1,
    0, 0, 0,
    1, 1, 1,
    // 5: central difference, horizontal
    0, 0, 0,
    -1, 0, 1,
    0, 0, 0,
    // 6: central difference, vertical
    0, -1, 0,
    0, 0, 0,
    0, 1, 0,
};

namespace {

// Correlation of kernel `index` with the 3 x 3 window around (x, y).
int applyKernel(int index, int x, int y, int width, int height, unsigned char* src) {
    const int* k = kFilterKernels + 9 * index;
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += k[(dy + 1) * 3 + (dx + 1)] * getElement(src, x + dx, y + dy, width, height);
    return sum;
}

}  // namespace

int calcGaussian(int x, int y, int width, int height, unsigned char* src, int /*type*/) {
    return applyKernel(0, x, y, width, height, src) / 16;
}

int calcEdge(int x, int y, int width, int height, unsigned char* src, int type) {
    int horizontal;
    int vertical;
    switch (type) {
        case 1: horizontal = 1; vertical = 2; break;
        case 2: horizontal = 3; vertical = 4; break;
        case 3: horizontal = 5; vertical = 6; break;
        default:
            LOGV("No filter \n");
            std::exit(0);
    }
    const int gx = applyKernel(horizontal, x, y, width, height, src);
    const int gy = applyKernel(vertical, x, y, width, height, src);
    const float squared = static_cast<float>(gx * gx + gy * gy);
    return static_cast<int>(std::sqrt(static_cast<double>(squared)));
}

void filterGaussian(unsigned char* src, unsigned char* dst, int width, int height, int /*type*/) {
    if (width <= 0 || height <= 0) return;
    std::vector<unsigned char> zeroRow(static_cast<size_t>(width), 0);
    smoothPlaneRows(planeKernels(activeKernelSet()), src, dst, width, height, zeroRow.data(), nullptr);
}

void filterEdge(unsigned char* src, unsigned char* dst, int width, int height, int type) {
    if (width <= 0 || height <= 0) return;
    if (type < 1 || type > 3) {
        LOGV("No filter \n");
        std::exit(0);
    }
    // The outermost ring ends as 0 whatever its magnitudes, so only windows wholly inside the
    // plane are evaluated.
    interiorPlaneRows(src, dst, width, height, planeKernels(activeKernelSet()).edge[type - 1]);
}

void filterEdgeJint(unsigned char* src, int* dst, int width, int height, int type) {
    if (type == 3) return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[x + y * width] = calcEdge(x, y, width, height, src, type);
}

namespace reference {

void filterGaussian(unsigned char* src, unsigned char* dst, int width, int height, int type) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[x + y * width] = static_cast<unsigned char>(calcGaussian(x, y, width, height, src, type));
}

void filterEdge(unsigned char* src, unsigned char* dst, int width, int height, int type) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[x + y * width] = static_cast<unsigned char>(calcEdge(x, y, width, height, src, type) & 0xFF);
    CleanEdge(dst, width, height, 1);
}

}  // namespace reference

// Bounded pixel readers, whole-plane point operations, border clearing and the two reductions.
// The negative, the fixed threshold and the high-pass stretch run the row kernels of
// plane_rows.h; their straightforward versions live on in namespace `reference`.
#include "imgproc/plane_ops.h"

#include "imgproc/plane_rows.h"
#include "core/tavrel_log.h"

int getElement(unsigned char* plane, int x, int y, int width, int height) {
    if (x < 0 || x >= width || y < 0 || y >= height) return 0;
    return plane[x + y * width];
}

// The check comes before the index is formed, because x = width would otherwise read the first
// pixel of the next row. Loops that run over the border log one line per miss; getElement is the
// silent variant.
int getImageCheck(unsigned char* plane, int x, int y, int width, int height, int outside) {
    if (x < 0 || x >= width || y < 0 || y >= height) {
        LOGV("Error %d %d\n", x, y);
        return outside;
    }
    return plane[x + y * width];
}

// Copies upwards one byte at a time, so overlapping buffers work only when dst does not start
// inside src after its first byte.
void CopyArray(unsigned char* src, unsigned char* dst, int width, int height) {
    const int n = width * height;
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

void InitialArray(unsigned char* plane, int n) {
    for (int i = 0; i < n; ++i) plane[i] = 0;
}

void CleanEdge(unsigned char* plane, int width, int height, int n) {
    // Rows and columns are cleared in pairs from the outside in; a frame wider than half the
    // plane stops at the plane's own rows and columns, so the whole plane is cleared.
    const int rows = n < height ? n : height;
    // With n = 9 and width 5, cols is 5: the left index runs 0 to 4 and the right one 4 to 0.
    // Columns are cleared twice, but no index leaves the row. A negative n clears nothing.
    const int cols = n < width ? n : width;
    for (int i = 0; i < rows; ++i) {
        unsigned char* top = plane + i * width;
        unsigned char* bottom = plane + (height - 1 - i) * width;
        for (int x = 0; x < width; ++x) {
            top[x] = 0;
            bottom[x] = 0;
        }
    }
    for (int i = 0; i < cols; ++i) {
        for (int y = 0; y < height; ++y) {
            plane[i + y * width] = 0;
            plane[(width - 1 - i) + y * width] = 0;
        }
    }
}

void filterNegative(unsigned char* src, unsigned char* dst, int width, int height) {
    const int n = width * height;
    if (n > 0) planeKernels(activeKernelSet()).negative(src, dst, n);
}

void binarizeImage(unsigned char* src, unsigned char* dst, int width, int height, int threshold) {
    const int n = width * height;
    if (n > 0) planeKernels(activeKernelSet()).binarize(src, dst, n, threshold);
}

// A rejected threshold leaves dst as it was, so a caller that goes on to read dst must have filled
// it before.
void filterHighPass(unsigned char* src, unsigned char* dst, int width, int height, int threshold) {
    if (threshold == 255 || threshold == 0) {
        LOGV("threshold error \n");
        return;
    }
    const int n = width * height;
    if (n <= 0) return;
    HighPassMap map;
    // The map depends on the threshold alone, so it is built once and serves all n pixels.
    buildHighPassMap(threshold, map);
    planeKernels(activeKernelSet()).highPass(src, dst, n, map);
}

namespace reference {

void filterNegative(unsigned char* src, unsigned char* dst, int width, int height) {
    const int n = width * height;
    for (int i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(255 - src[i]);
}

// A threshold below 0 turns the whole plane to 255, and one of 255 or more turns it to 0.
void binarizeImage(unsigned char* src, unsigned char* dst, int width, int height, int threshold) {
    const int n = width * height;
    for (int i = 0; i < n; ++i) dst[i] = src[i] > threshold ? 255 : 0;
}

void filterHighPass(unsigned char* src, unsigned char* dst, int width, int height, int threshold) {
    if (threshold == 255 || threshold == 0) {
        LOGV("threshold error \n");
        return;
    }
    const int n = width * height;
    // A threshold of 255 would make this divisor 0; the check above has already returned for it.
    const int span = 255 - threshold;
    for (int i = 0; i < n; ++i) {
        const int v = src[i];
        if (v < threshold) {
            dst[i] = 0;
        } else {
            // At threshold 96 the span is 159: 96 gives 0, 175 gives 79 * 255 / 159 = 126.7,
            // stored as 126, and 255 gives exactly 255.
            const double stretched = static_cast<double>(v - threshold) * 255 / static_cast<double>(span);
            dst[i] = static_cast<unsigned char>(static_cast<int>(stretched));
        }
    }
}

}  // namespace reference

// The order of the tests keeps the division away from a zero or negative span. With low above
// high, pixels below low become 0 and the rest 255, without reaching the stretch.
void filterBandPass(unsigned char* src, unsigned char* dst, int width, int height, int low, int high) {
    const int n = width * height;
    for (int i = 0; i < n; ++i) {
        const int v = src[i];
        if (v < low) {
            dst[i] = 0;
        } else if (v > high) {
            dst[i] = 255;
        } else if (high == low) {
            // v equals both bounds: an empty band maps to 0.
            dst[i] = 0;
        } else {
            // For the band 50 to 150, a pixel of 100 gives 50 * 255 / 100 = 127.5, stored as 127.
            const double stretched = static_cast<double>(v - low) * 255 / static_cast<double>(high - low);
            dst[i] = static_cast<unsigned char>(static_cast<int>(stretched));
        }
    }
}

// A 32-bit int holds the sum of up to 8421504 bytes of 255; larger bright buffers can overflow it.
int getSum(unsigned char* buffer, int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i) sum += buffer[i];
    return sum;
}

// Float holds whole numbers exactly up to 16777216, so sums of up to 65793 bytes convert without
// rounding. getDecisionForHaiLength ranks its lines by this value.
float getAverage(unsigned char* buffer, int count) {
    return static_cast<float>(getSum(buffer, count)) / static_cast<float>(count);
}

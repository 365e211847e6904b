// Line profiles of gray planes (plain copies and band averages), the darkest-line decision,
// gap measurement, profile logging and rotation of a square or a wide plane set in a square.
#include "imgproc/line_profiles.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "imgproc/plane_ops.h"
#include "core/tavrel_log.h"

namespace {

// Degrees to radians as the ten-digit decimal, not the full-precision pi / 180.
constexpr double kDegreesToRadians = 0.0174532925;

// new[] without an initialiser leaves the bytes undefined, so a user must fill the buffer before
// reading it. Sizes below zero become an empty buffer rather than a failed allocation.
std::unique_ptr<unsigned char[]> newBuffer(int size) {
    return std::unique_ptr<unsigned char[]>(new unsigned char[size > 0 ? size : 0]);
}

}  // namespace

// Reads with no bounds check: x must lie inside the row, and the plane must hold n rows. The
// six-argument overload checks each position but takes its arguments in a different order.
void getVerticalLine(unsigned char* plane, unsigned char* line, int x, int width, int n) {
    for (int i = 0; i < n; ++i) line[i] = plane[x + i * width];
}

void getHorizonLine(unsigned char* plane, unsigned char* line, int y, int width, int /*height*/) {
    for (int i = 0; i < width; ++i) line[i] = plane[y * width + i];
}

// Divides by c even where the band sticks out of the plane, so outside columns pull the mean down.
// With width 10, first 9, c 2 and 200 in column 9, column 10 is logged and counts 0, giving (200 +
// 0) / 2 = 100.
void getVerticalLine(unsigned char* plane, unsigned char* line, int width, int height, int first, int c) {
    if (c == 0) {
        LOGV("Error:width is 0\n");
        std::exit(0);
    }
    for (int y = 0; y < height; ++y) {
        int sum = 0;
        for (int x = first; x < first + c; ++x) sum += getImageCheck(plane, x, y, width, height, 0);
        line[y] = static_cast<unsigned char>(sum / c);
    }
}

void getHorizonLine(unsigned char* plane, unsigned char* line, int width, int height, int first, int c) {
    if (c == 0) {
        LOGV("Error:width is 0\n");
        std::exit(0);
    }
    for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int y = first; y < first + c; ++y) sum += getImageCheck(plane, x, y, width, height, 0);
        line[x] = static_cast<unsigned char>(sum / c);
    }
}

// Bands of width 1 make each profile a bounds-checked copy of one line. On a square plane, a
// selector equal to the side picks columns.
int getDecisionForHaiLength(unsigned char* plane, unsigned char* best, int width, int height, int start, int end,
                            int selector) {
    const bool columns = selector == height;
    const int length = columns ? height : width;
    auto scratch = newBuffer(length);
    // Starts above 255, the highest mean a byte line can have, so the first line measured is
    // taken.
    float darkest = 1000.0f;
    int result = 0;
    for (int i = start; i < end; ++i) {
        if (columns)
            getVerticalLine(plane, scratch.get(), width, height, i, 1);
        else
            getHorizonLine(plane, scratch.get(), width, height, i, 1);
        const float mean = getAverage(scratch.get(), length);
        // The strict comparison keeps the earliest of equally dark lines. The winner is read again
        // into best, so best never holds a line that lost.
        if (darkest > mean) {
            if (columns)
                getVerticalLine(plane, best, width, height, i, 1);
            else
                getHorizonLine(plane, best, width, height, i, 1);
            darkest = mean;
            result = i;
        }
    }
    return result;
}

// The stretch after the final non-zero entry is not measured. With start 10, end 30 and non-zero
// entries at 12 and 20, the gaps are 12 and 8 and the result is 12.
int getHaiLength(unsigned char* line, int /*unused1*/, int /*unused2*/, int start, int end) {
    if (start >= end) return 0;
    int last = 0;
    int largest = 0;
    for (int p = start; p < end; ++p) {
        if (line[p] != 0) {
            const int gap = p - last;
            last = p;
            if (gap > largest) largest = gap;
        }
    }
    return largest;
}

void changePsrLne(unsigned char* line, int n, int h) {
    if (h == 0) {
        LOGV("Error:no meaning\n");
        std::exit(0);
    }
    for (int i = 0; i < n; ++i) {
        int sum = 0;
        // Treats the line as a plane n wide and one row high, so positions past either end count
        // as 255 and are logged. For h = 1 and a line starting 100, 50, entry 0 has the mean (255
        // + 100 + 50) / 3 = 135 and logs 100 / 135 = 0.
        for (int j = i - h; j <= i + h; ++j) sum += getImageCheck(line, j, 0, n, 1, 255);
        const int mean = sum / (2 * h + 1);
        // Integer division can bring a small sum down to a mean of 0, which must not become the
        // divisor.
        const int q = mean == 0 ? 0 : line[i] / mean;
        LOGV("%d\n", q);
    }
}

void showLine(unsigned char* line, int n) {
    LOGV("----show the line\n");
    for (int i = 0; i < n; ++i) LOGV("%d\n", line[i]);
    LOGV("----end\n");
}

// Walks the destination and looks up a source pixel for each position, so the turned picture has
// no holes. src and dst must be different buffers, because dst is cleared before src is read.
void kaiten(unsigned char* src, unsigned char* dst, int s, float angle) {
    if (s <= 0) return;
    for (int i = 0; i < s * s; ++i) dst[i] = 0;
    const double theta = static_cast<double>(angle) * kDegreesToRadians;
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    const double ns = std::sin(-theta);
    const int m = s / 2;
    for (int i = 0; i < s; ++i) {
        for (int j = 0; j < s; ++j) {
            const double dx = j - m;
            const double dy = i - m;
            // Products and sums are separate steps so that no compiler fuses them.
            const double ux = dx * cs;
            const double uy = dy * sn;
            const double vx = dx * ns;
            const double vy = dy * cs;
            const double uc = ux + uy;
            const double vc = vx + vy;
            // For s = 4 and 90 degrees, m is 2 and destination (3, 2) has dx = 1, dy = 0. That
            // gives uc near 0 and vc = -1, so it takes source (2, 1): the pixel above the centre
            // moves to its right.
            const int u = static_cast<int>(uc + m);
            const int v = static_cast<int>(vc + m);
            if (0 <= u && u < s && 0 <= v && v < s) dst[j + i * s] = src[u + v * s];
        }
    }
}

void RotateImg(unsigned char* src, unsigned char* dst, int width, int height, float angle) {
    if (width < height) {
        LOGV("Error:Cannnot RotateImgsize\n");
        std::exit(0);
    }
    const int side = width > 0 ? width : 0;
    const int area = side * side;
    auto placed = newBuffer(area);
    auto rotated = newBuffer(area);
    InitialArray(placed.get(), area);
    InitialArray(rotated.get(), area);
    // A 6 by 2 plane gets off = 2 and fills rows 2 and 3 of a 6 by 6 square. The rows around it
    // are not written by the copy, which is why placed is zeroed first.
    const int off = (width - height) / 2;
    for (int j = 0; j < height; ++j)
        for (int x = 0; x < width; ++x) placed[x + (off + j) * width] = src[x + j * width];
    kaiten(placed.get(), rotated.get(), side, angle);
    // Only the middle band is copied back, so whatever turned out of it is lost. dst is first
    // written here, after src has been fully read, so both may be the same plane.
    for (int j = 0; j < height; ++j)
        for (int x = 0; x < width; ++x) dst[x + j * width] = rotated[x + (off + j) * width];
}

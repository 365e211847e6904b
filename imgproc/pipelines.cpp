// The localisation and matching pipelines, and the dump hooks.
//
// Each pipeline owns its scratch for the length of one call and hands the planes it has to
// u_wtfile in the order the stages run. The fast pipelines fuse stages, compute no plane that
// only the dump hook would see and keep their intermediate rows in a ring of a few rows, so that
// their scratch stays a few rows whatever the plane's height (the hook, which reads nothing, is
// handed only the source and the destination); the namespace `reference` keeps the
// stage-by-stage chains.
#include "imgproc/pipelines.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "imgproc/filters.h"
#include "imgproc/plane_ops.h"
#include "imgproc/plane_rows.h"
#include "imgproc/ratio_edges.h"
#include "core/tavrel_log.h"

namespace {

// Both pipelines cut at 96 after smoothing and take Prewitt edges.
constexpr int kHighPassThreshold = 96;
constexpr int kSmoothingType = 2;
constexpr int kEdgeType = 2;
// The ratio detectors' parameters: threshold, offset (the half-window is 0).
constexpr float kRatioThreshold = 1.05f;
constexpr int kRatioOffset = 3;

std::unique_ptr<unsigned char[]> newPlane(int size) {
    return std::unique_ptr<unsigned char[]>(new unsigned char[size > 0 ? size : 0]);
}

// Rows of the fast pipelines' rings: the high-passed rows the ratio marks of one row read, and
// the smoothed rows one Prewitt row reads.
constexpr int kHighPassRing = 2 * kRatioOffset + 1;
constexpr int kSmoothedRing = 3;

std::unique_ptr<unsigned char[]> newRows(int bytes) {
    return std::unique_ptr<unsigned char[]>(new unsigned char[static_cast<size_t>(bytes)]);
}

}  // namespace

void logPipelineStart(int width, int height) { LOGV("Extracting...  %d %d\n", width, height); }

int preImageProcessScratchBytes(int width) { return width > 0 ? (kHighPassRing + 1) * width : 0; }

int preImageProcessForMathingScratchBytes(int width) { return width > 0 ? (kSmoothedRing + 1) * width : 0; }

void preImageProcessRows(int width, int height, const unsigned char* src, unsigned char* scratch, PlaneRowSink& out) {
    if (width <= 0 || height <= 0) return;
    // The high-passed smoothing lives only in a ring of the rows the ratio marks of one row read
    // (kRatioOffset either side of it), with the zero row that stands for rows outside the plane
    // after them.
    const long long w = width;
    unsigned char* const zeroRow = scratch + kHighPassRing * w;
    for (int x = 0; x < width; ++x) zeroRow[x] = 0;
    auto ringRow = [&](int r) { return scratch + (r % kHighPassRing) * w; };
    const PlaneKernels& kernels = planeKernels(activeKernelSet());
    HighPassMap stretch;
    buildHighPassMap(kHighPassThreshold, stretch);
    RatioTable ratio;
    buildRatioTable(kRatioThreshold, ratio);
    // The smoothing runs kRatioOffset rows ahead of the ratio marks, so the ring slot it writes
    // held a row no mark reads any more. Both ratio maps and their join come in one pass: a pixel
    // is marked when either reference marks it, that is when the larger of the two reference
    // bytes does.
    int smoothed = 0;
    for (int y = 0; y < height; ++y) {
        for (; smoothed < height && smoothed <= y + kRatioOffset; ++smoothed)
            smoothRowTo(kernels, src, ringRow(smoothed), width, height, smoothed, zeroRow, &stretch);
        const int r = y >= height / 2 ? y - kRatioOffset : y + kRatioOffset;
        const unsigned char* refRow = r >= 0 && r < height ? ringRow(r) : nullptr;
        ratioRowAcross(kernels, ratio, ringRow(y), refRow, out.row(y), width, kRatioOffset);
        out.done(y);
    }
}

void preImageProcessForMathingRows(int width, int height, const unsigned char* src, unsigned char* scratch,
                                   PlaneRowSink& out) {
    if (width <= 0 || height <= 0) return;
    // The smoothing lives only in a ring of the three rows one edge row reads, with the zero row
    // after them.
    const long long w = width;
    unsigned char* const zeroRow = scratch + kSmoothedRing * w;
    for (int x = 0; x < width; ++x) zeroRow[x] = 0;
    auto ringRow = [&](int r) { return scratch + (r % kSmoothedRing) * w; };
    const PlaneKernels& kernels = planeKernels(activeKernelSet());
    // Prewitt windows that survive the cleared border lie inside the plane, where negating the
    // smoothed plane only flips the signs of gx and gy: the wrapped magnitude of the smoothed
    // plane itself, tested against 64, is the binarised edge byte. The smoothing runs one row
    // ahead of the edge rows that read it.
    smoothRowTo(kernels, src, ringRow(0), width, height, 0, zeroRow, nullptr);
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height) smoothRowTo(kernels, src, ringRow(y + 1), width, height, y + 1, zeroRow, nullptr);
        const bool interior = y > 0 && y + 1 < height;
        interiorRowOf(interior ? ringRow(y - 1) : nullptr, ringRow(y), interior ? ringRow(y + 1) : nullptr,
                      out.row(y), width, height, y, kernels.prewittAbove64);
        out.done(y);
    }
}

PlaneRowSink::~PlaneRowSink() = default;

void PlaneRowSink::done(int) {}

PlaneRows::PlaneRows(unsigned char* plane, int width) : plane_(plane), width_(width) {}

unsigned char* PlaneRows::row(int y) { return plane_ + static_cast<long long>(y) * width_; }

void preImageProcess(int width, int height, unsigned char* src, unsigned char* dst) {
    const int size = width * height;
    logPipelineStart(width, height);
    u_wtfile(src, "inImg.raw", size);
    auto scratch = newRows(preImageProcessScratchBytes(width));
    PlaneRows out(dst, width);
    preImageProcessRows(width, height, src, scratch.get(), out);
    // The joined map holds only 0 and 255, so binarising it at 32 leaves it as it is.
    u_wtfile(dst, "orgEdgeXY.raw", size);
    u_wtfile(dst, "binary.raw", size);
}

void preImageProcessForMathing(int width, int height, unsigned char* src, unsigned char* dst) {
    const int size = width * height;
    logPipelineStart(width, height);
    u_wtfile(src, "inImg.raw", size);
    auto scratch = newRows(preImageProcessForMathingScratchBytes(width));
    PlaneRows out(dst, width);
    preImageProcessForMathingRows(width, height, src, scratch.get(), out);
    u_wtfile(dst, "binary.raw", size);
}

namespace reference {

void preImageProcess(int width, int height, unsigned char* src, unsigned char* dst) {
    const int size = width * height;
    auto smoothed = newPlane(size);
    auto high = newPlane(size);
    auto edgeX = newPlane(size);
    auto edgeY = newPlane(size);
    auto negative = newPlane(size);
    auto edge = newPlane(size);
    auto joined = newPlane(size);

    LOGV("Extracting...  %d %d\n", width, height);
    u_wtfile(src, "inImg.raw", size);
    reference::filterGaussian(src, smoothed.get(), width, height, kSmoothingType);
    u_wtfile(smoothed.get(), "gausu.raw", size);
    reference::filterHighPass(smoothed.get(), high.get(), width, height, kHighPassThreshold);
    u_wtfile(high.get(), "high.raw", size);
    reference::differentialEdgeX(high.get(), edgeX.get(), width, height, kRatioThreshold, kRatioOffset, 0);
    u_wtfile(edgeX.get(), "orgEdgeX.raw", size);
    reference::differentialEdgeY(high.get(), edgeY.get(), width, height, kRatioThreshold, kRatioOffset, 0);
    u_wtfile(edgeY.get(), "orgEdgeY.raw", size);
    // Dump-only stages: the negative and its edges never reach the destination.
    reference::filterNegative(high.get(), negative.get(), width, height);
    u_wtfile(negative.get(), "nagative.raw", size);
    reference::filterEdge(negative.get(), edge.get(), width, height, kEdgeType);
    u_wtfile(edge.get(), "edge.raw", size);
    for (int i = 0; i < size; ++i) joined[i] = (edgeX[i] != 0 || edgeY[i] != 0) ? 255 : 0;
    u_wtfile(joined.get(), "orgEdgeXY.raw", size);
    reference::binarizeImage(joined.get(), dst, width, height, 32);
    u_wtfile(dst, "binary.raw", size);
}

void preImageProcessForMathing(int width, int height, unsigned char* src, unsigned char* dst) {
    const int size = width * height;
    auto smoothed = newPlane(size);
    auto high = newPlane(size);
    auto negative = newPlane(size);
    auto edge = newPlane(size);

    LOGV("Extracting...  %d %d\n", width, height);
    u_wtfile(src, "inImg.raw", size);
    reference::filterGaussian(src, smoothed.get(), width, height, kSmoothingType);
    u_wtfile(smoothed.get(), "gausu.raw", size);
    // Dump only: the high-passed plane feeds nothing.
    reference::filterHighPass(smoothed.get(), high.get(), width, height, kHighPassThreshold);
    u_wtfile(high.get(), "high.raw", size);
    // The negative is taken of the smoothed plane, not of the high-passed one.
    reference::filterNegative(smoothed.get(), negative.get(), width, height);
    u_wtfile(negative.get(), "nagative.raw", size);
    reference::filterEdge(negative.get(), edge.get(), width, height, kEdgeType);
    u_wtfile(edge.get(), "edge.raw", size);
    reference::binarizeImage(edge.get(), dst, width, height, 64);
    u_wtfile(dst, "binary.raw", size);
}

void preImageProcessUsedStages(int width, int height, unsigned char* src, unsigned char* dst) {
    const int size = width * height;
    auto smoothed = newPlane(size);
    auto high = newPlane(size);
    auto edgeX = newPlane(size);
    auto edgeY = newPlane(size);
    auto joined = newPlane(size);

    LOGV("Extracting...  %d %d\n", width, height);
    reference::filterGaussian(src, smoothed.get(), width, height, kSmoothingType);
    reference::filterHighPass(smoothed.get(), high.get(), width, height, kHighPassThreshold);
    reference::differentialEdgeX(high.get(), edgeX.get(), width, height, kRatioThreshold, kRatioOffset, 0);
    reference::differentialEdgeY(high.get(), edgeY.get(), width, height, kRatioThreshold, kRatioOffset, 0);
    for (int i = 0; i < size; ++i) joined[i] = (edgeX[i] != 0 || edgeY[i] != 0) ? 255 : 0;
    reference::binarizeImage(joined.get(), dst, width, height, 32);
}

void preImageProcessForMathingUsedStages(int width, int height, unsigned char* src, unsigned char* dst) {
    const int size = width * height;
    auto smoothed = newPlane(size);
    auto negative = newPlane(size);
    auto edge = newPlane(size);

    LOGV("Extracting...  %d %d\n", width, height);
    reference::filterGaussian(src, smoothed.get(), width, height, kSmoothingType);
    reference::filterNegative(smoothed.get(), negative.get(), width, height);
    reference::filterEdge(negative.get(), edge.get(), width, height, kEdgeType);
    reference::binarizeImage(edge.get(), dst, width, height, 64);
}

}  // namespace reference

int u_wtfile(unsigned char* /*plane*/, char const* /*name*/, int /*size*/) { return 1; }

int u_rdfile(unsigned char* buffer, char const* path, int size) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        LOGV(" Read file error!\n\a");
        std::exit(1);
    }
    if (size > 0) {
        size_t got = std::fread(buffer, 1, static_cast<size_t>(size), f);
        (void)got;  // a short read keeps the rest of the buffer as it was
    }
    std::fclose(f);
    return 1;
}

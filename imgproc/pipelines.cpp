// The localisation and matching pipelines, and the dump hooks.
//
// Each pipeline owns its scratch planes for the length of one call and hands every stage's
// plane to u_wtfile in the order the stages run.
#include "imgproc/pipelines.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "imgproc/filters.h"
#include "imgproc/plane_ops.h"
#include "imgproc/ratio_edges.h"
#include "tavrel_log.h"

namespace {

// Both pipelines cut at 96 after smoothing and take Prewitt edges.
constexpr int kHighPassThreshold = 96;
constexpr int kSmoothingType = 2;
constexpr int kEdgeType = 2;

std::unique_ptr<unsigned char[]> newPlane(int size) {
    return std::unique_ptr<unsigned char[]>(new unsigned char[size > 0 ? size : 0]);
}

}  // namespace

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
    filterGaussian(src, smoothed.get(), width, height, kSmoothingType);
    u_wtfile(smoothed.get(), "gausu.raw", size);
    filterHighPass(smoothed.get(), high.get(), width, height, kHighPassThreshold);
    u_wtfile(high.get(), "high.raw", size);
    differentialEdgeX(high.get(), edgeX.get(), width, height, 1.05f, 3, 0);
    u_wtfile(edgeX.get(), "orgEdgeX.raw", size);
    differentialEdgeY(high.get(), edgeY.get(), width, height, 1.05f, 3, 0);
    u_wtfile(edgeY.get(), "orgEdgeY.raw", size);
    // Dump-only stages: the negative and its edges never reach the destination.
    filterNegative(high.get(), negative.get(), width, height);
    u_wtfile(negative.get(), "nagative.raw", size);
    filterEdge(negative.get(), edge.get(), width, height, kEdgeType);
    u_wtfile(edge.get(), "edge.raw", size);
    for (int i = 0; i < size; ++i) joined[i] = (edgeX[i] != 0 || edgeY[i] != 0) ? 255 : 0;
    u_wtfile(joined.get(), "orgEdgeXY.raw", size);
    binarizeImage(joined.get(), dst, width, height, 32);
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
    filterGaussian(src, smoothed.get(), width, height, kSmoothingType);
    u_wtfile(smoothed.get(), "gausu.raw", size);
    // Dump only: the high-passed plane feeds nothing.
    filterHighPass(smoothed.get(), high.get(), width, height, kHighPassThreshold);
    u_wtfile(high.get(), "high.raw", size);
    // The negative is taken of the smoothed plane, not of the high-passed one.
    filterNegative(smoothed.get(), negative.get(), width, height);
    u_wtfile(negative.get(), "nagative.raw", size);
    filterEdge(negative.get(), edge.get(), width, height, kEdgeType);
    u_wtfile(edge.get(), "edge.raw", size);
    binarizeImage(edge.get(), dst, width, height, 64);
    u_wtfile(dst, "binary.raw", size);
}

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

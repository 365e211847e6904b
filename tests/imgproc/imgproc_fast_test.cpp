// The fast plane operations, filters, ratio detectors and pipelines against their straightforward
// versions: the same output bytes (destinations start from the same fill) and the same log lines,
// on random, tile-like and extreme planes of edge sizes and of working sizes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu.h"
#include "imgproc/filters.h"
#include "imgproc/pipelines.h"
#include "imgproc/plane_ops.h"
#include "imgproc/ratio_edges.h"
#include "testsupport/log_capture.h"
#include "testsupport/tile_plane.h"

namespace {

using Plane = std::vector<unsigned char>;

Plane randomPlane(int w, int h, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so a failing plane comes out the
    // same on the next run and on other platforms.
    std::mt19937 rng(seed);
    Plane p(static_cast<size_t>(w) * h);
    for (auto& v : p) v = static_cast<unsigned char>(rng());
    return p;
}


// Stripes of 0 and 255 three pixels wide, crossed: the largest gradients, wrapped magnitudes.
Plane extremePlane(int w, int h) {
    Plane p(static_cast<size_t>(w) * h);
    // The blocks are 3 wide and 4 high and alternate like a chessboard: (0, 0) is 0, (3, 0) and
    // (0, 4) are 255, and (3, 4) is 0 again. A Prewitt sum across a vertical side reaches 3 * 255
    // = 765, which wraps past 256 twice and leaves 253.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[x + y * w] = (((x / 3) ^ (y / 4)) & 1) ? 255 : 0;
    return p;
}

// src holds w * h bytes, row after row with no padding. name goes into the failure messages.
struct Case {
    std::string name;
    int w, h;
    Plane src;
};

// Every plane kind on a list of edge and working sizes.
std::vector<Case> cases(bool large) {
    std::vector<std::pair<int, int>> sizes;
    // On these planes the border is much or all of the area: below 3 in either direction a 3 x 3
    // window never lies wholly inside.
    for (int w = 1; w <= 6; ++w)
        for (int h = 1; h <= 6; ++h) sizes.emplace_back(w, h);
    // SSE2 and NEON registers hold 16 bytes and AVX2 registers 32, so widths just below, at and
    // just above multiples of these cover rows with no full block, exact blocks and short
    // remainders. 35 is 32 plus the offset of 3 used in the ratio edge tests.
    for (int w : {7, 8, 15, 16, 17, 31, 32, 33, 34, 35, 36, 63, 64, 65, 66, 67, 70})
        for (int h : {1, 3, 7, 70}) sizes.emplace_back(w, h);
    // The same kind of boundary in the other direction, for operations that work down the columns.
    for (int h : {8, 31, 33, 35, 64, 66, 69})
        for (int w : {3, 7, 70}) sizes.emplace_back(w, h);
    if (large) {
        sizes.emplace_back(1200, 160);
        sizes.emplace_back(1200, 600);
    }
    std::vector<Case> out;
    // The seed moves on with each random and tile plane, so no two share one. Inserting a size
    // changes the content of the planes after it.
    unsigned seed = 1;
    for (auto [w, h] : sizes) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        out.push_back({"random " + size, w, h, randomPlane(w, h, seed++)});
        out.push_back({"tiles " + size, w, h, tilePlane(w, h, seed++)});
        // The limit of 4900 pixels leaves out just the two large sizes; the others are at most 70
        // x 70.
        if (w * h <= 70 * 70) out.push_back({"extreme " + size, w, h, extremePlane(w, h)});
    }
    return out;
}

const std::vector<Case>& smallCases() {
    // Built on the first call and kept until the process ends, so the tests can hold references
    // into it and the planes are generated once.
    static const std::vector<Case> all = cases(false);
    return all;
}
const std::vector<Case>& allCases() {
    static const std::vector<Case> all = cases(true);
    return all;
}

using PlaneOp = std::function<void(unsigned char* src, unsigned char* dst, int w, int h)>;

// Runs both versions on copies of the case's plane into destinations of the same fill, and
// compares destinations, sources and log lines; the fast one on every kernel set.
void expectSameOn(KernelSet set, const Case& c, const PlaneOp& fast, const PlaneOp& ref, const std::string& what) {
    Plane srcF = c.src, srcR = c.src;
    // Both destinations start with the same fill, so a pixel that one version writes and the other
    // skips shows up unless the value written happens to be 0xA5. The extra byte lies just past
    // the plane and catches a write one beyond its end.
    Plane dstF(c.src.size() + 1, 0xA5), dstR(c.src.size() + 1, 0xA5);
    std::vector<std::string> logF, logR;
    {
        // The choice and the capture both end with this block, so the reference below runs under
        // the thread's usual set and its log records do not mix with these.
        const ScopedKernelSet chosen(set);
        LogCapture cap;
        fast(srcF.data(), dstF.data(), c.w, c.h);
        logF = cap.lines();
    }
    {
        LogCapture cap;
        ref(srcR.data(), dstR.data(), c.w, c.h);
        logR = cap.lines();
    }
    ASSERT_EQ(dstF, dstR) << what << " on " << c.name << " (" << kernelSetName(set) << ")";
    // Only the fast version's source is compared, against the untouched plane of the case.
    ASSERT_EQ(srcF, c.src) << what << " changed its source on " << c.name << " (" << kernelSetName(set) << ")";
    ASSERT_EQ(logF, logR) << what << " on " << c.name << " (" << kernelSetName(set) << ")";
}

void expectSame(const Case& c, const PlaneOp& fast, const PlaneOp& ref, const std::string& what) {
    for (KernelSet set : availableKernelSets()) {
        expectSameOn(set, c, fast, ref, what);
        // A failed ASSERT returns only from expectSameOn, so the loop has to ask whether to stop.
        // The flag stays set for the rest of the running test, so later cases end after their
        // first kernel set.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The same for a point operation run in place.
void expectSameInPlace(const Case& c, const PlaneOp& fast, const PlaneOp& ref, const std::string& what) {
    for (KernelSet set : availableKernelSets()) {
    SCOPED_TRACE(kernelSetName(set));
    // One buffer is both source and destination, so there is no separate source to check. This
    // suits only operations where each output depends on its own pixel; a filter with a window
    // would read neighbours already overwritten.
    Plane f = c.src, r = c.src;
    std::vector<std::string> logF, logR;
    {
        const ScopedKernelSet chosen(set);
        LogCapture cap;
        fast(f.data(), f.data(), c.w, c.h);
        logF = cap.lines();
    }
    {
        LogCapture cap;
        ref(r.data(), r.data(), c.w, c.h);
        logR = cap.lines();
    }
    // This returns from the whole function, so a difference on one kernel set also skips the sets
    // after it.
    ASSERT_EQ(f, r) << what << " in place on " << c.name;
    ASSERT_EQ(logF, logR) << what << " in place on " << c.name;
    }
}

TEST(ImgprocFast, PointOperations) {
    for (const Case& c : allCases()) {
        expectSame(c, filterNegative, reference::filterNegative, "filterNegative");
        expectSameInPlace(c, filterNegative, reference::filterNegative, "filterNegative");
        // -1 and 300 lie outside the byte range: cut to a byte they would act as 255 and 44. 127
        // and 128 lie on either side of the sign bit, where a signed byte comparison changes its
        // answer.
        for (int t : {-1, 0, 32, 64, 127, 128, 200, 254, 255, 300}) {
            const std::string what = "binarizeImage " + std::to_string(t);
            auto fast = [t](unsigned char* s, unsigned char* d, int w, int h) { binarizeImage(s, d, w, h, t); };
            auto ref = [t](unsigned char* s, unsigned char* d, int w, int h) { reference::binarizeImage(s, d, w, h, t); };
            expectSame(c, fast, ref, what);
            expectSameInPlace(c, fast, ref, what);
        }
        // 0 and 255 log and leave the destination alone.
        for (int t : {96, 1, 2, 127, 128, 254, 0, 255, 300, -3}) {
            const std::string what = "filterHighPass " + std::to_string(t);
            auto fast = [t](unsigned char* s, unsigned char* d, int w, int h) { filterHighPass(s, d, w, h, t); };
            auto ref = [t](unsigned char* s, unsigned char* d, int w, int h) { reference::filterHighPass(s, d, w, h, t); };
            // When both versions leave the destination alone it still holds the fill, so this
            // compares the untouched bytes as well as the log lines.
            expectSame(c, fast, ref, what);
            expectSameInPlace(c, fast, ref, what);
        }
    }
}

TEST(ImgprocFast, Filters) {
    for (const Case& c : allCases()) {
        // The type has no effect on smoothing, so 0 and -5 must give the same plane as 2.
        for (int type : {2, 0, -5}) {
            expectSame(
                c, [type](unsigned char* s, unsigned char* d, int w, int h) { filterGaussian(s, d, w, h, type); },
                [type](unsigned char* s, unsigned char* d, int w, int h) { reference::filterGaussian(s, d, w, h, type); },
                "filterGaussian " + std::to_string(type));
        }
        // Just the valid types: any other would end the test process at the first pixel.
        for (int type : {1, 2, 3}) {
            expectSame(
                c, [type](unsigned char* s, unsigned char* d, int w, int h) { filterEdge(s, d, w, h, type); },
                [type](unsigned char* s, unsigned char* d, int w, int h) { reference::filterEdge(s, d, w, h, type); },
                "filterEdge " + std::to_string(type));
        }
    }
}

TEST(ImgprocFast, FiltersOnPlanesWithoutPixelsWriteNothing) {
    Plane src(8, 9), dst(8, 0x77);
    // A negative side gives a negative product, such as -2 * 3 = -6, which becomes a huge count if
    // it is turned into an unsigned size before it is tested.
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-2, 3}, {3, -2}}) {
        filterGaussian(src.data(), dst.data(), w, h, 2);
        filterEdge(src.data(), dst.data(), w, h, 7);  // no pixel evaluated: no exit either
        differentialEdgeX(src.data(), dst.data(), w, h, 1.05f, 3, 0);
        differentialEdgeY(src.data(), dst.data(), w, h, 1.05f, 3, 0);
        filterNegative(src.data(), dst.data(), w, h);
        binarizeImage(src.data(), dst.data(), w, h, 3);
        filterHighPass(src.data(), dst.data(), w, h, 96);
    }
    // One destination serves all the calls, so a single check at the end covers them, though it
    // does not tell which one wrote.
    EXPECT_EQ(dst, Plane(8, 0x77));
}

TEST(ImgprocFast, RatioEdgesOfThePipeline) {
    for (const Case& c : allCases()) {
        // On planes up to 3 pixels wide, a step of 3 from any pixel along the row ends outside the
        // plane; the narrow cases therefore test nothing but outside references.
        expectSame(
            c, [](unsigned char* s, unsigned char* d, int w, int h) { differentialEdgeX(s, d, w, h, 1.05f, 3, 0); },
            [](unsigned char* s, unsigned char* d, int w, int h) { reference::differentialEdgeX(s, d, w, h, 1.05f, 3, 0); },
            "differentialEdgeX");
        expectSame(
            c, [](unsigned char* s, unsigned char* d, int w, int h) { differentialEdgeY(s, d, w, h, 1.05f, 3, 0); },
            [](unsigned char* s, unsigned char* d, int w, int h) { reference::differentialEdgeY(s, d, w, h, 1.05f, 3, 0); },
            "differentialEdgeY");
    }
}

TEST(ImgprocFast, RatioEdgesOfOtherParameters) {
    // Thresholds at and below 1 (a zero reference can mark) and without a line form (1.01),
    // offsets that reach past the plane on either side, and half-windows other than 0 (the
    // straightforward path).
    struct Params {
        float t;
        int offset, half;
    };
    // Offsets of 40 and -40 go past the whole plane on sides of up to 40 pixels but stay partly
    // inside on sides of 63 to 70, so both situations occur. Negative offsets swap the side on
    // which the plane runs out.
    const Params params[] = {{1.05f, 0, 0},   {1.05f, 1, 0},  {1.05f, 5, 0},   {1.05f, -2, 0}, {1.05f, 40, 0},
                             {1.05f, -40, 0}, {1.0f, 3, 0},   {0.99f, 3, 0},   {0.5f, 7, 0},   {1.5f, 2, 0},
                             {1.01f, 3, 0},   {1.01f, -5, 0}, {1.05f, 3, 1},   {1.05f, 3, -1}, {0.99f, 4, -2},
                             {2.0f, 1, 2}};
    // Each plane goes through 16 parameter sets in two directions on every available kernel set,
    // so the two large sizes are left out here.
    for (const Case& c : smallCases()) {
        for (const Params& p : params) {
            const std::string what = ::testing::PrintToString(p.t) + " offset " + std::to_string(p.offset) +
                                     " half " + std::to_string(p.half);
            expectSame(
                c, [p](unsigned char* s, unsigned char* d, int w, int h) { differentialEdgeX(s, d, w, h, p.t, p.offset, p.half); },
                [p](unsigned char* s, unsigned char* d, int w, int h) {
                    reference::differentialEdgeX(s, d, w, h, p.t, p.offset, p.half);
                },
                "differentialEdgeX " + what);
            expectSame(
                c, [p](unsigned char* s, unsigned char* d, int w, int h) { differentialEdgeY(s, d, w, h, p.t, p.offset, p.half); },
                [p](unsigned char* s, unsigned char* d, int w, int h) {
                    reference::differentialEdgeY(s, d, w, h, p.t, p.offset, p.half);
                },
                "differentialEdgeY " + what);
        }
    }
}

TEST(ImgprocFast, PipelinesWithTheirLogLines) {
    for (const Case& c : allCases()) {
        // The pipelines take the sizes first, so the lambda reorders the arguments to fit PlaneOp.
        // Only the final plane, the source and the log are compared; lines must match in text and
        // in order, so a step that logs cannot be dropped or moved unnoticed.
        expectSame(
            c, [](unsigned char* s, unsigned char* d, int w, int h) { preImageProcess(w, h, s, d); },
            [](unsigned char* s, unsigned char* d, int w, int h) { reference::preImageProcess(w, h, s, d); },
            "preImageProcess");
        expectSame(
            c, [](unsigned char* s, unsigned char* d, int w, int h) { preImageProcessForMathing(w, h, s, d); },
            [](unsigned char* s, unsigned char* d, int w, int h) { reference::preImageProcessForMathing(w, h, s, d); },
            "preImageProcessForMathing");
    }
}

TEST(ImgprocFast, PipelinesOnUniformPlanes) {
    // Uniform planes put every pixel on the same side of each test: a wrong border or fill
    // shows as a whole ring or a whole plane.
    for (int v : {0, 1, 95, 96, 97, 110, 200, 255}) {
        // 1 x 1, 2 x 9 and 9 x 2 have no interior pixel and 3 x 3 has exactly one. 12 x 12 is
        // narrower than a 16-byte register, and 40 x 33 passes 32 in both directions, leaving
        // remainders of 8 and 1.
        for (auto [w, h] : {std::pair{12, 12}, {1, 1}, {2, 9}, {9, 2}, {3, 3}, {40, 33}}) {
            const Case c{"uniform " + std::to_string(v), w, h, Plane(static_cast<size_t>(w) * h, static_cast<unsigned char>(v))};
            expectSame(
                c, [](unsigned char* s, unsigned char* d, int w, int h) { preImageProcess(w, h, s, d); },
                [](unsigned char* s, unsigned char* d, int w, int h) { reference::preImageProcess(w, h, s, d); },
                "preImageProcess");
            expectSame(
                c, [](unsigned char* s, unsigned char* d, int w, int h) { preImageProcessForMathing(w, h, s, d); },
                [](unsigned char* s, unsigned char* d, int w, int h) { reference::preImageProcessForMathing(w, h, s, d); },
                "preImageProcessForMathing");
        }
    }
}

}  // namespace

// The localisation and matching pipelines and the dump hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "imgproc/filters.h"
#include "imgproc/pipelines.h"
#include "imgproc/plane_ops.h"
#include "imgproc/ratio_edges.h"
#include "testsupport/log_capture.h"

namespace {

using Plane = std::vector<unsigned char>;

// The standard fixes the sequence mt19937 yields for a seed, and masking its output directly
// avoids the library distributions, whose results may differ between implementations. A failing
// plane can therefore be reproduced from its size and seed.
Plane randomPlane(int size, unsigned seed) {
    std::mt19937 rng(seed);
    Plane p(static_cast<size_t>(size));
    for (auto& v : p) v = static_cast<unsigned char>(rng() & 0xFF);
    return p;
}

// Distance of (x, y) from the nearest side: 0 on the outermost ring.
int ring(int x, int y, int w, int h) {
    int d = x;
    if (y < d) d = y;
    if (w - 1 - x < d) d = w - 1 - x;
    if (h - 1 - y < d) d = h - 1 - y;
    return d;
}

TEST(Pipelines, AllZeroGivesAllZeroAndOneLogLine) {
    const int w = 9, h = 7;
    Plane src(w * h, 0);
    for (auto pipeline : {preImageProcess, preImageProcessForMathing}) {
        Plane dst(w * h, 123);
        LogCapture cap;
        pipeline(w, h, src.data(), dst.data());
        EXPECT_EQ(dst, Plane(w * h, 0));
        EXPECT_EQ(cap.lines(), std::vector<std::string>{"Extracting...  9 7\n"});
        // Both pipelines must leave their input as it was.
        EXPECT_EQ(src, Plane(w * h, 0));
    }
}

TEST(Pipelines, Uniform255GivesTheirRings) {
    const int n = 12;
    Plane src(n * n, 255);
    // Stage values of the Part's example, so a wrong stage shows where it goes wrong.
    Plane smoothed(n * n), high(n * n);
    filterGaussian(src.data(), smoothed.data(), n, n, 2);
    // The high pass stretches values above 96 to the full range: 223 becomes (223 - 96) * 255 /
    // 159 = 203.7, stored as 203.
    filterHighPass(smoothed.data(), high.data(), n, n, 96);
    EXPECT_EQ(smoothed[5 + 5 * n], 223);
    EXPECT_EQ(high[5 + 5 * n], 203);
    // This is on the top side and the next one on the left side. The plane is uniform and square,
    // so 101 against 126 shows that the smoothing treats x and y differently; swapped axes would
    // fail here.
    EXPECT_EQ(high[5], 101);
    EXPECT_EQ(high[5 * n], 126);
    EXPECT_EQ(high[0], 49);

    Plane loc(n * n, 7), match(n * n, 7);
    preImageProcess(n, n, src.data(), loc.data());
    preImageProcessForMathing(n, n, src.data(), match.data());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The two pipelines differ in where they mark the border: localisation on the
            // outermost ring, matching on the next ring inwards. The flat interior holds no edge
            // for either.
            const int r = ring(x, y, n, n);
            EXPECT_EQ(loc[x + y * n], r == 0 ? 255 : 0) << x << "," << y;
            EXPECT_EQ(match[x + y * n], r == 1 ? 255 : 0) << x << "," << y;
        }
}

TEST(Pipelines, LocalisationJoinsBothRatioMapsOfTheHighPassedSmoothedPlane) {
    const int w = 31, h = 23;
    Plane src = randomPlane(w * h, 7);
    Plane g(w * h), hp(w * h), ex(w * h), ey(w * h);
    // The expected plane is built stage by stage, each reading the previous output: smoothing,
    // then the high pass, then both ratio maps from the same high-passed plane. A pixel is marked
    // when either map is non-zero.
    filterGaussian(src.data(), g.data(), w, h, 0);
    filterHighPass(g.data(), hp.data(), w, h, 96);
    differentialEdgeX(hp.data(), ex.data(), w, h, 1.05f, 3, 0);
    differentialEdgeY(hp.data(), ey.data(), w, h, 1.05f, 3, 0);
    Plane dst(w * h, 1);
    preImageProcess(w, h, src.data(), dst.data());
    int marks = 0;
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(dst[i], (ex[i] || ey[i]) ? 255 : 0) << i;
        marks += dst[i] != 0;
    }
    // Guards against an empty comparison: planes with no marks, or with nothing but marks, could
    // agree without exercising the join.
    EXPECT_GT(marks, 0);
    EXPECT_LT(marks, w * h);
}

TEST(Pipelines, MatchingBinarisesWrappedPrewittBytesOfTheSmoothedPlane) {
    const int w = 29, h = 17;
    Plane src = randomPlane(w * h, 11);
    Plane g(w * h), neg(w * h), e(w * h), want(w * h);
    filterGaussian(src.data(), g.data(), w, h, 2);
    filterNegative(g.data(), neg.data(), w, h);
    filterEdge(neg.data(), e.data(), w, h, 2);
    binarizeImage(e.data(), want.data(), w, h, 64);
    Plane dst(w * h, 1);
    preImageProcessForMathing(w, h, src.data(), dst.data());
    EXPECT_EQ(dst, want);
    // Negating the smoothed plane changes no surviving magnitude.
    Plane direct(w * h), directBin(w * h);
    // Negation turns v into 255 - v. The Prewitt weights sum to 0, so the constant cancels and
    // only the sign of the gradient flips. This chain without the negation must therefore binarise
    // to the same plane.
    filterEdge(g.data(), direct.data(), w, h, 2);
    binarizeImage(direct.data(), directBin.data(), w, h, 64);
    EXPECT_EQ(dst, directBin);
}

// The benchmarks' baselines without the dump-only stages give the reference's planes and log.
TEST(Pipelines, UsedStagesReferencesMatchTheFullChains) {
    const int sizes[][2] = {{1, 1}, {7, 5}, {64, 33}, {200, 120}};
    for (const auto& wh : sizes) {
        const int w = wh[0], h = wh[1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Plane src = randomPlane(w * h, static_cast<unsigned>(w * 31 + h));
        for (int chain = 0; chain < 2; ++chain) {
            // The different fill values, 1 and 2, make the comparison fail if both chains leave
            // the same pixel unwritten.
            Plane full(src.size(), 1), used(src.size(), 2);
            std::vector<std::string> fullLog, usedLog;
            {
                // Each run has its own capture in its own scope, which keeps the two logs apart so
                // that they can be compared line by line.
                LogCapture cap;
                (chain == 0 ? reference::preImageProcess : reference::preImageProcessForMathing)(w, h, src.data(),
                                                                                              full.data());
                fullLog = cap.lines();
            }
            {
                LogCapture cap;
                (chain == 0 ? reference::preImageProcessUsedStages : reference::preImageProcessForMathingUsedStages)(
                    w, h, src.data(), used.data());
                usedLog = cap.lines();
            }
            EXPECT_TRUE(full == used) << "chain " << chain;
            EXPECT_EQ(fullLog, usedLog);
        }
    }
}

TEST(Pipelines, DumpHookDoesNothingAndReturnsOne) {
    Plane p = {1, 2, 3};
    EXPECT_EQ(u_wtfile(p.data(), "x.raw", 3), 1);
    // Null pointers and a negative size are accepted because the hook uses none of its arguments.
    EXPECT_EQ(u_wtfile(nullptr, nullptr, -5), 1);
    EXPECT_EQ(p, (Plane{1, 2, 3}));
}

TEST(Pipelines, ReadFileReplacesOnlyTheBytesTheFileHolds) {
    // The process id keeps test processes that run at the same time from sharing one file.
    const std::string path = std::string(::testing::TempDir()) + "imgproc_rd_" + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The 0 in the middle would expose a reader that treats the data as text and stops there.
    const unsigned char bytes[3] = {10, 0, 250};
    std::fwrite(bytes, 1, 3, f);
    std::fclose(f);
    Plane buf(6, 9);
    // Asking for 6 bytes from a file of 3 is not an error: the call still returns 1 and the tail
    // keeps its 9s. The caller cannot learn from the result how many bytes arrived.
    EXPECT_EQ(u_rdfile(buf.data(), path.c_str(), 6), 1);
    EXPECT_EQ(buf, (Plane{10, 0, 250, 9, 9, 9}));
    Plane two(4, 9);
    // Here the requested count is the limit, so the third byte of the file is not stored.
    EXPECT_EQ(u_rdfile(two.data(), path.c_str(), 2), 1);
    EXPECT_EQ(two, (Plane{10, 0, 9, 9}));
    std::remove(path.c_str());
}

using PipelinesDeathTest = ::testing::Test;

// A file that cannot be opened ends the process with status 1, and the message carries a bell
// character before its last newline.
TEST(PipelinesDeathTest, ReadFileOfMissingPathLogsAndExitsWithOne) {
    Plane buf(4);
    EXPECT_EXIT(
        {
            setenv("TAVREL_LOG", "stderr", 1);
            u_rdfile(buf.data(), "/nonexistent/imgproc/none.raw", 4);
        },
        ::testing::ExitedWithCode(1), "^V/native:  Read file error!\n\a\n$");
}

}  // namespace

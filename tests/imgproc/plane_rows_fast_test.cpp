// The arithmetic behind the fast plane paths, checked over every input it can meet, and every
// row-kernel set against the portable one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imgproc/filters.h"
#include "imgproc/plane_ops.h"
#include "imgproc/plane_rows.h"
#include "imgproc/ratio_edges.h"

namespace {

using Plane = std::vector<unsigned char>;

// Shared by the tests that walk whole tables. Besides ordinary ratios it holds values below 1,
// where two equal bytes already mark, a negative one, and NaN and infinity, which the builder has
// to accept like the rest.
const float kThresholds[] = {1.05f, 1.0f,  0.99f, 1.5f, 2.0f, 1.2f,  0.5f, 1e-3f, 300.0f,
                             -1.0f, 1.01f, 3.7f,  std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};

TEST(PlaneRowsFast, RatioTableIsTheStraightforwardTestOnAllPairs) {
    // Row 0 holds the own byte b everywhere, row 3 the reference a = x; the straightforward
    // detector across rows then decides every pair (a, b) in row 0 of its output.
    const int w = 256, h = 8;
    // With 8 rows, row 0 lies in the upper half and looks 3 rows down, so column x of the output
    // decides the pair (a = x, b). Row 3 is filled once, and only row 0 changes with b.
    Plane src(w * h, 0), out(w * h);
    for (int x = 0; x < w; ++x) src[x + 3 * w] = static_cast<unsigned char>(x);
    for (float t : kThresholds) {
        SCOPED_TRACE(t);
        RatioTable table;
        buildRatioTable(t, table);
        for (int b = 0; b < 256; ++b) {
            for (int x = 0; x < w; ++x) src[x] = static_cast<unsigned char>(b);
            reference::differentialEdgeY(src.data(), out.data(), w, h, t, 3, 0);
            for (int a = 0; a < 256; ++a) {
                // One bound per own byte can stand for the whole comparison only if marking is
                // monotonic in a: nothing below minRef[b] marks and everything from it up does.
                // Checking all 256 references for each b proves that too.
                ASSERT_EQ(out[a] == 255, a >= table.minRef[b]) << "a=" << a << " b=" << b;
                ASSERT_EQ(ratioMarks(a, b, t), out[a] == 255) << "a=" << a << " b=" << b;
            }
        }
    }
}

// These bounds follow from (a + 0.1) / (b + 0.1) > 1.05, that is 200a > 210b + 1. For b = 100 the
// right side is 21001, so a must exceed 105.005 and the first marking byte is 106.
TEST(PlaneRowsFast, RatioTableOfThePipelineThreshold) {
    RatioTable table;
    buildRatioTable(1.05f, table);
    EXPECT_TRUE(table.byteForm);
    EXPECT_EQ(table.minRef[0], 1);
    EXPECT_EQ(table.minRef[20], 22);
    EXPECT_EQ(table.minRef[100], 106);
    EXPECT_EQ(table.minRef[200], 211);
    EXPECT_EQ(table.minRef[242], 255);
    // For b = 243 a reference would have to exceed 255.155, which no byte does; 256 stands for
    // "never marks".
    EXPECT_EQ(table.minRef[243], 256);
    EXPECT_EQ(table.minRef[255], 256);
    EXPECT_TRUE(table.lineForm);
    // Below 1 a zero reference marks a zero own byte: no byte form.
    buildRatioTable(0.99f, table);
    EXPECT_EQ(table.minRef[0], 0);
    EXPECT_FALSE(table.byteForm);
    EXPECT_FALSE(table.lineForm);
}

TEST(PlaneRowsFast, RatioLineFormReproducesTheTableWhereverItIsKept) {
    int kept = 0;
    for (float t : kThresholds) {
        RatioTable table;
        buildRatioTable(t, table);
        if (!table.lineForm) continue;
        ++kept;
        for (int b = 0; b < 256; ++b) {
            // The bound is the largest reference that does not mark, hence the + 1 below. The
            // threshold test rearranges to a - b > (t - 1)(10b + 1) / 10, so the excess over b is
            // a multiple of 10b + 1, held here in 16-bit fixed point. At 1.05 and b = 100 the
            // shifted product must be 5, giving 105 and a table entry of 106.
            int bound = b + (((10 * b + 1) * table.slope) >> 16);
            // Without the clamp a steep slope would run past 256, the entry that means no byte
            // marks.
            if (bound > 255) bound = 255;
            ASSERT_EQ(bound + 1, table.minRef[b]) << t << " b=" << b;
        }
    }
    // Tables without a line form are skipped above, so this keeps the test from passing with
    // hardly anything compared.
    EXPECT_GE(kept, 5);
}

TEST(PlaneRowsFast, HighPassMapIsTheStraightforwardStretchAndItsMultiplyFormHoldsForEveryThreshold) {
    Plane all(256);
    for (int v = 0; v < 256; ++v) all[v] = static_cast<unsigned char>(v);
    for (int t = -40; t <= 300; ++t) {
        // Thresholds 0 and 255 are left out of the comparison; all others from -40 to 300 are
        // covered, including those no byte can reach.
        if (t == 0 || t == 255) continue;
        SCOPED_TRACE(t);
        HighPassMap map;
        buildHighPassMap(t, map);
        Plane want(256);
        reference::filterHighPass(all.data(), want.data(), 256, 1, t);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(map.table[v], want[v]) << v;
        // The multiply form is offered for exactly 1 to 254; for other thresholds only the table
        // is checked.
        EXPECT_EQ(map.multiplyForm, t >= 1 && t <= 254);
        if (!map.multiplyForm) continue;
        for (int v = 0; v < 256; ++v) {
            const int k = v < t ? 0 : v - t;
            // k is the distance above the cut, 0 for bytes below it, so v = 200 at t = 96 gives k
            // = 104. The factor is split into a whole part and a 16-bit fraction, and the
            // truncating shift has to land on the same byte as the reference for every v.
            ASSERT_EQ(map.whole * k + ((k * map.frac) >> 16), want[v]) << v;
            // A fraction under 65536 fits an unsigned 16-bit lane.
            ASSERT_LT(map.frac, 65536);
        }
    }
}

// The magnitude as the straightforward filter computes it.
int referenceMagnitude(int squares) {
    // The cast to int truncates rather than rounds. The detour through float loses nothing for the
    // sums tested here, which all stay below 2^24.
    return static_cast<int>(std::sqrt(static_cast<double>(static_cast<float>(squares))));
}

TEST(PlaneRowsFast, WrappedPrewittTestOnSquaresMatchesTheMagnitudeByte) {
    // Every gx^2 + gy^2 that 8-bit input can give under the Prewitt pair.
    const int largest = 2 * 765 * 765;
    for (int s = 0; s <= largest; ++s) {
        // The magnitude is cut to its low byte before the comparison, so marking is not monotonic
        // in s: 4225 has root 65 and marks, 65536 has root 256, which wraps to 0 and does not, and
        // 103041 has root 321, which wraps to 65 and marks again.
        ASSERT_EQ(wrapsAbove64(s), (referenceMagnitude(s) & 0xFF) > 64) << s;
    }
}

TEST(PlaneRowsFast, SinglePrecisionRootTruncatesLikeTheDoubleRoot) {
    // The vector edge kernels take the single-precision root; every squares value of 8-bit
    // input under the three kernel pairs (Sobel reaches 2 * 1020^2) lies below 2^21.
    for (int s = 0; s < (1 << 21); ++s) {
        // The danger is a sum just below a square, whose root might round up to the next integer.
        // For 1448^2 - 1 the root is about 0.00035 short of 1448, while floats there are about
        // 0.00012 apart, so truncation still gives 1447.
        ASSERT_EQ(static_cast<int>(std::sqrt(static_cast<float>(s))), referenceMagnitude(s)) << s;
    }
}

// Rows of one kernel call: three input rows with a column of margin on each side.
struct Rows {
    Plane up, mid, down;
};

Rows makeRows(std::mt19937& rng, int n, int kind) {
    Rows r{Plane(n + 2), Plane(n + 2), Plane(n + 2)};
    for (Plane* p : {&r.up, &r.mid, &r.down}) {
        for (int i = 0; i < n + 2; ++i) {
            switch (kind) {
                case 0: (*p)[i] = static_cast<unsigned char>(rng()); break;
                case 1: (*p)[i] = ((i / 3) & 1) ? 255 : 0; break;                     // strong gradients
                case 2: (*p)[i] = p == &r.up ? 0 : 255; break;                         // a step across rows
                default: (*p)[i] = static_cast<unsigned char>(90 + rng() % 20); break;  // near the cut at 96
            }
        }
    }
    return r;
}

TEST(PlaneRowsFast, EveryKernelSetMatchesThePortableKernels) {
    const PlaneKernels& c = planeKernels(KernelSet::Portable);
    std::mt19937 rng(2024);
    std::vector<int> lengths;
    // Length 0 checks the empty row, and the run up to 100 brings in many combinations of full
    // vector blocks and leftover tail.
    for (int n = 0; n <= 100; ++n) lengths.push_back(n);
    lengths.push_back(1198);
    HighPassMap maps[5];
    // 1 and 254 are the ends of the range that has a multiply form; 300 lies outside it and leaves
    // only the table.
    const int highThresholds[5] = {96, 1, 128, 254, 300};
    for (int k = 0; k < 5; ++k) buildHighPassMap(highThresholds[k], maps[k]);
    // Line form, no byte form, line form, byte form without a line.
    RatioTable tables[4];
    const float ratioThresholds[4] = {1.05f, 0.99f, 2.5f, 1.01f};
    for (int k = 0; k < 4; ++k) buildRatioTable(ratioThresholds[k], tables[k]);
    // These pin which form each table has. If the builder changed its choice, the comparisons
    // below could pass while one of the forms went unexercised.
    ASSERT_TRUE(tables[0].lineForm);
    ASSERT_FALSE(tables[1].byteForm);
    ASSERT_TRUE(tables[2].lineForm);
    ASSERT_TRUE(tables[3].byteForm && !tables[3].lineForm);

    for (KernelSet set : availableKernelSets()) {
        const PlaneKernels& v = planeKernels(set);
        SCOPED_TRACE(kernelSetName(set));
        for (int n : lengths) {
            for (int kind = 0; kind < 4; ++kind) {
                SCOPED_TRACE(::testing::Message() << "n=" << n << " kind=" << kind);
                Rows r = makeRows(rng, n, kind);
                // Skipping the margin column lets a kernel read index -1 and index n of each row.
                const unsigned char *up = r.up.data() + 1, *mid = r.mid.data() + 1, *down = r.down.data() + 1;
                // The extra byte past n is a guard: a kernel that writes beyond its length where
                // the portable one does not changes it and fails the comparison.
                Plane want(n + 1, 0x33), got(n + 1, 0x33);
                // Refilling both buffers after each comparison keeps an earlier kernel's output
                // from hiding bytes the next one fails to write. A failed assertion returns from
                // this lambda only, so the test itself goes on.
                auto same = [&](const char* what) {
                    ASSERT_EQ(got, want) << what;
                    want.assign(n + 1, 0x33);
                    got.assign(n + 1, 0x33);
                };
                c.negative(mid, want.data(), n);
                v.negative(mid, got.data(), n);
                same("negative");
                // Values outside 0 to 255 must saturate rather than wrap, and 127 and 128 straddle
                // the sign bit, where a signed byte comparison would go wrong.
                for (int t : {-1, 0, 64, 127, 128, 254, 255, 1000}) {
                    c.binarize(mid, want.data(), n, t);
                    v.binarize(mid, got.data(), n, t);
                    same("binarize");
                }
                for (const HighPassMap& m : maps) {
                    c.highPass(mid, want.data(), n, m);
                    v.highPass(mid, got.data(), n, m);
                    same("highPass");
                    c.gaussianHighPass(up, mid, down, want.data(), n, m);
                    v.gaussianHighPass(up, mid, down, got.data(), n, m);
                    same("gaussianHighPass");
                }
                // In place, as the point operations allow.
                Plane inWant(r.mid.begin() + 1, r.mid.end() - 1), inGot = inWant;
                c.highPass(inWant.data(), inWant.data(), n, maps[0]);
                v.highPass(inGot.data(), inGot.data(), n, maps[0]);
                ASSERT_EQ(inGot, inWant) << "highPass in place";
                // Works on the high-pass result, which the assertion above has shown equal in both
                // buffers; one check then covers both steps.
                c.negative(inWant.data(), inWant.data(), n);
                v.negative(inGot.data(), inGot.data(), n);
                c.binarize(inWant.data(), inWant.data(), n, 100);
                v.binarize(inGot.data(), inGot.data(), n, 100);
                ASSERT_EQ(inGot, inWant) << "negative, binarize in place";

                c.gaussian(up, mid, down, want.data(), n);
                v.gaussian(up, mid, down, got.data(), n);
                same("gaussian");
                for (int type = 0; type < 3; ++type) {
                    c.edge[type](up, mid, down, want.data(), n);
                    v.edge[type](up, mid, down, got.data(), n);
                    same("edge");
                }
                c.prewittAbove64(up, mid, down, want.data(), n);
                v.prewittAbove64(up, mid, down, got.data(), n);
                same("prewittAbove64");
                for (const RatioTable& t : tables) {
                    c.ratio(mid, up, down, want.data(), n, t);
                    v.ratio(mid, up, down, got.data(), n, t);
                    same("ratio");
                }
            }
        }
    }
}

// Ties the portable kernels to the per-pixel filters, so that the comparison of kernel sets above
// carries over to every other set.
TEST(PlaneRowsFast, PortableKernelsFollowTheStraightforwardFilters) {
    // One interior row of a random 3-row plane: the kernels against the per-pixel functions.
    std::mt19937 rng(7);
    const int w = 45;
    Plane p(w * 3);
    for (auto& b : p) b = static_cast<unsigned char>(rng());
    const PlaneKernels& c = planeKernels(KernelSet::Portable);
    Plane out(w - 2);
    // The row pointers start at column 1 and the length is w - 2, so the kernels stay on interior
    // pixels and out[x - 1] belongs to column x.
    c.gaussian(p.data() + 1, p.data() + w + 1, p.data() + 2 * w + 1, out.data(), w - 2);
    for (int x = 1; x < w - 1; ++x) ASSERT_EQ(out[x - 1], calcGaussian(x, 1, w, 3, p.data(), 2)) << x;
    for (int type = 1; type <= 3; ++type) {
        c.edge[type - 1](p.data() + 1, p.data() + w + 1, p.data() + 2 * w + 1, out.data(), w - 2);
        // calcEdge counts its types from 1, the kernel array from 0. The kernels store the low
        // byte of the magnitude, hence the mask.
        for (int x = 1; x < w - 1; ++x) ASSERT_EQ(out[x - 1], calcEdge(x, 1, w, 3, p.data(), type) & 0xFF) << x;
    }
    c.prewittAbove64(p.data() + 1, p.data() + w + 1, p.data() + 2 * w + 1, out.data(), w - 2);
    for (int x = 1; x < w - 1; ++x) ASSERT_EQ(out[x - 1], (calcEdge(x, 1, w, 3, p.data(), 2) & 0xFF) > 64 ? 255 : 0);
}

}  // namespace

// Row slant, grouping, strips, gap evidence, the least-cost split and face refinement on
// crafted points and planes; the fast column extents and gap profiles against their
// references, bit for bit, in every kernel set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reader/row_geometry.h"
#include "reader/row_split.h"

namespace {

std::vector<EdgePoint> line(float x0, float x1, float y0, float slopeDeg) {
    std::vector<EdgePoint> pts;
    float t = std::tan(slopeDeg * 3.14159265f / 180);
    for (float x = x0; x < x1; x += 1) pts.push_back({x, y0 + (x - x0) * t});
    return pts;
}

TEST(Slant, FindsTheAngleOfTopAndBottomEdges) {
    std::vector<EdgePoint> top = line(0, 600, 100, 2.0f), bottom = line(0, 600, 160, 2.0f);
    EXPECT_NEAR(findSlant(top, bottom, 0, 4, 0.05f), 2.0f, 0.06f);
    top = line(0, 600, 100, -1.3f);
    bottom = line(0, 600, 160, -1.3f);
    EXPECT_NEAR(findSlant(top, bottom, 0, 4, 0.05f), -1.3f, 0.06f);
}

TEST(Slant, IgnoresAMinorityOfTilesOffTheLine) {
    // A called row: standing tiles' tops on the line, sideways tiles' tops 20 pixels lower.
    std::vector<EdgePoint> top, bottom = line(0, 600, 160, 1.0f);
    for (const EdgePoint& p : line(0, 600, 100, 1.0f)) {
        bool sideways = static_cast<int>(p.x) % 150 >= 90;
        top.push_back({p.x, sideways ? p.y + 20 : p.y});
    }
    EXPECT_NEAR(findSlant(top, bottom, 0, 4, 0.05f), 1.0f, 0.06f);
    EXPECT_FLOAT_EQ(findSlant({}, {}, 0.5f, 4, 0.05f), 0.5f);
}

TEST(Rows, GroupsOverlappingSpansTransitivelyAndSortsThem) {
    std::vector<RowSpan> spans = {
        {0, 40, 200, 260},   // row 2
        {0, 40, 10, 70},     // row 1
        {50, 90, 30, 90},    // row 1, overlaps the previous by 40 of 60
        {100, 140, 58, 116}, // overlaps span 2 by 32 of 58 (span 1 by only 12): row 1 too
        {0, 40, 255, 300},   // overlaps span 0 by 5 of 45: its own row
    };
    std::vector<std::vector<int>> rows = groupRows(spans);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(rows[1], (std::vector<int>{0}));
    EXPECT_EQ(rows[2], (std::vector<int>{4}));
}

TEST(Strip, UnslantedStripCopiesAndSlantedOneTurnsBack) {
    std::vector<unsigned char> plane(50 * 40);
    for (int i = 0; i < 50 * 40; ++i) plane[i] = static_cast<unsigned char>(i * 7);
    RowSpan span{10, 29, 5, 14};
    StripFrame f = makeStripFrame(span, 0, 2);
    EXPECT_EQ(f.width, 24);
    EXPECT_EQ(f.height, 14);
    std::vector<unsigned char> strip(static_cast<size_t>(f.width) * f.height);
    sampleStrip(plane.data(), 50, 40, f, 9, strip.data());
    EXPECT_EQ(strip[0], plane[3 * 50 + 8]);
    EXPECT_EQ(strip[5 * f.width + 7], plane[8 * 50 + 15]);
    f.u0 = 45;  // runs off the plane's right edge
    sampleStrip(plane.data(), 50, 40, f, 9, strip.data());
    EXPECT_EQ(strip[f.width - 1], 9);

    StripFrame s = makeStripFrame(span, 3.0f, 0);
    float x, y;
    stripToCrop(s, 0, 0, x, y);
    float u = x * s.cosA + y * s.sinA, v = -x * s.sinA + y * s.cosA;
    EXPECT_NEAR(u, s.u0, 1e-4);
    EXPECT_NEAR(v, s.v0, 1e-4);
}

// A strip of standing tiles (value 200, `w` wide, `h` high from row 4) every `pitch` columns,
// with dark gaps (value `gapValue`) between them.
std::vector<unsigned char> tileStrip(int width, int height, int x0, int n, int w, int h, int pitch, unsigned char gapValue) {
    std::vector<unsigned char> s(static_cast<size_t>(width) * height, 0);
    for (int t = 0; t < n; ++t) {
        for (int y = 4; y < 4 + h; ++y) {
            for (int x = x0 + t * pitch; x < x0 + t * pitch + pitch && x < width; ++x) {
                bool gap = x >= x0 + t * pitch + w;
                s[static_cast<size_t>(y) * width + x] = gap ? (t + 1 < n ? gapValue : 0) : 200;
            }
        }
    }
    return s;
}

TEST(GapProfile, PeaksAtGapsNotAtPartialStrokes) {
    const int W = 140, H = 50;
    std::vector<unsigned char> s = tileStrip(W, H, 10, 3, 38, 40, 40, 90);
    // A dark stroke through a third of the first tile's rows at column 25.
    for (int y = 10; y < 23; ++y) s[static_cast<size_t>(y) * W + 25] = 40;
    std::vector<float> gap;
    columnGapProfile(s.data(), W, H, 4, 60, 5, gap);
    EXPECT_GT(gap[48], 0.9f);  // gap columns 48 and 49
    EXPECT_GT(gap[88], 0.9f);
    EXPECT_LT(gap[25], 0.45f);
    EXPECT_LT(gap[30], 0.05f);
    EXPECT_EQ(gap[5], 0.0f);  // mat to the left: no tile on both sides

    std::vector<float> rows;
    rowGapProfile(s.data(), W, H, 4, 60, 5, rows);
    EXPECT_EQ(rows.size(), static_cast<size_t>(H));
}

TEST(Runs, KeepsWideEnoughRunsOfOccupiedColumns) {
    std::vector<int> count = {0, 3, 3, 0, 5, 5, 5, 5, 1, 4, 4, 4};
    std::vector<ColumnRun> runs = occupiedRuns(count, 2, 3);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].x0, 4);
    EXPECT_EQ(runs[0].x1, 8);
    EXPECT_EQ(runs[1].x0, 9);
    EXPECT_EQ(runs[1].x1, 12);
}

SplitModel standingModel() {
    SplitModel m;
    m.pitch = 40;
    m.height = 60;
    m.sidePitch = 58;
    m.sideHeight = 42;
    return m;
}

TEST(Split, CutsAtTheGapsAndBridgesAWeakOne) {
    // Five tiles of pitch 40 from column 10; the gap at 130 shows no evidence at all.
    std::vector<float> gap(240, 0.05f);
    for (int c : {50, 90, 170}) gap[c] = 0.9f;
    gap[129] = 0.3f;  // a stroke inside the fourth tile, off the pitch
    std::vector<int> extent(240, 60);
    std::vector<Segment> s = splitRun(gap, extent, ColumnRun{10, 210}, standingModel(), 0, false, false);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].x0, 10);
    EXPECT_EQ(s[0].x1, 50);
    EXPECT_EQ(s[1].x1, 90);
    EXPECT_EQ(s[2].x1, 129);  // the only candidate near 130
    EXPECT_EQ(s[3].x1, 170);
    EXPECT_EQ(s[4].x1, 210);
    for (const Segment& g : s) EXPECT_FALSE(g.sideways);
}

TEST(Split, TakesAWideLowSegmentAsSideways) {
    SplitModel m = standingModel();
    m.allowSideways = true;
    std::vector<float> gap(200, 0.0f);
    gap[50] = gap[108] = 0.9f;
    std::vector<int> extent(200, 60);
    for (int x = 50; x < 108; ++x) extent[x] = 42;
    std::vector<Segment> s = splitRun(gap, extent, ColumnRun{10, 148}, m, 0, false, false);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_FALSE(s[0].sideways);
    EXPECT_TRUE(s[1].sideways);
    EXPECT_EQ(s[1].x0, 50);
    EXPECT_EQ(s[1].x1, 108);
    EXPECT_FALSE(s[2].sideways);
}

TEST(Split, FixedCountOpenEndsAndFallback) {
    std::vector<float> gap(200, 0.0f);
    gap[50] = gap[90] = 0.8f;
    std::vector<int> extent(200, 60);
    // Three tiles wanted, the last one cut off by the crop edge at 115.
    std::vector<Segment> s = splitRun(gap, extent, ColumnRun{10, 115}, standingModel(), 0, false, true);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2].x0, 90);
    EXPECT_EQ(s[2].x1, 115);
    // A fixed count of two over the first two tiles.
    s = splitRun(gap, extent, ColumnRun{10, 90}, standingModel(), 2, false, false);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].x1, 50);
    // A run no split fits is cut into equal tiles by its width.
    std::vector<float> none(400, 0.0f);
    std::vector<int> flat(400, 60);
    s = splitRun(none, flat, ColumnRun{0, 240}, standingModel(), 0, false, false);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[1].x0, 40);
    EXPECT_TRUE(splitRun(none, flat, ColumnRun{0, 15}, standingModel(), 0, false, false).empty());
}

TEST(RefineFace, FindsTheStripBelowTheFaceAndTheEdgesBesideTheGaps) {
    const int W = 120, H = 80;
    std::vector<unsigned char> c(static_cast<size_t>(W) * H, 0);
    // Two tiles: face rows 6 .. 55 (value 200), strip rows 56 .. 60 (150); columns 10 .. 47
    // and 50 .. 87 with a two-column gap (value 60) between them.
    for (int y = 6; y <= 60; ++y) {
        for (int x = 10; x < 88; ++x) {
            unsigned char v = y <= 55 ? 200 : 150;
            if (x == 48 || x == 49) v = 60;
            c[static_cast<size_t>(y) * W + x] = v;
        }
    }
    // A dark print across the first tile near its bottom (rows 48 .. 51).
    for (int y = 48; y <= 51; ++y) {
        for (int x = 16; x < 42; ++x) c[static_cast<size_t>(y) * W + x] = 70;
    }
    std::vector<unsigned char> mask(c.size());
    for (size_t i = 0; i < c.size(); ++i) mask[i] = c[i] > 40 ? 255 : 0;
    ColumnExtents ext;
    columnExtents(mask.data(), W, H, ext);
    FaceBox a = refineFace(c.data(), W, H, ext, Segment{10, 49, false}, false, true, 4.0f);
    EXPECT_EQ(a.x0, 10);
    EXPECT_EQ(a.x1, 48);
    EXPECT_EQ(a.y0, 6);
    EXPECT_EQ(a.y1, 56);
    EXPECT_EQ(a.bottom, 61);
    FaceBox b = refineFace(c.data(), W, H, ext, Segment{49, 88, false}, true, false, 4.0f);
    EXPECT_EQ(b.x0, 50);
    EXPECT_EQ(b.x1, 88);
    EXPECT_EQ(b.y1, 56);
}

// ---- The fast extents and gap profiles against their references. -----------------------------

std::string setName(KernelSet set) { return kernelSetName(set); }

std::vector<uint32_t> bitsOf(const std::vector<float>& v) {
    std::vector<uint32_t> b(v.size());
    if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
}

std::vector<unsigned char> randomPlane(int w, int h, std::mt19937& rng, int lo = 0, int hi = 255) {
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<unsigned char> v(static_cast<size_t>(w) * h);
    for (auto& b : v) b = static_cast<unsigned char>(d(rng));
    return v;
}

// Tiles (about 200, with noise and dark print strokes) about `pitch` apart on a mat of 0,
// with gaps of 90 between neighbours: the structure the profiles see in the reader.
std::vector<unsigned char> noisyTiles(int w, int h, std::mt19937& rng) {
    const int pitch = std::max(3, std::min(40, w / 3));
    std::uniform_int_distribution<int> noise(-6, 6);
    std::vector<unsigned char> s(static_cast<size_t>(w) * h, 0);
    for (int y = h / 8; y < h - h / 8; ++y) {
        for (int x = std::min(2, w); x < w - 1; ++x) {
            int v = (x - 2) % pitch < pitch - 2 ? 200 + noise(rng) : 90;
            if ((x + 7 * y) % 23 == 0) v = 45;
            s[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(v);
        }
    }
    return s;
}

struct StripSize {
    int w, h;
};
// 1 x 1, tiny sizes, widths about the vector lengths (8 floats, 16 and 32 bytes) and odd sizes.
const StripSize kStrips[] = {{1, 1},  {2, 1},  {1, 3},  {5, 2},   {8, 8},   {9, 17},  {15, 4},  {16, 9},
                             {17, 16}, {31, 2}, {32, 33}, {33, 7},  {63, 25}, {64, 40}, {65, 1}, {130, 71}};

TEST(GapFastPath, ColumnExtentsEqualTheReference) {
    std::mt19937 rng(31);
    std::vector<StripSize> sizes(std::begin(kStrips), std::end(kStrips));
    // Past 255 rows (the 8-bit counters go by bands) and columns set only in a later band.
    sizes.insert(sizes.end(), {{33, 255}, {17, 256}, {40, 600}});
    for (const StripSize& s : sizes) {
        // Sparse marks, tiles, one mark in every third column, empty and full.
        for (int content = 0; content < 5; ++content) {
            std::vector<unsigned char> mask;
            if (content == 0) {
                // Of any nonzero value.
                mask = randomPlane(s.w, s.h, rng);
                for (auto& v : mask) v = v < 200 ? 0 : v;
            } else if (content == 1) {
                mask = noisyTiles(s.w, s.h, rng);
                for (auto& v : mask) v = v > 60 ? 255 : 0;
            } else if (content == 2) {
                mask.assign(static_cast<size_t>(s.w) * s.h, 0);
                for (int x = 0; x < s.w; x += 3) mask[static_cast<size_t>(s.h - 1 - x % s.h) * s.w + x] = 1;
            } else {
                mask.assign(static_cast<size_t>(s.w) * s.h, content == 3 ? 0 : 255);
            }
            ColumnExtents want;
            reference::columnExtents(mask.data(), s.w, s.h, want);
            for (KernelSet set : availableKernelSets()) {
                ColumnExtents got;
                got.count.assign(3, 9);
                columnExtents(set, mask.data(), s.w, s.h, got);
                const std::string what =
                    setName(set) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " content " +
                    std::to_string(content);
                ASSERT_EQ(got.count, want.count) << what;
                ASSERT_EQ(got.top, want.top) << what;
                ASSERT_EQ(got.bottom, want.bottom) << what;
            }
        }
    }
}

// Reaches of 1 (the window is the pixel itself), powers of two and between them; levels below
// 0 (sides of 0 count), at 0 and at the top; row minimums of 0 and above the strip's rows;
// strips narrower than 2 reach + 1 (all zero).
TEST(GapFastPath, GapProfilesEqualTheReference) {
    std::mt19937 rng(32);
    const int reaches[] = {0, 1, 2, 3, 4, 5, 7, 8, 12, 13, 16};
    const int levels[] = {-2, -1, 0, 40, 120, 254, 255, 400};
    int cases = 0;
    for (const StripSize& s : kStrips) {
        for (int content = 0; content < 3; ++content) {
            std::vector<unsigned char> strip = content == 0 ? randomPlane(s.w, s.h, rng)
                                               : content == 1 ? noisyTiles(s.w, s.h, rng)
                                                              : randomPlane(s.w, s.h, rng, 0, 3);
            for (int reach : reaches) {
                for (int li = 0; li < 8; ++li, ++cases) {
                    const int level = levels[(li + cases) % 8];
                    const int minCount = (cases % 3 == 0) ? 0 : (cases % 3 == 1 ? 1 : 5);
                    const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " content " +
                                             std::to_string(content) + " reach " + std::to_string(reach) +
                                             " level " + std::to_string(level) + " min " + std::to_string(minCount);
                    std::vector<float> wantColumns, wantRows;
                    reference::columnGapProfile(strip.data(), s.w, s.h, reach, level, minCount, wantColumns);
                    reference::rowGapProfile(strip.data(), s.w, s.h, reach, level, minCount, wantRows);
                    for (KernelSet set : availableKernelSets()) {
                        std::vector<float> got(2, 5.0f);
                        columnGapProfile(set, strip.data(), s.w, s.h, reach, level, minCount, got);
                        ASSERT_EQ(bitsOf(got), bitsOf(wantColumns)) << setName(set) << " columns " << what;
                        got.assign(2, 5.0f);
                        rowGapProfile(set, strip.data(), s.w, s.h, reach, level, minCount, got);
                        ASSERT_EQ(bitsOf(got), bitsOf(wantRows)) << setName(set) << " rows " << what;
                    }
                }
            }
        }
    }
}

// Row profiles over strips whose height crosses the blocks of 8 rows, on a tile sheet (rows of
// tiles stacked with dark gaps), against the reference.
TEST(GapFastPath, RowGapProfileOverEveryRowBlockTail) {
    std::mt19937 rng(33);
    for (int w : {1, 7, 8, 9, 24, 57}) {
        for (int h = 9; h <= 30; ++h) {
            std::vector<unsigned char> sheet(static_cast<size_t>(w) * h);
            std::uniform_int_distribution<int> noise(0, 12);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    bool tile = y % 7 < 5 && x % 6 < 5;
                    sheet[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(tile ? 190 + noise(rng) : noise(rng));
                }
            }
            for (int reach : {1, 2, 4}) {
                std::vector<float> want;
                reference::rowGapProfile(sheet.data(), w, h, reach, 40, 1, want);
                for (KernelSet set : availableKernelSets()) {
                    std::vector<float> got;
                    rowGapProfile(set, sheet.data(), w, h, reach, 40, 1, got);
                    ASSERT_EQ(bitsOf(got), bitsOf(want)) << setName(set) << " " << w << "x" << h << " reach " << reach;
                }
            }
        }
    }
}

}  // namespace

namespace {

std::vector<uint32_t> boxBits(const FaceBox& b) {
    const float v[5] = {b.x0, b.x1, b.y0, b.y1, b.bottom};
    std::vector<uint32_t> bits(5);
    std::memcpy(bits.data(), v, sizeof v);
    return bits;
}

}  // namespace

// Faces refined on tile strips and random ones: segments of 1 to 80 columns, at either edge of
// the strip (a last partial step of the sums with and without room past it), cut or not, with
// and without a thickness strip; every kernel set gives the reference's box bit for bit.
TEST(GapFastPath, RefinedFacesEqualTheReference) {
    std::mt19937 rng(17);
    const StripSize sizes[] = {{20, 30}, {90, 70}, {200, 120}};
    for (const StripSize& s : sizes) {
        for (int content = 0; content < 2; ++content) {
            const std::vector<unsigned char> strip = content == 0 ? noisyTiles(s.w, s.h, rng) : randomPlane(s.w, s.h, rng);
            std::vector<unsigned char> mask(strip.size());
            for (size_t i = 0; i < strip.size(); ++i) mask[i] = strip[i] > 60 ? 255 : 0;
            ColumnExtents ext;
            reference::columnExtents(mask.data(), s.w, s.h, ext);
            std::uniform_int_distribution<int> start(-3, s.w - 1), width(1, 80);
            for (int i = 0; i < 60; ++i) {
                int x0 = start(rng);
                if (i % 5 == 0) x0 = std::max(0, s.w - width(rng));  // ending at the strip's right edge
                const Segment seg{x0, x0 + width(rng), i % 7 == 0};
                const bool leftCut = i % 2 == 0, rightCut = i % 3 == 0;
                const float stripHeight = i % 4 == 0 ? 0.0f : 1.0f + (i % 9);
                const FaceBox want = reference::refineFace(strip.data(), s.w, s.h, ext, seg, leftCut, rightCut, stripHeight);
                for (KernelSet set : availableKernelSets()) {
                    const FaceBox got = refineFace(set, strip.data(), s.w, s.h, ext, seg, leftCut, rightCut, stripHeight);
                    ASSERT_EQ(boxBits(got), boxBits(want))
                        << setName(set) << " " << s.w << "x" << s.h << " content " << content << " segment " << seg.x0
                        << ".." << seg.x1;
                }
            }
        }
    }
}

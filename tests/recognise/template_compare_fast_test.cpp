// The fast template scores against their straightforward versions: every kernel set against the
// portable one, the count-to-score rule over every count, and the score, the shift-grid
// comparison and the blank test on random planes of edge sizes, their log lines included.
#include <gtest/gtest.h>

#include "core/cpu.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recognise/template_compare.h"
#include "recognise/tile_kernels.h"
#include "testsupport/log_capture.h"
#include "tests/recognise/tile_fixtures.h"

namespace {

using Lines = std::vector<std::string>;

// Takes the low byte of one generator draw per pixel. A fixed seed repeats the images from run to
// run, but adding or reordering a draw changes the images made after it in the same test.
Plane randomBytes(std::mt19937& rng, int64_t n) {
    Plane p(static_cast<size_t>(n));
    for (auto& v : p) v = static_cast<unsigned char>(rng());
    return p;
}

// 0/255 bytes, each bright with probability `percent` / 100.
Plane randomTwoLevel(std::mt19937& rng, int64_t n, int percent) {
    Plane p(static_cast<size_t>(n));
    for (auto& v : p) v = static_cast<int>(rng() % 100) < percent ? 255 : 0;
    return p;
}

// Keeps the addresses of the tables tileKernels() returns by reference, so a test can call a set's
// functions directly without selecting that set first.
std::vector<const TileKernels*> variants() {
    std::vector<const TileKernels*> sets;
    for (KernelSet set : availableKernelSets()) sets.push_back(&tileKernels(set));
    return sets;
}

TEST(TemplateCompareFast, EveryKernelSetMatchesThePortableOne) {
    const TileKernels& c = tileKernels(KernelSet::Portable);
    std::mt19937 rng(17);
    // Lengths around every vector width, at odd offsets into the buffers.
    Plane a = randomBytes(rng, 5000), b = randomBytes(rng, 5000);
    Plane every(256);
    for (int v = 0; v < 256; ++v) every[v] = static_cast<unsigned char>(v);
    for (const TileKernels* k : variants()) {
        SCOPED_TRACE(k->name);
        // The lengths lie around 16, 32, 64 and 128 to reach the tail left after the last whole
        // vector. The furthest read is 7 + 4099 = 4106 bytes, inside the 5000 allocated.
        for (int64_t n : {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 129, 4096, 4099}) {
            for (int off : {0, 1, 7}) {
                ASSERT_EQ(k->absDiffSum(a.data() + off, b.data() + off, n), c.absDiffSum(a.data() + off, b.data() + off, n))
                    << n << " at " << off;
                ASSERT_EQ(k->byteSum(a.data() + off, n), c.byteSum(a.data() + off, n)) << n << " at " << off;
                ASSERT_EQ(k->countAbove128(a.data() + off, n), c.countAbove128(a.data() + off, n)) << n << " at " << off;
            }
        }
        // Values 0..255 each once: 127 of them lie above 128; every difference against 255 and 0.
        EXPECT_EQ(k->countAbove128(every.data(), 256), 127);
        Plane white(256, 255), black(256, 0);
        // The values 0 to 255 add up to 255 x 256 / 2 = 255 x 128 = 32640. In both calls the first
        // plane is the darker one, so a plain unsigned subtraction would wrap or clamp to 0
        // instead of giving the distance.
        EXPECT_EQ(k->absDiffSum(every.data(), white.data(), 256), 255u * 128);
        EXPECT_EQ(k->absDiffSum(black.data(), every.data(), 256), 255u * 128);
        // Long runs (the SSE2 count works in blocks of 255 steps).
        Plane bright(100000, 200);
        // 100000 bytes are 6250 steps of 16, which is 24 full blocks of 255 steps and a partial
        // one. Byte-wide counters carried on past 255 steps would wrap.
        EXPECT_EQ(k->countAbove128(bright.data(), 100000), 100000);
        EXPECT_EQ(k->absDiffSum(bright.data(), black.data(), 0), 0u);
        EXPECT_EQ(k->byteSum(bright.data(), 100000), 200u * 100000);
    }
}

TEST(TemplateCompareFast, PackingMarksBrightPixelsAndRefusesAnyOtherByte) {
    std::mt19937 rng(3);
    for (const TileKernels* k : variants()) {
        SCOPED_TRACE(k->name);
        for (int percent : {0, 3, 50, 100}) {
            Plane tile = randomTwoLevel(rng, kTileBytes, percent);
            uint64_t bits[kTileWords];
            ASSERT_TRUE(k->packTile(tile.data(), bits));
            for (int i = 0; i < kTileBytes; ++i) {
                // Pixel i is bit i % 64 of word i / 64, lowest bit first: pixel 70 is bit 6 of
                // word 1.
                ASSERT_EQ((bits[i / 64] >> (i % 64)) & 1, tile[i] == 255 ? 1u : 0u) << i;
            }
        }
        // One byte other than 0 and 255 anywhere makes the image not two-level.
        Plane tile = randomTwoLevel(rng, kTileBytes, 10);
        for (int at : {0, 1, 15, 16, 31, 32, 63, 64, 3000, kTileBytes - 1}) {
            // 128 and 254 have the top bit set like 255, and 1 and 127 have it clear like 0, so a
            // packer that looked at the top bit alone would accept all four.
            for (unsigned char v : {1, 127, 128, 254}) {
                Plane odd = tile;
                odd[at] = v;
                uint64_t bits[kTileWords];
                ASSERT_FALSE(k->packTile(odd.data(), bits)) << at << " " << int(v);
            }
        }
    }
}

TEST(TemplateCompareFast, DifferingBitsCountsEveryWord) {
    std::mt19937_64 rng(8);
    std::vector<uint64_t> a(kTileWords), b(kTileWords);
    for (auto& w : a) w = rng();
    for (auto& w : b) w = rng() & rng();
    a[5] = ~uint64_t{0};
    b[5] = 0;
    for (const TileKernels* k : variants()) {
        SCOPED_TRACE(k->name);
        // 3, 4 and 5 words surround a four-word step, 48 words are the top 48 rows of a tile, and
        // 95 stops one word short of the full 96. Word 5, where all 64 bits differ, is counted
        // from 48 words on.
        for (int words : {0, 1, 3, 4, 5, 48, 95, kTileWords}) {
            int want = 0;
            for (int i = 0; i < words; ++i) {
                for (int bit = 0; bit < 64; ++bit) want += ((a[i] ^ b[i]) >> bit) & 1;
            }
            EXPECT_EQ(k->differingBits(a.data(), b.data(), words), want) << words;
        }
    }
}

TEST(TemplateCompareFast, CountToScoreRuleEqualsTheSinglePrecisionDivisionsForEveryCount) {
    // The rule against the straightforward arithmetic for every count up to a whole tile...
    for (int width : {64, 32}) {
        for (int count = 0; count <= kTileBytes; ++count) {
            // 255 x 6144 = 1566720 stays below 2^24, so the sum is exact as a float, and so is
            // dividing it by 64 or 32; the division by 96 is the one that can round. At width 64,
            // 24 pixels give 95.6 / 96, cut to 0, and 25 give 99.6 / 96, cut to 1. At width 32
            // that step comes between 12 and 13 pixels.
            const float perColumn = static_cast<float>(255 * count) / static_cast<float>(width);
            const int want = static_cast<int>(perColumn / static_cast<float>(kTileHeight));
            ASSERT_EQ(twoLevelTileScore(count, width), want) << "width " << width << " count " << count;
            ASSERT_EQ(scoreFromExactSum(255 * count, width, kTileHeight), want);
        }
    }
    // ...and against the straightforward score itself on planes differing in every possible count.
    for (int width : {64, 32}) {
        Plane a(kTileBytes, 0), b(kTileBytes, 0);
        const int pixels = width * kTileHeight;
        for (int count = 0; count <= pixels; ++count) {
            // One more pixel of b turns bright at each step and stays bright, so the planes differ
            // in exactly count pixels. With a coprime stride no position repeats before the plane
            // is full.
            if (count > 0) b[(static_cast<int64_t>(count) * 2731) % pixels] = 255;  // 2731 is coprime to both sizes
            ASSERT_EQ(twoLevelTileScore(count, width),
                      reference::calcSumOfSquaredDifference(a.data(), b.data(), width, kTileHeight))
                << "width " << width << " count " << count;
        }
    }
}

TEST(TemplateCompareFast, ScoreMatchesTheStraightforwardSumOnEdgeSizes) {
    for (KernelSet set : availableKernelSets()) {
        SCOPED_TRACE(kernelSetName(set));
        // The function under test takes no kernel argument, so the set is chosen for the length of
        // this iteration. The guard needs a name, since an unnamed temporary would end at its own
        // semicolon.
        const ScopedKernelSet chosen(set);
        std::mt19937 rng(41);
        const int widths[] = {-2, 0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100};
        const int heights[] = {-1, 0, 1, 2, 3, 7, 96};
        for (int w : widths) {
            for (int h : heights) {
                // Sizes of zero or less still get one byte, so data() points at real storage.
                const int64_t n = w > 0 && h > 0 ? static_cast<int64_t>(w) * h : 1;
                for (int kind = 0; kind < 3; ++kind) {
                    Plane a = kind == 0 ? randomBytes(rng, n) : randomTwoLevel(rng, n, kind == 1 ? 5 : 50);
                    Plane b = kind == 0 ? randomBytes(rng, n) : randomTwoLevel(rng, n, 5);
                    ASSERT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), w, h),
                              reference::calcSumOfSquaredDifference(a.data(), b.data(), w, h))
                        << w << "x" << h << " kind " << kind;
                }
            }
        }
        // Tile images, whole and over the top 48 rows (width 32).
        for (int trial = 0; trial < 50; ++trial) {
            // The remainders by 2 and 3 mix the kinds: trial 6 has both planes two-level, trial 2
            // just the first, trial 3 just the second and trial 1 neither. In trial 0 the
            // percentage is 0, so the first plane is all black.
            Plane a = trial % 2 ? randomBytes(rng, kTileBytes) : randomTwoLevel(rng, kTileBytes, trial % 20);
            Plane b = trial % 3 ? randomBytes(rng, kTileBytes) : randomTwoLevel(rng, kTileBytes, 7);
            for (int w : {64, 32}) {
                ASSERT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), w, 96),
                          reference::calcSumOfSquaredDifference(a.data(), b.data(), w, 96));
            }
        }
    }
}

// Past 2^24 = 16777216 a float no longer holds every whole number, so the score depends on how the
// sum is built up. With 4100 x 4100 differences of 1 the exact sum is 16810000 and would score 1;
// a float sum growing by 1 at a time sticks at 16777216 and scores 0.
TEST(TemplateCompareFast, ScoreFollowsTheRoundingOnceTheSinglePrecisionSumPassesTwoToThe24) {
    std::mt19937 rng(5);
    struct Case {
        const char* what;
        int w, h;
        int a, b;  // fill values; -1 for random bytes
    };
    // 300 x 300 x 255 passes 2^24 part way through a chunk, and each later addition of 255 rounds.
    const Case cases[] = {{"all differ by 255", 300, 300, 255, 0},
                          {"random", 512, 512, -1, -1},
                          {"differ by 1", 4100, 4100, 1, 0},
                          {"differ by 3", 2400, 2400, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t n = static_cast<int64_t>(c.w) * c.h;
        Plane a = c.a < 0 ? randomBytes(rng, n) : Plane(static_cast<size_t>(n), static_cast<unsigned char>(c.a));
        Plane b = c.b < 0 ? randomBytes(rng, n) : Plane(static_cast<size_t>(n), static_cast<unsigned char>(c.b));
        EXPECT_EQ(calcSumOfSquaredDifference(a.data(), b.data(), c.w, c.h),
                  reference::calcSumOfSquaredDifference(a.data(), b.data(), c.w, c.h));
    }
}

TEST(TemplateCompareFast, ShiftGridComparisonMatchesTheStraightforwardOne) {
    for (KernelSet set : availableKernelSets()) {
        SCOPED_TRACE(kernelSetName(set));
        const ScopedKernelSet chosen(set);
        std::mt19937 rng(77);
        struct Size {
            int w, h;
        };
        // The score always reads 64 x 96 bytes of the shifted plane: planes smaller than a tile leave
        // zeros after their own bytes, other widths fold the tile's bytes into their own rows.
        const Size sizes[] = {{64, 96}, {1, 1}, {2, 2}, {3, 7}, {3, 2048}, {63, 96}, {65, 97}, {32, 96},
                              {64, 50}, {100, 100}, {17, 400}, {0, 96}, {64, 0}, {-3, -5}};
        const int ranges[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 3}, {5, 0}, {-1, 0}, {0, -2}, {-1, -1}};
        for (const Size& s : sizes) {
            const int64_t n = s.w > 0 && s.h > 0 ? static_cast<int64_t>(s.w) * s.h : 0;
            for (int kind = 0; kind < 2; ++kind) {
                // The extra byte keeps the candidate non-empty for sizes with no pixels. The
                // reference is a whole tile whatever the size, because the score covers 64 x 96
                // bytes.
                Plane cand = kind ? randomBytes(rng, n + 1) : randomTwoLevel(rng, n + 1, 10);
                Plane ref = kind ? randomBytes(rng, kTileBytes) : randomTwoLevel(rng, kTileBytes, 10);
                for (const auto& r : ranges) {
                    ASSERT_EQ(compareEx(cand.data(), ref.data(), s.w, s.h, r[0], r[1]),
                              reference::compareEx(cand.data(), ref.data(), s.w, s.h, r[0], r[1]))
                        << s.w << "x" << s.h << " ranges " << r[0] << "," << r[1] << " kind " << kind;
                }
            }
        }
        // Shifts wider than the plane leave nothing of the candidate.
        Plane cand = randomBytes(rng, kTileBytes), ref = randomBytes(rng, kTileBytes);
        // 70 columns exceed the width of 64 and, in the next check, 100 rows exceed the height of
        // 96, so part of the grid moves the candidate wholly out of the plane. Copy lengths worked
        // out as size minus shift would turn negative there.
        EXPECT_EQ(compareEx(cand.data(), ref.data(), 64, 96, 70, 1), reference::compareEx(cand.data(), ref.data(), 64, 96, 70, 1));
        EXPECT_EQ(compareEx(cand.data(), ref.data(), 64, 96, 1, 100), reference::compareEx(cand.data(), ref.data(), 64, 96, 1, 100));
    }
}

TEST(TemplateCompareFast, ShiftedTileCanWinOverTheUnshiftedOne) {
    // A mark moved by 3 columns and rows scores 0 at its own offset; both versions find it.
    Plane ref = blankTile(), cand = blankTile();
    for (int y = 20; y < 60; ++y) {
        fill(ref, y * 64 + 10, 30);
        // The mark fills rows 23 to 62 and columns 13 to 42 here, so moving it back cuts nothing
        // off at the edges. Unshifted, the two marks share 37 x 27 = 999 of their 1200 pixels,
        // which leaves 402 differing and a score of 402 x 255 / 6144 = 16.
        fill(cand, (y + 3) * 64 + 13, 30);
    }
    EXPECT_EQ(compareEx(cand.data(), ref.data(), 64, 96, 3, 3), 0);
    EXPECT_EQ(reference::compareEx(cand.data(), ref.data(), 64, 96, 3, 3), 0);
    EXPECT_GT(compareEx(cand.data(), ref.data(), 64, 96, 0, 0), 0);
}

TEST(TemplateCompareFast, BlankTestMatchesTheStraightforwardOneWithItsLogLines) {
    for (KernelSet set : availableKernelSets()) {
        SCOPED_TRACE(kernelSetName(set));
        const ScopedKernelSet chosen(set);
        std::mt19937 rng(12);
        struct Case {
            int w, h, bright;  // bright: pixels of 255 at the front, -1 for random bytes
        };
        // Several counts sit next to two hundredths of the area: 6144 x 0.02 = 122.9 lies between
        // 122 and 123, 65 x 97 x 0.02 = 126.1 between 126 and 127, and 599 is one below 100 x 300
        // x 0.02 = 600.
        const Case cases[] = {{64, 96, 122}, {64, 96, 123}, {64, 96, 0},   {64, 96, -1}, {1, 1, 0},   {1, 1, 1},
                              {2, 2, -1},    {3, 33, 1},    {3, 34, 2},    {17, 5, -1},  {0, 5, -1},  {-1, -1, -1},
                              {-2, 3, -1},   {65, 97, 126}, {65, 97, 127}, {31, 1, -1},  {100, 300, 599}};
        for (const Case& c : cases) {
            const int64_t n = c.w > 0 && c.h > 0 ? static_cast<int64_t>(c.w) * c.h : 1;
            Plane p = c.bright < 0 ? randomBytes(rng, n) : Plane(static_cast<size_t>(n), 0);
            if (c.bright > 0) fill(p, 0, c.bright);
            if (c.bright >= 0 && n > c.bright + 1) p[c.bright] = 128;  // exactly 128 does not count
            LogCapture fastLog;
            const int fast = judgeHaku(p.data(), c.w, c.h);
            // One capture serves both versions, so the fast lines are copied out before the clear;
            // afterwards fastLog holds the reference's lines.
            const Lines fastLines = fastLog.lines();
            fastLog.clear();
            const int ref = reference::judgeHaku(p.data(), c.w, c.h);
            EXPECT_EQ(fast, ref) << c.w << "x" << c.h << " bright " << c.bright;
            EXPECT_EQ(fastLines, fastLog.lines()) << c.w << "x" << c.h << " bright " << c.bright;
        }
        // The documented bound on tile images.
        Plane tile = blankTile();
        fill(tile, 0, 122);
        LogCapture log;
        EXPECT_EQ(judgeHaku(tile.data(), 64, 96), 1);
        // Pixel 5000 lies clear of the first 122, so the count becomes 123 and the decision tips.
        // The second call then logs its count with no found line after it.
        tile[5000] = 255;
        EXPECT_EQ(judgeHaku(tile.data(), 64, 96), 0);
        EXPECT_EQ(log.lines(), (Lines{"count 122\n", "found HAKU\n", "count 123\n"}));
    }
}

}  // namespace

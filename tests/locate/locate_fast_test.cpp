// The fast localisation paths against their straightforward versions: rectangle power, both
// searches, both extraction walks and the tile normalisation, on random binary and gray planes,
// drawn tile rows and sheets, tiny planes and guesses at and across the borders; results and log
// lines must be identical.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/locate/draw.h"
#include "testsupport/exact_scenes.h"
#include "imgproc/pipelines.h"
#include "locate/hand_row.h"
#include "locate/normalise.h"
#include "locate/rect_search.h"
#include "locate/row_frame.h"
#include "locate/sample_sheet.h"
#include "testsupport/log_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// Writes out all seven fields, so comparing two strings compares whole records and a failure
// prints both readably: {10, 5, 56, 80, 200, 0, 0} becomes "(10 5 56 80 signal 200 naki 0 0)".
std::string show(const HiStatus& s) {
    return "(" + std::to_string(s.x) + " " + std::to_string(s.y) + " " + std::to_string(s.w) + " " +
           std::to_string(s.h) + " signal " + std::to_string(s.signal) + " naki " + std::to_string(s.naki) + " " +
           std::to_string(s.reserved) + ")";
}

// The log lines of one call.
Lines logged(const std::function<void()>& call) {
    LogCapture cap;
    call();
    return cap.lines();
}

// Failure messages print the fill as its number, 0 for kSparse up to 3 for kAllEdge. kAllEdge
// gives rectangles inside the plane equal scores, which brings out differences in tie handling.
enum Fill { kSparse, kDense, kGray, kAllEdge };

// A plane of random content; at least one byte, so that a 0-sized plane still has a pointer.
Bytes randomPlane(std::mt19937& rng, int w, int h, Fill fill) {
    // A zero or negative side gives no pixels instead of a huge unsigned product; the cast comes
    // first so that the multiplication is done in size_t.
    const size_t n = w > 0 && h > 0 ? static_cast<size_t>(w) * h : 0;
    Bytes p(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        switch (fill) {
            case kSparse: p[i] = rng() % 100 < 8 ? 255 : 0; break;
            case kDense: p[i] = rng() % 100 < 60 ? 255 : 0; break;
            case kGray: p[i] = static_cast<unsigned char>(rng()); break;
            case kAllEdge: p[i] = 255; break;
        }
    }
    return p;
}

// The edge plane of a drawn row of tiles, as the walks search it.
Bytes edgeOfRow(int w, int h, int x0, int n, int y, int tw, int th, int pitch) {
    Plane gray(w, h);
    drawRow(gray, x0, n, y, tw, th, pitch);
    Bytes edge(gray.px.size());
    preImageProcess(w, h, gray.data(), edge.data());
    return edge;
}

// Both ends are included: between(rng, -3, 4) takes the remainder by 8, 0 to 7, and gives -3 to 4.
// hi must not be below lo, since hi = lo - 1 would divide by zero.
int between(std::mt19937& rng, int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }

TEST(LocateFast, RectanglePowerMatchesOnRandomRectangles) {
    std::mt19937 rng(11);
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 9}, {9, 3}, {17, 23}, {64, 48}, {130, 101}};
    for (const auto& size : sizes) {
        const int pw = size[0], ph = size[1];
        for (Fill fill : {kSparse, kDense, kGray, kAllEdge}) {
            Bytes p = randomPlane(rng, pw, ph, fill);
            for (int k = 0; k < 400; ++k) {
                // Origins start 3 before the plane, and sides may be negative or longer than it.
                // For pw = 17, x runs from -3 to 20 and w from -21 to 21, so rectangles fall
                // inside, across and outside the borders.
                const int x = between(rng, -3, pw + 3), y = between(rng, -3, ph + 3);
                const int w = between(rng, -pw - 4, pw + 4), h = between(rng, -ph - 4, ph + 4);
                ASSERT_EQ(getRectanglePower(p.data(), pw, ph, x, y, w, h, 1),
                          reference::getRectanglePower(p.data(), pw, ph, x, y, w, h, 1))
                    << pw << "x" << ph << " fill " << fill << " rect " << x << "," << y << " " << w << "x" << h;
            }
        }
    }
}

// Pairs a fast search with its reference under one signature: plane, plane width and height, guess
// x, y, w, h, then the windows dx and dy. That lets one helper drive all the searches.
struct Search {
    const char* name;
    HiStatus (*fast)(unsigned char*, int, int, int, int, int, int, int, int);
    HiStatus (*ref)(unsigned char*, int, int, int, int, int, int, int, int);
};
const Search kSearches[] = {
    {"getFirstHaiSize", getFirstHaiSize, reference::getFirstHaiSize},
    {"detectFirstHai", detectFirstHai, reference::detectFirstHai},
    {"getPosition", getPosition, reference::getPosition},
};

// Runs both versions of a search and compares the record and the log line.
void expectSameSearch(const Search& s, Bytes& plane, int pw, int ph, int x, int y, int w, int h, int dx, int dy) {
    // Both versions read the same buffer, the fast one first. A failed assertion returns only from
    // this helper, so the caller's loops go on with the next case, and a differing record skips
    // the log comparison.
    HiStatus fast{}, ref{};
    const Lines fastLog = logged([&] { fast = s.fast(plane.data(), pw, ph, x, y, w, h, dx, dy); });
    const Lines refLog = logged([&] { ref = s.ref(plane.data(), pw, ph, x, y, w, h, dx, dy); });
    ASSERT_EQ(show(fast), show(ref)) << s.name << " on " << pw << "x" << ph << " guess " << x << "," << y << " " << w
                                     << "x" << h << " windows " << dx << "," << dy;
    ASSERT_EQ(fastLog, refLog) << s.name;
}

TEST(LocateFast, SearchesMatchOnRandomPlanesAndGuesses) {
    std::mt19937 rng(23);
    // Tiny planes, planes without pixels, and planes a window can cross on every side.
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 12}, {12, 3}, {0, 6}, {6, 0}, {31, 27}, {80, 60}};
    for (const auto& size : sizes) {
        const int pw = size[0], ph = size[1];
        for (Fill fill : {kSparse, kDense, kGray, kAllEdge}) {
            Bytes p = randomPlane(rng, pw, ph, fill);
            for (const Search& s : kSearches) {
                const bool wide = s.fast != getPosition;  // the size search's 441 sizes: fewer, smaller cases
                for (int k = 0; k < (wide ? 12 : 60); ++k) {
                    const int x = between(rng, -12, pw + 4), y = between(rng, -12, ph + 4);
                    const int w = between(rng, -24, pw + 6), h = between(rng, -24, ph + 6);
                    // A window of d tries offsets from -d to d - 1: 1 gives two positions, while 0
                    // and -1 give none, which covers the result of a search without candidates.
                    const int windows[] = {-1, 0, 1, 2, 3, 5};
                    const int dx = windows[rng() % 6], dy = windows[rng() % 6];
                    expectSameSearch(s, p, pw, ph, x, y, w, h, dx, dy);
                }
            }
        }
    }
}

TEST(LocateFast, SearchesMatchOnDrawnTileRows) {
    // A band of 56 x 80 tiles every 60 columns, as a hand row looks after the localisation
    // pipeline, with the walks' own windows; guesses around the first tile, at the band's ends
    // and across its borders.
    const int bw = 400, bh = 110;
    // In the gray band six tiles start at columns 20, 80 and so on to 320 and span rows 15 to 94.
    // The last ends at column 375, which leaves a margin on all sides.
    Bytes edge = edgeOfRow(bw, bh, 20, 6, 15, 56, 80, 60);
    struct Guess {
        int x, y, w, h, d;
    };
    // The guesses at x = 80 and 140 sit on the second and third tiles. The size search begins 20
    // below the guessed size, so 21 x 25 goes down to 1 x 5 and 12 x 12 takes in negative sides.
    const Guess guesses[] = {{20, 15, 60, 80, 10}, {18, 13, 57, 79, 10}, {0, 0, 60, 80, 10},
                             {330, 20, 60, 80, 10}, {20, 15, 21, 25, 10}, {5, 90, 60, 30, 10},
                             {80, 15, 56, 80, 5},  {140, 12, 58, 82, 3},  {-5, -5, 30, 30, 5},
                             {380, 100, 40, 40, 5}, {20, 15, 12, 12, 4},  {200, 40, 80, 56, 3}};
    for (const Guess& g : guesses) {
        for (const Search& s : kSearches) {
            SCOPED_TRACE(s.name);
            expectSameSearch(s, edge, bw, bh, g.x, g.y, g.w, g.h, g.d, g.d);
        }
    }
    // Equal scores everywhere: the first candidate in loop order must win in both.
    Bytes full(static_cast<size_t>(bw) * bh, 255);
    for (const Search& s : kSearches) expectSameSearch(s, full, bw, bh, 50, 20, 40, 40, 6, 4);
    // Around guess x = 40 a window of 21 covers columns 19 to 60, so the outlines at 20 and 60 are
    // in reach and the one at 100 is not. For the size search the first two tie at full score.
    Plane outlines(200, 120);
    outlines.outline(20, 20, 40, 50).outline(60, 22, 38, 50).outline(100, 10, 60, 90);
    for (const Search& s : kSearches) expectSameSearch(s, outlines.px, 200, 120, 40, 21, 50, 60, 21, 2);
}

// The starting values matter where a walk leaves something unwritten: an untouched firstHeight
// stays -5, which differs from a written 0. The sample sheet walk never receives it, so both sides
// keep -5 there.
struct WalkResult {
    int count = 0;
    int firstHeight = -5;
    std::vector<HiStatus> list;
    Lines log;
};

template <class Walk>
WalkResult runWalk(Walk walk, size_t room) {
    WalkResult r;
    // The list gets its full length here because the walks receive only a bare pointer and cannot
    // grow it. The -1 entries show where a walk has not written.
    r.list.assign(room, HiStatus{-1, -1, -1, -1, -1, -1, -1});
    r.log = logged([&] { r.count = walk(r); });
    return r;
}

// Entries beyond count are compared too, so a version that writes extra records fails even when
// the counts agree. Both lists have the same length because each caller passes the same room
// twice.
void expectSameWalk(const WalkResult& fast, const WalkResult& ref) {
    ASSERT_EQ(fast.count, ref.count);
    EXPECT_EQ(fast.firstHeight, ref.firstHeight);
    for (size_t i = 0; i < fast.list.size(); ++i) ASSERT_EQ(show(fast.list[i]), show(ref.list[i])) << "entry " << i;
    ASSERT_EQ(fast.log, ref.log);
}

// The fast walk runs first and the reference then reads the same band, not a copy. Neither is told
// how long the list is, so room must cover the most entries either could write.
void expectSameHandRow(Plane& band, int mode) {
    const size_t room = 40;  // enough for any mode on these bands
    auto fast = runWalk(
        [&](WalkResult& r) {
            return extractAgariHai(band.width, band.height, band.data(), r.list.data(), mode, r.firstHeight);
        },
        room);
    auto ref = runWalk(
        [&](WalkResult& r) {
            return reference::extractAgariHai(band.width, band.height, band.data(), r.list.data(), mode,
                                              r.firstHeight);
        },
        room);
    expectSameWalk(fast, ref);
}

TEST(LocateFast, HandRowMatchesOnDrawnBandsInEveryMode) {
    struct Band {
        const char* what;
        std::function<Plane()> make;
    };
    const Band bands[] = {
        {"full row", [] {
             Plane p(600, 110);
             drawRow(p, 20, 9);
             return p;
         }},
        {"row running past the right end", [] {
             Plane p(560, 110);
             drawRow(p, 30, 10);
             return p;
         }},
        {"standing and sideways tiles", [] {
             Plane p(700, 110);
             int x = 20;
             // Upright tiles are 56 x 79 with a step of 60, sideways ones 76 x 58 with a step of
             // 80, so the gap is 4 columns after both. Their bottoms align: 10 + 79 = 31 + 58 =
             // 89.
             for (char k : std::string("SSLSLLSS")) {
                 if (k == 'S') {
                     p.fill(x, 10, 56, 79, 200);
                     x += 60;
                 } else {
                     p.fill(x, 31, 76, 58, 200);
                     x += 80;
                 }
             }
             return p;
         }},
        {"a faint tile ends the walk", [] {
             Plane p(600, 110);
             drawRow(p, 20, 4);
             p.fill(260, 15, 56, 80, 40);
             // Tiles after the faint one give a walk that did not stop there something more to
             // report.
             drawRow(p, 320, 3);
             return p;
         }},
        {"dark band: the row frame fails", [] { return Plane(600, 110); }},
        {"noise", [] {
             std::mt19937 rng(5);
             Plane p(300, 110);
             for (auto& v : p.px) v = static_cast<unsigned char>(rng());
             return p;
         }},
        {"tiles touching the top and bottom", [] {
             Plane p(500, 90);
             // Tile rows 0 to 89 fill the band's whole height, so no dark row lies above or below
             // them.
             drawRow(p, 10, 7, 0, 56, 90, 62);
             return p;
         }},
        {"tiny 1 x 1", [] { return Plane(1, 1, 200); }},
        {"tiny 2 x 2", [] { return Plane(2, 2, 200); }},
        {"3 x 40", [] { return Plane(3, 40, 200); }},
        {"40 x 3", [] { return Plane(40, 3, 200); }},
        {"small band of short tiles", [] {
             Plane p(120, 30);
             drawRow(p, 6, 5, 6, 16, 18, 22);
             return p;
         }},
    };
    for (const Band& b : bands) {
        SCOPED_TRACE(b.what);
        Plane band = b.make();
        for (int mode : {0, 1, 2, 7}) {
            SCOPED_TRACE(mode);
            expectSameHandRow(band, mode);
        }
    }
}

// Agreement is all that is checked: a sheet that both versions read wrongly in the same way would
// pass.
void expectSameSheet(Plane& s) {
    auto fast = runWalk([&](WalkResult& r) { return extractSampleHai(s.width, s.height, s.px.data(), r.list.data()); },
                        36);
    auto ref = runWalk(
        [&](WalkResult& r) { return reference::extractSampleHai(s.width, s.height, s.px.data(), r.list.data()); },
        36);
    expectSameWalk(fast, ref);
}

TEST(LocateFast, SampleSheetMatchesOnDrawnSheets) {
    for (int skip : {-1, 0, 8, 22, 35}) {
        SCOPED_TRACE(skip);
        Plane s = sheetScene(skip);
        expectSameSheet(s);
    }
    Plane dark(600, 420);
    expectSameSheet(dark);
    Plane tiny(3, 3);
    tiny.fill(0, 0, 3, 3, 200);
    expectSameSheet(tiny);
    std::mt19937 rng(9);
    Plane noise(200, 150);
    for (auto& v : noise.px) v = static_cast<unsigned char>(rng());
    expectSameSheet(noise);
}

// Both versions of one normalisation call on copies of the same destination.
void expectSameScaling(std::mt19937& rng, int srcW, int srcH, int dstW, int dstH) {
    // A source without pixels still gets one byte, as does the destination. That spare destination
    // byte is compared as well, so a write one past the end by only one version shows up.
    const size_t srcN = srcW > 0 && srcH > 0 ? static_cast<size_t>(srcW) * srcH : 0;
    Bytes src(srcN + 1), dst(static_cast<size_t>(dstW) * dstH + 1);
    for (auto& v : src) v = static_cast<unsigned char>(rng());
    for (auto& v : dst) v = static_cast<unsigned char>(rng());  // kept where a pixel has no source
    Bytes fast = dst, ref = dst;
    // scalingSize takes the destination size before the source size, the reverse of this helper's
    // own order.
    const Lines fastLog = logged([&] { scalingSize(src.data(), fast.data(), dstW, dstH, srcW, srcH); });
    const Lines refLog = logged([&] { reference::scalingSize(src.data(), ref.data(), dstW, dstH, srcW, srcH); });
    ASSERT_EQ(fast, ref) << srcW << "x" << srcH << " to " << dstW << "x" << dstH;
    ASSERT_EQ(fastLog, refLog) << srcW << "x" << srcH << " to " << dstW << "x" << dstH;
}

TEST(LocateFast, ScalingMatchesOnEverySourceSizeAndTheErrorPaths) {
    std::mt19937 rng(31);
    // Widths 1, 4 and so on to 130 and heights 1, 8 and so on to 127 give 44 x 19 = 836 source
    // sizes, some smaller and some larger than the tile. Width 64 is among them, where columns map
    // one to one.
    for (int sw = 1; sw <= 130; sw += 3) {
        for (int sh = 1; sh <= 130; sh += 7) expectSameScaling(rng, sw, sh, kTileWidth, kTileHeight);
    }
    // No source column or row: every pixel reported; negative sizes; destinations of other
    // shapes, one wider than the stack table.
    const std::pair<int, int> degenerate[] = {{0, 40}, {40, 0}, {0, 0}, {-3, 20}, {20, -3}};
    for (auto [sw, sh] : degenerate) expectSameScaling(rng, sw, sh, kTileWidth, kTileHeight);
    expectSameScaling(rng, 7, 5, 1, 1);
    expectSameScaling(rng, 7, 5, 300, 2);
    expectSameScaling(rng, 300, 2, 7, 5);
    expectSameScaling(rng, 5, 5, 0, 9);
}

TEST(LocateFast, ArrangeMatchesInsidePartlyOutsideAndDegenerateRectangles) {
    std::mt19937 rng(37);
    const int pw = 200, ph = 110;
    Bytes plane(static_cast<size_t>(pw) * ph);
    for (auto& v : plane) v = rng() % 3 == 0 ? 255 : 0;
    // Several entries test the limits: 140 + 60 = 200 and 30 + 80 = 110 just fit, while 171 + 30 =
    // 201 and 71 + 40 = 111 are one too far. {199, 109, 1, 1} is the plane's last pixel.
    std::vector<HiStatus> list = {
        {10, 5, 56, 80, 200, 0, 0},   {0, 0, 64, 96, 255, 0, 0},    {140, 30, 60, 80, 0, 0, 0},  // to the edge
        {150, 40, 70, 90, 0, 0, 0},   {-5, -3, 30, 40, 0, 0, 0},   {0, 0, 0, 0, 0, 0, 0},      // outside; zero
        {20, 20, 0, 30, 0, 0, 0},     {20, 20, 30, 0, 0, 0, 0},    {20, 20, -4, 30, 0, 0, 0},  // degenerate
        {199, 109, 1, 1, 0, 0, 0},    {3, 4, 1, 96, 0, 0, 0},      {3, 4, 150, 2, 0, 0, 0},
        {-1, 10, 30, 40, 0, 0, 0},    {171, 10, 30, 40, 0, 0, 0},  {10, 71, 30, 40, 0, 0, 0},  // one past
    };
    const int count = static_cast<int>(list.size());
    Bytes fast(static_cast<size_t>(count) * kTileBytes, 0xAB), ref = fast;
    const Lines fastLog = logged([&] { arrangeHai(pw, ph, plane.data(), count, fast.data(), list.data()); });
    const Lines refLog = logged([&] { reference::arrangeHai(pw, ph, plane.data(), count, ref.data(), list.data()); });
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(std::equal(fast.begin() + i * kTileBytes, fast.begin() + (i + 1) * kTileBytes,
                               ref.begin() + i * kTileBytes))
            << "tile " << i << " " << show(list[i]);
    }
    ASSERT_EQ(fastLog, refLog);
    // One rectangle at a time as well: scaleingHai on its own tile.
    for (const HiStatus& r : list) {
        // Fresh buffers for each rectangle, so nothing of an earlier tile is left in the output.
        Bytes a(kTileBytes, 0x5A), b(kTileBytes, 0x5A);
        const Lines la = logged([&] { scaleingHai(pw, ph, plane.data(), a.data(), r); });
        const Lines lb = logged([&] { reference::scaleingHai(pw, ph, plane.data(), b.data(), r); });
        ASSERT_EQ(a, b) << show(r);
        ASSERT_EQ(la, lb) << show(r);
    }
}

}  // namespace

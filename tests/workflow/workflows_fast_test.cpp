// The fast detection workflows against their reference chains: agariMain, and the C++ parts of
// TavrelResultDetector and TavrelDetector from the NV21 frame on, on drawn hands and sheets, odd
// band geometries and (when TAVREL_SCENES names a folder of synthesizer renders) rendered
// scenes; every output byte and log line must be identical. Also the peak scratch memory of one
// workflow call, counted by the global allocation functions of this test binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "workflow/agari_hai.h"
#include "workflow/sheet_registration.h"
#include "testsupport/exact_scenes.h"
#include "testsupport/log_capture.h"
#include "testsupport/rendered_scenes.h"

// ---------------------------------------------------------------------------------------------
// Every allocation of this binary goes through these and is counted: live bytes and their peak.

namespace {

// Atomic because operator new may be called from several threads. Both are constant-initialised,
// so allocations made while other static objects are being constructed are already counted
// correctly.
std::atomic<long long> gLive{0};
std::atomic<long long> gPeak{0};

constexpr std::size_t kHeader = 16;  // keeps malloc's alignment; the size sits just before the block

// Allocates a header in front of the block and records the requested size in its last bytes, just
// before the returned pointer. The header is as large as the alignment, at least 16, so the block
// stays aligned: for 64, base is a multiple of 64 and the block is base + 64. Returns null on
// failure and leaves it to the caller whether to throw. The header itself is not counted, just the
// n bytes asked for.
void* countedNew(std::size_t n, std::size_t align) {
    const std::size_t header = align > kHeader ? align : kHeader;
    void* base = nullptr;
    if (align > kHeader) {
        // posix_memalign reports failure through its return value and need not set base, so base
        // is cleared here to make the null check below cover both branches.
        if (posix_memalign(&base, align, n + header) != 0) base = nullptr;
    } else {
        base = std::malloc(n + header);
    }
    if (base == nullptr) return nullptr;
    char* block = static_cast<char*>(base) + header;
    // memcpy stores the size without relying on the type or alignment of that location.
    std::memcpy(block - sizeof(std::size_t), &n, sizeof n);
    // fetch_add returns the value from before the addition, so n is added again to get the total
    // that includes this block.
    const long long live = gLive.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n);
    long long peak = gPeak.load();
    // Raises the peak without losing a concurrent higher value. A failed exchange reloads peak
    // with the current value, and the loop ends once the store succeeds or another thread has
    // recorded a peak at least as high.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return block;
}

// align must be the one used for the allocation, because the header size is worked out from it
// again; with another value, block - header could miss the address that free needs. Memory from
// malloc and from posix_memalign is both released with free. Deleting null does nothing, as the
// language requires.
void countedDelete(void* p, std::size_t align) noexcept {
    if (p == nullptr) return;
    const std::size_t header = align > kHeader ? align : kHeader;
    char* block = static_cast<char*>(p);
    std::size_t n;
    std::memcpy(&n, block - sizeof(std::size_t), sizeof n);
    gLive.fetch_sub(static_cast<long long>(n));
    std::free(block - header);
}

// The throwing forms of operator new must not return null, so failure becomes bad_alloc here; the
// nothrow forms call countedNew directly.
void* countedOrThrow(std::size_t n, std::size_t align) {
    void* p = countedNew(n, align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

// These replacements apply to the whole program, the test framework included. They have to stay a
// complete set: a block from one of them carries a header, so passing it to a library delete, or a
// library block to countedDelete, would free a wrong address.
void* operator new(std::size_t n) { return countedOrThrow(n, kHeader); }
void* operator new[](std::size_t n) { return countedOrThrow(n, kHeader); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedNew(n, kHeader); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedNew(n, kHeader); }
// The over-aligned forms pass the real alignment on, and the matching deletes below receive the
// same value from the language, so both sides compute the same header.
void* operator new(std::size_t n, std::align_val_t a) { return countedOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedNew(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return countedNew(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { countedDelete(p, kHeader); }
void operator delete[](void* p) noexcept { countedDelete(p, kHeader); }
// The size the compiler supplies is ignored; the one stored in the header is used for every form,
// so sized and unsized deletes count alike.
void operator delete(void* p, std::size_t) noexcept { countedDelete(p, kHeader); }
void operator delete[](void* p, std::size_t) noexcept { countedDelete(p, kHeader); }
// The language calls this form when a constructor throws after a nothrow new, so the block is
// still given back and counted.
void operator delete(void* p, const std::nothrow_t&) noexcept { countedDelete(p, kHeader); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedDelete(p, kHeader); }
void operator delete(void* p, std::align_val_t a) noexcept { countedDelete(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { countedDelete(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
    countedDelete(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    countedDelete(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    countedDelete(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    countedDelete(p, static_cast<std::size_t>(a));
}

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// Bytes allocated and still live at the worst moment of `call`, beyond what was live before it.
long long peakOf(const std::function<void()>& call) {
    // The std::function argument is already built when the baseline is read, so storage for its
    // captures is not counted. With 1000 bytes live before and 1300 at the worst moment, the
    // result is 300. Results that the call stores in vectors are part of the figure, since they
    // too are allocated during it.
    const long long before = gLive.load();
    // Resets the peak to the present level; otherwise a higher peak from an earlier call would be
    // reported for this one. The counters are shared by the process, so measurements must not
    // overlap.
    gPeak.store(before);
    call();
    return gPeak.load() - before;
}

// Runs the call with a capture alive around it and returns the lines logged meanwhile. Other
// results leave through the references that the lambda captured.
Lines logged(const std::function<void()>& call) {
    LogCapture cap;
    call();
    return cap.lines();
}

// Compares whole objects, padding and entries for tiles not found included. That is stricter than
// comparing fields and requires both sides to leave the same bytes everywhere.
bool sameRecord(const AgariHai& a, const AgariHai& b) { return std::memcmp(&a, &b, sizeof(AgariHai)) == 0; }

// A winning hand in a 1200 x 600 crop, as the 1280 x 720 preview frames give it: bands at rows 0,
// 230 and 470, 160 rows high, the last one reaching 30 rows below the crop. Tiles 66 x 96, 4
// columns apart; called tiles S S L S S S S L S S S L (sideways 90 x 66), the row frame's sample
// columns on standing tiles.
Plane bigHandScene() {
    Plane s(1200, 600);
    // Rows 30, 260 and 500 lie 30 rows below the band tops 0, 230 and 470. A step of 70 is the
    // tile width 66 plus the gap of 4.
    for (int i = 0; i < 11; ++i) markedTile(s, 200 + 70 * i, 30, 66, 96, i);
    for (int i = 0; i < 14; ++i) markedTile(s, 60 + 70 * i, 260, 66, 96, i);
    int x = 50, i = 0;
    for (char k : std::string("SSLSSSSLSSSL")) {
        if (k == 'S') {
            markedTile(s, x, 500, 66, 96, i++);
            x += 70;
        } else {
            // A sideways tile starts 30 rows lower because it is 30 shorter, so both kinds end at
            // row 596, above the crop's last row. It advances x by 94, its width of 90 plus the
            // gap; after nine standing and three sideways tiles x is 50 + 630 + 282 = 962.
            markedTile(s, x, 530, 90, 66, i++);
            x += 94;
        }
    }
    return s;
}

// Some sensor noise on a scene and some colour in the frame's chroma, deterministic.
std::vector<unsigned char> noisyFrame(const Plane& s, int fw, int fh, int cx, int cy, unsigned seed) {
    std::vector<unsigned char> f = frameWith(s, fw, fh, cx, cy);
    // The generator's sequence is fixed by the standard for a given seed, and plain remainders are
    // used instead of a library distribution, whose results may differ between implementations. A
    // failing frame can therefore be reproduced.
    std::mt19937 rng(seed);
    const size_t luma = static_cast<size_t>(fw) * fh;
    for (size_t i = 0; i < f.size(); ++i) {
        // The remainder is cast to int before 4 is subtracted, so the noise runs from -4 to 4
        // without unsigned wraparound. A black pixel can reach -4 and is clamped to 0 on the next
        // line.
        const int v = f[i] + static_cast<int>(rng() % 9) - 4;
        f[i] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        // The chroma bytes follow the luma plane, and their noisy value is replaced by one from
        // 125 to 131, close to the neutral 128. They draw from the generator twice, so removing
        // the first draw would change the later chroma values.
        if (i >= luma) f[i] = static_cast<unsigned char>(128 + static_cast<int>(rng() % 7) - 3);
    }
    return f;
}

struct FrameCase {
    std::string what;
    std::vector<unsigned char> frame;
    int width, height, cropX, cropY, cropW, cropH;
};

// Everything one run produces, kept together so that the two implementations can be compared after
// both have finished.
struct HandRun {
    AgariHai record;
    Bytes tehai, dora, naki, processed;
    int result = 0;
    Lines log;
};

// A template so that the production function and its reference pass through identical code with
// identical arguments. The frame is handed over with its byte length, and the log is captured
// around this one call.
template <class Fn>
HandRun runHand(Fn fn, const FrameCase& c) {
    HandRun r;
    r.log = logged([&] {
        r.result = fn(c.frame.data(), static_cast<int64_t>(c.frame.size()), c.width, c.height, c.cropX, c.cropY,
                      c.cropW, c.cropH, r.record, r.tehai, r.dora, r.naki, r.processed);
    });
    return r;
}

void expectSameHand(const FrameCase& c) {
    SCOPED_TRACE(c.what);
    HandRun fast = runHand(detectWinningHand, c);
    HandRun ref = runHand(reference::detectWinningHand, c);
    EXPECT_EQ(fast.result, ref.result);
    EXPECT_TRUE(sameRecord(fast.record, ref.record));
    // The tile images of each band; a store may hold more room than its count.
    auto images = [](const Bytes& store, int count) {
        return Bytes(store.begin(), store.begin() + static_cast<long>(count) * kTileBytes);
    };
    // The sizes are checked first because the lambda builds its copy by iterator and would read
    // past the end of a store that is too short. A failed ASSERT leaves this function but not the
    // calling test, so the remaining frames still run.
    ASSERT_GE(fast.tehai.size(), static_cast<size_t>(fast.record.tehaiNum) * kTileBytes);
    ASSERT_GE(fast.dora.size(), static_cast<size_t>(fast.record.doraNum) * kTileBytes);
    ASSERT_GE(fast.naki.size(), static_cast<size_t>(fast.record.nakiNum) * kTileBytes);
    // The counts come from the records, so the images are compared only when the records agree;
    // otherwise the difference has been reported above and the image counts could differ as well.
    if (sameRecord(fast.record, ref.record)) {
        EXPECT_TRUE(images(fast.tehai, fast.record.tehaiNum) == images(ref.tehai, ref.record.tehaiNum));
        EXPECT_TRUE(images(fast.dora, fast.record.doraNum) == images(ref.dora, ref.record.doraNum));
        EXPECT_TRUE(images(fast.naki, fast.record.nakiNum) == images(ref.naki, ref.record.nakiNum));
    }
    EXPECT_TRUE(fast.processed == ref.processed);
    EXPECT_EQ(fast.log, ref.log);
}

struct SheetRun {
    HiStatus slots[36];
    // The 0xAB fill is the same for both runs. If one implementation writes samples where the
    // other leaves them alone, as can happen when nothing is found, the comparison shows it.
    Bytes samples = Bytes(kSampleSetBytes, 0xAB), processed;
    int result = 0;
    Lines log;
};

template <class Fn>
SheetRun runSheet(Fn fn, const FrameCase& c) {
    SheetRun r;
    std::memset(r.slots, 0x5A, sizeof r.slots);  // cleared by the workflow
    r.log = logged([&] {
        r.result = fn(c.frame.data(), static_cast<int64_t>(c.frame.size()), c.width, c.height, c.cropX, c.cropY,
                      c.cropW, c.cropH, r.slots, r.samples.data(), r.processed);
    });
    return r;
}

void expectSameSheet(const FrameCase& c) {
    SCOPED_TRACE(c.what);
    SheetRun fast = runSheet(registerSampleSheet, c);
    SheetRun ref = runSheet(reference::registerSampleSheet, c);
    EXPECT_EQ(fast.result, ref.result);
    EXPECT_EQ(std::memcmp(fast.slots, ref.slots, sizeof fast.slots), 0);
    // The sample set has a fixed size, so it is compared in full, unlike the tile stores of a
    // hand, where just the counted images matter.
    EXPECT_TRUE(fast.samples == ref.samples);
    EXPECT_TRUE(fast.processed == ref.processed);
    EXPECT_EQ(fast.log, ref.log);
}

TEST(WorkflowsFast, AgariMainMatchesOnDrawnHandsAndOddBandGeometries) {
    struct Case {
        std::string what;
        Plane scene;
        int doraY, tehaiY, nakiY, guideY;
    };
    // Small scenes, bright throughout, so that pixels read from the wrong place are not hidden by
    // a dark background.
    Plane tiny(100, 20);
    tiny.fill(0, 0, 100, 20, 200);
    Plane narrow(1, 40);
    narrow.fill(0, 0, 1, 40, 200);
    const HandBands big = handBands(600);
    // The last number is the height of the bands. For a 400-row crop, a band at 310 with height 90
    // ends exactly at the crop's end, 91 goes one row past it, and a start of 420 lies wholly
    // below. In the overlapping case the bands cover rows 0 to 199, 100 to 299 and 150 to 349.
    const Case cases[] = {
        {"usual hand", handScene(), 0, kTehaiY, kNakiY, kGuideY},
        {"no dora", handScene(0), 0, kTehaiY, kNakiY, kGuideY},
        {"1200 x 600 hand", bigHandScene(), big.doraY, big.tehaiY, big.nakiY, big.guideY},
        {"overlapping bands", handScene(), 0, 100, 150, 200},
        {"hand band above the crop", tiny, 0, -2, 6, 15},
        {"bands taller than the crop", handScene(4), 0, 150, 310, 500},
        {"band wholly below the crop", handScene(), 0, 150, 420, 110},
        {"called band ending on the last row", handScene(), 0, 150, 310, 90},
        {"called band one row past the crop", handScene(), 0, 150, 310, 91},
        {"no band rows", handScene(), 0, 150, 310, 0},
        {"one column", narrow, 0, 6, 22, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The crop followed by bright rows that are not part of it: a band reaching below the
        // crop must read 0 there, never these.
        Plane s = c.scene;
        const size_t cropBytes = s.px.size();
        // Adds eight rows of 255 behind the crop while the height passed to the call stays that of
        // the scene's crop. A read just past the last row would thus give bright pixels and not
        // fail unnoticed.
        s.px.resize(cropBytes + 8 * static_cast<size_t>(s.width), 255);
        AgariHai fastRec, refRec;
        // One buffer holds the three stores end to end: 14 tiles of tehai, then 12 of dora from
        // tile 14, then 16 of naki from tile 26, 42 in total.
        Bytes fastStores(42 * kTileBytes, 0xAB), refStores(42 * kTileBytes, 0xAB);
        int fastResult = 0, refResult = 0;
        // The pointer type is taken from agariMain itself, so the reference has to keep exactly
        // the same signature.
        auto call = [&](decltype(agariMain)* fn, AgariHai& rec, Bytes& st, int& result) {
            return logged([&] {
                result = fn(s.width, s.height, s.px.data(), rec, c.doraY, c.tehaiY, c.nakiY, c.guideY, st.data(),
                            st.data() + 14 * kTileBytes, st.data() + 26 * kTileBytes);
            });
        };
        const Lines fastLog = call(agariMain, fastRec, fastStores, fastResult);
        const Lines refLog = call(reference::agariMain, refRec, refStores, refResult);
        EXPECT_EQ(fastResult, refResult);
        EXPECT_TRUE(sameRecord(fastRec, refRec));
        // Compares the whole buffer and not just the tiles found, so a write into an unused place
        // or across the border between two stores is caught too.
        EXPECT_TRUE(fastStores == refStores);
        EXPECT_EQ(fastLog, refLog);
        EXPECT_EQ(Bytes(s.px.begin(), s.px.begin() + cropBytes), c.scene.px);  // the crop is only read
    }
}

TEST(WorkflowsFast, WorkflowsMatchOnDrawnFrames) {
    const Plane hand = handScene(), big = bigHandScene();
    expectSameHand({"hand in a 1240 x 440 frame", frameWith(hand, 1240, 440, 20, 30), 1240, 440, 20, 30, 1200, 400});
    expectSameHand({"1200 x 600 hand, noise and chroma", noisyFrame(big, 1280, 720, 40, 60, 3), 1280, 720, 40, 60,
                    1200, 600});
    // An odd corner and an odd width start and end the crop in the middle of NV21's 2 x 2 chroma
    // blocks. It still fits the frame: 41 + 1199 = 1240 and 61 + 597 = 658.
    expectSameHand({"odd crop corner", noisyFrame(big, 1280, 720, 40, 60, 4), 1280, 720, 41, 61, 1199, 597});
    expectSameHand({"dark frame", frameWith(Plane(64, 48), 64, 48, 0, 0), 64, 48, 0, 0, 64, 48});
    // The crop is smaller than a tile in both directions, which exercises image steps that have
    // hardly any neighbouring pixels to work with.
    expectSameHand({"tiny crop", noisyFrame(Plane(8, 8), 8, 8, 0, 0, 5), 8, 8, 1, 1, 5, 6});

    const Plane sheet = sheetScene(), gap = sheetScene(22);
    expectSameSheet({"sheet", frameWith(sheet, 640, 480, 20, 30), 640, 480, 20, 30, 600, 420});
    expectSameSheet({"sheet with a gap, noise", noisyFrame(gap, 640, 480, 20, 30, 6), 640, 480, 20, 30, 600, 420});
    expectSameSheet({"dark frame", frameWith(Plane(64, 48), 64, 48, 0, 0), 64, 48, 0, 0, 64, 48});
    expectSameSheet({"tiny crop", noisyFrame(Plane(8, 8), 8, 8, 0, 0, 7), 8, 8, 3, 2, 3, 3});
}

// ---------------------------------------------------------------------------------------------
// Rendered scenes: every PREFIX.nv21 with its PREFIX.json in the folder TAVREL_SCENES names.

std::vector<FrameCase> renderedFrames() {
    std::vector<FrameCase> frames;
    const char* dir = std::getenv("TAVREL_SCENES");
    // The frame bytes are moved out of each scene instead of being copied, as whole frames are
    // large and the scene list is discarded afterwards.
    for (RenderedScene& s : scenesIn(dir == nullptr ? "" : dir)) {
        frames.push_back({s.name, std::move(s.nv21), s.width, s.height, s.cropX, s.cropY, s.cropW, s.cropH});
    }
    return frames;
}

TEST(WorkflowsFast, WorkflowsMatchOnRenderedScenes) {
    const std::vector<FrameCase> scenes = renderedFrames();
    // CTest sets TAVREL_SCENES to what its fixture renders; without renders the test cannot run.
    ASSERT_FALSE(scenes.empty()) << "no rendered scenes: set TAVREL_SCENES to a folder of synthesizer renders "
                                    "(PREFIX.nv21, .json; the CTest fixture tools_e2e_scenes makes them)";
    for (const FrameCase& s : scenes) {
        // Each render through both workflows: a hand read as a sheet and a sheet as a hand are
        // inputs too.
        expectSameHand(s);
        expectSameSheet(s);
    }
}

// ---------------------------------------------------------------------------------------------
// Peak scratch memory of one workflow call.

TEST(WorkflowsFast, PeakScratchOfAWorkflowCallIsAtMostFourCrops) {
    std::vector<FrameCase> frames = {
        {"drawn 1280 x 720 hand", noisyFrame(bigHandScene(), 1280, 720, 40, 60, 8), 1280, 720, 40, 60, 1200, 600},
        {"drawn 640 x 480 sheet", frameWith(sheetScene(), 640, 480, 20, 30), 640, 480, 20, 30, 600, 420},
    };
    // Rendered frames are optional here: the two drawn ones are measured either way, and the test
    // for rendered scenes is the one that fails when there are none.
    for (FrameCase& s : renderedFrames()) frames.push_back(std::move(s));
    for (const FrameCase& c : frames) {
        SCOPED_TRACE(c.what);
        // The unit of the limit is one byte per crop pixel: 1200 * 600 = 720000, so the hand may
        // use up to 2880000 bytes at its peak, and the 600 x 420 sheet up to 1008000.
        const long long crop = static_cast<long long>(c.cropW) * c.cropH;
        long long hand = 0, sheet = 0, handRef = 0, sheetRef = 0;
        int found = 0;
        {
            // The stores are empty before the call, so what they grow to is part of the measured
            // peak. The braces release them before the next measurement, and each run starts with
            // fresh vectors that have no capacity left over.
            AgariHai record;
            Bytes tehai, dora, naki, processed;
            hand = peakOf([&] {
                found = detectWinningHand(c.frame.data(), static_cast<int64_t>(c.frame.size()), c.width, c.height,
                                          c.cropX, c.cropY, c.cropW, c.cropH, record, tehai, dora, naki, processed);
            });
        }
        {
            AgariHai record;
            Bytes tehai, dora, naki, processed;
            handRef = peakOf([&] {
                reference::detectWinningHand(c.frame.data(), static_cast<int64_t>(c.frame.size()), c.width, c.height,
                                             c.cropX, c.cropY, c.cropW, c.cropH, record, tehai, dora, naki, processed);
            });
        }
        int slotsFound = 0;
        {
            HiStatus slots[36];
            // samples is allocated before the measurement and does not count, as its size is fixed
            // and the caller provides it; processed starts empty and does count.
            Bytes samples(kSampleSetBytes), processed;
            sheet = peakOf([&] {
                slotsFound = registerSampleSheet(c.frame.data(), static_cast<int64_t>(c.frame.size()), c.width,
                                                 c.height, c.cropX, c.cropY, c.cropW, c.cropH, slots, samples.data(),
                                                 processed);
            });
        }
        {
            HiStatus slots[36];
            Bytes samples(kSampleSetBytes), processed;
            sheetRef = peakOf([&] {
                reference::registerSampleSheet(c.frame.data(), static_cast<int64_t>(c.frame.size()), c.width,
                                               c.height, c.cropX, c.cropY, c.cropW, c.cropH, slots, samples.data(),
                                               processed);
            });
        }
        // The reference peaks are printed for comparison and have no limit of their own; the
        // checks below apply to the production functions.
        std::printf("%s: crop %lld bytes; hand detection (%d tiles) peak %lld (%.2f crops, reference %.2f), "
                    "sample registration (%d slots) peak %lld (%.2f crops, reference %.2f)\n",
                    c.what.c_str(), crop, found, hand, static_cast<double>(hand) / crop,
                    static_cast<double>(handRef) / crop, slotsFound, sheet, static_cast<double>(sheet) / crop,
                    static_cast<double>(sheetRef) / crop);
        EXPECT_LE(hand, 4 * crop);
        EXPECT_LE(sheet, 4 * crop);
        // A lower bound as well, since an upper limit alone would also pass if the replaced
        // operators were not in use and the peak stayed at 0.
        EXPECT_GT(hand, crop);  // the counting sees the work's planes at all
    }
}

}  // namespace

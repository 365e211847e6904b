// Tile localisation and the detection workflows, each beside its reference: the first-tile size
// search and a position search on a 1200 x 160 hand band, extractAgariHai per band, arrangeHai,
// extractSampleHai on a sheet, and the C++ work of TavrelDetector and TavrelResultDetector on
// 1280 x 720 frames.
//
// The frames are synthesizer renders when TAVREL_BENCH_SCENES names a folder holding them (the
// first PREFIX.json of kind "hand" and of kind "sheet", by name, with PREFIX.nv21), else drawn
// scenes of the same geometry (crop 1200 x 600 at (40, 60)), deterministic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imgproc/pipelines.h"
#include "workflow/agari_hai.h"
#include "workflow/sheet_registration.h"
#include "nv21/nv21.h"
#include "locate/hand_row.h"
#include "locate/normalise.h"
#include "locate/rect_search.h"
#include "locate/row_frame.h"
#include "locate/sample_sheet.h"
#include "testsupport/plane.h"
#include "testsupport/rendered_scenes.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Frame {
    Bytes nv21;
    // The geometry of the drawn scenes. A rendered scene overwrites all six values, so code below
    // must read them from the frame and not assume 1280 x 720.
    int width = 1280, height = 720, cropX = 40, cropY = 60, cropW = 1200, cropH = 600;
    // Ends up in the benchmark's label, so that times from rendered and drawn input are not
    // mistaken for each other.
    std::string source;  // "rendered PREFIX" or "drawn"
};

// ---- drawn scenes ----------------------------------------------------------------------------

// A bright face with a few dark marks.
void markedFace(Plane& p, std::mt19937& rng, int x, int y, int tw, int th) {
    // The face brightness is 200 to 219, the marks below are 60 to 119, so a mark stays clearly
    // darker than its face whatever the generator returns.
    p.fill(x, y, tw, th, static_cast<unsigned char>(200 + rng() % 20));
    for (int m = 0; m < 3; ++m) {
        // The divisors keep a mark inside its face. For 66 x 96 a mark is 11 x 13 and starts 13 to
        // 45 columns and 16 to 63 rows in, so it ends at column 56 and row 76 at the latest. Marks
        // may overlap.
        p.fill(x + tw / 5 + static_cast<int>(rng() % (tw / 2)), y + th / 6 + static_cast<int>(rng() % (th / 2)), tw / 6,
               th / 7, static_cast<unsigned char>(60 + rng() % 60));
    }
}

// The crop as the luma of a 1280 x 720 frame at (40, 60), with sensor noise and neutral chroma.
Frame frameOf(const Plane& crop, std::mt19937& rng) {
    Frame f;
    f.source = "drawn";
    // The value 128 is what remains in the chroma half of the buffer and makes it neutral; the
    // loops below overwrite just the first width * height bytes, the luma.
    f.nv21.assign(static_cast<size_t>(f.width) * f.height * 3 / 2, 128);
    for (int r = 0; r < f.height; ++r) {
        for (int c = 0; c < f.width; ++c) {
            // Frame coordinates become crop coordinates: frame pixel (40, 60) is crop pixel (0,
            // 0), and pixels left of or above the crop turn negative.
            const int cx = c - f.cropX, cy = r - f.cropY;
            // Pixels outside the crop get a dark 14 as their base, before the noise.
            int v = cx >= 0 && cy >= 0 && cx < crop.width && cy < crop.height ? crop.at(cx, cy) : 14;
            // The remainder is 0 to 8, so the noise is -4 to 4. The cast to int comes before the
            // subtraction, which would wrap around in the generator's unsigned type.
            v += static_cast<int>(rng() % 9) - 4;
            // The clamp must come before the narrowing: without it a value of 258 would wrap to 2.
            f.nv21[static_cast<size_t>(r) * f.width + c] = static_cast<unsigned char>(std::clamp(v, 0, 255));
        }
    }
    return f;
}

// Dora, hand and called rows in the bands of a 600-row crop (rows 0, 230, 470; 160 high).
Frame drawnHand() {
    // A fixed seed, and the same generator goes on into frameOf, so marks and noise together
    // repeat from run to run. Adding or removing a face changes the random values of what is drawn
    // after it.
    std::mt19937 rng(41);
    Plane c(1200, 600, 18);
    // 11 faces of 66 columns every 70, so 4 dark columns separate neighbours. The last one ends at
    // column 966, and rows 30 to 125 lie inside the first band.
    for (int i = 0; i < 11; ++i) markedFace(c, rng, 200 + 70 * i, 30, 66, 96);
    // 14 faces in the second band: rows 260 to 355, the last one ending at column 1036.
    for (int i = 0; i < 14; ++i) markedFace(c, rng, 60 + 70 * i, 260, 66, 96);
    int x = 50;
    // S is an upright face of 66 x 96, L one lying on its side, 90 x 66. Nine S and three L
    // advance x by 9 * 70 + 3 * 94 = 912.
    for (char k : std::string("SSLSSSSLSSSL")) {
        if (k == 'S') {
            markedFace(c, rng, x, 500, 66, 96);
            x += 70;
        } else {
            // Starts 30 rows lower than an upright face because it is 30 rows shorter: 530 + 66
            // and 500 + 96 both end at row 596, so the row shares one bottom line.
            markedFace(c, rng, x, 530, 90, 66);
            x += 94;
        }
    }
    return frameOf(c, rng);
}

// 4 rows of 9 slots, 112 x 136 every 116 columns and 140 rows.
Frame drawnSheet() {
    std::mt19937 rng(43);
    Plane c(1200, 600, 18);
    // k % 9 is the column and k / 9 the row: k = 10 is column 1 of row 1, at (186, 160). The last
    // face, k = 35, ends at column 1110 and row 576, inside the 1200 x 600 crop.
    for (int k = 0; k < 36; ++k) markedFace(c, rng, 70 + 116 * (k % 9), 20 + 140 * (k / 9), 112, 136);
    return frameOf(c, rng);
}

// ---- rendered scenes -------------------------------------------------------------------------

// The first render of this kind in TAVREL_BENCH_SCENES, or the drawn scene.
Frame sceneOf(const char* kind, Frame (*drawn)()) {
    const char* dir = std::getenv("TAVREL_BENCH_SCENES");
    // The loop variable is a non-const reference so that the pixel buffer can be moved out of the
    // list further down.
    for (RenderedScene& r : scenesIn(dir == nullptr ? "" : dir)) {
        // Compares two truth values: the scene is skipped when it is a sheet and a hand was asked
        // for, or the other way round.
        if (r.sheet != (std::string(kind) == "sheet")) continue;
        Frame f;
        f.width = r.width, f.height = r.height, f.cropX = r.cropX, f.cropY = r.cropY, f.cropW = r.cropW, f.cropH = r.cropH;
        // Moved and not copied: the list is a temporary that ends with the return below. The name
        // r.name is still intact for the label.
        f.nv21 = std::move(r.nv21);
        f.source = "rendered " + r.name;
        return f;
    }
    // Reached when no scene of the wanted kind was found. Hand and sheet are chosen separately, so
    // one may be rendered while the other is drawn.
    return drawn();
}

// ---- the inputs, made once ----------------------------------------------------------------

struct Inputs {
    Frame hand, sheet;
    Bytes handCrop, sheetCrop;  // gray crops
    // The number of rows in a band; with the crop width it gives the size of the bands and of the
    // two processed planes.
    int guideY = 0;
    Bytes bands[3];             // gray bands: 0 dora, 1 hand, 2 called
    Bytes handEdge;             // the hand band after the localisation pipeline
    Bytes handProcessed;        // the hand band after the matching pipeline
    HiStatus guess{};           // first-tile guess from the hand band's row frame
    HiStatus first{};           // the first tile found
    // Room for 16 tiles, the same as the list in runBand and the store in runArrange.
    std::vector<HiStatus> tiles = std::vector<HiStatus>(16);
    int tileCount = 0;
};

// Produces cropW * cropH gray bytes without padding, so row r of the result starts at r * cropW.
// The band copy below relies on that.
Bytes grayCrop(const Frame& f) {
    Bytes g(static_cast<size_t>(f.cropW) * f.cropH);
    convertCropToGray(f.nv21.data(), static_cast<int64_t>(f.nv21.size()), f.width, f.height, f.cropX, f.cropY, f.cropW,
                      f.cropH, g.data());
    return g;
}

// The static is built by the lambda on the first call, inside the set-up of whichever benchmark
// runs first and outside its timed loop. The result is const; benchmarks whose functions take a
// non-const pointer copy the buffer they need.
const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs i;
        i.hand = sceneOf("hand", drawnHand);
        i.sheet = sceneOf("sheet", drawnSheet);
        i.handCrop = grayCrop(i.hand);
        i.sheetCrop = grayCrop(i.sheet);
        const int w = i.hand.cropW;
        const HandBands b = handBands(i.hand.cropH);
        i.guideY = b.guideY;
        // The order fixes the band index used throughout: 0 dora, 1 hand, 2 called.
        const int tops[3] = {b.doraY, b.tehaiY, b.nakiY};
        for (int k = 0; k < 3; ++k) {
            // Zero-filled first, because rows of a band that fall outside the crop are not copied
            // below and stay 0.
            i.bands[k].assign(static_cast<size_t>(w) * b.guideY, 0);
            for (int r = 0; r < b.guideY; ++r) {
                const int src = tops[k] + r;
                // A band may start above the crop or run past its last row; without this test the
                // copy would read outside handCrop.
                if (src >= 0 && src < i.hand.cropH) {
                    std::memcpy(&i.bands[k][static_cast<size_t>(r) * w], &i.handCrop[static_cast<size_t>(src) * w], w);
                }
            }
        }
        Bytes& band = i.bands[1];
        i.handEdge.resize(band.size());
        i.handProcessed.resize(band.size());
        // Both pipelines start from the same gray band: the size and position searches need the
        // edge plane, arrangeHai the matching plane.
        preImageProcess(w, b.guideY, band.data(), i.handEdge.data());
        preImageProcessForMathing(w, b.guideY, band.data(), i.handProcessed.data());
        HiStatus frame{};
        forkSystemMain(band.data(), w, b.guideY, frame);
        // The guess takes the width as three quarters of the height: a row frame 96 high gives 72,
        // the same proportion as the fixed guess below.
        i.guess = HiStatus{frame.x, frame.y, static_cast<int>(frame.h * 0.75), frame.h, 0, 0, 0};
        // Rejects a frame without height, one as high as the band or higher, and one that starts
        // left of the band or beyond its first fifth. For a 1200-wide band, x = 240 is still
        // accepted and 241 is not.
        if (frame.h <= 0 || frame.h >= b.guideY || frame.x < 0 || frame.x > w / 5) {
            i.guess = HiStatus{60, 20, 72, 96, 0, 0, 0};  // a row frame that fails: a plausible guess instead
        }
        // Runs on the edge plane with the same guess and the same two 10s that runFirstTile uses.
        // The result is where runPosition starts.
        i.first = detectFirstHai(i.handEdge.data(), w, b.guideY, i.guess.x, i.guess.y, i.guess.w, i.guess.h, 10, 10);
        int firstHeight = 0;
        // Walks the gray band, not the edge plane, in mode 0. The tiles and their number become
        // the input of runArrange.
        i.tileCount = extractAgariHai(w, b.guideY, band.data(), i.tiles.data(), 0, firstHeight);
        return i;
    }();
    return in;
}

void describe(benchmark::State& state, const Frame& f) { state.SetLabel(f.source); }

// ---- benchmarks ------------------------------------------------------------------------------

using SearchFn = HiStatus (*)(unsigned char*, int, int, int, int, int, int, int, int);

// Times one search from the fixed guess; fast path and reference get identical arguments.
void runFirstTile(benchmark::State& state, SearchFn search) {
    const Inputs& in = inputs();
    // A private copy, since the search takes a non-const pointer and the shared inputs are const.
    Bytes edge = in.handEdge;
    const int w = in.hand.cropW;
    for (auto _ : state) {
        HiStatus r = search(edge.data(), w, in.guideY, in.guess.x, in.guess.y, in.guess.w, in.guess.h, 10, 10);
        benchmark::DoNotOptimize(r);
    }
    describe(state, in.hand);
    // The rate is per pixel of the band, whether or not the search visits every one of them.
    state.SetItemsProcessed(state.iterations() * w * in.guideY);
}
void BM_getFirstHaiSize(benchmark::State& s) { runFirstTile(s, getFirstHaiSize); }
void BM_getFirstHaiSize_reference(benchmark::State& s) { runFirstTile(s, reference::getFirstHaiSize); }

void runPosition(benchmark::State& state, SearchFn search) {
    const Inputs& in = inputs();
    Bytes edge = in.handEdge;
    const HiStatus& f = in.first;
    for (auto _ : state) {
        // Looks for the neighbour of the first tile: the start is its right edge, with the same
        // row and size. A first tile at x = 60 with width 72 gives a start at 132. The last two
        // arguments are 5 here, against 10 in the size search.
        HiStatus r = search(edge.data(), in.hand.cropW, in.guideY, f.x + f.w, f.y, f.w, f.h, 5, 5);
        benchmark::DoNotOptimize(r);
    }
    describe(state, in.hand);
}
void BM_getPosition(benchmark::State& s) { runPosition(s, getPosition); }
void BM_getPosition_reference(benchmark::State& s) { runPosition(s, reference::getPosition); }

using WalkFn = int (*)(int, int, unsigned char*, HiStatus*, int, int&);

// Argument: the band, 0 dora (mode 1), 1 hand (mode 0), 2 called (mode 2).
void runBand(benchmark::State& state, WalkFn walk) {
    const Inputs& in = inputs();
    const int band = static_cast<int>(state.range(0));
    // Translates the band index into the mode argument of the walk; the two numberings differ, so
    // band 0 is mode 1 and band 1 is mode 0.
    const int modes[3] = {1, 0, 2};
    Bytes gray = in.bands[band];
    HiStatus list[16];
    int found = 0;
    for (auto _ : state) {
        // Reset in every iteration, because the walk receives it by reference and a value left
        // from the last round would change where the next one starts from.
        int firstHeight = 0;
        found = walk(in.hand.cropW, in.guideY, gray.data(), list, modes[band], firstHeight);
        benchmark::DoNotOptimize(list);
    }
    // The number of tiles from the last iteration goes into the label, so a fast path and a
    // reference that disagree show it beside their times.
    state.SetLabel(in.hand.source + ", " + std::to_string(found) + " tiles");
    state.SetItemsProcessed(state.iterations() * in.hand.cropW * in.guideY);
}
void BM_extractAgariHai(benchmark::State& s) { runBand(s, extractAgariHai); }
void BM_extractAgariHai_reference(benchmark::State& s) { runBand(s, reference::extractAgariHai); }

using ArrangeFn = int (*)(int, int, unsigned char*, int, unsigned char*, HiStatus*);

void runArrange(benchmark::State& state, ArrangeFn arrange) {
    const Inputs& in = inputs();
    // The plane and the tile list are copies because both are passed as non-const pointers.
    Bytes processed = in.handProcessed;
    std::vector<HiStatus> tiles = in.tiles;
    // Room for 16 tiles, the size of the tile list, so a count up to that fits. It is allocated
    // outside the loop and overwritten by each round.
    Bytes store(16 * kTileBytes);
    for (auto _ : state) {
        arrange(in.hand.cropW, in.guideY, processed.data(), in.tileCount, store.data(), tiles.data());
        benchmark::DoNotOptimize(store.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(in.hand.source + ", " + std::to_string(in.tileCount) + " tiles");
}
void BM_arrangeHai(benchmark::State& s) { runArrange(s, arrangeHai); }
void BM_arrangeHai_reference(benchmark::State& s) { runArrange(s, reference::arrangeHai); }

using SheetFn = int (*)(int, int, unsigned char*, HiStatus*);

void runSheet(benchmark::State& state, SheetFn extract) {
    const Inputs& in = inputs();
    Bytes gray = in.sheetCrop;
    HiStatus slots[36];
    int found = 0;
    for (auto _ : state) {
        // Gives each round the same empty slots. The clearing is inside the timed loop, equally
        // for both versions.
        std::memset(slots, 0, sizeof slots);
        found = extract(in.sheet.cropW, in.sheet.cropH, gray.data(), slots);
        benchmark::DoNotOptimize(slots);
    }
    state.SetLabel(in.sheet.source + ", " + std::to_string(found) + " slots");
    state.SetItemsProcessed(state.iterations() * in.sheet.cropW * in.sheet.cropH);
}
void BM_extractSampleHai(benchmark::State& s) { runSheet(s, extractSampleHai); }
void BM_extractSampleHai_reference(benchmark::State& s) { runSheet(s, reference::extractSampleHai); }

using RegisterFn = int (*)(const unsigned char*, int64_t, int, int, int, int, int, int, HiStatus*, unsigned char*,
                           std::vector<unsigned char>&);

// Starts from the raw NV21 frame and so includes the crop conversion, unlike runSheet, which
// begins with the gray crop.
void runRegistration(benchmark::State& state, RegisterFn work) {
    const Frame& f = inputs().sheet;
    HiStatus slots[36];
    // Made once and reused, in contrast to the processed plane in the loop.
    Bytes samples(kSampleSetBytes);
    int found = 0;
    for (auto _ : state) {
        // Declared inside the loop on purpose of equal rounds: each call gets an empty vector, so
        // growing it is part of the measured time.
        Bytes processed;
        found = work(f.nv21.data(), static_cast<int64_t>(f.nv21.size()), f.width, f.height, f.cropX, f.cropY, f.cropW,
                     f.cropH, slots, samples.data(), processed);
        benchmark::DoNotOptimize(processed.data());
    }
    state.SetLabel(f.source + ", " + std::to_string(found) + " slots");
    state.SetItemsProcessed(state.iterations() * f.cropW * f.cropH);
}
void BM_TavrelDetector(benchmark::State& s) { runRegistration(s, registerSampleSheet); }
void BM_TavrelDetector_reference(benchmark::State& s) { runRegistration(s, reference::registerSampleSheet); }

using DetectFn = int (*)(const unsigned char*, int64_t, int, int, int, int, int, int, AgariHai&,
                         std::vector<unsigned char>&, std::vector<unsigned char>&, std::vector<unsigned char>&,
                         std::vector<unsigned char>&);

void runDetection(benchmark::State& state, DetectFn work) {
    const Frame& f = inputs().hand;
    int found = 0;
    for (auto _ : state) {
        // A new record and four empty vectors per round, so no call profits from results or
        // storage of the one before; their allocation and release are timed too.
        AgariHai record;
        Bytes tehai, dora, naki, processed;
        found = work(f.nv21.data(), static_cast<int64_t>(f.nv21.size()), f.width, f.height, f.cropX, f.cropY, f.cropW,
                     f.cropH, record, tehai, dora, naki, processed);
        benchmark::DoNotOptimize(processed.data());
    }
    state.SetLabel(f.source + ", " + std::to_string(found) + " tiles");
    // Counts crop pixels, not frame pixels: 1200 x 600 is 720000 items, while the whole 1280 x 720
    // frame would be 921600.
    state.SetItemsProcessed(state.iterations() * f.cropW * f.cropH);
}
void BM_TavrelResultDetector(benchmark::State& s) { runDetection(s, detectWinningHand); }
void BM_TavrelResultDetector_reference(benchmark::State& s) { runDetection(s, reference::detectWinningHand); }

// No size arguments here: the sizes come from the scene held by inputs(), so they may change when
// rendered scenes are used.
BENCHMARK(BM_getFirstHaiSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_getFirstHaiSize_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_getPosition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_getPosition_reference)->Unit(benchmark::kMicrosecond);
// The argument is the band index, which runBand uses unchecked for bands and modes; it must stay
// within 0 to 2.
BENCHMARK(BM_extractAgariHai)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_extractAgariHai_reference)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_arrangeHai)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_arrangeHai_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_extractSampleHai)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_extractSampleHai_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TavrelDetector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TavrelDetector_reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TavrelResultDetector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TavrelResultDetector_reference)->Unit(benchmark::kMicrosecond);

}  // namespace

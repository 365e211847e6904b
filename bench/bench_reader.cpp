// The robust reader beside the exact path on the same rendered camera frames: a whole hand
// read (crop conversion, localisation, recognition, checks) against TavrelResultDetector
// plus TavrelResultMatching, and a sheet registration against TavrelDetector. The scenes
// (classic tileset, hard conditions, long rows) are rendered by the scene synthesizer into
// the build folder on the first run; without it the benchmarks report an error.
#include <benchmark/benchmark.h>

#include "bench/kernel_sets.h"

#include <cmath>
#include <string>
#include <vector>

#include "jni/native_methods.h"
#include "platform/hostlog.h"
#include "reader/face_match.h"
#include "reader/reader.h"
#include "reader/row_geometry.h"
#include "reader/row_split.h"
#include "core/tavrel_types.h"
#include "testsupport/drawn_tiles.h"
#include "testsupport/fake_jni.h"
#include "testsupport/rendered_scenes.h"

namespace {

// Adds a success flag to the rendered frame. It starts false, so a scene that failed to render or
// load is told apart by `ok` alone, and each benchmark checks it before its timed loop.
struct Scene : RenderedScene {
    bool ok = false;
};

// The classic tileset's long rows in hard conditions, rendered on the first run.
Scene benchScene(const std::string& kind, const std::string& frame) {
    Scene s;
    const std::string dir = std::string(TAVREL_READER_SCENES) + "/bench";
    const std::string prefix = dir + "/" + kind + "-classic-hard-" + frame;
    // The `&&` order matters: loading is tried only after rendering reported success, and a
    // failure of either leaves `ok` false. The fixed seed asks for the same scene on each run, so
    // timings stay comparable. For a sheet at 720 the prefix ends in
    // `sheet-classic-hard-1280x720`, which keeps kinds and frame sizes apart, while the face cache
    // folder is shared by them.
    s.ok = renderScene(prefix, "--kind " + kind + " --tileset classic --condition hard --layout long --frame " + frame +
                                   " --seed 7",
                       dir + "/face-cache") &&
           loadScene(prefix, s);
    return s;
}

// Whether the scene is there; a benchmark without it is skipped with an error.
bool rendered(benchmark::State& state, const Scene& scene) {
    // SkipWithError only marks the run as failed and does not leave the benchmark function, so
    // callers must return themselves when this gives false.
    if (!scene.ok) state.SkipWithError("no rendered scene (the synthesizer could not run)");
    return scene.ok;
}

void silence(int, const char*, const char*, void*) {}

// Any argument other than 720 selects the small frame; the registrations at the end of the file
// pass only 480 and 720.
const char* frameName(int64_t arg) { return arg == 720 ? "1280x720" : "640x480"; }

// Registers the sheet of the same frame size and keeps only its templates. A sheet that could not
// be rendered gives an empty set, which the caller has to test for.
ReaderTemplates registeredTemplates(const char* frame) {
    Scene sheet = benchScene("sheet", frame);
    if (!sheet.ok) return {};
    return readerRegisterSheetNv21(sheet.nv21.data(), static_cast<int64_t>(sheet.nv21.size()), sheet.width,
                                   sheet.height, sheet.cropX, sheet.cropY, sheet.cropW, sheet.cropH)
        .templates;
}

// The library may call a benchmark function several times while it settles the iteration count.
// Scene loading and template registration are repeated on each call, but stay outside the timed
// loop.
void BM_ReaderReadHand(benchmark::State& state) {
    const char* frame = frameName(state.range(0));
    Scene hand = benchScene("hand", frame);
    ReaderTemplates templates = registeredTemplates(frame);
    // Empty templates stand for a missing sheet scene here, so this one test covers both scenes
    // the benchmark needs.
    if (!hand.ok || templates.faces.empty()) {
        state.SkipWithError("no rendered scene (the synthesizer could not run)");
        return;
    }
    int tiles = 0;
    for (auto _ : state) {
        ReaderHand h = readerReadHandNv21(hand.nv21.data(), static_cast<int64_t>(hand.nv21.size()), hand.width,
                                          hand.height, hand.cropX, hand.cropY, hand.cropW, hand.cropH, &templates);
        // Sums the tiles of the three rows. The value is overwritten on each pass, so the counter
        // shows the last read, which should be the same for each pass over an unchanged frame.
        tiles = static_cast<int>(h.rows[0].tiles.size() + h.rows[1].tiles.size() + h.rows[2].tiles.size());
        benchmark::DoNotOptimize(h);
    }
    state.counters["tiles"] = tiles;
}

void BM_ReaderRegisterSheet(benchmark::State& state) {
    Scene sheet = benchScene("sheet", frameName(state.range(0)));
    if (!rendered(state, sheet)) return;
    for (auto _ : state) {
        // The result is created and destroyed within the loop body, so the time includes releasing
        // whatever the sheet holds.
        ReaderSheet s = readerRegisterSheetNv21(sheet.nv21.data(), static_cast<int64_t>(sheet.nv21.size()),
                                                sheet.width, sheet.height, sheet.cropX, sheet.cropY, sheet.cropW,
                                                sheet.cropH);
        benchmark::DoNotOptimize(s);
    }
}

// The exact path's two calls on the same frame, through the native methods (log records
// discarded in-process).
struct ExactHandCall {
    // The arrays are created through this object's `jni` and handed back together with its
    // `env()`, so they belong with this one instance. They are allocated once in the constructor
    // and reused by each call, which keeps allocation out of the timing.
    FakeJni jni;
    jbyteArray frame, spareBytes, tehai, dora, naki;
    jintArray params, xs, ys, ws, hs, counts, preview;
    jbooleanArray spareFlags;
    explicit ExactHandCall(const Scene& s) {
        frame = jni.bytes(s.nv21);
        // The order is fixed: frame width and height first, then the crop's x, y, width and
        // height.
        params = jni.ints({s.width, s.height, s.cropX, s.cropY, s.cropW, s.cropH});
        // Each box array has 42 entries, the sum of the 14, 12 and 16 tile slots allocated below
        // for `tehai`, `dora` and `naki`.
        xs = jni.ints(std::vector<jint>(42));
        ys = jni.ints(std::vector<jint>(42));
        ws = jni.ints(std::vector<jint>(42));
        hs = jni.ints(std::vector<jint>(42));
        spareBytes = jni.bytes(std::vector<unsigned char>(17));
        spareFlags = jni.flags(std::vector<jboolean>(4));
        counts = jni.ints(std::vector<jint>(3));
        tehai = jni.bytes(std::vector<unsigned char>(14 * kTileBytes));
        dora = jni.bytes(std::vector<unsigned char>(12 * kTileBytes));
        naki = jni.bytes(std::vector<unsigned char>(16 * kTileBytes));
        // One entry per crop pixel. The cast makes the multiplication run in size_t rather than
        // int.
        preview = jni.ints(std::vector<jint>(static_cast<size_t>(s.cropW) * s.cropH));
    }
    jint detect() {
        return Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultDetector(
            jni.env(), nullptr, frame, params, xs, ys, ws, hs, spareBytes, spareFlags, counts, tehai, dora, naki,
            preview);
    }
};

void BM_ExactResultDetector(benchmark::State& state) {
    Scene hand = benchScene("hand", frameName(state.range(0)));
    if (!rendered(state, hand)) return;
    // The handler is installed only after the skip check, so the early return leaves nothing to
    // undo; from here on it must be cleared once the loop ends.
    hostlog_set_handler(silence, nullptr);
    ExactHandCall call(hand);
    jint found = 0;
    // Only the count of the last call is kept. It is reported as the `tiles` counter, next to the
    // counter of the same name from the reader benchmark.
    for (auto _ : state) found = call.detect();
    hostlog_clear_handler();
    state.counters["tiles"] = found;
}

void BM_ExactResultMatching(benchmark::State& state) {
    Scene hand = benchScene("hand", frameName(state.range(0)));
    if (!rendered(state, hand)) return;
    hostlog_set_handler(silence, nullptr);
    ExactHandCall call(hand);
    // One untimed detection fills the counts and tile arrays that the matching calls below take as
    // input. Without it they would still hold the zeros they were created with.
    call.detect();
    jbyteArray samples = call.jni.bytes(std::vector<unsigned char>(kSampleSetBytes, 0));
    jbyteArray tehaiCodes = call.jni.bytes(std::vector<unsigned char>(12));
    jbyteArray doraCodes = call.jni.bytes(std::vector<unsigned char>(3));
    jbyteArray nakiCodes = call.jni.bytes(std::vector<unsigned char>(4));
    jbooleanArray flag = call.jni.flags(std::vector<jboolean>(1));
    jintArray spare = call.jni.ints(std::vector<jint>(16));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultMatching(
            call.jni.env(), nullptr, samples, tehaiCodes, doraCodes, nakiCodes, flag, call.counts, call.tehai,
            call.dora, call.naki, spare));
    }
    hostlog_clear_handler();
    state.counters["tehai"] = call.jni.intsOf(call.counts)[0];
}

void BM_ExactDetector(benchmark::State& state) {
    Scene sheet = benchScene("sheet", frameName(state.range(0)));
    if (!rendered(state, sheet)) return;
    hostlog_set_handler(silence, nullptr);
    FakeJni jni;
    jbyteArray frame = jni.bytes(sheet.nv21);
    // The arrays are created once and shared by all iterations, so the loop times the native call
    // and not their allocation.
    jintArray xs = jni.ints(std::vector<jint>(36)), ys = jni.ints(std::vector<jint>(36));
    jintArray ws = jni.ints(std::vector<jint>(36)), hs = jni.ints(std::vector<jint>(36));
    jbyteArray samples = jni.bytes(std::vector<unsigned char>(kSampleSetBytes));
    jintArray preview = jni.ints(std::vector<jint>(static_cast<size_t>(sheet.cropW) * sheet.cropH));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(
            jni.env(), nullptr, frame, sheet.width, sheet.height, sheet.cropX, sheet.cropY, sheet.cropW, sheet.cropH,
            xs, ys, ws, hs, samples, preview));
    }
    hostlog_clear_handler();
}

// Face matching on drawn tiles (testsupport/drawn_tiles.h): templates registered from 44 x 66
// faces, a hand face of 66 x 96 pixels (as in the 1280 x 720 scenes: 2 taps per pixel),
// standing or lying; "undecided" gives the hand's kind a twin, so the scale search runs too.
struct FaceScene {
    std::vector<FaceTemplate> templates;
    // A one-pixel placeholder, replaced by faceScene with the real strip.
    Plane strip{1, 1, 0};
    FaceBox box;
    bool sideways = false;
};

// The values double as benchmark arguments, so they appear in the run names and come back through
// `state.range(1)`.
enum FaceCase { kFaceStanding = 0, kFaceSideways = 1, kFaceUndecided = 2 };

// Builds the templates through the same steps a face takes elsewhere here: sample, normalise, then
// makeTemplate. The hand tile is then drawn on a separate plane, so matching never sees the pixels
// the templates came from.
FaceScene faceScene(int which) {
    FaceScene s;
    Plane sheet(80, 100, 22);
    for (int k = 0; k < 34; ++k) {
        // Each kind is drawn over the previous one at the same place, and its template lands at
        // index k, so the index is the kind.
        drawTile(sheet, k, 12, 10, 44, 66, 10);
        std::vector<unsigned char> face(kFaceWidth * kFaceHeight);
        // The box follows the drawing: 12 + 44 = 56 and 10 + 66 = 76 are the right and lower edges
        // of the face, and 86 adds the 10 passed last to drawTile.
        sampleFace(sheet.px.data(), sheet.width, sheet.height, FaceBox{12, 56, 10, 76, 86}, kStanding, 1.0f, 0,
                   face.data());
        normaliseFace(face.data(), 0);
        s.templates.push_back(makeTemplate(face.data()));
    }
    s.sideways = which == kFaceSideways;
    const int kind = 13;
    // Templates 13 and 14 become identical, so neither can score better than the other for the
    // drawn tile.
    if (which == kFaceUndecided) s.templates[kind + 1] = s.templates[kind];
    s.strip = Plane(160, 130, 22);
    drawTile(s.strip, kind, 30, 12, 66, 96, 12, s.sideways);
    // The box is shifted by 0.4 and 0.6 pixels from the drawn position (30, 12), so its edges fall
    // between pixels. Standing, it spans 66 by 96 (30.4 to 96.4, 12.6 to 108.6); lying, the two
    // sizes swap to 96 by 66.
    s.box = s.sideways ? FaceBox{30.4f, 126.4f, 12.6f, 78.6f, 90} : FaceBox{30.4f, 96.4f, 12.6f, 108.6f, 120};
    return s;
}

// arg 0: the reference (0) or the fast version (1); arg 1: the FaceCase.
void BM_MatchFace(benchmark::State& state) {
    const FaceScene s = faceScene(static_cast<int>(state.range(1)));
    const bool fast = state.range(0) != 0;
    for (auto _ : state) {
        FaceMatch m = fast ? matchFace(s.strip.px.data(), s.strip.width, s.strip.height, s.box, s.sideways, s.templates)
                           : reference::matchFace(s.strip.px.data(), s.strip.width, s.strip.height, s.box, s.sideways,
                                                  s.templates);
        benchmark::DoNotOptimize(m);
    }
}

// Sampling the hand window (margin kFaceMargin), standing (arg 1 = 0) or turned (1).
void BM_SampleFace(benchmark::State& state) {
    // Argument 1 selects both the scene and, below, the turn. The two must agree, or the window
    // would be sampled across the tile instead of along it.
    const FaceScene s = faceScene(state.range(1) ? kFaceSideways : kFaceStanding);
    const bool fast = state.range(0) != 0;
    const FaceTurn turn = state.range(1) ? kTurnedLeft : kStanding;
    // The margin is added on both sides of each dimension, so the buffer must grow by twice
    // kFaceMargin in width and in height.
    std::vector<unsigned char> window((kFaceWidth + 2 * kFaceMargin) * (kFaceHeight + 2 * kFaceMargin));
    for (auto _ : state) {
        if (fast) {
            sampleFace(s.strip.px.data(), s.strip.width, s.strip.height, s.box, turn, 1.0f, kFaceMargin, window.data());
        } else {
            reference::sampleFace(s.strip.px.data(), s.strip.width, s.strip.height, s.box, turn, 1.0f, kFaceMargin,
                                  window.data());
        }
        benchmark::DoNotOptimize(window.data());
    }
}

void BM_NormaliseFace(benchmark::State& state) {
    const FaceScene s = faceScene(kFaceStanding);
    const bool fast = state.range(0) != 0;
    std::vector<unsigned char> sampled((kFaceWidth + 2 * kFaceMargin) * (kFaceHeight + 2 * kFaceMargin));
    sampleFace(s.strip.px.data(), s.strip.width, s.strip.height, s.box, kStanding, 1.0f, kFaceMargin, sampled.data());
    std::vector<unsigned char> window = sampled;
    for (auto _ : state) {
        // Normalising works in place, so each pass starts from a fresh copy; otherwise the second
        // pass would already get normalised input. The copy is timed too, equally for both
        // versions.
        std::copy(sampled.begin(), sampled.end(), window.begin());
        if (fast) {
            normaliseFace(window.data(), kFaceMargin);
        } else {
            reference::normaliseFace(window.data(), kFaceMargin);
        }
        benchmark::DoNotOptimize(window.data());
    }
}

void BM_MakeTemplate(benchmark::State& state) {
    const FaceScene s = faceScene(kFaceStanding);
    const bool fast = state.range(0) != 0;
    std::vector<unsigned char> face(kFaceWidth * kFaceHeight);
    // Sampling and normalising are done once beforehand, so only building the template is timed.
    // The face has no margin, as for the templates in faceScene.
    sampleFace(s.strip.px.data(), s.strip.width, s.strip.height, s.box, kStanding, 1.0f, 0, face.data());
    normaliseFace(face.data(), 0);
    for (auto _ : state) {
        FaceTemplate t = fast ? makeTemplate(face.data()) : reference::makeTemplate(face.data());
        benchmark::DoNotOptimize(t);
    }
}

// Kernel inputs drawn here (no scene): a crop of 1280 x 720 with tile-like blocks on a mat, a row
// of 14 tiles slanted by 0.75 degrees.
constexpr int kCropW = 1280, kCropH = 720;
constexpr float kRowSlantDeg = 0.75f;

// Fills a plane with bright blocks 73 wide and 109 high, parted by dark gaps of 7 columns and 11
// rows. The generator starts from a constant, so equal sizes give identical planes.
std::vector<unsigned char> blockPlane(int w, int h) {
    std::vector<unsigned char> p(static_cast<size_t>(w) * h);
    uint32_t noise = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps by definition. The shift below keeps the top four bits, 0
            // to 15, so values stay within 70 to 85 or 200 to 215 and never overflow a byte.
            noise = noise * 1664525u + 1013904223u;
            const bool tile = (x % 80) > 6 && (y % 120) > 10;
            p[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>((tile ? 200 : 70) + (noise >> 28));
        }
    }
    return p;
}

// The slant search of the reader (0 +- 4 degrees in steps of 0.05) over the edge points of a row.
void BM_FindSlant(benchmark::State& state) {
    // The slope is about 0.0131, a drop of nearly 15 pixels over the 1120 columns. At 0.75 degrees
    // it lies 15 steps of 0.05 from the centre of the search.
    const float t = std::tan(kRowSlantDeg * 3.14159265f / 180);
    std::vector<EdgePoint> top, bottom;
    for (int x = 0; x < 14 * 80; ++x) {
        // Leaves a gap of 4 columns per tile, so each edge has 14 * 76 = 1064 points.
        if (x % 80 < 4) continue;
        // The remainders add a small repeatable jitter before rounding down. At x = 500 the slope
        // adds 6.5 and the jitter 2, so the top point is at 108, while the bottom one gets no
        // jitter and lands at 216.
        top.push_back({static_cast<float>(x), std::floor(100 + x * t + (x % 3))});
        bottom.push_back({static_cast<float>(x), std::floor(210 + x * t + (x % 2))});
    }
    for (auto _ : state) benchmark::DoNotOptimize(findSlant(top, bottom, 0.0f, 4.0f, 0.05f));
}

// The deskewed strips of a row from two planes of the crop.
void BM_SampleStrips(benchmark::State& state) {
    // Both planes have the same content but separate storage, so two source buffers are really
    // read.
    const std::vector<unsigned char> a = blockPlane(kCropW, kCropH), b = blockPlane(kCropW, kCropH);
    StripFrame f;
    // The angle and its cosine and sine are separate fields and must describe the same slant, so
    // all three come from kRowSlantDeg.
    f.angleDeg = kRowSlantDeg;
    f.cosA = std::cos(kRowSlantDeg * 3.14159265f / 180);
    f.sinA = std::sin(kRowSlantDeg * 3.14159265f / 180);
    f.u0 = 40;
    f.v0 = 200;
    f.width = 1150;
    f.height = 140;
    // `outB` takes its size from `outA`, which works because declarators in one statement are
    // initialised from left to right.
    std::vector<unsigned char> outA(static_cast<size_t>(f.width) * f.height), outB(outA.size());
    for (auto _ : state) {
        sampleStrips(a.data(), b.data(), kCropW, kCropH, f, 0, outA.data(), outB.data());
        benchmark::DoNotOptimize(outA.data());
    }
}

// The column and the row gap profiles of a strip.
void BM_GapProfiles(benchmark::State& state) {
    const int w = 1150, h = 140;
    const std::vector<unsigned char> strip = blockPlane(w, h);
    // The profiles are declared outside the loop, so their storage can be reused from one pass to
    // the next.
    std::vector<float> columns, rows;
    for (auto _ : state) {
        columnGapProfile(strip.data(), w, h, 6, 90, 10, columns);
        rowGapProfile(strip.data(), w, h, 6, 90, 10, rows);
        benchmark::DoNotOptimize(columns.data());
        benchmark::DoNotOptimize(rows.data());
    }
}

}  // namespace

BENCHMARK(BM_ReaderReadHand)->Arg(480)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactResultDetector)->Arg(480)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactResultMatching)->Arg(480)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderRegisterSheet)->Arg(480)->Arg(720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactDetector)->Arg(480)->Arg(720)->Unit(benchmark::kMillisecond);
// The product gives six runs: the reference and the fast version, each on the three face cases.
BENCHMARK(BM_MatchFace)
    ->ArgsProduct({{0, 1}, {kFaceStanding, kFaceSideways, kFaceUndecided}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleFace)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormaliseFace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeTemplate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The fast paths once per kernel set.
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_MatchFace, ->ArgsProduct({{1}, {kFaceStanding, kFaceSideways}})->Unit(benchmark::kMicrosecond));
// The first argument is fixed at 1, the fast version, so the reference is not repeated for each
// set.
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_SampleFace, ->ArgsProduct({{1}, {0, 1}})->Unit(benchmark::kMicrosecond));
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_NormaliseFace, ->Arg(1)->Unit(benchmark::kMicrosecond));
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_FindSlant, ->Unit(benchmark::kMicrosecond));
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_SampleStrips, ->Unit(benchmark::kMicrosecond));
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_GapProfiles, ->Unit(benchmark::kMicrosecond));
// The set is chosen around the whole benchmark function, so the template registration before the
// loop runs under it as well.
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_ReaderReadHand, ->Arg(720)->Unit(benchmark::kMillisecond));

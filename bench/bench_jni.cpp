// Every analysis method of TavrelUtil called in-process as the JVM calls it: the native method
// itself, through a JNIEnv that copies each array on pinning and copies back and frees it on
// release, on the rendered end-to-end scenes at 640 x 480 and 1280 x 720 (the frames that
// scripts/jvm_bench.sh times through a real JVM). Each reports the calling thread's minor page
// faults per call ("faults"). Log records are discarded.
//
// The scenes come from TAVREL_JNI_SCENES, else the build's tools/e2e (ctest -R tools_e2e_scenes
// renders them); without them the benchmarks report an error.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/tavrel_types.h"
#include "jni/native_methods.h"
#include "platform/hostlog.h"
#include "testsupport/copying_jni.h"
#include "testsupport/rendered_scenes.h"

namespace {

// Installed as the log handler around set-up and around the timed loop, so that writing log
// records does not become part of the measured call.
void silence(int, const char*, const char*, void*) {}

// The count is a running total since the thread started, so a caller takes it twice and subtracts.
// RUSAGE_THREAD is a Linux extension that leaves out the faults of other threads.
long threadFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// A variable that is set but empty counts as unset, so both cases fall back to the folder fixed at
// build time.
std::string sceneDir() {
    const char* dir = std::getenv("TAVREL_JNI_SCENES");
    return dir != nullptr && *dir != '\0' ? dir : TAVREL_E2E_SCENES;
}

// The hand and the sheet of one frame size with the arrays the app allocates once.
struct Calls {
    // Stays false when a scene fails to load or a set-up call finds nothing. The array handles are
    // then null or hold no usable result, so runCall tests this before it calls a method.
    bool ok = false;
    RenderedScene hand, sheet;
    // The handles below are made by this environment and passed back to it through env(), so they
    // belong to this object and must not be mixed with those of the other frame size.
    CopyingJni jni;
    jbyteArray handFrame{}, sheetFrame{}, spareBytes{}, tehai{}, dora{}, naki{}, sampleSet{};
    jbyteArray tehaiCodes{}, doraCodes{}, nakiCodes{};
    jintArray argb{}, params{}, xs{}, ys{}, ws{}, hs{}, counts{}, handPreview{};
    jintArray sxs{}, sys{}, sws{}, shs{}, sheetPreview{}, spareValues{};
    jbooleanArray spareFlags{}, flag{};

    // A height of 720 selects the 1280-wide scenes; other values select the 640-wide ones. For 720
    // the names are "hand-1280-long" and "sheet-1280".
    explicit Calls(int height) {
        const std::string dir = sceneDir() + "/";
        const std::string w = height == 720 ? "1280" : "640";
        // Both scenes are needed even by the decoders, which read the hand frame alone. The early
        // return comes before an array is made.
        if (!loadScene(dir + "hand-" + w + "-long", hand) || !loadScene(dir + "sheet-" + w, sheet)) return;
        ok = true;
        handFrame = jni.bytes(hand.nv21);
        sheetFrame = jni.bytes(sheet.nv21);
        // One jint per frame pixel: 640 x 480 gives 307200 entries.
        argb = jni.ints(std::vector<jint>(static_cast<size_t>(hand.width) * hand.height));
        params = jni.ints({hand.width, hand.height, hand.cropX, hand.cropY, hand.cropW, hand.cropH});
        // 42 entries match the 14 + 12 + 16 tiles that the three stores below have room for.
        for (jintArray* a : {&xs, &ys, &ws, &hs}) *a = jni.ints(std::vector<jint>(42));
        // 36 entries, the 4 rows of 9 slots of a sample sheet.
        for (jintArray* a : {&sxs, &sys, &sws, &shs}) *a = jni.ints(std::vector<jint>(36));
        spareBytes = jni.bytes(std::vector<unsigned char>(4));
        spareFlags = jni.flags(std::vector<jboolean>(2));
        counts = jni.ints(std::vector<jint>(3));
        tehai = jni.bytes(std::vector<unsigned char>(14 * kTileBytes));
        dora = jni.bytes(std::vector<unsigned char>(12 * kTileBytes));
        naki = jni.bytes(std::vector<unsigned char>(16 * kTileBytes));
        // The previews have one jint per pixel of the crop, not of the frame, and the two scenes
        // may have different crops.
        handPreview = jni.ints(std::vector<jint>(static_cast<size_t>(hand.cropW) * hand.cropH));
        sheetPreview = jni.ints(std::vector<jint>(static_cast<size_t>(sheet.cropW) * sheet.cropH));
        sampleSet = jni.bytes(std::vector<unsigned char>(kSampleSetBytes));
        tehaiCodes = jni.bytes(std::vector<unsigned char>(12));
        doraCodes = jni.bytes(std::vector<unsigned char>(3));
        nakiCodes = jni.bytes(std::vector<unsigned char>(4));
        flag = jni.flags(std::vector<jboolean>(1));
        spareValues = jni.ints(std::vector<jint>(4));
    }
    // Fills sampleSet, which resultMatching passes on; this call therefore has to come first.
    jint detector() {
        return Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(
            jni.env(), nullptr, sheetFrame, sheet.width, sheet.height, sheet.cropX, sheet.cropY, sheet.cropW,
            sheet.cropH, sxs, sys, sws, shs, sampleSet, sheetPreview);
    }
    // Shares counts, tehai, dora and naki with resultMatching, so the matching works on what the
    // latest detection left there.
    jint resultDetector() {
        return Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultDetector(
            jni.env(), nullptr, handFrame, params, xs, ys, ws, hs, spareBytes, spareFlags, counts, tehai, dora, naki,
            handPreview);
    }
    // Needs detector() and resultDetector() to have run on this same object; callsFor sees to that
    // before it hands the object out.
    jint resultMatching() {
        return Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultMatching(
            jni.env(), nullptr, sampleSet, tehaiCodes, doraCodes, nakiCodes, flag, counts, tehai, dora, naki,
            spareValues);
    }
    // The three decoders have one signature, so the method is a parameter. They share the hand
    // frame and the argb output, which a later decode overwrites.
    void decode(void (*method)(JNIEnv*, jobject, jbyteArray, jint, jint, jintArray)) {
        method(jni.env(), nullptr, handFrame, hand.width, hand.height, argb);
    }
};

// Made once per size: the sample set registered and the hand detected, as the matching needs.
Calls& callsFor(int height) {
    // One entry per frame size, kept for the rest of the process, so repeated runs of a benchmark
    // reuse the same arrays and do not load the scenes again.
    static Calls* sizes[2] = {nullptr, nullptr};
    Calls*& c = sizes[height == 720 ? 1 : 0];
    if (c == nullptr) {
        hostlog_set_handler(silence, nullptr);
        c = new Calls(height);
        // The order matters: the sheet is registered first, then the hand detected, and || skips
        // the second call when the first one returns 0 or less. Such a result marks the whole size
        // as unusable.
        if (c->ok && (c->detector() <= 0 || c->resultDetector() <= 0)) c->ok = false;
        hostlog_clear_handler();
    }
    return *c;
}

// Body is a template parameter and not a function pointer, so the small lambdas below can be
// inlined into the timed loop.
template <class Body>
void runCall(benchmark::State& state, Body body) {
    // Fetched before the timed loop, so loading the scenes and the set-up calls of the first use
    // are not measured.
    Calls& c = callsFor(static_cast<int>(state.range(0)));
    if (!c.ok) {
        state.SkipWithError(("no rendered scenes with a sheet and a hand in " + sceneDir()).c_str());
        return;
    }
    hostlog_set_handler(silence, nullptr);
    // Read after the set-up, whose page faults would otherwise be charged to the first benchmark
    // that runs.
    const long f0 = threadFaults();
    for (auto _ : state) benchmark::DoNotOptimize(body(c));
    // kAvgIterations divides the difference by the number of iterations: 500 faults in 100 calls
    // are reported as 5.
    state.counters["faults"] = benchmark::Counter(static_cast<double>(threadFaults() - f0),
                                                  benchmark::Counter::kAvgIterations);
    hostlog_clear_handler();
}

void BM_JniCall_decodeYUV2RGB(benchmark::State& s) {
    // decode returns nothing, but runCall hands the result of the body to DoNotOptimize; the comma
    // operator supplies a 0 for that.
    runCall(s, [](Calls& c) { return c.decode(Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2RGB), 0; });
}
void BM_JniCall_decodeYUV2GRAY(benchmark::State& s) {
    runCall(s, [](Calls& c) { return c.decode(Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2GRAY), 0; });
}
void BM_JniCall_decodeYUV2BIN(benchmark::State& s) {
    runCall(s, [](Calls& c) { return c.decode(Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2BIN), 0; });
}
void BM_JniCall_TavrelDetector(benchmark::State& s) {
    runCall(s, [](Calls& c) { return c.detector(); });
}
void BM_JniCall_TavrelResultDetector(benchmark::State& s) {
    runCall(s, [](Calls& c) { return c.resultDetector(); });
}
void BM_JniCall_TavrelResultMatching(benchmark::State& s) {
    runCall(s, [](Calls& c) { return c.resultMatching(); });
}

// The argument is the frame height, from which callsFor picks the scenes: 480 for 640 x 480, 720
// for 1280 x 720.
BENCHMARK(BM_JniCall_decodeYUV2RGB)->Arg(480)->Arg(720)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JniCall_decodeYUV2GRAY)->Arg(480)->Arg(720)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JniCall_decodeYUV2BIN)->Arg(480)->Arg(720)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JniCall_TavrelDetector)->Arg(480)->Arg(720)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JniCall_TavrelResultDetector)->Arg(480)->Arg(720)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JniCall_TavrelResultMatching)->Arg(480)->Arg(720)->Unit(benchmark::kMicrosecond);

}  // namespace

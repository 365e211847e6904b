// Calls from many threads at once: the decoders and the three analysis entries run from 8
// threads on arrays of their own, and every result must equal the single-threaded one. The log
// stand-in is exercised at the same time (in-process hook and file destination). This test is
// also built with ThreadSanitizer (scripts/test.sh), which reports any data race.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "jni/native_methods.h"
#include "testsupport/exact_scenes.h"
#include "jni/boundary.h"
#include "testsupport/fake_jni.h"
#include "testsupport/log_capture.h"
#include "core/tavrel_types.h"


namespace {

using Bytes = std::vector<unsigned char>;
using Ints = std::vector<jint>;

// Everything one call produced: its result and every array afterwards.
struct Outcome {
    int result = 0;
    std::vector<Bytes> bytes;
    std::vector<Ints> ints;
    bool operator==(const Outcome& o) const { return result == o.result && bytes == o.bytes && ints == o.ints; }
};

// The inputs every call kind works on; each kind k uses variant k % 3 of its input.
struct Inputs {
    std::vector<Bytes> handFrames, sheetFrames, previewFrames;
    Bytes sampleSet;
    std::vector<Bytes> handImages;
};

const int kHandFrameW = 1240, kHandFrameH = 440;
const int kSheetFrameW = 640, kSheetFrameH = 460;

Inputs makeInputs() {
    Inputs in;
    for (int v = 0; v < 3; ++v) {
        in.handFrames.push_back(frameWith(handScene(9 + v), kHandFrameW, kHandFrameH, 20, 30));
        in.sheetFrames.push_back(frameWith(sheetScene(v == 0 ? -1 : 20 + v), kSheetFrameW, kSheetFrameH, 20, 20));
        Bytes f(static_cast<size_t>(nv21Length(64, 48)));
        for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<unsigned char>(i * 37 + v * 11);
        in.previewFrames.push_back(f);
    }
    // A sample set and hand images from the sheet and hand scenes themselves.
    FakeJni jni;
    jbyteArray samples = jni.bytes(Bytes(kSampleSetBytes, 0));
    jintArray xs = jni.ints(Ints(36)), ys = jni.ints(Ints(36)), ws = jni.ints(Ints(36)), hs = jni.ints(Ints(36));
    jintArray preview = jni.ints(Ints(600 * 420));
    Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(jni.env(), nullptr, jni.bytes(in.sheetFrames[0]),
                                                                kSheetFrameW, kSheetFrameH, 20, 20, 600, 420, xs, ys,
                                                                ws, hs, samples, preview);
    in.sampleSet = jni.bytesOf(samples);
    for (int v = 0; v < 3; ++v) {
        Bytes images(14 * kTileBytes);
        for (size_t i = 0; i < images.size(); ++i) images[i] = (i * (v + 3)) % 7 == 0 ? 255 : 0;
        in.handImages.push_back(images);
    }
    return in;
}

// Runs call kind `kind` (0-5) on input variant `variant` with an environment of its own.
Outcome runCall(const Inputs& in, int kind, int variant) {
    FakeJni jni;
    Outcome o;
    switch (kind) {
        case 0:
        case 1:
        case 2: {
            jbyteArray yuv = jni.bytes(in.previewFrames[variant]);
            jintArray argb = jni.ints(Ints(64 * 48));
            auto fn = kind == 0 ? Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2RGB
                      : kind == 1 ? Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2GRAY
                                  : Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2BIN;
            fn(jni.env(), nullptr, yuv, 64, 48, argb);
            o.ints.push_back(jni.intsOf(argb));
            break;
        }
        case 3: {
            jintArray xs = jni.ints(Ints(36, -1)), ys = jni.ints(Ints(36, -1)), ws = jni.ints(Ints(36, -1)),
                      hs = jni.ints(Ints(36, -1)), preview = jni.ints(Ints(600 * 420));
            jbyteArray samples = jni.bytes(Bytes(kSampleSetBytes, 9));
            o.result = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(
                jni.env(), nullptr, jni.bytes(in.sheetFrames[variant]), kSheetFrameW, kSheetFrameH, 20, 20, 600, 420,
                xs, ys, ws, hs, samples, preview);
            o.ints = {jni.intsOf(xs), jni.intsOf(ys), jni.intsOf(ws), jni.intsOf(hs), jni.intsOf(preview)};
            o.bytes = {jni.bytesOf(samples)};
            break;
        }
        case 4: {
            jintArray params = jni.ints({kHandFrameW, kHandFrameH, 20, 30, kHandW, kHandH});
            jintArray xs = jni.ints(Ints(42, -1)), ys = jni.ints(Ints(42, -1)), ws = jni.ints(Ints(42, -1)),
                      hs = jni.ints(Ints(42, -1)), counts = jni.ints(Ints(3, -1)),
                      preview = jni.ints(Ints(kHandW * kHandH));
            jbyteArray tehai = jni.bytes(Bytes(14 * kTileBytes, 1)), dora = jni.bytes(Bytes(12 * kTileBytes, 1)),
                       naki = jni.bytes(Bytes(16 * kTileBytes, 1));
            o.result = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultDetector(
                jni.env(), nullptr, jni.bytes(in.handFrames[variant]), params, xs, ys, ws, hs, jni.bytes({1, 2}),
                jni.flags({JNI_TRUE}), counts, tehai, dora, naki, preview);
            o.ints = {jni.intsOf(xs), jni.intsOf(ys), jni.intsOf(ws), jni.intsOf(hs), jni.intsOf(counts),
                      jni.intsOf(preview)};
            o.bytes = {jni.bytesOf(tehai), jni.bytesOf(dora), jni.bytesOf(naki)};
            break;
        }
        case 5: {
            jbyteArray tehaiCodes = jni.bytes(Bytes(12, 0)), doraCodes = jni.bytes(Bytes(3, 0)),
                       nakiCodes = jni.bytes(Bytes(4, 0));
            jbooleanArray flag = jni.flags({JNI_FALSE});
            o.result = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultMatching(
                jni.env(), nullptr, jni.bytes(in.sampleSet), tehaiCodes, doraCodes, nakiCodes, flag,
                jni.ints({14 - variant, 0, 0}), jni.bytes(in.handImages[variant]), jni.bytes({}), jni.bytes({}),
                jni.ints({}));
            o.bytes = {jni.bytesOf(tehaiCodes), jni.bytesOf(doraCodes), jni.bytesOf(nakiCodes)};
            break;
        }
    }
    return o;
}

std::string tempLogPath() {
    return std::string(::testing::TempDir()) + "concurrent_calls_" + std::to_string(::getpid()) + ".log";
}

// One call of every kind and variant, each twice with the same result; run under valgrind
// memcheck by the test suite (uninitialised reads, invalid accesses and leaks fail it).
TEST(ConcurrentCalls, OneCallOfEachKindIsRepeatable) {
    const Inputs in = makeInputs();
    for (int k = 0; k < 6; ++k) {
        for (int v = 0; v < 3; ++v) EXPECT_TRUE(runCall(in, k, v) == runCall(in, k, v)) << "kind " << k << " variant " << v;
    }
}

TEST(ConcurrentCalls, EightThreadsGiveTheSingleThreadedResults) {
    const Inputs in = makeInputs();
    const int kKinds = 6, kVariants = 3;
    // Single-threaded results first, and how many log records each call makes.
    Outcome expected[kKinds][kVariants];
    size_t recordsPerCall[kKinds][kVariants];
    for (int k = 0; k < kKinds; ++k) {
        for (int v = 0; v < kVariants; ++v) {
            LogCapture cap;
            expected[k][v] = runCall(in, k, v);
            recordsPerCall[k][v] = cap.lines().size();
        }
    }
    ASSERT_GT(expected[3][0].result, 30);  // the sheet registers
    ASSERT_GT(expected[4][0].result, 20);  // the hand is found

    // Then 8 threads, each going through every kind and variant in its own order, with the log
    // going to the hook and to a file at the same time.
    const std::string path = tempLogPath();
    std::remove(path.c_str());
    ::setenv("TAVREL_LOG", path.c_str(), 1);
    const int kThreads = 8, kRounds = 2;
    std::atomic<int> mismatches{0}, calls{0};
    size_t expectedRecords = 0;
    {
        LogCapture cap;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    for (int i = 0; i < kKinds * kVariants; ++i) {
                        int j = (i * 5 + t * 7 + round) % (kKinds * kVariants);
                        int k = j / kVariants, v = j % kVariants;
                        if (!(runCall(in, k, v) == expected[k][v])) ++mismatches;
                        ++calls;
                    }
                }
            });
        }
        for (std::thread& th : threads) th.join();
        for (int k = 0; k < kKinds; ++k)
            for (int v = 0; v < kVariants; ++v) expectedRecords += recordsPerCall[k][v] * kThreads * kRounds;
        EXPECT_EQ(cap.lines().size(), expectedRecords);
    }
    ::unsetenv("TAVREL_LOG");
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(calls.load(), kThreads * kRounds * kKinds * kVariants);

    // Every record reached the file whole, as one line of its own (messages may hold line breaks
    // of their own, so count records by their prefix).
    std::ifstream file(path);
    std::string line;
    size_t records = 0;
    while (std::getline(file, line)) {
        if (line.rfind("V/native: ", 0) == 0) ++records;
    }
    EXPECT_EQ(records, expectedRecords);
    std::remove(path.c_str());
}

}  // namespace

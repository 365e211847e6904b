// TavrelResultDetector's outputs against what it finds: outputs that hold exactly what was found
// get the same bytes as roomy ones, and one output too short for it refuses the call after the
// work with every array left as it was (the tile images are cut straight into their outputs only
// when all of them hold what was found).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tavrel_types.h"
#include "jni/native_methods.h"
#include "testsupport/exact_scenes.h"
#include "testsupport/fake_jni.h"
#include "testsupport/log_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Ints = std::vector<jint>;

// Lengths of the output arrays: rectangle entries of xs, ys, ws, hs and image bytes of the
// hand, dora and called stores.
struct Lengths {
    int rects[4];
    int images[3];
};

struct Call {
    int result = 0;
    std::vector<Bytes> arraysBefore, arraysAfter;  // every array's bytes
    std::vector<std::string> log;
    std::string marshalling;
};

Call detect(const Lengths& n) {
    static const Plane scene = handScene();
    FakeJni jni;
    std::vector<jarray> arrays;
    auto frame = jni.bytes(frameWith(scene, 1240, 440, 20, 30));
    auto params = jni.ints({1240, 440, 20, 30, scene.width, scene.height});
    jintArray r[4];
    for (int k = 0; k < 4; ++k) r[k] = jni.ints(Ints(static_cast<size_t>(n.rects[k]), -7));
    auto spareBytes = jni.bytes({1, 2, 3});
    auto spareFlags = jni.flags({JNI_TRUE, JNI_FALSE});
    auto counts = jni.ints(Ints(3, -7));
    jbyteArray images[3];
    for (int k = 0; k < 3; ++k) images[k] = jni.bytes(Bytes(static_cast<size_t>(n.images[k]), 0xAB));
    auto preview = jni.ints(Ints(static_cast<size_t>(scene.width) * scene.height, -7));
    arrays = {frame, params, r[0], r[1], r[2], r[3], spareBytes, spareFlags, counts, images[0], images[1], images[2],
              preview};
    auto contents = [&] {
        std::vector<Bytes> out;
        for (jarray a : arrays) out.push_back(jni.bytesOf(reinterpret_cast<jbyteArray>(a)));
        return out;
    };
    Call c;
    c.arraysBefore = contents();
    LogCapture log;
    c.result = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultDetector(
        jni.env(), nullptr, frame, params, r[0], r[1], r[2], r[3], spareBytes, spareFlags, counts, images[0],
        images[1], images[2], preview);
    c.log = log.lines();
    c.arraysAfter = contents();
    c.marshalling = jni.checkMarshalling(std::vector<const void*>(arrays.begin(), arrays.end()));
    return c;
}

TEST(ResultDetectorOutputs, ExactOutputsMatchRoomyOnesAndAnyShortOneLeavesEverythingAsItWas) {
    const Call roomy = detect({{42, 42, 42, 42}, {14 * kTileBytes, 12 * kTileBytes, 16 * kTileBytes}});
    ASSERT_GT(roomy.result, 0);
    ASSERT_EQ(roomy.marshalling, "");
    const Bytes countsBytes = roomy.arraysAfter[8];
    const jint* found = reinterpret_cast<const jint*>(countsBytes.data());  // tehai, naki, dora
    const int tehai = found[0], naki = found[1], dora = found[2];
    ASSERT_GT(tehai, 0);
    ASSERT_GT(naki, 0);
    ASSERT_GT(dora, 0);
    const int total = tehai + naki + dora;
    const Lengths exact{{total, total, total, total}, {tehai * kTileBytes, dora * kTileBytes, naki * kTileBytes}};

    const Call fits = detect(exact);
    EXPECT_EQ(fits.result, roomy.result);
    EXPECT_EQ(fits.log, roomy.log);
    EXPECT_EQ(fits.arraysAfter[8], roomy.arraysAfter[8]);
    for (int k = 0; k < 3; ++k) {  // the images found, the first bytes of the roomy stores
        const Bytes& all = roomy.arraysAfter[9 + k];
        EXPECT_EQ(fits.arraysAfter[9 + k], Bytes(all.begin(), all.begin() + exact.images[k])) << "store " << k;
    }
    EXPECT_EQ(fits.arraysAfter.back(), roomy.arraysAfter.back());  // the preview

    struct Short {
        const char* what;
        Lengths n;
    };
    std::vector<Short> cases;
    const char* rectNames[4] = {"xs", "ys", "ws", "hs"};
    const char* imageNames[3] = {"tehaiImages", "doraImages", "nakiImages"};
    for (int k = 0; k < 4; ++k) {
        Short s{rectNames[k], exact};
        s.n.rects[k] -= 1;
        cases.push_back(s);
    }
    for (int k = 0; k < 3; ++k) {
        Short s{imageNames[k], exact};
        s.n.images[k] -= 1;
        cases.push_back(s);
    }
    for (const Short& s : cases) {
        SCOPED_TRACE(s.what);
        const Call c = detect(s.n);
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.marshalling, "");
        EXPECT_TRUE(c.arraysAfter == c.arraysBefore) << "an array changed";
        ASSERT_FALSE(c.log.empty());
        EXPECT_EQ(c.log.back().rfind(std::string("TavrelResultDetector: ") + s.what, 0), 0u) << c.log.back();
    }
}

}  // namespace

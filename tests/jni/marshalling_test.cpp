// Marshalling of the decoders and TavrelComputeResult through a recording JNIEnv: every array
// pinned once in parameter order and released once with mode 0 in the same order, on every path.
#include <gtest/gtest.h>

#include <vector>

#include "jni/native_methods.h"
#include "jni/boundary.h"
#include "testsupport/fake_jni.h"
#include "testsupport/log_capture.h"


namespace {

using Decoder = void (*)(JNIEnv*, jobject, jbyteArray, jint, jint, jintArray);

// The name does double duty: it labels the trace of a failing case and is the prefix, followed by
// a colon and a space, that the refusal's log line must start with.
struct DecoderCase {
    const char* name;
    Decoder fn;
};
const DecoderCase kDecoders[] = {
    {"decodeYUV2RGB", Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2RGB},
    {"decodeYUV2GRAY", Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2GRAY},
    {"decodeYUV2BIN", Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2BIN},
};

// Runs each decoder over each path with a fresh FakeJni and LogCapture, so pins and log lines from
// one case cannot count towards the next.
TEST(Marshalling, DecodersPinAndReleaseBothArraysInOrderOnEveryPath) {
    struct Path {
        const char* what;
        int width, height, yuvBytes, argbInts;
        bool refused;
    };
    // A 4 x 2 frame needs 4 * 2 * 3 / 2 = 12 YUV bytes and 4 * 2 = 8 output ints, so 11 and 7 are
    // each one short. 70000 * 70000 is 4,900,000,000, which does not fit a 32-bit jint.
    const Path paths[] = {
        {"valid", 4, 2, 12, 8, false},
        {"zero size", 0, 2, 12, 8, false},
        {"short yuv", 4, 2, 11, 8, true},
        {"short argb", 4, 2, 12, 7, true},
        {"overflowing size", 70000, 70000, 12, 8, true},
    };
    for (const DecoderCase& d : kDecoders) {
        for (const Path& p : paths) {
            SCOPED_TRACE(std::string(d.name) + ": " + p.what);
            FakeJni jni;
            LogCapture log;
            jbyteArray yuv = jni.bytes(std::vector<unsigned char>(p.yuvBytes, 77));
            // The 5s are a marker: one element that differs after the call counts as a write.
            jintArray argb = jni.ints(std::vector<jint>(p.argbInts, 5));
            d.fn(jni.env(), nullptr, yuv, p.width, p.height, argb);
            EXPECT_EQ(jni.checkMarshalling({yuv, argb}), "");
            bool written = jni.intsOf(argb) != std::vector<jint>(p.argbInts, 5);
            // Zero width is accepted yet has no pixels, so the output must keep its marker just as
            // on a refusal.
            EXPECT_EQ(written, !p.refused && p.width > 0);
            if (p.refused) {
                ASSERT_EQ(log.lines().size(), 1u);
                EXPECT_EQ(log.lines()[0].rfind(std::string(d.name) + ": ", 0), 0u) << log.lines()[0];
            }
        }
    }
}

TEST(Marshalling, NullArrayIsRefusedAndTheOtherIsStillReleased) {
    FakeJni jni;
    LogCapture log;
    jintArray argb = jni.ints(std::vector<jint>(8, 5));
    Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2RGB(jni.env(), nullptr, nullptr, 4, 2, argb);
    // The null array is never pinned, so only argb is expected in the record.
    EXPECT_EQ(jni.checkMarshalling({argb}), "");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"decodeYUV2RGB: yuv is null\n"});
    EXPECT_EQ(jni.intsOf(argb), std::vector<jint>(8, 5));
}

TEST(Marshalling, ComputeResultPinsSixArraysAndChangesNothing) {
    FakeJni jni;
    LogCapture log;
    jbooleanArray flagsA = jni.flags({1, 0});
    // The empty array must still be pinned and released like the others.
    jbyteArray a = jni.bytes({1, 2}), b = jni.bytes({3}), c = jni.bytes({});
    jbooleanArray flagsB = jni.flags({0});
    jintArray values = jni.ints({9, -9});
    Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelComputeResult(jni.env(), nullptr, flagsA, a, b, c, flagsB, values);
    EXPECT_EQ(jni.checkMarshalling({flagsA, a, b, c, flagsB, values}), "");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(jni.flagsOf(flagsA), (std::vector<jboolean>{1, 0}));
    EXPECT_EQ(jni.bytesOf(a), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(jni.intsOf(values), (std::vector<jint>{9, -9}));
}

}  // namespace

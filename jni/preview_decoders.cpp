// decodeYUV2RGB, decodeYUV2GRAY, decodeYUV2BIN: a whole NV21 frame to an ARGB preview.
#include <jni.h>

#include "jni/native_methods.h"
#include "jni/boundary.h"
#include "nv21/nv21.h"
#include "core/tavrel_log.h"

namespace {

using Decoder = void (*)(const unsigned char*, int64_t, int, int, int32_t*);

// Pins yuv and argb; for a positive size checks that yuv holds the frame and argb its pixels,
// then decodes. A non-positive size writes nothing. Returns false when the call was refused or failed.
bool runDecoder(JNIEnv* env, const char* method, jbyteArray yuv, jint width, jint height, jintArray argb,
                Decoder decode) {
    JniCall call(env, method);
    // The decoders allocate nothing: they write straight into argb.
    return guarded(call, [&] {
        unsigned char* frame = call.pinBytes(yuv, "yuv");
        jint* out = call.pinInts(argb, "argb");
        if (!call.ok()) return false;
        if (width <= 0 || height <= 0) return true;
        int pixels = 0;
        if (!call.needFrame("yuv", width, height) || !call.needProduct("width", width, "height", height, pixels) ||
            !call.needLength("argb", pixels)) {
            return false;
        }
        decode(frame, call.lengthOf("yuv"), width, height, out);
        return true;
    });
}

}  // namespace

extern "C" {

// Colour preview of the frame; logs "test2" after every call that was not refused.
JNIEXPORT void JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2RGB(JNIEnv* env, jobject, jbyteArray yuv,
                                                                                   jint width, jint height,
                                                                                   jintArray argb) {
    if (runDecoder(env, "decodeYUV2RGB", yuv, width, height, argb, decodeNv21ToRgb)) LOGV("test2");
}

// Gray preview of the frame.
JNIEXPORT void JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2GRAY(JNIEnv* env, jobject,
                                                                                    jbyteArray yuv, jint width,
                                                                                    jint height, jintArray argb) {
    runDecoder(env, "decodeYUV2GRAY", yuv, width, height, argb, decodeNv21ToGray);
}

// Black-and-white preview of the frame.
JNIEXPORT void JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2BIN(JNIEnv* env, jobject, jbyteArray yuv,
                                                                                   jint width, jint height,
                                                                                   jintArray argb) {
    runDecoder(env, "decodeYUV2BIN", yuv, width, height, argb, decodeNv21ToBin);
}

}  // extern "C"

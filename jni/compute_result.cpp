// TavrelComputeResult: pins its six arrays in order and releases them, nothing else.
#include <jni.h>

#include "jni/native_methods.h"
#include "jni/boundary.h"

extern "C" {

// Pins and releases flagsA, codesA, codesB, codesC, flagsB, values; reads, writes and logs nothing.
// A null array is refused with one log line, like every other method.
JNIEXPORT void JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelComputeResult(
    JNIEnv* env, jobject, jbooleanArray flagsA, jbyteArray codesA, jbyteArray codesB, jbyteArray codesC,
    jbooleanArray flagsB, jintArray values) {
    JniCall call(env, "TavrelComputeResult");
    guarded(call, [&] {
        call.pinFlags(flagsA, "flagsA");
        call.pinBytes(codesA, "codesA");
        call.pinBytes(codesB, "codesB");
        call.pinBytes(codesC, "codesC");
        call.pinFlags(flagsB, "flagsB");
        call.pinInts(values, "values");
    });
}

}  // extern "C"

// The native methods of jp.quindar.belsin.tavrelUtil.TavrelReader, the robust reader's Java
// API. Each checks its arguments and throws NullPointerException or IllegalArgumentException
// for bad ones, pins and releases its arrays as the other native methods do, and returns the
// packed result (reader_boundary.h) that TavrelReader.java turns into its result objects.
#pragma once

#include <jni.h>

extern "C" {

// Sample sheet registration: {ints: ok, found, 36 slots x y w h in frame pixels; floats: slant;
// texts: failure; bytes: the templates when ok}.
JNIEXPORT jobjectArray JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelReader_nativeRegisterSheet(
    JNIEnv* env, jclass type, jbyteArray frame, jint width, jint height, jint cropX, jint cropY, jint cropW,
    jint cropH);

// Hand reading with the templates: {ints: crop size, per row band y, band h, cut off, tile
// count and per tile x y w h sideways kind uncertain runnerUp partial red, then the check count;
// floats: per row slant and per tile confidence; texts: per row name and per tile name and
// runner-up name, then per check code and message}.
JNIEXPORT jobjectArray JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelReader_nativeReadHand(
    JNIEnv* env, jclass type, jbyteArray frame, jint width, jint height, jint cropX, jint cropY, jint cropW,
    jint cropH, jbyteArray templates);

// The preview check against the previous signature (may be null): {ints: ready, per row found
// tiles cutOff y h, sharp, mean level, bright level, too dark, too bright, compared, still,
// reason count; floats: focus, clipped, shift x, shift y, profile change; texts: reasons;
// bytes: the signature}.
JNIEXPORT jobjectArray JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelReader_nativeCheckPreview(
    JNIEnv* env, jclass type, jbyteArray frame, jint width, jint height, jint cropX, jint cropY, jint cropW,
    jint cropH, jbyteArray previous);

}  // extern "C"

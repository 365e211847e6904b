// The seven native methods of jp.quindar.belsin.tavrelUtil.TavrelUtil, as the virtual machine
// binds them by name. Each follows the shared marshalling of boundary.h; the Java class
// (java/jp/quindar/belsin/tavrelUtil/TavrelUtil.java) documents their arrays and least lengths.
// The defining files include this header so the signatures are checked where they are written.
#pragma once

#include <jni.h>

extern "C" {

// Black-and-white preview of an NV21 frame.
JNIEXPORT void JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2BIN(JNIEnv* env, jobject self,
                                                                                   jbyteArray yuv, jint width,
                                                                                   jint height, jintArray argb);
// Colour preview of an NV21 frame; logs "test2".
JNIEXPORT void JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2RGB(JNIEnv* env, jobject self,
                                                                                   jbyteArray yuv, jint width,
                                                                                   jint height, jintArray argb);
// Gray preview of an NV21 frame.
JNIEXPORT void JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2GRAY(JNIEnv* env, jobject self,
                                                                                    jbyteArray yuv, jint width,
                                                                                    jint height, jintArray argb);
// Sample sheet registration: the slot count, the 36 slot rectangles, the sample set, the preview.
JNIEXPORT jint JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(
    JNIEnv* env, jobject self, jbyteArray frame, jint width, jint height, jint cropX, jint cropY, jint cropW,
    jint cropH, jintArray xs, jintArray ys, jintArray ws, jintArray hs, jbyteArray sampleSet, jintArray preview);
// Winning-hand detection: the tile count, rectangles, counts, tile images and the preview.
JNIEXPORT jint JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultDetector(
    JNIEnv* env, jobject self, jbyteArray frame, jintArray params, jintArray xs, jintArray ys, jintArray ws,
    jintArray hs, jbyteArray spareBytes, jbooleanArray spareFlags, jintArray counts, jbyteArray tehaiImages,
    jbyteArray doraImages, jbyteArray nakiImages, jintArray preview);
// Hand matching: recognition into the log, then the fixed code lists and flag; returns 0.
JNIEXPORT jint JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultMatching(
    JNIEnv* env, jobject self, jbyteArray sampleSet, jbyteArray tehaiCodes, jbyteArray doraCodes,
    jbyteArray nakiCodes, jbooleanArray resultFlag, jintArray counts, jbyteArray tehaiImages, jbyteArray doraImages,
    jbyteArray nakiImages, jintArray spareValues);
// Pins and releases its six arrays; nothing else.
JNIEXPORT void JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelComputeResult(
    JNIEnv* env, jobject self, jbooleanArray flagsA, jbyteArray codesA, jbyteArray codesB, jbyteArray codesC,
    jbooleanArray flagsB, jintArray values);

}  // extern "C"

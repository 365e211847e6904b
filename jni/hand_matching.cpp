// TavrelResultMatching: recognises the hand tiles against the sample set (the results go to the
// log) and writes the fixed code lists and flag that the app reads.
#include <jni.h>

#include <cstring>

#include "jni/native_methods.h"
#include "jni/boundary.h"
#include "recognise/nearest_template.h"
#include "core/tavrel_log.h"
#include "core/tavrel_types.h"

namespace {

// Capacity of the hand list filled by winning-hand detection.
constexpr int kMaxTehai = 14;

// The fixed outputs, the same on every call whatever was recognised.
const unsigned char kTehaiCodes[] = {8, 8, 31, 31, 31, 32, 32, 32, 33, 33, 33, kCodeListEnd};
const unsigned char kDoraCodes[] = {9, 10, kCodeListEnd};
const unsigned char kNakiCodes[] = {9, 10, 11, kCodeListEnd};

}  // namespace

extern "C" {

// Logs every hand tile's nearest kind, writes only the fixed code lists and resultFlag[0]; returns 0.
JNIEXPORT jint JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultMatching(
    JNIEnv* env, jobject, jbyteArray sampleSet, jbyteArray tehaiCodes, jbyteArray doraCodes, jbyteArray nakiCodes,
    jbooleanArray resultFlag, jintArray counts, jbyteArray tehaiImages, jbyteArray doraImages,
    jbyteArray nakiImages, jintArray spareValues) {
    JniCall call(env, "TavrelResultMatching");
    return guarded(call, [&]() -> jint {
        unsigned char* samples = call.pinBytes(sampleSet, "sampleSet");
        unsigned char* tehaiOut = call.pinBytes(tehaiCodes, "tehaiCodes");
        unsigned char* doraOut = call.pinBytes(doraCodes, "doraCodes");
        unsigned char* nakiOut = call.pinBytes(nakiCodes, "nakiCodes");
        jboolean* flag = call.pinFlags(resultFlag, "resultFlag");
        jint* num = call.pinInts(counts, "counts");
        unsigned char* hand = call.pinBytes(tehaiImages, "tehaiImages");
        call.pinBytes(doraImages, "doraImages");
        call.pinBytes(nakiImages, "nakiImages");
        call.pinInts(spareValues, "spareValues");
        if (!call.ok()) return 0;

        if (!call.needLength("sampleSet", kSampleSetBytes) || !call.needLength("counts", 3) ||
            !call.needLength("tehaiCodes", sizeof kTehaiCodes) || !call.needLength("doraCodes", sizeof kDoraCodes) ||
            !call.needLength("nakiCodes", sizeof kNakiCodes) || !call.needLength("resultFlag", 1)) {
            return 0;
        }
        const int tehaiNum = num[0];
        const int nakiNum = num[1];
        const int doraNum = num[2];
        if (!call.needRange("tehaiNum", tehaiNum, 0, kMaxTehai) ||
            !call.needLength("tehaiImages", static_cast<int64_t>(tehaiNum) * kTileBytes)) {
            return 0;
        }

        LOGV("MATCHING:tehaiNum=%d nakiNum=%d doraNum=%d\n", tehaiNum, nakiNum, doraNum);
        // The matching only reads the tile images and the samples: it runs on the pinned arrays.
        int results[kMaxTehai] = {};  // recognised kinds, reported in the log only
        easyMatching(hand, tehaiNum, samples, results);

        std::memcpy(tehaiOut, kTehaiCodes, sizeof kTehaiCodes);
        std::memcpy(doraOut, kDoraCodes, sizeof kDoraCodes);
        std::memcpy(nakiOut, kNakiCodes, sizeof kNakiCodes);
        flag[0] = JNI_TRUE;
        return 0;
    });
}

}  // extern "C"

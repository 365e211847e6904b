// TavrelDetector: sample sheet registration from one NV21 frame and the guide rectangle, and
// the C++ part of it (registerSampleSheet, declared in agari_hai.h beside the hand workflow).
#include <jni.h>

#include <cstring>
#include <memory>
#include <vector>

#include "jni/native_methods.h"
#include "imgproc/pipelines.h"
#include "jni/agari_hai.h"
#include "jni/boundary.h"
#include "jni/nv21.h"
#include "locate/normalise.h"
#include "locate/sample_sheet.h"
#include "tavrel_log.h"

namespace {

constexpr int kSlots = 36;

// The two versions of the registration work differ only in the functions they call.
struct FastSteps {
    static void crop(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                     int cropW, int cropH, unsigned char* gray) {
        convertCropToGray(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray);
    }
    static int extract(int w, int h, unsigned char* gray, HiStatus* slots) { return extractSampleHai(w, h, gray, slots); }
    static void matching(int w, int h, unsigned char* gray, unsigned char* out) {
        preImageProcessForMathing(w, h, gray, out);
    }
    // The tile images go straight into the caller's sample set.
    static void arrange(int w, int h, unsigned char* processed, HiStatus* slots, unsigned char* sampleSet) {
        arrangeHai(w, h, processed, kTileKinds, sampleSet, slots);
    }
};

struct ReferenceSteps {
    static void crop(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                     int cropW, int cropH, unsigned char* gray) {
        reference::convertCropToGray(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray);
    }
    static int extract(int w, int h, unsigned char* gray, HiStatus* slots) {
        return reference::extractSampleHai(w, h, gray, slots);
    }
    static void matching(int w, int h, unsigned char* gray, unsigned char* out) {
        reference::preImageProcessForMathing(w, h, gray, out);
    }
    // A sample store of its own, copied out whole.
    static void arrange(int w, int h, unsigned char* processed, HiStatus* slots, unsigned char* sampleSet) {
        std::vector<unsigned char> store(kSampleSetBytes);
        reference::arrangeHai(w, h, processed, kTileKinds, store.data(), slots);
        std::memcpy(sampleSet, store.data(), kSampleSetBytes);
    }
};

template <class Steps>
int sheetWorkflow(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                  int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                  std::vector<unsigned char>& processed) {
    const size_t area = cropW > 0 && cropH > 0 ? static_cast<size_t>(cropW) * cropH : 0;
    const std::unique_ptr<unsigned char[]> gray(new unsigned char[area]);  // all written by the crop conversion
    Steps::crop(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray.get());
    for (int k = 0; k < kSlots; ++k) slots[k] = HiStatus{};
    LOGV("%d %d\n", cropW, cropH);
    const int result = Steps::extract(cropW, cropH, gray.get(), slots);
    LOGV("ret=%d", result);
    // Made only now, so that it never lives beside the sheet's edge plane.
    processed.assign(area, 0);
    Steps::matching(cropW, cropH, gray.get(), processed.data());
    if (result > 0) {
        LOGV("***FOUND COUNT =%d ***\n ", result);
        Steps::arrange(cropW, cropH, processed.data(), slots, sampleSet);
    }
    return result;
}

}  // namespace

int registerSampleSheet(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                        int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                        std::vector<unsigned char>& processed) {
    return sheetWorkflow<FastSteps>(frame, frameLength, width, height, cropX, cropY, cropW, cropH, slots, sampleSet,
                                    processed);
}

namespace reference {

int registerSampleSheet(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                        int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                        std::vector<unsigned char>& processed) {
    return sheetWorkflow<ReferenceSteps>(frame, frameLength, width, height, cropX, cropY, cropW, cropH, slots,
                                         sampleSet, processed);
}

}  // namespace reference

extern "C" {

// Slot count of the sheet in the crop; above 0 writes the 36 rectangles (0 where not reached) and the sample set.
JNIEXPORT jint JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(
    JNIEnv* env, jobject, jbyteArray frame, jint width, jint height, jint cropX, jint cropY, jint cropW, jint cropH,
    jintArray xs, jintArray ys, jintArray ws, jintArray hs, jbyteArray sampleSet, jintArray preview) {
    JniCall call(env, "TavrelDetector");
    unsigned char* frameBytes = call.pinBytes(frame, "frame");
    jint* xOut = call.pinInts(xs, "xs");
    jint* yOut = call.pinInts(ys, "ys");
    jint* wOut = call.pinInts(ws, "ws");
    jint* hOut = call.pinInts(hs, "hs");
    unsigned char* sampleOut = call.pinBytes(sampleSet, "sampleSet");
    jint* previewOut = call.pinInts(preview, "preview");
    if (!call.ok()) return 0;
    if (!call.needPositive("width", width) || !call.needPositive("height", height) ||
        !call.needFrame("frame", width, height) ||
        !call.needCropInside(width, height, cropX, cropY, cropW, cropH) || !call.needLength("xs", kSlots) ||
        !call.needLength("ys", kSlots) || !call.needLength("ws", kSlots) || !call.needLength("hs", kSlots) ||
        !call.needLength("sampleSet", kSampleSetBytes) ||
        !call.needLength("preview", static_cast<int64_t>(cropW) * cropH)) {
        return 0;
    }

    std::vector<unsigned char> processed;
    HiStatus slots[kSlots];
    const int result = registerSampleSheet(frameBytes, call.lengthOf("frame"), width, height, cropX, cropY, cropW,
                                           cropH, slots, sampleOut, processed);
    if (result > 0) {
        for (int k = 0; k < kSlots; ++k) {
            xOut[k] = slots[k].x;
            yOut[k] = slots[k].y;
            wOut[k] = slots[k].w;
            hOut[k] = slots[k].h;
        }
    }
    const size_t area = static_cast<size_t>(cropW) * cropH;
    for (size_t i = 0; i < area; ++i) previewOut[i] = static_cast<jint>(0xFF000000u + processed[i] * 0x010101u);
    return result;
}

}  // extern "C"

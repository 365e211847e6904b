// TavrelDetector: sample sheet registration from one NV21 frame and the guide rectangle; the
// workflow itself is registerSampleSheet (workflow/sheet_registration.h).
#include <jni.h>


#include "core/tavrel_types.h"
#include "jni/boundary.h"
#include "jni/gray_preview.h"
#include "jni/native_methods.h"
#include "workflow/sheet_registration.h"

namespace {
constexpr int kSlots = 36;
}  // namespace

extern "C" {

// Slot count of the sheet in the crop; above 0 writes the 36 rectangles (0 where not reached) and the sample set.
JNIEXPORT jint JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(
    JNIEnv* env, jobject, jbyteArray frame, jint width, jint height, jint cropX, jint cropY, jint cropW, jint cropH,
    jintArray xs, jintArray ys, jintArray ws, jintArray hs, jbyteArray sampleSet, jintArray preview) {
    JniCall call(env, "TavrelDetector");
    return guarded(call, [&]() -> jint {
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

        // The processed crop is made in the workflow's one scratch block and copied out from it;
        // the sample set is made in its output, after the last allocation (all checks are done).
        HiStatus slots[kSlots];
        const SheetRegistration r = registerSampleSheetInScratch(frameBytes, call.lengthOf("frame"), width, height,
                                                                 cropX, cropY, cropW, cropH, slots, sampleOut);
        const int result = r.result;
        if (result > 0) {
            for (int k = 0; k < kSlots; ++k) {
                xOut[k] = slots[k].x;
                yOut[k] = slots[k].y;
                wOut[k] = slots[k].w;
                hOut[k] = slots[k].h;
            }
        }
        writeGrayPreview(r.processed, static_cast<size_t>(cropW) * cropH, previewOut);
        return result;
    });
}

}  // extern "C"

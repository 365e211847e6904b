// TavrelResultDetector: winning-hand detection from one NV21 frame and the guide rectangle.
#include <jni.h>

#include <cstring>

#include "jni/native_methods.h"
#include "workflow/agari_hai.h"
#include "jni/boundary.h"
#include "jni/gray_preview.h"
#include "core/tavrel_log.h"

namespace {

constexpr int kParams = 6;
constexpr int kCounts = 3;

// Copies one band's rectangles to the four coordinate arrays from index `at`, with `shift`
// added to y, and logs each as written.
int reportBand(const HiStatus* list, int count, int shift, const char* format, int at, jint* xs, jint* ys, jint* ws,
               jint* hs) {
    for (int i = 0; i < count; ++i, ++at) {
        xs[at] = list[i].x;
        ys[at] = list[i].y + shift;
        ws[at] = list[i].w;
        hs[at] = list[i].h;
        LOGV(format, xs[at], ys[at], ws[at], hs[at]);
    }
    return at;
}

// The processed crop's rows written straight into the ARGB preview: each row's gray bytes land at
// the start of its own pixels and are spread in place, so nothing is allocated.
class ArgbRows : public PlaneRowSink {
public:
    ArgbRows(jint* argb, int width) : argb_(argb), width_(width), row_(nullptr) {}
    unsigned char* row(int y) override {
        row_ = reinterpret_cast<unsigned char*>(argb_ + static_cast<long long>(y) * width_);
        return row_;
    }
    void done(int y) override {
        // From the last pixel back, so that no gray byte is overwritten before it is read.
        jint* out = argb_ + static_cast<long long>(y) * width_;
        for (int x = width_ - 1; x >= 0; --x) writeGrayPreview(row_ + x, 1, out + x);
    }

private:
    jint* argb_;
    int width_;
    unsigned char* row_;
};

}  // namespace

extern "C" {

// Tile count of the three bands; rectangles in crop coordinates, counts {tehai, naki, dora}; outputs too short for
// what was found refuse the call after the work, before any write.
JNIEXPORT jint JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultDetector(
    JNIEnv* env, jobject, jbyteArray frame, jintArray params, jintArray xs, jintArray ys, jintArray ws,
    jintArray hs, jbyteArray spareBytes, jbooleanArray spareFlags, jintArray counts, jbyteArray tehaiImages,
    jbyteArray doraImages, jbyteArray nakiImages, jintArray preview) {
    JniCall call(env, "TavrelResultDetector");
    return guarded(call, [&]() -> jint {
        unsigned char* frameBytes = call.pinBytes(frame, "frame");
        jint* block = call.pinInts(params, "params");
        jint* xOut = call.pinInts(xs, "xs");
        jint* yOut = call.pinInts(ys, "ys");
        jint* wOut = call.pinInts(ws, "ws");
        jint* hOut = call.pinInts(hs, "hs");
        call.pinBytes(spareBytes, "spareBytes");
        call.pinFlags(spareFlags, "spareFlags");
        jint* countsOut = call.pinInts(counts, "counts");
        unsigned char* tehaiOut = call.pinBytes(tehaiImages, "tehaiImages");
        unsigned char* doraOut = call.pinBytes(doraImages, "doraImages");
        unsigned char* nakiOut = call.pinBytes(nakiImages, "nakiImages");
        jint* previewOut = call.pinInts(preview, "preview");
        if (!call.ok() || !call.needLength("params", kParams)) return 0;
        const int width = block[0], height = block[1];
        const int cropX = block[2], cropY = block[3], cropW = block[4], cropH = block[5];
        if (!call.needPositive("width", width) || !call.needPositive("height", height) ||
            !call.needFrame("frame", width, height) ||
            !call.needCropInside(width, height, cropX, cropY, cropW, cropH) || !call.needLength("counts", kCounts) ||
            !call.needLength("preview", static_cast<int64_t>(cropW) * cropH)) {
            return 0;
        }

        // The workflow's scratch holds the gray crop and the stores; the outputs are copied
        // straight from it, and the preview is made row by row into its output.
        // The tile images go straight into their outputs when these hold all that is found.
        HandOutputs outputs;
        unsigned char* const images[3] = {tehaiOut, doraOut, nakiOut};
        const char* const imageNames[3] = {"tehaiImages", "doraImages", "nakiImages"};
        for (int k = 0; k < 3; ++k) {
            outputs.images[k] = images[k];
            outputs.imageBytes[k] = call.lengthOf(imageNames[k]);
        }
        outputs.rectangles = call.lengthOf("xs");
        for (const char* name : {"ys", "ws", "hs"}) {
            if (call.lengthOf(name) < outputs.rectangles) outputs.rectangles = call.lengthOf(name);
        }
        AgariHai record;
        const HandDetection found = detectWinningHandInScratch(frameBytes, call.lengthOf("frame"), width, height,
                                                               cropX, cropY, cropW, cropH, record, &outputs);
        const int result = found.result;
        const HandBands bands = handBands(cropH);

        // What was found decides how much the outputs must hold; nothing is written before this
        // but the tile images, which went straight to their outputs only if these checks pass,
        // and nothing from here on allocates.
        const int64_t total = result > 0 ? result : 0;
        if (!call.needLength("xs", total) || !call.needLength("ys", total) || !call.needLength("ws", total) ||
            !call.needLength("hs", total) ||
            !call.needLength("tehaiImages", static_cast<int64_t>(record.tehaiNum) * kTileBytes) ||
            !call.needLength("doraImages", static_cast<int64_t>(record.doraNum) * kTileBytes) ||
            !call.needLength("nakiImages", static_cast<int64_t>(record.nakiNum) * kTileBytes)) {
            return 0;
        }

        ArgbRows previewRows(previewOut, cropW);
        found.preview(previewRows);
        if (result > 0) {
            int at = 0;
            at = reportBand(record.doraHai, record.doraNum, 0, "TavrelUtil_DORA:pos (%d %d) size (%d %d) \n", at, xOut,
                            yOut, wOut, hOut);
            at = reportBand(record.tehaiHai, record.tehaiNum, bands.tehaiY,
                            "TavrelUtil_TEHAI:pos (%d %d) size (%d %d) \n", at, xOut, yOut, wOut, hOut);
            reportBand(record.nakiHai, record.nakiNum, bands.nakiY, "TavrelUtil_NAKI:pos (%d %d) size (%d %d) \n", at,
                       xOut, yOut, wOut, hOut);
        }
        countsOut[0] = record.tehaiNum;
        countsOut[1] = record.nakiNum;
        countsOut[2] = record.doraNum;
        if (!found.storesAreOutputs) {
            std::memcpy(tehaiOut, found.stores[0], static_cast<size_t>(record.tehaiNum) * kTileBytes);
            std::memcpy(doraOut, found.stores[1], static_cast<size_t>(record.doraNum) * kTileBytes);
            std::memcpy(nakiOut, found.stores[2], static_cast<size_t>(record.nakiNum) * kTileBytes);
        }
        return result;
    });
}

}  // extern "C"

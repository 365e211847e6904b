// The sheet workflow behind TavrelDetector: the crop converted to gray, the 36 slots located, the
// matching pipeline run on the crop and slots 0-33 normalised into the sample set. No JNI here.
//
// registerSampleSheet runs the fast paths; reference::registerSampleSheet the straightforward
// functions all the way down, which it matches in every output byte and log line.
#include "workflow/sheet_registration.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/tavrel_log.h"
#include "imgproc/pipelines.h"
#include "locate/normalise.h"
#include "locate/sample_sheet.h"
#include "nv21/nv21.h"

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


// The sheet workflow behind TavrelDetector: the crop converted to gray, the 36 slots located, the
// matching pipeline run on the crop and slots 0-33 normalised into the sample set. No JNI here.
//
// registerSampleSheet runs the fast paths in one scratch block per call; reference::registerSampleSheet the straightforward
// functions all the way down, which it matches in every output byte and log line.
#include "workflow/sheet_registration.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "core/tavrel_log.h"
#include "workflow/workflow_steps.h"

namespace {

constexpr int kSlots = 36;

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

SheetRegistration registerSampleSheetInScratch(const unsigned char* frame, int64_t frameLength, int width,
                                                int height, int cropX, int cropY, int cropW, int cropH,
                                                HiStatus* slots, unsigned char* sampleSet) {
    const size_t area = cropW > 0 && cropH > 0 ? static_cast<size_t>(cropW) * cropH : 0;
    if (area > SIZE_MAX / 2) throw std::bad_alloc();
    SheetRegistration r;
    // One block: the gray crop and one crop-sized plane, which holds the walk's edge plane and,
    // once the walk is done with it, the processed crop. Every byte of both is written by the
    // crop conversion and the pipelines.
    r.block.reset(new unsigned char[2 * area]);
    unsigned char* const gray = r.block.get();
    unsigned char* const processed = gray + area;
    FastWorkflowSteps::crop(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray);
    for (int k = 0; k < kSlots; ++k) slots[k] = HiStatus{};
    LOGV("%d %d\n", cropW, cropH);
    r.result = extractSampleHaiInto(cropW, cropH, gray, slots, processed);
    LOGV("ret=%d", r.result);
    FastWorkflowSteps::matching(cropW, cropH, gray, processed);
    if (r.result > 0) {
        LOGV("***FOUND COUNT =%d ***\n ", r.result);
        // Normalising allocates nothing: the tile images go straight to the caller's sample set.
        FastWorkflowSteps::arrange(cropW, cropH, processed, slots, sampleSet);
    }
    r.processed = processed;
    return r;
}

int registerSampleSheet(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                        int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                        std::vector<unsigned char>& processed) {
    const SheetRegistration r =
        registerSampleSheetInScratch(frame, frameLength, width, height, cropX, cropY, cropW, cropH, slots, sampleSet);
    const size_t area = cropW > 0 && cropH > 0 ? static_cast<size_t>(cropW) * cropH : 0;
    processed.assign(r.processed, r.processed + area);
    return r.result;
}

namespace reference {

int registerSampleSheet(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                        int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                        std::vector<unsigned char>& processed) {
    return sheetWorkflow<ReferenceWorkflowSteps>(frame, frameLength, width, height, cropX, cropY, cropW, cropH,
                                                 slots, sampleSet, processed);
}

}  // namespace reference


// The sheet workflow behind TavrelDetector: the crop converted to gray, the 36 slots located, the
// matching pipeline run on the crop and slots 0-33 normalised into the sample set. No JNI here.
//
// registerSampleSheet runs the fast paths in one scratch block per call; reference::registerSampleSheet the straightforward
// functions all the way down, which it matches in every output byte and log line.
#include "workflow/sheet_registration.h"

#include <cstdint>
#include <cstring>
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
                                                HiStatus* slots) {
    const size_t area = cropW > 0 && cropH > 0 ? static_cast<size_t>(cropW) * cropH : 0;
    if (area > (SIZE_MAX - kSampleSetBytes) / 2) throw std::bad_alloc();
    SheetRegistration r;
    // One block: the gray crop, one crop-sized plane and the sample set. The plane holds the
    // walk's edge plane and, once the walk is done with it, the processed crop. Every byte of
    // the crops is written by the crop conversion and the pipelines, the sample set only when
    // the sheet is found (and read only then).
    r.block.reset(new unsigned char[2 * area + kSampleSetBytes]);
    unsigned char* const gray = r.block.get();
    unsigned char* const processed = gray + area;
    unsigned char* const samples = processed + area;
    FastWorkflowSteps::crop(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray);
    for (int k = 0; k < kSlots; ++k) slots[k] = HiStatus{};
    LOGV("%d %d\n", cropW, cropH);
    r.result = extractSampleHaiInto(cropW, cropH, gray, slots, processed);
    LOGV("ret=%d", r.result);
    FastWorkflowSteps::matching(cropW, cropH, gray, processed);
    if (r.result > 0) {
        LOGV("***FOUND COUNT =%d ***\n ", r.result);
        FastWorkflowSteps::arrange(cropW, cropH, processed, slots, samples);
    }
    r.processed = processed;
    r.sampleSet = samples;
    return r;
}

int registerSampleSheet(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                        int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                        std::vector<unsigned char>& processed) {
    const SheetRegistration r =
        registerSampleSheetInScratch(frame, frameLength, width, height, cropX, cropY, cropW, cropH, slots);
    const size_t area = cropW > 0 && cropH > 0 ? static_cast<size_t>(cropW) * cropH : 0;
    processed.assign(r.processed, r.processed + area);
    if (r.result > 0) std::memcpy(sampleSet, r.sampleSet, kSampleSetBytes);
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


// The sheet workflow behind TavrelDetector: the crop converted to gray, the 36 slots located, the
// matching pipeline run on the crop and slots 0-33 normalised into the sample set. No JNI here.
//
// registerSampleSheet runs the fast paths; reference::registerSampleSheet the straightforward
// functions all the way down, which it matches in every output byte and log line.
#include "workflow/sheet_registration.h"

#include <memory>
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

int registerSampleSheet(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                        int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                        std::vector<unsigned char>& processed) {
    return sheetWorkflow<FastWorkflowSteps>(frame, frameLength, width, height, cropX, cropY, cropW, cropH, slots,
                                            sampleSet, processed);
}

namespace reference {

int registerSampleSheet(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                        int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                        std::vector<unsigned char>& processed) {
    return sheetWorkflow<ReferenceWorkflowSteps>(frame, frameLength, width, height, cropX, cropY, cropW, cropH,
                                                 slots, sampleSet, processed);
}

}  // namespace reference


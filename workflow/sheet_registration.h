// The sheet workflow behind TavrelDetector, from the NV21 frame to the slots, the sample set and
// the processed crop. No JNI here.
//
// registerSampleSheet runs the fast paths; reference::registerSampleSheet the straightforward
// functions all the way down, which it matches in every output byte and log line.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/tavrel_types.h"

// One fast sheet registration's results: the processed crop (cropW x cropH bytes) lies in its one
// scratch block and lives exactly as long as this object.
struct SheetRegistration {
    int result = 0;
    const unsigned char* processed = nullptr;
    std::unique_ptr<unsigned char[]> block;
};

// registerSampleSheet with the processed crop handed back in its scratch block (nothing copied out); same log
// lines. The sample set is made straight in `sampleSet`, only for a count above 0 and after the call's last
// allocation, so that a call that fails for memory leaves it as it was.
SheetRegistration registerSampleSheetInScratch(const unsigned char* frame, int64_t frameLength, int width,
                                                int height, int cropX, int cropY, int cropW, int cropH,
                                                HiStatus* slots, unsigned char* sampleSet);

// TavrelDetector's work on a frame whose crop lies inside it, with the entry's log lines: clears and fills the 36 slots, writes the sample set only for a count above 0,
// and leaves the crop after the matching pipeline in `processed`. Returns the slot count.
int registerSampleSheet(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                        int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                        std::vector<unsigned char>& processed);

namespace reference {
// The same work on the reference crop conversion, walk, pipeline and normalisation.
int registerSampleSheet(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                        int cropW, int cropH, HiStatus* slots, unsigned char* sampleSet,
                        std::vector<unsigned char>& processed);
}  // namespace reference

// The steps that the hand and the sheet workflows are written on, in two sets: the fast paths
// for the exported workflows, the straightforward functions all the way down for their
// references, which the exported workflows match in every output byte and log line.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/tavrel_types.h"
#include "imgproc/pipelines.h"
#include "locate/normalise.h"
#include "locate/sample_sheet.h"
#include "nv21/nv21.h"

struct FastWorkflowSteps {
    static void crop(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                     int cropW, int cropH, unsigned char* gray) {
        convertCropToGray(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray);
    }
    static void preview(int w, int h, unsigned char* gray, unsigned char* out) { preImageProcess(w, h, gray, out); }
    static int extract(int w, int h, unsigned char* gray, HiStatus* slots) { return extractSampleHai(w, h, gray, slots); }
    static void matching(int w, int h, unsigned char* gray, unsigned char* out) {
        preImageProcessForMathing(w, h, gray, out);
    }
    // The tile images go straight into the caller's sample set.
    static void arrange(int w, int h, unsigned char* processed, HiStatus* slots, unsigned char* sampleSet) {
        arrangeHai(w, h, processed, kTileKinds, sampleSet, slots);
    }
};

struct ReferenceWorkflowSteps {
    static void crop(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                     int cropW, int cropH, unsigned char* gray) {
        reference::convertCropToGray(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray);
    }
    static void preview(int w, int h, unsigned char* gray, unsigned char* out) {
        reference::preImageProcess(w, h, gray, out);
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

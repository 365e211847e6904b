// Sample registration on a drawn sheet: the crop conversion of a frame, extractSampleHai, the
// matching pipeline and arrangeHai, as TavrelDetector runs them, with sizes and content from the
// input. Nothing may read or write outside its buffers; slot rectangles must lie in the plane.
#include <cstdlib>
#include <vector>

#include "fuzz/scene_input.h"
#include "imgproc/pipelines.h"
#include "jni/boundary.h"
#include "nv21/nv21.h"
#include "locate/normalise.h"
#include "locate/sample_sheet.h"
#include "core/tavrel_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int fw = in.range(1, 200), fh = in.range(1, 160);
    int cx = in.range(0, fw - 1), cy = in.range(0, fh - 1);
    int cw = in.range(1, fw - cx), ch = in.range(1, fh - cy);
    // The frame's luma is the drawn plane, its chroma from the input.
    std::vector<unsigned char> luma = fuzzPlane(in, fw, fh);
    std::vector<unsigned char> frame(static_cast<size_t>(nv21Length(fw, fh)), 128);
    std::copy(luma.begin(), luma.end(), frame.begin());
    std::vector<unsigned char> gray(static_cast<size_t>(cw) * ch), processed(gray.size());
    convertCropToGray(frame.data(), frame.size(), fw, fh, cx, cy, cw, ch, gray.data());

    HiStatus slots[36] = {};
    int count = extractSampleHai(cw, ch, gray.data(), slots);
    if (count < 0 || count > 36) std::abort();
    for (int k = 0; k < count; ++k) {
        const HiStatus& s = slots[k];
        if (s.x < 0 || s.y < 0 || s.x + s.w >= cw || s.y + s.h >= ch) std::abort();
    }
    preImageProcessForMathing(cw, ch, gray.data(), processed.data());
    if (count > 0) {
        std::vector<unsigned char> samples(kSampleSetBytes);
        arrangeHai(cw, ch, processed.data(), 34, samples.data(), slots);
    }
    return 0;
}

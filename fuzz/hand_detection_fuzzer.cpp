// Winning-hand detection on a drawn crop: agariMain with the band geometry TavrelResultDetector
// computes, sizes and content from the input. Nothing may read or write outside its buffers,
// counts stay within the list capacities and every rectangle lies in its band.
#include <cstdlib>
#include <vector>

#include "core/hand_bands.h"
#include "fuzz/scene_input.h"
#include "workflow/agari_hai.h"
#include "core/tavrel_types.h"

namespace {

void checkList(const HiStatus* list, int count, int capacity, int w, int bandH) {
    if (count < 0 || count > capacity) std::abort();
    for (int k = 0; k < count; ++k) {
        const HiStatus& s = list[k];
        if (s.x < 0 || s.y < 0 || s.x + s.w >= w || s.y + s.h >= bandH) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int w = in.range(1, 240), h = in.range(1, 200);
    std::vector<unsigned char> gray = fuzzPlane(in, w, h);
    const HandBands bands = handBands(h);
    const int guideY = bands.guideY;
    AgariHai record;
    std::vector<unsigned char> tehai(14 * kTileBytes), dora(12 * kTileBytes), naki(16 * kTileBytes);
    int total = agariMain(w, h, gray.data(), record, bands.doraY, bands.tehaiY, bands.nakiY, guideY, tehai.data(),
                          dora.data(), naki.data());
    if (total != record.doraNum + record.tehaiNum + record.nakiNum) std::abort();
    checkList(record.doraHai, record.doraNum, 12, w, guideY);
    checkList(record.tehaiHai, record.tehaiNum, 14, w, guideY);
    checkList(record.nakiHai, record.nakiNum, 16, w, guideY);
    return 0;
}

// The two recognisers on arbitrary tile stores and sample sets: easyMatching on up to 20 tiles
// and mathingEx on three, images either two-level (as the pipelines make them) or arbitrary
// bytes, all from the input. Every result must be a tile kind 0..33.
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "recognise/categorised_matcher.h"
#include "recognise/nearest_template.h"
#include "core/tavrel_types.h"

namespace {

std::vector<unsigned char> store(FuzzInput& in, int images, bool twoLevel) {
    std::vector<unsigned char> s = in.bytes(static_cast<size_t>(images) * kTileBytes);
    if (twoLevel) {
        for (unsigned char& b : s) b = (b & 0x0F) == 0 ? 255 : 0;
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    bool twoLevel = in.flag();
    bool categorised = in.flag();
    int count = categorised ? 3 : in.range(0, 20);
    // A sample set is mostly shared structure: copy some samples from the hand tiles.
    std::vector<unsigned char> tiles = store(in, count > 0 ? count : 1, twoLevel);
    std::vector<unsigned char> samples(kSampleSetBytes);
    for (int k = 0; k < kTileKinds; ++k) {
        int from = count > 0 ? k % count : 0;
        for (int i = 0; i < kTileBytes; ++i) {
            samples[static_cast<size_t>(k) * kTileBytes + i] =
                static_cast<unsigned char>(tiles[static_cast<size_t>(from) * kTileBytes + i] ^ ((i * (k + 1)) % 251 == 0 ? 255 : 0));
        }
    }
    std::vector<int> results(static_cast<size_t>(count > 0 ? count : 1), -1);
    if (categorised) {
        mathingEx(tiles.data(), count, samples.data(), results.data());
    } else {
        easyMatching(tiles.data(), count, samples.data(), results.data());
    }
    for (int i = 0; i < count; ++i) {
        if (results[i] < 0 || results[i] > 33) std::abort();
    }
    return 0;
}

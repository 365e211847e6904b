// Kernels behind the fast template scores and blank test: exact integer sums of absolute byte
// differences, counts of bright bytes, and a packed form of two-level tile images (one 64-bit
// word per row, bit x set where pixel x is 255) whose distance is a count of differing bits.
// A portable C set and, on x86-64, SSE2 and AVX2 sets give the same results for every input.
//
// The straightforward scores sum |a - b| in single precision; while that sum stays at or below
// 2^24 every partial sum is an exact integer, so an exact integer total followed by the same two
// single-precision divisions gives the same score bit for bit (see scoreFromExactSum).
#pragma once

#include <cstdint>

#include "core/cpu.h"
#include "core/tavrel_types.h"

// Words of a packed tile image: one per row.
constexpr int kTileWords = kTileHeight;
// Largest total for which a single-precision running sum of byte differences is exact.
constexpr int64_t kExactFloatSum = int64_t{1} << 24;

struct TileKernels {
    const char* name;
    // Sum of |a[i] - b[i]| over n bytes, any values.
    uint64_t (*absDiffSum)(const unsigned char* a, const unsigned char* b, int64_t n);
    // Sum of n bytes.
    uint64_t (*byteSum)(const unsigned char* p, int64_t n);
    // How many of n bytes are above 128.
    int64_t (*countAbove128)(const unsigned char* p, int64_t n);
    // Packs a 64 x 96 tile image into kTileWords words; false when some byte is neither 0 nor 255
    // (the words then mean nothing).
    bool (*packTile)(const unsigned char* tile, uint64_t* bits);
    // Number of bits that differ between the first `words` words of a and b.
    int (*differingBits)(const uint64_t* a, const uint64_t* b, int words);
};

// The kernels of `set`: the set's own, else the best below it (Portable where the processor
// lacks the set). The template scores run tileKernels(activeKernelSet()).
const TileKernels& tileKernels(KernelSet set);

// The straightforward score's two single-precision divisions (by width, then by height, then
// truncated) applied to an exact total of at most kExactFloatSum; width and height positive.
inline int scoreFromExactSum(int64_t total, int width, int height) {
    const float perColumn = static_cast<float>(total) / static_cast<float>(width);
    return static_cast<int>(perColumn / static_cast<float>(height));
}

// Score of two two-level (0/255) planes of width x 96 that differ in `differing` pixels, for
// widths 64 and 32: the exact integer quotient of 255 x differing by the pixel count, which equals
// the single-precision divisions of scoreFromExactSum for every count up to width x 96.
inline int twoLevelTileScore(int differing, int width) { return 255 * differing / (width * kTileHeight); }

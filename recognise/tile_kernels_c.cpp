// The portable template score kernels; see tile_kernels.h.
#include "recognise/tile_kernel_sets.h"

namespace {

uint64_t absDiffSumC(const unsigned char* a, const unsigned char* b, int64_t n) {
    uint64_t sum = 0;
    // Subtracting the smaller from the larger keeps the value non-negative before the cast to
    // unsigned.
    for (int64_t i = 0; i < n; ++i) sum += static_cast<unsigned>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return sum;
}

uint64_t byteSumC(const unsigned char* p, int64_t n) {
    uint64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

int64_t countAbove128C(const unsigned char* p, int64_t n) {
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i) count += p[i] > 128;
    return count;
}

// Runs through all rows even after a bad byte, so every word is written whatever the result.
bool packTileC(const unsigned char* tile, uint64_t* bits) {
    bool twoLevel = true;
    for (int y = 0; y < kTileHeight; ++y) {
        const unsigned char* row = tile + y * kTileWidth;
        uint64_t word = 0;
        for (int x = 0; x < kTileWidth; ++x) {
            twoLevel &= row[x] == 0 || row[x] == 255;
            // A byte such as 200 gives 0 here but 1 in the vector sets, which take the top bit;
            // the sets' words agree only when the result is true.
            word |= static_cast<uint64_t>(row[x] == 255) << x;
        }
        bits[y] = word;
    }
    return twoLevel;
}

// Counts in pairs, then nibbles, then bytes: a byte 0xFF becomes 0xAA (2 per pair), 0x44 (4 per
// nibble) and 0x08. The multiplication gathers the eight byte counts in the top byte, where the
// maximum of 64 fits.
inline int popcountSwar(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

int differingBitsC(const uint64_t* a, const uint64_t* b, int words) {
    int count = 0;
    for (int i = 0; i < words; ++i) count += popcountSwar(a[i] ^ b[i]);
    return count;
}

}  // namespace

// The vector sets call these entries for their tails, so they have to accept any length, 0
// included.
const TileKernels tilekernels::kPortable = {"portable", absDiffSumC, byteSumC, countAbove128C, packTileC, differingBitsC};

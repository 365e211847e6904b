// The portable row kernel of the region labelling; see region_rows.h.
#include <cstring>

#include "reader/region_rows.h"

namespace regionrows {
namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Bit k set when byte k of w is nonzero.
inline uint64_t nonzeroByteBits(uint64_t w) {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
    // Gathers the high bit of byte k into bit 56 + k.
    constexpr uint64_t kGather = 0x0102040810204080ull;
    const uint64_t high = (((w & kLow7) + kLow7) | w) & kHigh;
    return ((high >> 7) * kGather) >> 56;
}
#endif

// Bit x % 64 of words[x / 64] set when row[x] is nonzero (bits past the row end clear).
void rowBitsPortable(const unsigned char* row, int width, uint64_t* words) {
    int base = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; base + 64 <= width; base += 64) {
        uint64_t w[8];
        std::memcpy(w, row + base, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
            words[base / 64] = 0;
            continue;
        }
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= nonzeroByteBits(w[k]) << (8 * k);
        words[base / 64] = bits;
    }
#endif
    for (; base < width; base += 64) {
        uint64_t bits = 0;
        for (int k = 0; k < 64 && base + k < width; ++k) bits |= static_cast<uint64_t>(row[base + k] != 0) << k;
        words[base / 64] = bits;
    }
}


}  // namespace

const RowBits kPortable = rowBitsPortable;

RowBits rowBits(KernelSet set) {
    return kernelTable<RowBits>(set, kPortable, nullptr, TAVREL_X86_TABLE(kAvx2), TAVREL_ARM_TABLE(kNeon));
}

}  // namespace regionrows

// The three bands of a hand crop, computed as the exact path has always computed them.
#include "core/hand_bands.h"

#include <cstdint>

HandBands handBands(int cropH) {
    // Each product before its division (in 64 bits, so no crop height can overflow it).
    HandBands b;
    b.doraY = 0;
    b.tehaiY = static_cast<int>((2 * static_cast<int64_t>(cropH)) / 5 - 10);
    b.nakiY = static_cast<int>((4 * static_cast<int64_t>(cropH)) / 5 - 10);
    b.guideY = cropH / 4 + 10;
    return b;
}

// The portable NV21 row functions: the pixel formula of nv21ToRgb, two pixels per chroma pair.
#include "nv21/nv21.h"
#include "nv21/nv21_row_sets.h"

namespace {

// Converts a row one chroma pair at a time: rowC decodes two pixels with nv21ToRgb, and putPixel
// packs each in the form that Out fixes at compile time. The pair form is two rowC runs.
template <int Out>
inline void putPixel(void* out, int i, Nv21Rgb p) {
    if (Out == kNv21ToRgb) {
        static_cast<int32_t*>(out)[i] = static_cast<int32_t>(0xFF000000u | (static_cast<uint32_t>(p.r) << 16) |
                                                             (static_cast<uint32_t>(p.g) << 8) | static_cast<uint32_t>(p.b));
    } else if (Out == kNv21ToGray) {
        // The product copies the gray byte into all three channels: 200, 100, 50 sum to 350,
        // giving 116 (0x74) and the word 0xFF747474.
        uint32_t g = static_cast<uint32_t>((p.r + p.g + p.b) / 3);
        static_cast<int32_t*>(out)[i] = static_cast<int32_t>(0xFF000000u + g * 0x010101u);
    } else if (Out == kNv21ToBin) {
        // A sum of 384, a mean of exactly 128, is the first to turn white.
        static_cast<int32_t*>(out)[i] = static_cast<int32_t>(p.r + p.g + p.b > 383 ? 0xFFFFFFFFu : 0xFF000000u);
    } else {
        static_cast<unsigned char*>(out)[i] = static_cast<unsigned char>((p.r + p.g + p.b) / 3);
    }
}

template <int Out>
void rowC(const unsigned char* luma, const unsigned char* vu, void* out, int count) {
    // An odd last pixel is left unwritten: count 5 converts pixels 0 to 3.
    for (int i = 0; i + 1 < count; i += 2) {
        int v = vu[i] - 128, u = vu[i + 1] - 128;
        putPixel<Out>(out, i, nv21ToRgb(luma[i], v, u));
        putPixel<Out>(out, i + 1, nv21ToRgb(luma[i + 1], v, u));
    }
}

template <int Out>
void rowPairC(const unsigned char* luma0, const unsigned char* luma1, const unsigned char* vu, void* out0, void* out1,
              int count) {
    rowC<Out>(luma0, vu, out0, count);
    rowC<Out>(luma1, vu, out1, count);
}

}  // namespace

// Entries follow Nv21Output, whose values index them.
const Nv21RowFunction nv21rows::kPortable[4] = {rowC<kNv21ToRgb>, rowC<kNv21ToGray>, rowC<kNv21ToBin>,
                                                 rowC<kNv21ToGrayBytes>};
const Nv21RowPairFunction nv21rows::kPortablePair[4] = {rowPairC<kNv21ToRgb>, rowPairC<kNv21ToGray>,
                                                         rowPairC<kNv21ToBin>, rowPairC<kNv21ToGrayBytes>};

// NV21 conversion; see nv21.h.
#include "jni/nv21.h"

namespace {

// Signed V and U of the chroma pair that serves column `col` (any column) of row `row`.
inline void chromaAt(const unsigned char* frame, int64_t frameLength, int width, int height, int row, int col,
                     int& v, int& u) {
    // Two rows share one chroma row, hence row >> 1, and two columns share one pair, hence col &
    // ~1. In a 4x2 frame, row 1, column 3 gives 8 + 0 + 2 = 10, so V is byte 10 and U byte 11.
    // Only U is checked against the length: the caller must pass a frame that reaches V.
    int64_t at = static_cast<int64_t>(width) * height + static_cast<int64_t>(row >> 1) * width + (col & ~1);
    v = frame[at] - 128;
    // If V is the frame's last byte, U counts as neutral 128, that is 0 after the subtraction. A
    // 3x2 frame of 9 bytes meets this at column 2, where at is 8.
    u = (at + 1 < frameLength ? frame[at + 1] : 128) - 128;
}

// Walks the frame in scan order, fetching the chroma pair at every even column and reusing it
// for the odd column after it, and hands each pixel's channels to `put(index, rgb)`.
template <typename Put>
void scanFrame(const unsigned char* frame, int64_t frameLength, int width, int height, Put put) {
    if (width <= 0 || height <= 0) return;
    int64_t index = 0;
    int v = 0, u = 0;
    for (int row = 0; row < height; ++row) {
        const unsigned char* luma = frame + static_cast<int64_t>(row) * width;
        for (int col = 0; col < width; ++col, ++index) {
            // Column 0 is even, so each row fetches its own pair before v and u are used.
            if ((col & 1) == 0) chromaAt(frame, frameLength, width, height, row, col, v, u);
            put(index, nv21ToRgb(luma[col], v, u));
        }
    }
}

}  // namespace

void decodeNv21ToRgb(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    scanFrame(frame, frameLength, width, height, [argb](int64_t i, Nv21Rgb p) {
        argb[i] = static_cast<int32_t>(0xFF000000u + static_cast<uint32_t>(p.r) * 65536u +
                                       static_cast<uint32_t>(p.g) * 256u + static_cast<uint32_t>(p.b));
    });
}

void decodeNv21ToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    scanFrame(frame, frameLength, width, height, [argb](int64_t i, Nv21Rgb p) {
        // The mean rounds down: channels 10, 20 and 31 give 61 / 3 = 20.
        uint32_t g = static_cast<uint32_t>((p.r + p.g + p.b) / 3);
        argb[i] = static_cast<int32_t>(0xFF000000u + g * 0x010101u);
    });
}

void decodeNv21ToBin(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    scanFrame(frame, frameLength, width, height, [argb](int64_t i, Nv21Rgb p) {
        // A sum of 384, a mean of 128, is the darkest white; 383 is still black.
        argb[i] = static_cast<int32_t>(p.r + p.g + p.b > 383 ? 0xFFFFFFFFu : 0xFF000000u);
    });
}

// The crop is not checked here: it must lie inside the frame, and gray must hold cropW * cropH
// bytes.
void convertCropToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX,
                       int cropY, int cropW, int cropH, unsigned char* gray) {
    if (cropW <= 0 || cropH <= 0) return;
    int v = 0, u = 0;
    for (int row = cropY; row < cropY + cropH; ++row) {
        const unsigned char* luma = frame + static_cast<int64_t>(row) * width;
        unsigned char* out = gray + static_cast<int64_t>(row - cropY) * cropW;
        for (int col = cropX; col < cropX + cropW; ++col) {
            // A crop may start on an odd column, where the parity test alone would leave the first
            // pixel without its pair. With cropX 5, column 5 fetches the pair of columns 4 and 5,
            // and column 6 fetches the next.
            if (col == cropX || (col & 1) == 0) chromaAt(frame, frameLength, width, height, row, col, v, u);
            Nv21Rgb p = nv21ToRgb(luma[col], v, u);
            out[col - cropX] = static_cast<unsigned char>((p.r + p.g + p.b) / 3);
        }
    }
}

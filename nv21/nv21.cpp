// NV21 conversion; see nv21.h.
#include "nv21/nv21.h"

#include "nv21/nv21_rows.h"

namespace {

// Signed V and U of the chroma pair that serves column `col` (any column) of row `row`.
inline void chromaAt(const unsigned char* frame, int64_t frameLength, int width, int height, int row, int col,
                     int& v, int& u) {
    int64_t at = static_cast<int64_t>(width) * height + static_cast<int64_t>(row >> 1) * width + (col & ~1);
    v = frame[at] - 128;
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
            if ((col & 1) == 0) chromaAt(frame, frameLength, width, height, row, col, v, u);
            put(index, nv21ToRgb(luma[col], v, u));
        }
    }
}


// The last pixel of a row of odd width: an even column whose U byte is read only when present.
void lastOddPixel(const unsigned char* frame, int64_t frameLength, int width, int height, int row, int32_t* out,
                  Nv21RowFunction one) {
    int col = width - 1;
    int v, u;
    chromaAt(frame, frameLength, width, height, row, col, v, u);
    // The portable row function reads the pair from its vu argument: hand it a local copy.
    unsigned char pair[2] = {static_cast<unsigned char>(v + 128), static_cast<unsigned char>(u + 128)};
    unsigned char luma[2] = {frame[static_cast<int64_t>(row) * width + col], 0};
    int32_t two[2];
    one(luma, pair, two, 2);
    out[col] = two[0];
}

}  // namespace

namespace reference {

void decodeNv21ToRgb(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    scanFrame(frame, frameLength, width, height, [argb](int64_t i, Nv21Rgb p) {
        argb[i] = static_cast<int32_t>(0xFF000000u + static_cast<uint32_t>(p.r) * 65536u +
                                       static_cast<uint32_t>(p.g) * 256u + static_cast<uint32_t>(p.b));
    });
}

void decodeNv21ToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    scanFrame(frame, frameLength, width, height, [argb](int64_t i, Nv21Rgb p) {
        uint32_t g = static_cast<uint32_t>((p.r + p.g + p.b) / 3);
        argb[i] = static_cast<int32_t>(0xFF000000u + g * 0x010101u);
    });
}

void decodeNv21ToBin(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    scanFrame(frame, frameLength, width, height, [argb](int64_t i, Nv21Rgb p) {
        argb[i] = static_cast<int32_t>(p.r + p.g + p.b > 383 ? 0xFFFFFFFFu : 0xFF000000u);
    });
}

void convertCropToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX,
                       int cropY, int cropW, int cropH, unsigned char* gray) {
    if (cropW <= 0 || cropH <= 0) return;
    int v = 0, u = 0;
    for (int row = cropY; row < cropY + cropH; ++row) {
        const unsigned char* luma = frame + static_cast<int64_t>(row) * width;
        unsigned char* out = gray + static_cast<int64_t>(row - cropY) * cropW;
        for (int col = cropX; col < cropX + cropW; ++col) {
            if (col == cropX || (col & 1) == 0) chromaAt(frame, frameLength, width, height, row, col, v, u);
            Nv21Rgb p = nv21ToRgb(luma[col], v, u);
            out[col - cropX] = static_cast<unsigned char>((p.r + p.g + p.b) / 3);
        }
    }
}

}  // namespace reference

namespace {

// Converts the frame two rows at a time (the two luma rows of each chroma row share its
// expanded chroma), a last row of an odd height alone, and the odd last column of an odd width
// pixel by pixel (its U byte may lie past the frame in the last chroma row).
template <int Out>
void decodeFrame(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    if (width <= 0 || height <= 0) return;
    const KernelSet set = activeKernelSet();
    const Nv21RowPairFunction pair = nv21RowPair(set, static_cast<Nv21Output>(Out));
    const Nv21RowFunction row = nv21Row(set, static_cast<Nv21Output>(Out));
    const Nv21RowFunction one = nv21Row(KernelSet::Portable, static_cast<Nv21Output>(Out));
    const int even = width & ~1;
    const unsigned char* chroma = frame + static_cast<int64_t>(width) * height;
    int r = 0;
    for (; r + 1 < height; r += 2) {
        const unsigned char* luma = frame + static_cast<int64_t>(r) * width;
        const unsigned char* vu = chroma + static_cast<int64_t>(r >> 1) * width;
        int32_t* out = argb + static_cast<int64_t>(r) * width;
        pair(luma, luma + width, vu, out, out + width, even);
        if (even != width) {
            lastOddPixel(frame, frameLength, width, height, r, out, one);
            lastOddPixel(frame, frameLength, width, height, r + 1, out + width, one);
        }
    }
    if (r < height) {
        int32_t* out = argb + static_cast<int64_t>(r) * width;
        row(frame + static_cast<int64_t>(r) * width, chroma + static_cast<int64_t>(r >> 1) * width, out, even);
        if (even != width) lastOddPixel(frame, frameLength, width, height, r, out, one);
    }
}

}  // namespace

void decodeNv21ToRgb(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    decodeFrame<kNv21ToRgb>(frame, frameLength, width, height, argb);
}

void decodeNv21ToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    decodeFrame<kNv21ToGray>(frame, frameLength, width, height, argb);
}

void decodeNv21ToBin(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb) {
    decodeFrame<kNv21ToBin>(frame, frameLength, width, height, argb);
}

namespace {

// The pixels of crop row r that the row kernels do not take: an odd first column (the chroma of
// the column to its left) and a last column at an even index; the kernels' run in between.
struct CropRowEdges {
    int col, pairs;
};

CropRowEdges cropRowEdges(int cropX, int cropW) {
    const int col = cropX + (cropX & 1);
    return {col, (cropX + cropW - col) & ~1};
}

// The edge pixels of crop row r (see CropRowEdges), one by one.
void cropRowEdgePixels(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropW,
                       int r, CropRowEdges e, unsigned char* out) {
    const unsigned char* luma = frame + static_cast<int64_t>(r) * width;
    const unsigned char* vu = frame + static_cast<int64_t>(width) * height + static_cast<int64_t>(r >> 1) * width;
    if (cropX & 1) {
        Nv21Rgb p = nv21ToRgb(luma[cropX], vu[cropX - 1] - 128, vu[cropX] - 128);
        out[0] = static_cast<unsigned char>((p.r + p.g + p.b) / 3);
    }
    const int col = e.col + e.pairs;
    if (col < cropX + cropW) {  // one column left, at an even index
        int v, u;
        chromaAt(frame, frameLength, width, height, r, col, v, u);
        Nv21Rgb p = nv21ToRgb(luma[col], v, u);
        out[col - cropX] = static_cast<unsigned char>((p.r + p.g + p.b) / 3);
    }
}

}  // namespace

void convertCropToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX,
                       int cropY, int cropW, int cropH, unsigned char* gray) {
    if (cropW <= 0 || cropH <= 0) return;
    // Rows 2k and 2k + 1 share a chroma row: converted as a pair, their chroma is expanded once.
    const Nv21RowFunction row = nv21Row(activeKernelSet(), kNv21ToGrayBytes);
    const Nv21RowPairFunction pair = nv21RowPair(activeKernelSet(), kNv21ToGrayBytes);
    const CropRowEdges e = cropRowEdges(cropX, cropW);
    const unsigned char* chroma = frame + static_cast<int64_t>(width) * height;
    for (int r = cropY; r < cropY + cropH;) {
        const unsigned char* luma = frame + static_cast<int64_t>(r) * width + e.col;
        const unsigned char* vu = chroma + static_cast<int64_t>(r >> 1) * width + e.col;
        unsigned char* out = gray + static_cast<int64_t>(r - cropY) * cropW;
        const bool paired = (r & 1) == 0 && r + 1 < cropY + cropH;
        if (paired) {
            pair(luma, luma + width, vu, out + (e.col - cropX), out + cropW + (e.col - cropX), e.pairs);
        } else {
            row(luma, vu, out + (e.col - cropX), e.pairs);
        }
        cropRowEdgePixels(frame, frameLength, width, height, cropX, cropW, r, e, out);
        if (paired) cropRowEdgePixels(frame, frameLength, width, height, cropX, cropW, r + 1, e, out + cropW);
        r += paired ? 2 : 1;
    }
}

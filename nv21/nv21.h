// NV21 frame conversion: the integer colour conversion, the three preview decoders and the
// crop conversion into a gray plane.
//
// An NV21 frame of width x height is the luma plane (width * height bytes) followed by one
// chroma row of width bytes per two luma rows, holding V, U pairs (V first) for each 2 x 2 block.
// Every function takes the number of bytes the caller's frame really holds: with an odd width
// the U byte of the last column in the last chroma row lies one past the least length
// (see nv21Length in boundary.h); when the frame ends there, that byte reads as 128 (no chroma).
// Nothing is ever read past frameLength.
#pragma once

#include <cstdint>

// The clamped channels of one pixel from its luma byte and signed chroma (V, U in -128..127),
// computed with arithmetic shifts and additions only.
struct Nv21Rgb {
    int r, g, b;
};
inline Nv21Rgb nv21ToRgb(int y, int v, int u) {
    int r = y + v + (v >> 1) + (v >> 2) + (v >> 6);
    int g = y - (v >> 2) + (v >> 4) + (v >> 5) - (u >> 1) + (u >> 3) + (u >> 4) + (u >> 5);
    int b = y + u + (u >> 2) + (u >> 3) + (u >> 5);
    r = r < 0 ? 0 : (r > 255 ? 255 : r);
    g = g < 0 ? 0 : (g > 255 ? 255 : g);
    b = b < 0 ? 0 : (b > 255 ? 255 : b);
    return {r, g, b};
}

// The decoders and the crop conversion below run vectorised row converters (nv21_rows.h)
// picked once per call; the namespace `reference` holds the straightforward pixel-by-pixel
// versions that they must match byte for byte.

// Colour preview: argb[i] = 0xFF000000 + r * 65536 + g * 256 + b. Writes nothing for a
// non-positive size.
void decodeNv21ToRgb(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb);
// Gray preview: g = (r + g + b) / 3 in all three colour bytes.
void decodeNv21ToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb);
// Black-and-white preview: white when r + g + b > 383, else black.
void decodeNv21ToBin(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb);
// Gray plane (stride cropW) of the crop rectangle, which must lie inside the frame; a crop
// column in an odd frame column takes the chroma of the even column to its left.
void convertCropToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX,
                       int cropY, int cropW, int cropH, unsigned char* gray);

namespace reference {
// Pixel-by-pixel versions of the functions above, in plain scan order: the chroma pair is fetched
// at every even column and reused for the odd column after it.
void decodeNv21ToRgb(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb);
void decodeNv21ToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb);
void decodeNv21ToBin(const unsigned char* frame, int64_t frameLength, int width, int height, int32_t* argb);
void convertCropToGray(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX,
                       int cropY, int cropW, int cropH, unsigned char* gray);
}  // namespace reference

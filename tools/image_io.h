// Picture files for the tavrel tool: PNG and JPEG reading, PNG writing, and the conversion of an
// RGB picture into the NV21 frame a camera would deliver, so that the library's camera path is
// what runs on a photo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit RGB picture, row-major, three bytes per pixel, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

// Largest picture the tool accepts: 50 megapixels (a 48-megapixel phone photo fits), at most
// 32768 pixels a side. Checked on the file's header, before any pixel memory is allocated.
constexpr long long kMaxImagePixels = 50000000;
constexpr int kMaxImageSide = 1 << 15;

// True when the file starts like a PNG or a JPEG.
bool looksLikePicture(const std::vector<unsigned char>& head);

// Reads a PNG or a JPEG from memory as the 8-bit sRGB values a photo holds: any PNG bit depth
// and colour type (16-bit samples scaled to 8 bits, no gamma applied, alpha and transparency
// dropped, not blended), a gray or colour JPEG. Returns false with a message in `error` when
// the data is not a whole readable picture (a truncated JPEG included) or is larger than
// kMaxImagePixels.
bool decodePicture(const std::vector<unsigned char>& data, RgbImage& out, std::string& error);

// Writes the picture as an 8-bit RGB PNG, whole or not at all (see writeFileAtomically).
// Returns false with a message when the file cannot be written.
bool writePng(const std::string& path, const RgbImage& image, std::string& error);

// The RGB picture of ARGB pixels (0xAARRGGBB, as the preview decoders write them).
RgbImage argbToRgb(const std::vector<int32_t>& argb, int width, int height);

// NV21 frame of the picture (even width and height): full-range BT.601 in integers,
// Y = (77 R + 150 G + 29 B + 128) >> 8 per pixel; V and U from the rounded mean RGB of each
// 2 x 2 block, V = ((128 R - 107 G - 21 B + 128) >> 8) + 128, U = ((-43 R - 85 G + 128 B + 128) >> 8) + 128,
// clamped to 0..255. The scene synthesizer writes its frames with the same arithmetic.
std::vector<unsigned char> rgbToNv21(const RgbImage& image);

// Picture files for the tavrel tool: PNG and JPEG reading, PNG writing, and the conversion of an
// RGB picture into the NV21 frame a camera would deliver, so that the library's camera path is
// what runs on a photo.
#pragma once

#include <string>
#include <vector>

// An 8-bit RGB picture, row-major, three bytes per pixel, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

// Largest picture the tool accepts, in pixels (and per side): keeps every size the library
// sees far inside int.
constexpr long long kMaxImagePixels = 1LL << 27;
constexpr int kMaxImageSide = 1 << 15;

// True when the file starts like a PNG or a JPEG.
bool looksLikePicture(const std::vector<unsigned char>& head);

// Reads a PNG (any bit depth and colour type, alpha dropped) or a JPEG (gray or colour) from
// memory. Returns false with a message in `error` when the data is not a readable picture.
bool decodePicture(const std::vector<unsigned char>& data, RgbImage& out, std::string& error);

// Writes the picture as an 8-bit RGB PNG. Returns false with a message when the file cannot be
// written.
bool writePng(const std::string& path, const RgbImage& image, std::string& error);

// NV21 frame of the picture (even width and height): full-range BT.601 in integers,
// Y = (77 R + 150 G + 29 B + 128) >> 8 per pixel; V and U from the rounded mean RGB of each
// 2 x 2 block, V = ((128 R - 107 G - 21 B + 128) >> 8) + 128, U = ((-43 R - 85 G + 128 B + 128) >> 8) + 128,
// clamped to 0..255. The scene synthesizer writes its frames with the same arithmetic.
std::vector<unsigned char> rgbToNv21(const RgbImage& image);

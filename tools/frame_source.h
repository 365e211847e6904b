// Inputs of the tavrel tool: a photo (PNG or JPEG, converted to NV21) or a raw NV21 frame of a
// given size, and the parsing of the size and crop options. Every failure is a CliError with a
// message for standard error.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/image_io.h"

// A failure the tool reports on standard error before it exits with `status`.
struct CliError : std::runtime_error {
    CliError(const std::string& message, int status = 1) : std::runtime_error(message), status(status) {}
    int status;
};

// Exit statuses: 1 for unusable input, 2 for a wrong command line.
constexpr int kExitInput = 1;
constexpr int kExitUsage = 2;

struct FrameSize {
    int width = 0;
    int height = 0;
};

// A crop rectangle in frame pixels.
struct CropRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// One camera frame and, for photos, the picture it came from (empty for raw NV21).
struct Frame {
    std::string path;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> nv21;
    RgbImage photo;
};

// Least length of an NV21 frame of the size: the luma plane and one chroma row per two luma rows.
long long nv21Bytes(int width, int height);

// Parses "WxH" (positive, within the tool's limits); throws a usage CliError naming `option`.
FrameSize parseSize(const std::string& text, const std::string& option);
// Parses "X,Y,W,H" with W and H positive; the rectangle is checked against a frame later.
CropRect parseCrop(const std::string& text, const std::string& option);

// Largest input file the tool reads: an uncompressed picture of the largest size, and some.
constexpr unsigned long long kMaxInputBytes = static_cast<unsigned long long>(kMaxImagePixels) * 3 + (1u << 20);

// Reads the whole file; throws when it is not a regular file (checked before it is opened, so a
// FIFO or a device is refused, never waited on), is larger than kMaxInputBytes or cannot be read.
std::vector<unsigned char> readFileBytes(const std::string& path);
// Writes the bytes whole or not at all (writeBytesAtomically); throws when they cannot be written.
void writeFileBytes(const std::string& path, const unsigned char* data, size_t size);

// Loads a frame: with a size, the file must be a raw NV21 frame of exactly that size; without,
// a PNG or JPEG with an even width and height, converted with rgbToNv21.
Frame loadFrame(const std::string& path, const FrameSize* rawSize);

// The crop to use on the frame: the given one, checked to lie inside, or the whole frame.
CropRect resolveCrop(const Frame& frame, const CropRect* crop);

// The frame as a picture for annotations: the photo itself, or the colour decoding of raw NV21.
RgbImage framePicture(const Frame& frame);

// PNG through libpng's simplified API, JPEG through libjpeg(-turbo) with a longjmp error exit,
// and the RGB to NV21 conversion.
#include "tools/image_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

bool isPng(const std::vector<unsigned char>& d) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return d.size() >= 8 && std::memcmp(d.data(), sig, 8) == 0;
}

bool isJpeg(const std::vector<unsigned char>& d) {
    return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

bool sizeAcceptable(long long w, long long h, std::string& error) {
    if (w <= 0 || h <= 0) {
        error = "the picture has no pixels";
        return false;
    }
    if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
        error = "the picture is " + std::to_string(w) + " x " + std::to_string(h) + ", larger than the tool accepts";
        return false;
    }
    return true;
}

bool decodePng(const std::vector<unsigned char>& data, RgbImage& out, std::string& error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) {
        error = std::string("unreadable PNG: ") + img.message;
        return false;
    }
    if (!sizeAcceptable(img.width, img.height, error)) {
        png_image_free(&img);
        return false;
    }
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) {
        error = std::string("unreadable PNG: ") + img.message;
        png_image_free(&img);
        return false;
    }
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.pixels = std::move(pixels);
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

// Decodes into `out`, which the caller owns; no object with a destructor lives in this frame
// after setjmp, so the longjmp of the error exit skips nothing.
bool decodeJpegInto(const std::vector<unsigned char>& data, RgbImage& out, std::string& error) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilence;
    err.message[0] = '\0';
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::string("unreadable JPEG: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr &&
        cinfo.jpeg_color_space != JCS_RGB) {
        jpeg_destroy_decompress(&cinfo);
        error = "unsupported JPEG colour space (only gray and colour pictures are read)";
        return false;
    }
    if (!sizeAcceptable(cinfo.image_width, cinfo.image_height, error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        error = "unreadable JPEG: no RGB output";
        return false;
    }
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

bool looksLikePicture(const std::vector<unsigned char>& head) { return isPng(head) || isJpeg(head); }

bool decodePicture(const std::vector<unsigned char>& data, RgbImage& out, std::string& error) {
    if (isPng(data)) return decodePng(data, out, error);
    if (isJpeg(data)) return decodeJpegInto(data, out, error);
    error = "not a PNG or JPEG file";
    return false;
}

bool writePng(const std::string& path, const RgbImage& image, std::string& error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(image.width);
    img.height = static_cast<png_uint_32>(image.height);
    img.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&img, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        error = "cannot write " + path + ": " + img.message;
        png_image_free(&img);
        return false;
    }
    return true;
}

std::vector<unsigned char> rgbToNv21(const RgbImage& image) {
    const int w = image.width;
    const int h = image.height;
    std::vector<unsigned char> frame(static_cast<size_t>(w) * h + static_cast<size_t>(w) * (h / 2));
    const unsigned char* p = image.pixels.data();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* px = p + (static_cast<size_t>(y) * w + x) * 3;
            frame[static_cast<size_t>(y) * w + x] =
                static_cast<unsigned char>((77 * px[0] + 150 * px[1] + 29 * px[2] + 128) >> 8);
        }
    }
    unsigned char* chroma = frame.data() + static_cast<size_t>(w) * h;
    for (int by = 0; by < h / 2; ++by) {
        for (int bx = 0; bx < w / 2; ++bx) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const unsigned char* px = p + (static_cast<size_t>(2 * by + dy) * w + 2 * bx + dx) * 3;
                    for (int c = 0; c < 3; ++c) sum[c] += px[c];
                }
            }
            const int r = (sum[0] + 2) >> 2, g = (sum[1] + 2) >> 2, b = (sum[2] + 2) >> 2;
            const int v = ((128 * r - 107 * g - 21 * b + 128) >> 8) + 128;
            const int u = ((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128;
            chroma[static_cast<size_t>(by) * w + 2 * bx] = static_cast<unsigned char>(clampByte(v));
            chroma[static_cast<size_t>(by) * w + 2 * bx + 1] = static_cast<unsigned char>(clampByte(u));
        }
    }
    return frame;
}

// PNG through libpng (read with its full API, written with the simplified one), JPEG through
// libjpeg(-turbo) with a longjmp error exit, and the RGB to NV21 conversion.
#include "tools/image_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "tools/output_file.h"

namespace {

// Decodes PNG and JPEG bytes to packed RGB, writes RGB as PNG, and converts RGB to NV21.
// decodePicture picks the decoder from the leading bytes. Both decoders keep one order: read the
// header, pass the size through sizeAcceptable, ask for 8-bit RGB, and only then allocate pixels.
// Library errors come back by longjmp to the decoder's setjmp, which frees the library state and
// returns false with a message.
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
    // The sides are tested before the product, so w * h is computed only for sides up to 32768 and
    // cannot overflow.
    if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
        error = "the picture claims " + std::to_string(w) + " x " + std::to_string(h) + " pixels, more than the tool reads (" +
                std::to_string(kMaxImagePixels / 1000000) + " megapixels, " + std::to_string(kMaxImageSide) +
                " a side); refused before decoding";
        return false;
    }
    return true;
}

// Where libpng reads the file from, and the message of its error.
struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t at;
    char message[200];
};

// Chunks libpng may inflate into memory (text, ICC profiles): far more than a photo carries.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // at never passes size, so the subtraction cannot wrap, whereas at + length could. png_error
    // does not return, so a short file never reaches the copy.
    if (length > src->size - src->at) png_error(png, "the file ends before the picture does");
    std::memcpy(out, src->data + src->at, length);
    src->at += length;
}

void pngError(png_structp png, png_const_charp message) {
    auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
    // The message is copied before the jump and cut to the buffer's 200 bytes. An error handler
    // must not return to libpng, so control goes to decodePng's setjmp branch.
    std::snprintf(src->message, sizeof src->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Decodes with libpng's full API, so that the samples arrive as stored: 16 bits scaled to 8,
// palette and gray expanded to RGB, alpha stripped and no gamma conversion. No object with a
// destructor is created in this frame after setjmp.
bool decodePng(const std::vector<unsigned char>& data, RgbImage& out, std::string& error) {
    // On the heap: libpng writes the message after setjmp, and the jump back must find it.
    std::unique_ptr<PngSource> source(new PngSource{data.data(), data.size(), 0, {0}});
    PngSource& src = *source;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, pngError, pngWarning);
    if (!png) {
        error = "unreadable PNG: out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "unreadable PNG: out of memory";
        return false;
    }
    // The libpng calls below land here on error, even in the middle of the rows, so out may
    // already hold a size and partly filled pixels when false is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = std::string("unreadable PNG: ") + (src.message[0] ? src.message : "damaged data");
        return false;
    }
    // The source and the chunk limit must be set before png_read_info, the first call that reads
    // data and may inflate chunks.
    png_set_read_fn(png, &src, pngRead);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!sizeAcceptable(width, height, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int colourType = png_get_color_type(png, info);
    // These calls only request transforms; png_read_update_info applies them to the row layout, so
    // they must all precede it. A 16-bit gray-alpha PNG is scaled to 8 bits, widened to three
    // channels and stripped of alpha, giving three bytes per pixel.
    if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_strip_alpha(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row loop steps by width * 3 bytes, so any other layout left after the transforms would
    // put rows in the wrong place or write past the buffer.
    if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "unreadable PNG: no 8-bit RGB form";
        return false;
    }
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
    // An interlaced file takes seven passes over the same rows, others take one. Each pass adds
    // pixels to what earlier ones left, so the full buffer has to stay in place between passes.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, out.pixels.data() + static_cast<size_t>(y) * width * 3, nullptr);
        }
    }
    // Reads on through the end chunk, so a file cut off after its last row is still refused.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct JpegError {
    // Must stay the first member: libjpeg hands back a jpeg_error_mgr pointer, and the handlers
    // cast it to JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings pass unseen, except the ones that mean the picture's data stopped early: libjpeg
// would fill the rest with gray and call it a success.
void jpegMessage(j_common_ptr cinfo, int level) {
    const int code = cinfo->err->msg_code;
    // libjpeg passes level -1 for warnings and 0 or more for trace messages. Other warnings fall
    // through, so a picture with slightly corrupt data still decodes.
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        auto* err = reinterpret_cast<JpegError*>(cinfo->err);
        (*cinfo->err->format_message)(cinfo, err->message);
        std::longjmp(err->jump, 1);
    }
}

// Decodes into `out`, which the caller owns; no object with a destructor lives in this frame
// after setjmp, so the longjmp of the error exit skips nothing.
bool decodeJpegInto(const std::vector<unsigned char>& data, RgbImage& out, std::string& error) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegMessage;
    err.message[0] = '\0';
    // Set before jpeg_create_decompress, because that call can already raise an error.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::string("unreadable JPEG: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // CMYK and YCCK pictures are among those refused here; libjpeg does not convert them to the
    // RGB asked for below.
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
    // Has to follow jpeg_read_header, which fills in a default output space, and precede
    // jpeg_start_decompress, which sets up the conversion.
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
        // jpeg_read_scanlines advances output_scanline, so the row address is worked out afresh
        // from it each time.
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
    // A false return from the callback makes writeFileAtomically drop the temporary file, so a
    // failed encode leaves path as it was.
    WriteResult w = writeFileAtomically(path, [&](std::FILE* f, std::string& reason) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = static_cast<png_uint_32>(image.width);
        img.height = static_cast<png_uint_32>(image.height);
        img.format = PNG_FORMAT_RGB;
        // Through the FILE* of the temporary file: libpng's own file writer removes the path on failure.
        if (!png_image_write_to_stdio(&img, f, 0, image.pixels.data(), 0, nullptr)) {
            reason = img.message;
            png_image_free(&img);
            return false;
        }
        return true;
    });
    if (!w.ok) error = w.reason;
    return w.ok;
}

RgbImage argbToRgb(const std::vector<int32_t>& argb, int width, int height) {
    RgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        // Unsigned, so the shifts bring in zeros; the casts keep the low byte. 0xFF102030 gives
        // 0x10, 0x20, 0x30, and the alpha is dropped.
        const uint32_t p = static_cast<uint32_t>(argb[i]);
        out.pixels[3 * i] = static_cast<unsigned char>(p >> 16);
        out.pixels[3 * i + 1] = static_cast<unsigned char>(p >> 8);
        out.pixels[3 * i + 2] = static_cast<unsigned char>(p);
    }
    return out;
}

std::vector<unsigned char> rgbToNv21(const RgbImage& image) {
    const int w = image.width;
    const int h = image.height;
    std::vector<unsigned char> frame(static_cast<size_t>(w) * h + static_cast<size_t>(w) * (h / 2));
    const unsigned char* p = image.pixels.data();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* px = p + (static_cast<size_t>(y) * w + x) * 3;
            // The weights add up to 256, so white gives (65280 + 128) >> 8 = 255 and luma needs no
            // clamp.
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
            // Adding 2 before the shift rounds the mean of four samples to nearest: a sum of 10
            // gives 3.
            const int r = (sum[0] + 2) >> 2, g = (sum[1] + 2) >> 2, b = (sum[2] + 2) >> 2;
            // The three weights of V, and those of U, add up to 0, so any gray gives 128 for both.
            // The sums can be negative, and the shift then rounds down.
            const int v = ((128 * r - 107 * g - 21 * b + 128) >> 8) + 128;
            const int u = ((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128;
            // V comes before U in each NV21 pair. The clamp is needed at the top end: pure red
            // gives ((32640 + 128) >> 8) + 128 = 256, stored as 255.
            chroma[static_cast<size_t>(by) * w + 2 * bx] = static_cast<unsigned char>(clampByte(v));
            chroma[static_cast<size_t>(by) * w + 2 * bx + 1] = static_cast<unsigned char>(clampByte(u));
        }
    }
    return frame;
}

// The command-line tool's picture loading: arbitrary bytes as PNG or JPEG (libpng, libjpeg),
// then the conversion of what decoded into an NV21 frame. Must never crash, whatever the bytes.
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    (void)looksLikePicture(bytes);
    RgbImage image;
    std::string error;
    if (decodePicture(bytes, image, error)) {
        if (image.width <= 0 || image.height <= 0) std::abort();
        if (static_cast<long long>(image.width) * image.height <= 4 << 20) {
            std::vector<unsigned char> nv21 = rgbToNv21(image);
            (void)nv21;
        }
    }
    return 0;
}

// Loading frames from photos or raw NV21 files, and the option parsers.
#include "tools/frame_source.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nv21/nv21.h"
#include "tools/output_file.h"

namespace {

// Turns file contents and option text into checked values. loadFrame gets its bytes from
// readFileBytes, then either takes them as raw NV21 of the given size or decodes a picture and
// converts it. A crop is parsed without knowledge of the frame, so resolveCrop has to run after
// loadFrame. Failures found here are thrown as CliError, with the usage status for option text and
// status 1 for files and frames.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Parses a decimal int that fills the whole text; false for anything else or out of range.
bool parseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The end check refuses trailing text such as "12a", and errno catches values beyond long. The
    // lower bound is -2147483647, so the most negative int is refused as well.
    if (errno != 0 || end != text.c_str() + text.size() || v < -2147483647L || v > 2147483647L) return false;
    value = static_cast<int>(v);
    return true;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        // Empty parts are kept: "1,,2" gives three parts and an empty text gives one. Callers rely
        // on this, as parseInt then refuses the empty part.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

}  // namespace

long long nv21Bytes(int width, int height) {
    // Chroma rows round up for an odd height: 4 x 3 needs 12 luma bytes and 4 * 2 chroma bytes, 20
    // in all. Widening before the multiplication keeps large sides from overflowing int.
    return static_cast<long long>(width) * height + static_cast<long long>(width) * ((height + 1LL) / 2);
}

FrameSize parseSize(const std::string& text, const std::string& option) {
    std::vector<std::string> parts = split(text, 'x');
    FrameSize s;
    if (parts.size() != 2 || !parseInt(parts[0], s.width) || !parseInt(parts[1], s.height) || s.width <= 0 ||
        s.height <= 0) {
        throw CliError(option + " wants WIDTHxHEIGHT with positive numbers, not \"" + text + "\"", kExitUsage);
    }
    // The product needs its own limit: 32768 x 32768 passes the side test but is over 50 million
    // pixels.
    if (s.width > kMaxImageSide || s.height > kMaxImageSide ||
        static_cast<long long>(s.width) * s.height > kMaxImagePixels) {
        throw CliError(option + " " + text + " is larger than the tool accepts", kExitUsage);
    }
    return s;
}

CropRect parseCrop(const std::string& text, const std::string& option) {
    std::vector<std::string> parts = split(text, ',');
    CropRect c;
    if (parts.size() != 4 || !parseInt(parts[0], c.x) || !parseInt(parts[1], c.y) || !parseInt(parts[2], c.w) ||
        !parseInt(parts[3], c.h)) {
        throw CliError(option + " wants X,Y,W,H (four integers), not \"" + text + "\"", kExitUsage);
    }
    // x and y may still be negative here; resolveCrop refuses them once the frame is known.
    if (c.w <= 0 || c.h <= 0) throw CliError(option + " " + text + ": width and height must be positive", kExitUsage);
    return c;
}

std::vector<unsigned char> readFileBytes(const std::string& path) {
    const std::string notRegular = notRegularFile(path);
    if (!notRegular.empty()) throw CliError(notRegular);
    // Non-blocking, so that a FIFO put in the file's place since the check cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw CliError("cannot open " + path + ": " + std::strerror(errno));
    // From here the FILE owns the descriptor, so the throws below close it through FileCloser.
    // Only a failed fdopen leaves it to be closed by hand.
    std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd, "rb"));
    if (!f) {
        ::close(fd);
        throw CliError("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat st;
    // Checked again on the open descriptor, because the path may have come to name something else
    // since the first check.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw CliError(path + " is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > kMaxInputBytes) {
        throw CliError(path + " holds " + std::to_string(st.st_size) + " bytes, more than the tool reads (" +
                       std::to_string(kMaxInputBytes) + ")");
    }
    std::vector<unsigned char> data;
    data.reserve(static_cast<size_t>(st.st_size));
    unsigned char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        data.insert(data.end(), chunk, chunk + n);
        // The size from fstat is a snapshot, so the limit is applied again while reading; the data
        // can pass it by at most one chunk before the throw.
        if (data.size() > kMaxInputBytes) throw CliError(path + " is too large (it grew while being read)");
    }
    if (std::ferror(f.get())) throw CliError("cannot read " + path + ": " + std::strerror(errno));
    return data;
}

void writeFileBytes(const std::string& path, const unsigned char* data, size_t size) {
    WriteResult w = writeBytesAtomically(path, data, size);
    if (!w.ok) throw CliError(w.reason);
}

Frame loadFrame(const std::string& path, const FrameSize* rawSize) {
    Frame frame;
    frame.path = path;
    std::vector<unsigned char> data = readFileBytes(path);
    if (rawSize) {
        const long long want = nv21Bytes(rawSize->width, rawSize->height);
        // Raw NV21 has no header, so the length is the only check on the given size: 640 x 480
        // must be exactly 460800 bytes.
        if (static_cast<long long>(data.size()) != want) {
            throw CliError(path + " holds " + std::to_string(data.size()) + " bytes; a " +
                           std::to_string(rawSize->width) + " x " + std::to_string(rawSize->height) +
                           " NV21 frame holds " + std::to_string(want));
        }
        frame.width = rawSize->width;
        frame.height = rawSize->height;
        frame.nv21 = std::move(data);
        return frame;
    }
    if (!looksLikePicture(data)) {
        throw CliError(path + " is not a PNG or JPEG file (give --size WxH for a raw NV21 frame)");
    }
    std::string error;
    if (!decodePicture(data, frame.photo, error)) throw CliError(path + ": " + error);
    // rgbToNv21 averages whole 2 x 2 blocks, so an odd side would leave a last column or row
    // without chroma.
    if (frame.photo.width % 2 != 0 || frame.photo.height % 2 != 0) {
        throw CliError(path + " is " + std::to_string(frame.photo.width) + " x " +
                       std::to_string(frame.photo.height) + "; an NV21 frame needs an even width and height");
    }
    frame.width = frame.photo.width;
    frame.height = frame.photo.height;
    frame.nv21 = rgbToNv21(frame.photo);
    return frame;
}

CropRect resolveCrop(const Frame& frame, const CropRect* crop) {
    if (!crop) return CropRect{0, 0, frame.width, frame.height};
    const CropRect& c = *crop;
    // The sums are widened so that a huge x plus w cannot overflow and pass as inside.
    if (c.x < 0 || c.y < 0 || static_cast<long long>(c.x) + c.w > frame.width ||
        static_cast<long long>(c.y) + c.h > frame.height) {
        throw CliError("crop " + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.w) + "," +
                       std::to_string(c.h) + " lies outside the " + std::to_string(frame.width) + " x " +
                       std::to_string(frame.height) + " image " + frame.path);
    }
    return c;
}

RgbImage framePicture(const Frame& frame) {
    if (!frame.photo.pixels.empty()) return frame.photo;
    std::vector<int32_t> argb(static_cast<size_t>(frame.width) * frame.height);
    decodeNv21ToRgb(frame.nv21.data(), static_cast<int64_t>(frame.nv21.size()), frame.width, frame.height,
                    argb.data());
    return argbToRgb(argb, frame.width, frame.height);
}

// The reader's template file: "TAVRELRT", then little-endian 32-bit fields (version, face
// width, face height, kinds, pitch ratio, face aspect, strip ratio as IEEE floats, sheet tile
// height), then the faces.
#include <cstdio>
#include <cstring>
#include <memory>

#include "reader/reader.h"

namespace {

constexpr char kMagic[8] = {'T', 'A', 'V', 'R', 'E', 'L', 'R', 'T'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 8 + 8 * 4;

void putWord(std::vector<unsigned char>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

uint32_t getWord(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint32_t floatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

float bitsFloat(uint32_t v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

}  // namespace

std::vector<unsigned char> readerSaveTemplates(const ReaderTemplates& t) {
    std::vector<unsigned char> out(kMagic, kMagic + 8);
    putWord(out, kVersion);
    putWord(out, static_cast<uint32_t>(t.faceWidth));
    putWord(out, static_cast<uint32_t>(t.faceHeight));
    putWord(out, static_cast<uint32_t>(kReaderKinds));
    putWord(out, floatBits(t.pitchRatio));
    putWord(out, floatBits(t.faceAspect));
    putWord(out, floatBits(t.stripRatio));
    putWord(out, static_cast<uint32_t>(t.sheetTileHeight));
    out.insert(out.end(), t.faces.begin(), t.faces.end());
    return out;
}

bool readerLoadTemplates(const unsigned char* data, size_t size, ReaderTemplates& t, std::string& error) {
    if (size < kHeaderBytes || std::memcmp(data, kMagic, 8) != 0) {
        error = "not a reader template file";
        return false;
    }
    const unsigned char* p = data + 8;
    uint32_t version = getWord(p);
    if (version != kVersion) {
        error = "unsupported template file version " + std::to_string(version);
        return false;
    }
    uint32_t fw = getWord(p + 4), fh = getWord(p + 8), kinds = getWord(p + 12);
    if (fw == 0 || fh == 0 || fw > 1024 || fh > 1024 || kinds != static_cast<uint32_t>(kReaderKinds)) {
        error = "template file with an unusable face size or kind count";
        return false;
    }
    size_t faceBytes = static_cast<size_t>(fw) * fh * kinds;
    if (size != kHeaderBytes + faceBytes) {
        error = "template file of the wrong length";
        return false;
    }
    ReaderTemplates loaded;
    loaded.faceWidth = static_cast<int>(fw);
    loaded.faceHeight = static_cast<int>(fh);
    loaded.pitchRatio = bitsFloat(getWord(p + 16));
    loaded.faceAspect = bitsFloat(getWord(p + 20));
    loaded.stripRatio = bitsFloat(getWord(p + 24));
    loaded.sheetTileHeight = static_cast<int>(getWord(p + 28));
    loaded.faces.assign(data + kHeaderBytes, data + size);
    t = std::move(loaded);
    return true;
}

bool readerWriteTemplatesFile(const ReaderTemplates& t, const std::string& path, std::string& error) {
    std::vector<unsigned char> bytes = readerSaveTemplates(t);
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool readerReadTemplatesFile(const std::string& path, ReaderTemplates& t, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    if (!readerLoadTemplates(bytes.data(), bytes.size(), t, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

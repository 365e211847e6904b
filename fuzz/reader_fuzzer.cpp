// The robust reader: template files parsed from the input (a set that loads then reads a drawn
// hand), sheet registration and hand reading on drawn crops, with templates of the reader's face
// size whose faces and shape fields come from the input, on either kernel set. Nothing may read
// or write outside its buffers, a loaded set must be one the reader accepts, and every tile
// read must lie in the crop.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/scene_input.h"
#include "reader/face_match.h"
#include "core/cpu.h"
#include "reader/reader.h"

namespace {

void checkHand(const ReaderHand& hand, int w, int h) {
    for (const ReaderRow& row : hand.rows) {
        for (const ReaderTile& tile : row.tiles) {
            if (tile.x < 0 || tile.y < 0 || tile.w < 0 || tile.h < 0 || tile.x + tile.w > w || tile.y + tile.h > h) {
                std::abort();
            }
            if (tile.kind < -1 || tile.kind >= kReaderKinds) std::abort();
        }
    }
    (void)readerHandText(hand);
    (void)readerHandJson(hand);
}

// A shape field: near a registered sheet's value, or any float (NaN and infinities included).
float shapeField(FuzzInput& in, float typical) {
    if (in.flag()) return typical * static_cast<float>(in.range(1, 400)) / 100.0f;
    uint32_t bits = static_cast<uint32_t>(in.range(0, 0xFFFF)) << 16 | static_cast<uint32_t>(in.range(0, 0xFFFF));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int mode = in.range(0, 2);
    ScopedKernelSet kernels(in.flag() ? KernelSet::Portable : bestKernelSet());
    if (mode == 0) {  // a template file: the rest of the input
        std::vector<unsigned char> bytes = in.bytes(in.remaining());
        ReaderTemplates t;
        std::string error;
        if (!readerLoadTemplates(bytes.data(), bytes.size(), t, error)) return 0;
        if (!readerTemplatesProblem(t).empty()) std::abort();
        FuzzInput fixed(data, 64 < size ? 64 : size);  // the hand it reads: drawn from the file's header
        std::vector<unsigned char> gray = fuzzTileRows(fixed, 240, 180);
        checkHand(readerReadHand(gray.data(), 240, 180, &t), 240, 180);
        return 0;
    }
    int w = in.range(1, 320), h = in.range(1, 240);
    std::vector<unsigned char> gray = in.flag() ? fuzzTileRows(in, w, h) : fuzzPlane(in, w, h);
    if (mode == 1) {
        ReaderSheet sheet = readerRegisterSheet(gray.data(), w, h);
        if (sheet.found < 0 || sheet.found > kReaderSheetSlots) std::abort();
        if (sheet.ok && !readerTemplatesProblem(sheet.templates).empty()) std::abort();
        (void)readerSheetJson(sheet);
        return 0;
    }
    ReaderTemplates t;
    bool withTemplates = in.flag();
    if (withTemplates) {
        bool ownSize = in.range(0, 15) != 0;  // mostly the reader's face size
        t.faceWidth = ownSize ? kFaceWidth : in.range(1, 64);
        t.faceHeight = ownSize ? kFaceHeight : in.range(1, 96);
        t.pitchRatio = shapeField(in, 0.65f);
        t.faceAspect = shapeField(in, 0.68f);
        t.stripRatio = shapeField(in, 0.078f);
        t.sheetTileHeight = in.range(0, 200);
        t.faces = in.bytes(static_cast<size_t>(kReaderKinds) * t.faceWidth * t.faceHeight);
    }
    checkHand(readerReadHand(gray.data(), w, h, withTemplates ? &t : nullptr), w, h);
    return 0;
}

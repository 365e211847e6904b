// The robust reader on drawn crops: sheet registration, hand reading with and without templates,
// and template files parsed from arbitrary bytes; sizes and content from the input. Nothing may
// read or write outside its buffers, and every tile read must lie in the crop.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/scene_input.h"
#include "reader/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int mode = in.range(0, 2);
    if (mode == 0) {  // template bytes
        std::vector<unsigned char> bytes = in.bytes(in.range(0, 4096));
        if (in.flag() && bytes.size() >= 12) {
            const char magic[] = "TAVRELRT";
            for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(magic[i]);
            bytes[8] = 1, bytes[9] = bytes[10] = bytes[11] = 0;
        }
        ReaderTemplates t;
        std::string error;
        readerLoadTemplates(bytes.data(), bytes.size(), t, error);
        return 0;
    }
    int w = in.range(1, 320), h = in.range(1, 240);
    std::vector<unsigned char> gray = fuzzPlane(in, w, h);
    if (mode == 1) {
        ReaderSheet sheet = readerRegisterSheet(gray.data(), w, h);
        if (sheet.found < 0 || sheet.found > kReaderSheetSlots) std::abort();
        (void)readerSheetJson(sheet);
        return 0;
    }
    ReaderTemplates t;
    bool withTemplates = in.flag();
    if (withTemplates) {
        t.faceWidth = in.range(1, 24);
        t.faceHeight = in.range(1, 32);
        t.pitchRatio = 0.8f, t.faceAspect = 0.75f, t.stripRatio = 0.1f;
        t.sheetTileHeight = in.range(0, 200);
        t.faces = in.bytes(static_cast<size_t>(kReaderKinds) * t.faceWidth * t.faceHeight);
    }
    ReaderHand hand = readerReadHand(gray.data(), w, h, withTemplates ? &t : nullptr);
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
    return 0;
}

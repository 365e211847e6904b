// The pieces the register and read commands of both paths share.
#include "tools/command_support.h"

#include <algorithm>
#include <cstdio>

#include "core/tavrel_types.h"
#include "tools/output_file.h"

namespace {

// Pictures at least this wide get thicker outlines and larger labels.
constexpr int kWidePicture = 1000;
// The two width limits act separately: a picture 1200 wide gets outlines 2 pixels thick but still
// label scale 2, and scale 3 starts at 1600.
constexpr int kVeryWidePicture = 1600;
// The tile sheet: gap between cells and lines, and the label scale of its titles and captions.
constexpr int kSheetGap = 4;
constexpr int kSheetLabelScale = 2;
// Height of one label line at a scale: the 7-row glyphs in a 9-row box.
int labelHeight(int scale) { return 9 * scale; }

// A winning hand's largest rows: 14 tiles standing, 16 called (four kongs), 12 dora slots.
constexpr int kMostHandRow = 14;
constexpr int kMostCalled = 16;
constexpr int kMostDora = 12;

// Splits at each '\n' and keeps empty pieces, so the result has one entry more than there are
// newlines: "a\nb" gives two, and an empty text gives one empty line rather than none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find('\n', start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// Copies one grey tile into the RGB picture with its top-left corner at (x, y). Nothing is clipped
// here: the caller must have sized the picture so that the whole tile fits.
void pasteTile(RgbImage& picture, const unsigned char* tile, int x, int y) {
    for (int ty = 0; ty < kTileHeight; ++ty) {
        for (int tx = 0; tx < kTileWidth; ++tx) {
            // The cast comes first so that the offset is computed in size_t rather than int. In a
            // picture 100 wide, pixel (4, 4) starts at byte (4 * 100 + 4) * 3 = 1212.
            unsigned char* p = picture.pixels.data() + (static_cast<size_t>(y + ty) * picture.width + x + tx) * 3;
            p[0] = p[1] = p[2] = tile[ty * kTileWidth + tx];
        }
    }
}

}  // namespace

// Indexed by row number, in the same order as the rows of a hand result. The extern declarations
// in the header give these constants external linkage; a namespace-scope const would otherwise be
// private to this source file.
const Colour kRowColours[3] = {{255, 170, 0}, {0, 220, 255}, {255, 60, 200}};
const Colour kUncertainColour = {255, 40, 40};
const Colour kSlotColour = {60, 255, 60};
const Colour kCropColour = {150, 150, 150};
const Colour kLabelBackground = {0, 0, 0};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both options are parsed before the picture is loaded. The crop is resolved afterwards because
// that needs the loaded frame, and loadMs covers the loading alone.
CommandInput loadWithCrop(const std::string& path, const ParsedArgs& args, const char* cropOption) {
    FrameSize size;
    bool raw = false;
    if (const std::string* s = args.value("--size")) {
        size = parseSize(*s, "--size");
        raw = true;
    }
    CropRect crop;
    CommandInput in;
    if (const std::string* c = args.value(cropOption)) {
        crop = parseCrop(*c, cropOption);
        in.cropGiven = true;
    }
    Clock::time_point t0 = Clock::now();
    in.frame = loadFrame(path, raw ? &size : nullptr);
    in.loadMs = msSince(t0);
    in.crop = resolveCrop(in.frame, in.cropGiven ? &crop : nullptr);
    return in;
}

HandSources handSources(const ParsedArgs& args) {
    HandSources from;
    from.input = onePositional(args, "HAND");
    from.samples = args.value("--samples");
    from.sheet = args.value("--sheet");
    // The two tests are equal both when neither option is given and when both are, so one
    // comparison refuses both cases. Later code relies on exactly one pointer being non-null.
    if ((from.samples != nullptr) == (from.sheet != nullptr)) {
        throw CliError("give either --samples FILE or --sheet SHEET", kExitUsage);
    }
    if (args.value("--sheet-crop") && !from.sheet) throw CliError("--sheet-crop needs --sheet", kExitUsage);
    return from;
}

// When both spellings are given, -o wins.
const std::string* outputOption(const ParsedArgs& args) {
    return args.value("-o") ? args.value("-o") : args.value("--output");
}

// The order is that of `options`, not that of the command line, and absent options leave no
// placeholder.
std::vector<std::string> givenValues(const ParsedArgs& args, const std::vector<const char*>& options) {
    std::vector<std::string> out;
    for (const char* o : options) {
        if (const std::string* v = args.value(o)) out.push_back(*v);
    }
    return out;
}

void refuseClashes(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    const std::string clash = pathClash(inputs, outputs);
    if (!clash.empty()) throw CliError(clash + "; nothing was written", kExitUsage);
}

void writePicture(const std::string& path, const RgbImage& picture) {
    std::string error;
    if (!writePng(path, picture, error)) throw CliError(error);
}

int outlineThickness(const RgbImage& picture) { return picture.width >= kWidePicture ? 2 : 1; }

int labelScale(const RgbImage& picture) { return picture.width >= kVeryWidePicture ? 3 : 2; }

// drawRect takes the distance to the far edge, not a pixel count. A crop with x = 10 and w = 100
// covers columns 10 to 109 and is outlined at columns 9 and 110. For a whole-frame crop the
// outline therefore lies outside the picture.
void drawCrop(RgbImage& picture, const CropRect& crop) {
    drawRect(picture, crop.x - 1, crop.y - 1, crop.w + 1, crop.h + 1, kCropColour, 1);
}

void drawTile(RgbImage& picture, int x, int y, int w, int h, Colour colour, const std::string& label,
              const std::string& lower) {
    const int t = outlineThickness(picture), s = labelScale(picture);
    drawRect(picture, x, y, w - 1, h - 1, colour, t);
    if (!label.empty()) drawLabel(picture, x + t, y + t, label, colour, kLabelBackground, s);
    // The label box ends just above the bottom outline: with h = 96, t = 1 and scale 2 it starts
    // at y + 77 and its 18 rows end at y + 94, leaving y + 95 to the outline.
    if (!lower.empty()) drawLabel(picture, x + t, y + h - t - labelHeight(s), lower, colour, kLabelBackground, s);
}

// Works in two passes: the first measures every line to size the picture, the second draws. The
// height added per line in the first must match the steps of y in the second, or tiles would be
// pasted beyond the pixel buffer.
RgbImage tileSheet(const std::vector<TileSheetLine>& sheetLines) {
    const int s = kSheetLabelScale, cell = kTileWidth + kSheetGap;
    int perLine = 1, height = kSheetGap;
    for (const TileSheetLine& l : sheetLines) {
        perLine = std::max(perLine, static_cast<int>(l.tiles.size()));
        int captionLines = 0;
        for (const std::string& c : l.captions) captionLines = std::max(captionLines, static_cast<int>(lines(c).size()));
        // A line with a title and one-line captions takes (18 + 4) + (96 + 4) + (18 + 4) = 144
        // rows. The tallest caption sets the height for its whole line.
        height += (l.title.empty() ? 0 : labelHeight(s) + kSheetGap) + kTileHeight + kSheetGap +
                  (captionLines ? captionLines * labelHeight(s) + kSheetGap : 0);
    }
    RgbImage picture;
    picture.width = perLine * cell + kSheetGap;
    int titleWidth = 0;
    for (const TileSheetLine& l : sheetLines) titleWidth = std::max(titleWidth, labelWidth(l.title, s));
    // Only titles can widen the sheet beyond its tiles; caption widths are not measured.
    picture.width = std::max(picture.width, titleWidth + 2 * kSheetGap);
    picture.height = height;
    // The fill is the same grey as the label background below, so label boxes blend into the
    // sheet.
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height * 3, 64);
    const Colour text = {255, 255, 255}, back = {64, 64, 64};
    int y = kSheetGap;
    for (const TileSheetLine& l : sheetLines) {
        if (!l.title.empty()) {
            drawLabel(picture, kSheetGap, y, l.title, text, back, s);
            y += labelHeight(s) + kSheetGap;
        }
        int captionLines = 0;
        for (size_t i = 0; i < l.tiles.size(); ++i) {
            const int x = kSheetGap + static_cast<int>(i) * cell;
            // A null tile keeps its cell and can still have a caption, so the tiles after it stay
            // in their columns.
            if (l.tiles[i]) pasteTile(picture, l.tiles[i], x, y);
            if (i < l.captions.size()) {
                const std::vector<std::string> words = lines(l.captions[i]);
                captionLines = std::max(captionLines, static_cast<int>(words.size()));
                for (size_t k = 0; k < words.size(); ++k) {
                    drawLabel(picture, x, y + kTileHeight + kSheetGap + static_cast<int>(k) * labelHeight(s), words[k],
                              text, back, s);
                }
            }
        }
        y += kTileHeight + kSheetGap + (captionLines ? captionLines * labelHeight(s) + kSheetGap : 0);
    }
    return picture;
}

// Adds to an object the caller has already opened and leaves it open. Pass `crop` as false when
// the caller has written that member itself.
void commonMembers(JsonWriter& w, const char* command, const char* path, const CommandInput& in, bool crop) {
    w.key("command").value(command).key("path").value(path);
    w.key("frame").beginObject().key("width").value(in.frame.width).key("height").value(in.frame.height).endObject();
    if (crop) w.key("crop").beginObject().rect(in.crop.x, in.crop.y, in.crop.w, in.crop.h).endObject();
}

void Progress::say(const std::string& line) const {
    if (verbose_) std::fprintf(stderr, "tavrel: %s\n", line.c_str());
}

// Checks the hand row, then the called row, then the dora row, and reports the first excess only.
// The limits themselves pass, and so does a reading with no tiles at all.
std::string notAHand(int dora, int hand, int called) {
    if (hand > kMostHandRow) {
        return "its hand row holds " + std::to_string(hand) + " tiles (a winning hand stands at most " +
               std::to_string(kMostHandRow) + ")";
    }
    if (called > kMostCalled) {
        return "its called row holds " + std::to_string(called) + " tiles (four kongs are " +
               std::to_string(kMostCalled) + ")";
    }
    if (dora > kMostDora) {
        return "its dora row holds " + std::to_string(dora) + " tiles (at most " + std::to_string(kMostDora) + ")";
    }
    return "";
}

// tavrel register and tavrel read through the robust reader: NV21 frame and crop in, reader
// templates (magic "TAVRELRT") out of register and into read, rows with confidences and the
// hand checks out of read.
#include "tools/reader_commands.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "reader/reader.h"
#include "tools/annotate.h"
#include "tools/frame_source.h"
#include "tools/json_text.h"
#include "tools/log_sink.h"
#include "tools/score_commands.h"
#include "tools/workflows.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

const Colour kRowColours[3] = {{255, 170, 0}, {0, 220, 255}, {255, 60, 200}};
const Colour kUncertainColour = {255, 40, 40};
const Colour kSlotColour = {60, 255, 60};
const Colour kCropColour = {150, 150, 150};
const Colour kLabelBg = {0, 0, 0};
const char kTemplatesMagic[] = "TAVRELRT";

struct Input {
    Frame frame;
    CropRect crop;
    double loadMs = 0;
};

Input loadWithCrop(const std::string& path, const ParsedArgs& args, const char* cropOption) {
    FrameSize size;
    bool raw = false;
    if (const std::string* s = args.value("--size")) {
        size = parseSize(*s, "--size");
        raw = true;
    }
    Input in;
    Clock::time_point t0 = Clock::now();
    in.frame = loadFrame(path, raw ? &size : nullptr);
    in.loadMs = msSince(t0);
    CropRect crop;
    bool haveCrop = false;
    if (const std::string* c = args.value(cropOption)) {
        crop = parseCrop(*c, cropOption);
        haveCrop = true;
    }
    in.crop = resolveCrop(in.frame, haveCrop ? &crop : nullptr);
    return in;
}

ReaderSheet registerFrom(const Input& in) {
    return readerRegisterSheetNv21(in.frame.nv21.data(), static_cast<int64_t>(in.frame.nv21.size()), in.frame.width,
                                   in.frame.height, in.crop.x, in.crop.y, in.crop.w, in.crop.h);
}

int scaleFor(const RgbImage& image) { return image.width >= 1000 ? 2 : 1; }

void writePicture(const std::string& path, const RgbImage& picture) {
    std::string error;
    if (!writePng(path, picture, error)) throw CliError(error);
}

// Splices extra "key": value pairs into the end of a JSON object.
std::string withFields(const std::string& object, const std::string& fields) {
    std::string out = object;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (out.empty() || out.back() != '}') return out;
    out.pop_back();
    return out + ", " + fields + "}";
}

}  // namespace

int runReaderRegister(const ParsedArgs& args) {
    const std::string& input = onePositional(args, "SHEET");
    const std::string* out = args.value("-o") ? args.value("-o") : args.value("--output");
    if (!out) throw CliError("the output file is missing (-o samples.bin)", kExitUsage);
    if (args.value("--tiles")) throw CliError("--tiles shows the exact path's tile images: add --exact", kExitUsage);
    LogSink log(args.has("--verbose"));
    Input in = loadWithCrop(input, args, "--crop");
    Clock::time_point t0 = Clock::now();
    ReaderSheet sheet = registerFrom(in);
    const double registerMs = msSince(t0);

    if (const std::string* a = args.value("--annotate")) {
        RgbImage picture = framePicture(in.frame);
        const int scale = scaleFor(picture);
        drawRect(picture, in.crop.x - 1, in.crop.y - 1, in.crop.w + 1, in.crop.h + 1, kCropColour, 1);
        for (int k = 0; k < kReaderSheetSlots; ++k) {
            const ReaderRect& s = sheet.slots[k];
            if (s.w <= 0 || s.h <= 0) continue;
            drawRect(picture, s.x + in.crop.x, s.y + in.crop.y, s.w - 1, s.h - 1, kSlotColour, scale);
            drawLabel(picture, s.x + in.crop.x + 2 * scale, s.y + in.crop.y + 2 * scale, std::to_string(k), kSlotColour,
                      kLabelBg, scale);
        }
        writePicture(*a, picture);
    }
    if (args.has("--json")) {
        std::printf("%s\n", withFields(readerSheetJson(sheet, in.crop.x, in.crop.y),
                                       "\"path\": \"reader\", \"sheet\": " + jsonString(in.frame.path) +
                                           ", \"timings_ms\": {\"load\": " + jsonMs(in.loadMs) +
                                           ", \"register\": " + jsonMs(registerMs) + "}")
                                .c_str());
    }
    if (!sheet.ok) {
        throw CliError("the sheet " + input + " was not registered (" + sheet.failure + "); found " +
                       std::to_string(sheet.found) + " of 36 slots; no templates written");
    }
    std::string error;
    if (!readerWriteTemplatesFile(sheet.templates, *out, error)) throw CliError(error);
    if (!args.has("--json")) {
        std::printf("found %d of 36 slots; templates written to %s\n", sheet.found, out->c_str());
        if (const std::string* a = args.value("--annotate")) std::printf("annotated sheet written to %s\n", a->c_str());
    }
    return 0;
}

int runReaderRead(const ParsedArgs& args) {
    const std::string& input = onePositional(args, "HAND");
    const std::string* samplesPath = args.value("--samples");
    const std::string* sheetPath = args.value("--sheet");
    if ((samplesPath != nullptr) == (sheetPath != nullptr)) {
        throw CliError("give either --samples FILE or --sheet SHEET", kExitUsage);
    }
    if (args.value("--sheet-crop") && !sheetPath) throw CliError("--sheet-crop needs --sheet", kExitUsage);
    for (const char* exactOnly : {"--tiles", "--all-scores"}) {
        if (args.has(exactOnly)) throw CliError(std::string(exactOnly) + " belongs to the exact path: add --exact", kExitUsage);
    }
    LogSink log(args.has("--verbose"));

    ReaderTemplates templates;
    std::string templatesFrom;
    if (samplesPath) {
        std::vector<unsigned char> bytes = readFileBytes(*samplesPath);
        std::string error;
        if (!readerLoadTemplates(bytes.data(), bytes.size(), templates, error)) {
            bool exactSet = bytes.size() == 208896 &&
                            std::string(bytes.begin(), bytes.begin() + 8) != std::string(kTemplatesMagic, 8);
            throw CliError(exactSet ? *samplesPath +
                                          " is a sample set of the exact path: read it with --exact, or register "
                                          "the sheet again without --exact"
                                    : *samplesPath + ": " + error);
        }
        templatesFrom = *samplesPath;
    } else {
        Input sheetIn = loadWithCrop(*sheetPath, args, "--sheet-crop");
        ReaderSheet sheet = registerFrom(sheetIn);
        if (!sheet.ok) {
            throw CliError("the sheet " + *sheetPath + " was not registered (" + sheet.failure +
                           "); nothing to recognise with");
        }
        templates = std::move(sheet.templates);
        templatesFrom = *sheetPath;
    }

    Input in = loadWithCrop(input, args, "--crop");
    Clock::time_point t0 = Clock::now();
    ReaderHand hand = readerReadHandNv21(in.frame.nv21.data(), static_cast<int64_t>(in.frame.nv21.size()),
                                         in.frame.width, in.frame.height, in.crop.x, in.crop.y, in.crop.w, in.crop.h,
                                         &templates);
    const double readMs = msSince(t0);
    std::string scoreText, scoreJson;
    const int scoreStatus = args.has("--score") ? scoreReaderHand(hand, args, scoreText, scoreJson) : 0;

    if (const std::string* a = args.value("--annotate")) {
        RgbImage picture = framePicture(in.frame);
        const int scale = scaleFor(picture);
        drawRect(picture, in.crop.x - 1, in.crop.y - 1, in.crop.w + 1, in.crop.h + 1, kCropColour, 1);
        for (int b = 0; b < 3; ++b) {
            for (const ReaderTile& t : hand.rows[b].tiles) {
                const Colour c = t.uncertain ? kUncertainColour : kRowColours[b];
                drawRect(picture, t.x + in.crop.x, t.y + in.crop.y, t.w - 1, t.h - 1, c, scale);
                drawLabel(picture, t.x + in.crop.x + 2 * scale, t.y + in.crop.y + 2 * scale,
                          tileLabel(t.kind) + (t.uncertain ? "?" : ""), c, kLabelBg, scale);
            }
        }
        writePicture(*a, picture);
    }
    if (args.has("--json")) {
        std::printf("%s\n", withFields(readerHandJson(hand, in.crop.x, in.crop.y),
                                       "\"path\": \"reader\", \"hand\": " + jsonString(in.frame.path) +
                                           ", \"samples\": " + jsonString(templatesFrom) +
                                           ", \"frame\": {\"width\": " + std::to_string(in.frame.width) +
                                           ", \"height\": " + std::to_string(in.frame.height) + "}" +
                                           ", \"timings_ms\": {\"load\": " + jsonMs(in.loadMs) +
                                           ", \"read\": " + jsonMs(readMs) + "}" +
                                           (args.has("--score") ? ", \"score\": " + scoreJson : ""))
                                .c_str());
        return scoreStatus;
    }
    std::fputs(readerHandText(hand).c_str(), stdout);
    if (const std::string* a = args.value("--annotate")) std::printf("annotated hand written to %s\n", a->c_str());
    std::fputs(scoreText.c_str(), stdout);
    return scoreStatus;
}

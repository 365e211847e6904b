// tavrel register and tavrel read: sample sheet registration and winning-hand reading.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tavrel_types.h"
#include "tools/annotate.h"
#include "tools/cli_args.h"
#include "tools/commands.h"
#include "tools/frame_source.h"
#include "tools/json_text.h"
#include "tools/log_sink.h"
#include "tools/reader_commands.h"
#include "tools/score_commands.h"
#include "tools/workflows.h"

namespace {

// Runs the two photo commands: one turns a sheet into a sample set, the other finds and names the
// tiles of a hand with such a set. Each parses its options, hands over to the robust reader unless
// --exact is given, and otherwise loads the frame, settles the crop, calls the detection and
// reports as text, JSON or pictures. Slot and tile rectangles stay relative to the crop until they
// are drawn or printed, when the crop's origin is added. Failures leave as CliError, so the order
// of checks, file writes and prints decides what the user still gets after one.
const char kRegisterHelp[] =
    "usage: tavrel register SHEET -o samples.bin [--crop X,Y,W,H] [--annotate OUT.png] [--json]\n"
    "                       [--size WxH] [--exact] [--verbose]\n"
    "\n"
    "Locates the 36 slots of a photographed sample sheet (4 rows of 9: the 34 tile kinds in sample\n"
    "order, then two spare slots), prints how many it found and writes what tavrel read needs.\n"
    "By default the robust reader registers the sheet and writes its templates (a file starting\n"
    "with TAVRELRT); with --exact the library's exact path (as TavrelDetector) writes the sample\n"
    "set, the 34 normalised tile images (208896 bytes). The crop defaults to the whole picture.\n"
    "  --exact             the library's exact path instead of the robust reader\n"
    "  --annotate OUT.png  the photo with every slot found drawn and numbered\n"
    "  --json              print one JSON object (slots in picture coordinates, timings)\n"
    "  --tiles OUT.png     with --exact: the 34 normalised samples, in four lines of nine\n"
    "  --size WxH          SHEET is a raw NV21 frame of that size\n"
    "  --verbose           show the library's log lines on standard error\n"
    "Exit status 1 when no slot is found (no file is written).\n";

const char kReadHelp[] =
    "usage: tavrel read HAND (--samples samples.bin | --sheet SHEET) [--crop X,Y,W,H]\n"
    "                   [--sheet-crop X,Y,W,H] [--annotate OUT.png] [--json] [--size WxH] [--exact]\n"
    "                   [--verbose]\n"
    "\n"
    "Finds the three rows of a photographed winning hand inside the crop (dora indicators at the\n"
    "top, hand tiles in the middle, called tiles at the bottom: bands cropH / 4 + 10 rows high at\n"
    "crop rows 0, 2 cropH / 5 - 10 and 4 cropH / 5 - 10) and recognises every tile of every row.\n"
    "By default the robust reader finds rows of any length anywhere in their band and prints each\n"
    "row as tile names (NAME? for an uncertain tile, [NAME] for a sideways one), then the checks\n"
    "(tile count, a kind more than 4 times, uncertain tiles, rows cut off by the crop). With\n"
    "--exact the library's exact path (as TavrelResultDetector) finds the rows and the\n"
    "nearest-template recogniser prints each tile with its score (lower is closer; 1000 marks a\n"
    "tile taken as blank). The crop defaults to the whole picture.\n"
    "  --samples FILE      what tavrel register wrote (reader templates; with --exact a sample set)\n"
    "  --exact             the library's exact path instead of the robust reader\n"
    "  --sheet SHEET       register this sample sheet first (its crop: --sheet-crop, else whole)\n"
    "  --annotate OUT.png  the photo with every tile drawn, coloured by row, with its kind\n"
    "  --json              print one JSON object (rows, rectangles in picture coordinates, kinds,\n"
    "                      names, scores, sideways flags, diagnostics, timings)\n"
    "  --all-scores        with --exact --json: each tile's score against all 34 samples as well\n"
    "  --tiles OUT.png     with --exact: every normalised tile image above the sample chosen for\n"
    "                      it, a pair of lines per row\n"
    "  --size WxH          HAND (and SHEET) are raw NV21 frames of that size\n"
    "  --verbose           show the library's log lines on standard error\n"
    "  --score             score the hand read (robust reader only): the hand row is the concealed\n"
    "                      tiles (its last tile the winning one unless --win), the called row the\n"
    "                      melds, the dora row the indicators (unless --dora); takes the situation\n"
    "                      options of tavrel score (see tavrel score --help) and --red TILES for\n"
    "                      the red fives the reader cannot tell; refuses a reading with uncertain\n"
    "                      tiles or failed checks\n";

// Indexed by the row number in hand.rows, so the entries must stay in the order of the rows and
// cover all three.
const Colour kRowColours[3] = {{255, 170, 0}, {0, 220, 255}, {255, 60, 200}};
const Colour kSlotColour = {60, 255, 60};
const Colour kCropColour = {150, 150, 150};
const Colour kLabelBg = {0, 0, 0};

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a run cannot distort a timing; the
// result keeps fractions of a millisecond.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// raw and haveCrop tell whether size and crop were given on the command line. Without them the two
// fields hold nothing from the user, and the callers pass a null pointer instead of the field.
struct CommonInput {
    FrameSize size;
    bool raw = false;
    bool haveCrop = false;
    CropRect crop;
};

// Both commands call this before they open a picture, so the option values are parsed ahead of the
// slow work. One --size serves the sheet and the hand alike, while --crop is for the command's
// main picture.
CommonInput commonInput(const ParsedArgs& args) {
    CommonInput in;
    if (const std::string* s = args.value("--size")) {
        in.size = parseSize(*s, "--size");
        in.raw = true;
    }
    if (const std::string* c = args.value("--crop")) {
        in.crop = parseCrop(*c, "--crop");
        in.haveCrop = true;
    }
    return in;
}

// Doubles line thickness and font size from 1000 pixels of width on, so that labels stay readable
// on large photos; a picture 999 wide still gets 1.
int scaleFor(const RgbImage& image) { return image.width >= 1000 ? 2 : 1; }

void writeAnnotation(const std::string& path, RgbImage& picture) {
    std::string error;
    if (!writePng(path, picture, error)) throw CliError(error);
}

// Gives the members without the enclosing braces, so that callers can put their own fields before
// or after them. Only the corner is shifted by the crop: x 30 in a crop starting at 200 is written
// as 230, while w and h stay as they are.
std::string rectJson(const HiStatus& s, const CropRect& crop) {
    return "\"x\": " + std::to_string(s.x + crop.x) + ", \"y\": " + std::to_string(s.y + crop.y) +
           ", \"w\": " + std::to_string(s.w) + ", \"h\": " + std::to_string(s.h) +
           ", \"signal\": " + std::to_string(s.signal);
}

// The frame with its probe hits and the first tile appear only when the walk got that far, so a
// consumer must treat both keys as optional. Coordinates are written as d holds them; unlike
// rectJson, nothing is added for the crop.
std::string diagnosisJson(const WalkDiagnosis& d) {
    std::string out = "{\"stop\": " + jsonString(d.stop);
    if (d.haveFrame) {
        static const char* const sides[4] = {"left", "right", "top", "bottom"};
        out += ", \"frame\": {\"x\": " + std::to_string(d.frame.x) + ", \"y\": " + std::to_string(d.frame.y) +
               ", \"w\": " + std::to_string(d.frame.w) + ", \"h\": " + std::to_string(d.frame.h) + "}";
        out += ", \"probe_hits\": {";
        for (int s = 0; s < 4; ++s) {
            // The separator is wrapped in std::string because two character pointers cannot be
            // added; in the inner loop std::to_string already supplies the string operand.
            out += std::string(s ? ", " : "") + "\"" + sides[s] + "\": [";
            for (int k = 0; k < 4; ++k) out += (k ? ", " : "") + std::to_string(d.hits[s][k]);
            out += "]";
        }
        out += "}";
    }
    if (d.haveFirst) {
        out += ", \"first_tile\": {\"x\": " + std::to_string(d.first.x) + ", \"y\": " + std::to_string(d.first.y) +
               ", \"w\": " + std::to_string(d.first.w) + ", \"h\": " + std::to_string(d.first.h) +
               ", \"signal\": " + std::to_string(d.first.signal) + "}";
    }
    return out + "}";
}

std::string cropJson(const CropRect& c) {
    return "{\"x\": " + std::to_string(c.x) + ", \"y\": " + std::to_string(c.y) + ", \"w\": " + std::to_string(c.w) +
           ", \"h\": " + std::to_string(c.h) + "}";
}

// The count is printed as it was found, while the slot list stops at 36 entries.
std::string sheetJson(const Frame& frame, const SheetResult& r, double loadMs) {
    std::string out = "{\"sheet\": " + jsonString(frame.path) + ", \"frame\": {\"width\": " +
                      std::to_string(frame.width) + ", \"height\": " + std::to_string(frame.height) +
                      "}, \"crop\": " + cropJson(r.crop) + ", \"count\": " + std::to_string(r.count) +
                      ", \"slots\": [";
    for (int k = 0; k < r.count && k < 36; ++k) {
        out += std::string(k ? ", " : "") + "{\"slot\": " + std::to_string(k) + ", " + rectJson(r.slots[k], r.crop) + "}";
    }
    out += "], \"diagnosis\": " + diagnosisJson(r.diagnosis);
    // "register" is the sum of the three steps and leaves loading out: crop 2, extract 30 and
    // normalise 5 give 37, whatever the load took.
    out += ", \"timings_ms\": {\"load\": " + jsonMs(loadMs) + ", \"crop\": " + jsonMs(r.cropMs) +
           ", \"extract\": " + jsonMs(r.extractMs) + ", \"normalise\": " + jsonMs(r.normaliseMs) +
           ", \"register\": " + jsonMs(r.cropMs + r.extractMs + r.normaliseMs) + "}}";
    return out;
}

void annotateSheet(RgbImage& picture, const SheetResult& r) {
    const int scale = scaleFor(picture);
    // drawRect paints columns x and x + w, so starting one pixel earlier with w + 1 puts the frame
    // just outside the crop. A crop at 100 that is 50 wide covers columns 100 to 149 and gets
    // lines at 99 and 150. With the whole picture as crop, the lines fall outside it and are
    // skipped.
    drawRect(picture, r.crop.x - 1, r.crop.y - 1, r.crop.w + 1, r.crop.h + 1, kCropColour, 1);
    for (int k = 0; k < r.count && k < 36; ++k) {
        const HiStatus& s = r.slots[k];
        drawRect(picture, s.x + r.crop.x, s.y + r.crop.y, s.w, s.h, kSlotColour, scale);
        // The inset of 2 * scale clears the slot's outline, which is scale pixels thick towards
        // the inside.
        drawLabel(picture, s.x + r.crop.x + 2 * scale, s.y + r.crop.y + 2 * scale, std::to_string(k), kSlotColour,
                  kLabelBg, scale);
    }
}

// A null size means that no raw frame size was given; the pointer is to the caller's CommonInput,
// which outlives the call.
Frame loadInput(const std::string& path, const CommonInput& in) { return loadFrame(path, in.raw ? &in.size : nullptr); }

// Copies tile image `tile` (64 x 96, 0/255) into the picture with its top-left corner at (x, y).
void pasteTile(RgbImage& picture, const unsigned char* tile, int x, int y) {
    // Nothing is clipped here: the caller must make sure that the full tile fits in the picture at
    // (x, y), or the writes run past the pixel buffer. tileSheet sizes its picture for that.
    for (int ty = 0; ty < kTileHeight; ++ty) {
        for (int tx = 0; tx < kTileWidth; ++tx) {
            // The cast to size_t comes before the multiplication, so the row offset is computed in
            // the wide type. Each pixel takes three bytes, all set to the same gray value.
            unsigned char* p = picture.pixels.data() + (static_cast<size_t>(y + ty) * picture.width + x + tx) * 3;
            p[0] = p[1] = p[2] = tile[ty * kTileWidth + tx];
        }
    }
}

// A contact sheet of tile images: one line per row of tiles, each tile above the sample its
// recogniser chose (for a sample set alone: the 34 samples in four lines of nine).
RgbImage tileSheet(const std::vector<std::vector<const unsigned char*>>& lines, int perLine) {
    // Each tile has 4 pixels of gap before it, and the picture gets 4 more at the right and
    // bottom. Nine 64 x 96 tiles in each of four lines make 9 * 68 + 4 = 616 by 4 * 100 + 4 = 404
    // pixels, the last tile ending at column 612.
    const int cell = kTileWidth + 4, lineH = kTileHeight + 4;
    RgbImage picture;
    // perLine must be at least the length of the longest line, since pasteTile does not clip. The
    // minimum of 1 keeps the width sensible when there are no tiles at all.
    picture.width = std::max(1, perLine) * cell + 4;
    picture.height = static_cast<int>(lines.size()) * lineH + 4;
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height * 3, 64);
    for (size_t l = 0; l < lines.size(); ++l) {
        for (size_t i = 0; i < lines[l].size(); ++i) {
            // A null entry leaves its cell in the gray background.
            if (lines[l][i]) pasteTile(picture, lines[l][i], 4 + static_cast<int>(i) * cell, 4 + static_cast<int>(l) * lineH);
        }
    }
    return picture;
}

}  // namespace

// Registers a sheet and writes its sample set. Help is answered before the operands are checked,
// so "register --help" works without a SHEET; the return value is the exit status.
int runRegister(int argc, char** argv, int first) {
    ParsedArgs args = parseArgs(argc, argv, first,
                                {{"-o", true}, {"--output", true}, {"--crop", true}, {"--annotate", true},
                                 {"--tiles", true}, {"--size", true}, {"--json", false}, {"--verbose", false},
                                 {"--exact", false}},
                                "register");
    if (args.has("--help")) {
        std::fputs(kRegisterHelp, stdout);
        return 0;
    }
    // Everything after this line belongs to the exact path.
    if (!args.has("--exact")) return runReaderRegister(args);
    const std::string& input = onePositional(args, "SHEET");
    // The parser sees -o and --output as two different options, so giving both is not caught as a
    // repeat; -o wins.
    const std::string* out = args.value("-o") ? args.value("-o") : args.value("--output");
    if (!out) throw CliError("the output file is missing (-o samples.bin)", kExitUsage);
    CommonInput in = commonInput(args);

    LogSink log(args.has("--verbose"));
    Clock::time_point t0 = Clock::now();
    Frame frame = loadInput(input, in);
    const double loadMs = msSince(t0);
    const CropRect crop = resolveCrop(frame, in.haveCrop ? &in.crop : nullptr);
    SheetResult r = registerSheet(frame, crop, log);

    // Drawn before the count is checked, so that a sheet on which nothing was found still yields a
    // picture with its crop frame, which helps to see what went wrong.
    if (const std::string* a = args.value("--annotate")) {
        RgbImage picture = framePicture(frame);
        annotateSheet(picture, r);
        writeAnnotation(*a, picture);
    }
    if (r.count <= 0) {
        // With --json the object is printed even on failure, because its diagnosis says where the
        // search stopped; the exception then sets the exit status.
        if (args.has("--json")) std::printf("%s\n", sheetJson(frame, r, loadMs).c_str());
        throw CliError("no slot found on " + input + " (row frame stop: " + r.diagnosis.stop +
                       "); no sample set written");
    }
    // Reached only with at least one slot found, so a failed run leaves an existing output file
    // untouched. An incomplete set is written as well, with the warning below in text mode.
    writeFileBytes(*out, r.samples.data(), r.samples.size());
    if (const std::string* t = args.value("--tiles")) {
        std::vector<std::vector<const unsigned char*>> lines(4);
        for (int k = 0; k < kTileKinds; ++k) lines[k / 9].push_back(r.samples.data() + k * kTileBytes);
        RgbImage picture = tileSheet(lines, 9);
        writeAnnotation(*t, picture);
    }
    if (args.has("--json")) {
        std::printf("%s\n", sheetJson(frame, r, loadMs).c_str());
    } else {
        std::printf("found %d of 36 slots; sample set written to %s\n", r.count, out->c_str());
        // Compared with the 34 kinds and not the 36 slots, since the last two slots are spare.
        // Slots are numbered in the order found, so a count of 30 means that 30 to 33 are missing.
        if (r.count < kTileKinds) {
            std::printf("warning: slots %d to 33 were not found; their samples are blank\n", r.count);
        }
        if (const std::string* a = args.value("--annotate")) std::printf("annotated sheet written to %s\n", a->c_str());
    }
    return 0;
}

// Reads a hand along the exact path: get a sample set from a file or a sheet, detect the three
// rows, recognise their tiles, then report. Option conflicts are settled before any file is
// opened.
int runRead(int argc, char** argv, int first) {
    std::vector<OptionInfo> options = {{"--samples", true}, {"--sheet", true}, {"--crop", true}, {"--sheet-crop", true},
                                       {"--annotate", true}, {"--tiles", true}, {"--size", true}, {"--json", false},
                                       {"--all-scores", false}, {"--verbose", false}, {"--exact", false},
                                       {"--score", false}};
    // scoreOptions() returns a reference to one shared list, so begin and end from two separate
    // calls belong to the same vector.
    options.insert(options.end(), scoreOptions().begin(), scoreOptions().end());  // read --score
    ParsedArgs args = parseArgs(argc, argv, first, options, "read");
    if (args.has("--help")) {
        std::fputs(kReadHelp, stdout);
        return 0;
    }
    if (!args.has("--exact")) return runReaderRead(args);
    if (args.has("--score")) throw CliError("--score scores the robust reader's reading: drop --exact", kExitUsage);
    const std::string& input = onePositional(args, "HAND");
    const std::string* samplesPath = args.value("--samples");
    const std::string* sheetPath = args.value("--sheet");
    // The two comparisons are equal both when neither option is given and when both are, so a
    // single test rejects either case.
    if ((samplesPath != nullptr) == (sheetPath != nullptr)) {
        throw CliError("give either --samples FILE or --sheet SHEET", kExitUsage);
    }
    if (args.value("--sheet-crop") && !sheetPath) throw CliError("--sheet-crop needs --sheet", kExitUsage);
    CommonInput in = commonInput(args);
    CropRect sheetCrop;
    if (const std::string* c = args.value("--sheet-crop")) sheetCrop = parseCrop(*c, "--sheet-crop");

    LogSink log(args.has("--verbose"));
    std::vector<unsigned char> samples;
    std::string samplesFrom;
    if (samplesPath) {
        samples = readFileBytes(*samplesPath);
        // Checked before the size, so that a file written without --exact gets advice on what to
        // do instead of a bare byte count.
        if (samples.size() >= 8 && std::string(samples.begin(), samples.begin() + 8) == "TAVRELRT") {
            throw CliError(*samplesPath + " holds reader templates: read without --exact, or register the sheet "
                           "again with --exact");
        }
        // The size must match exactly, because later code finds a sample at kind * kTileBytes
        // without a bounds check; 34 images of 64 * 96 bytes make the 208896 expected.
        if (samples.size() != static_cast<size_t>(kSampleSetBytes)) {
            throw CliError(*samplesPath + " holds " + std::to_string(samples.size()) + " bytes; a sample set holds " +
                           std::to_string(kSampleSetBytes));
        }
        samplesFrom = *samplesPath;
    } else {
        // The sheet shares the raw frame size with the hand but not its crop: without
        // --sheet-crop, --crop has no effect on it.
        Frame sheet = loadInput(*sheetPath, in);
        const CropRect crop = resolveCrop(sheet, args.value("--sheet-crop") ? &sheetCrop : nullptr);
            SheetResult r = registerSheet(sheet, crop, log);
        if (r.count <= 0) throw CliError("no slot found on the sheet " + *sheetPath + "; nothing to recognise with");
        if (r.count < kTileKinds) {
            // Goes to standard error, so that standard output still holds nothing but the JSON
            // object when --json is given.
            std::fprintf(stderr, "tavrel read: warning: only %d slots found on %s; the missing samples are blank\n",
                         r.count, sheetPath->c_str());
        }
        samples = std::move(r.samples);
        samplesFrom = *sheetPath;
    }

    // Started after the samples are ready, so that "load" measures the hand's picture and not the
    // sheet's.
    Clock::time_point t0 = Clock::now();
    Frame frame = loadInput(input, in);
    const double loadMs = msSince(t0);
    const CropRect crop = resolveCrop(frame, in.haveCrop ? &in.crop : nullptr);
    // Detection has to come first, as recognition works on the rows it fills. The reports below
    // index tiles, kinds, scores and images by the same number, so each row needs one entry of
    // each per tile.
    HandResult hand = detectHand(frame, crop, log);
    recogniseHand(hand, samples.data());

    if (const std::string* a = args.value("--annotate")) {
        RgbImage picture = framePicture(frame);
        const int scale = scaleFor(picture);
        drawRect(picture, crop.x - 1, crop.y - 1, crop.w + 1, crop.h + 1, kCropColour, 1);
        for (int b = 0; b < 3; ++b) {
            const RowResult& row = hand.rows[b];
            for (size_t i = 0; i < row.tiles.size(); ++i) {
                const HiStatus& s = row.tiles[i];
                drawRect(picture, s.x + crop.x, s.y + crop.y, s.w, s.h, kRowColours[b], scale);
                const std::string label = tileLabel(row.kinds[i]);
                drawLabel(picture, s.x + crop.x + 2 * scale, s.y + crop.y + 2 * scale, label, kRowColours[b],
                          kLabelBg, scale);
            }
        }
        writeAnnotation(*a, picture);
    }

    if (const std::string* t = args.value("--tiles")) {
        // Each row adds two lines, its tiles and below them the samples chosen. An empty row adds
        // two empty lines, so a row keeps its place: three rows always make six lines, 604 pixels
        // high.
        std::vector<std::vector<const unsigned char*>> lines;
        int perLine = 1;
        for (const RowResult& row : hand.rows) {
            std::vector<const unsigned char*> tiles, chosen;
            for (size_t i = 0; i < row.tiles.size(); ++i) {
                tiles.push_back(row.images.data() + i * kTileBytes);
                // The kind is used directly as an index into the sample set, so it must lie in 0
                // to 33, even for a tile scored as blank.
                chosen.push_back(samples.data() + static_cast<size_t>(row.kinds[i]) * kTileBytes);
            }
            perLine = std::max(perLine, static_cast<int>(tiles.size()));
            lines.push_back(tiles);
            lines.push_back(chosen);
        }
        RgbImage picture = tileSheet(lines, perLine);
        writeAnnotation(*t, picture);
    }

    if (args.has("--json")) {
        std::string out = "{\"hand\": " + jsonString(frame.path) + ", \"samples\": " + jsonString(samplesFrom) +
                          ", \"frame\": {\"width\": " + std::to_string(frame.width) +
                          ", \"height\": " + std::to_string(frame.height) + "}, \"crop\": " + cropJson(crop) +
                          ", \"rows\": [";
        int total = 0;
        for (int b = 0; b < 3; ++b) {
            const RowResult& row = hand.rows[b];
            total += static_cast<int>(row.tiles.size());
            // The band's y is moved to picture coordinates like the tiles, and its height is the
            // one guideY shared by the three rows.
            out += std::string(b ? ", " : "") + "{\"name\": " + jsonString(row.name) +
                   ", \"band\": {\"y\": " + std::to_string(row.bandY + crop.y) +
                   ", \"h\": " + std::to_string(hand.guideY) + "}, \"count\": " + std::to_string(row.tiles.size()) +
                   ", \"tiles\": [";
            for (size_t i = 0; i < row.tiles.size(); ++i) {
                out += std::string(i ? ", " : "") + "{" + rectJson(row.tiles[i], crop) +
                       ", \"sideways\": " + (row.tiles[i].naki ? "true" : "false") +
                       ", \"kind\": " + std::to_string(row.kinds[i]) + ", \"name\": " + jsonString(tileName(row.kinds[i])) +
                       ", \"score\": " + std::to_string(row.scores[i]);
                // These scores are computed here for each tile on request, 34 per tile in kind
                // order, so the recognise timing does not include them.
                if (args.has("--all-scores")) {
                    std::vector<int> all = scoresAgainstAll(row.images.data() + i * kTileBytes, samples.data());
                    out += ", \"all_scores\": [";
                    for (int k = 0; k < kTileKinds; ++k) out += (k ? ", " : "") + std::to_string(all[k]);
                    out += "]";
                }
                out += "}";
            }
            out += "], \"diagnosis\": " + diagnosisJson(row.diagnosis) + "}";
        }
        out += "], \"total\": " + std::to_string(total) + ", \"timings_ms\": {\"load\": " + jsonMs(loadMs) +
               ", \"crop\": " + jsonMs(hand.cropMs) + ", \"detect\": " + jsonMs(hand.detectMs) +
               ", \"recognise\": " + jsonMs(hand.recogniseMs) + "}}";
        std::printf("%s\n", out.c_str());
        // Returning here keeps the text lines below, including the note about the annotated
        // picture, out of the JSON output.
        return 0;
    }
    // An empty row still prints its name with a count of 0, but no line of scores.
    for (const RowResult& row : hand.rows) {
        std::string names, scores;
        for (size_t i = 0; i < row.tiles.size(); ++i) {
            names += " " + tileName(row.kinds[i]);
            scores += " " + std::to_string(row.scores[i]);
        }
        std::printf("%s (%zu):%s\n", row.name.c_str(), row.tiles.size(), names.c_str());
        if (!row.tiles.empty()) std::printf("  scores:%s\n", scores.c_str());
    }
    if (const std::string* a = args.value("--annotate")) std::printf("annotated hand written to %s\n", a->c_str());
    return 0;
}

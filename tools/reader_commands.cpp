// tavrel register and tavrel read through the robust reader, in stages (options, load, run,
// draw, report): NV21 frame and crop in, reader templates (magic "TAVRELRT") out of register
// and into read, rows with confidences and the hand checks out of read.
#include "tools/reader_commands.h"

#include <cstdio>
#include <string>

#include "core/json_writer.h"
#include "core/tavrel_types.h"
#include "reader/reader.h"
#include "tools/command_support.h"
#include "tools/output_file.h"
#include "tools/score_commands.h"
#include "tools/workflows.h"

namespace {

// Carries out register and read on the robust reader, from parsed options to printed report. Each
// command first turns its options into a job struct, so usage errors surface before a picture is
// loaded, then loads the frame with its crop, runs the reader, draws if asked and reports.
// Register saves the sheet's templates to a file; read takes them from such a file or registers a
// sheet in memory, and passes them to the reader with the hand. The reader's rectangles are
// relative to the crop, so drawing and JSON both need the crop's origin to reach picture
// coordinates.
const char kTemplatesMagic[] = "TAVRELRT";
// Ends the failure message of register and of read --sheet alike, so the user learns the expected
// layout: 4 x 9 = 36 slots, 34 of them kinds.
const char kSheetShape[] =
    "a sample sheet is 4 rows of 9 tiles (the 34 kinds in order, then two spare slots) inside the crop";

// Gives the crop in the X,Y,W,H form that --crop takes, such as "10,20,300,200".
std::string cropText(const CropRect& c) {
    return std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.w) + "," + std::to_string(c.h);
}

// An empty photo means the input was a raw NV21 frame. Adding 0.5 before the cast rounds the time
// to whole milliseconds: 12.6 becomes 13 and 12.4 becomes 12.
void sayLoaded(const Progress& progress, const CommandInput& in) {
    progress.say("loaded " + in.frame.path + ": " + std::to_string(in.frame.width) + " x " +
                 std::to_string(in.frame.height) + (in.frame.photo.pixels.empty() ? " NV21 frame" : " picture") +
                 " in " + std::to_string(static_cast<int>(in.loadMs + 0.5)) + " ms; crop " + cropText(in.crop) +
                 (in.cropGiven ? "" : " (the whole frame)"));
}

// Shared by register and read --sheet, so both make templates from a sheet in the same way. A
// failure comes back in the sheet's ok and failure fields, which callers must check before using
// the templates.
ReaderSheet registerFrom(const CommandInput& in) {
    return readerRegisterSheetNv21(in.frame.nv21.data(), static_cast<int64_t>(in.frame.nv21.size()), in.frame.width,
                                   in.frame.height, in.crop.x, in.crop.y, in.crop.w, in.crop.h);
}

// ---- register

struct RegisterJob {
    std::string input, output;
    // Null when no annotated picture was asked for; the job does not own the string.
    const std::string* annotate = nullptr;
    bool json = false;
};

RegisterJob registerOptions(const ParsedArgs& args) {
    RegisterJob job;
    job.input = onePositional(args, "SHEET");
    const std::string* out = outputOption(args);
    if (!out) throw CliError("the output file is missing (-o TEMPLATES.rt)", kExitUsage);
    // The parser accepts --tiles for both paths, so this one has to refuse it.
    if (args.value("--tiles")) throw CliError("--tiles shows the exact path's tile images: add --exact", kExitUsage);
    job.output = *out;
    job.annotate = args.value("--annotate");
    job.json = args.has("--json");
    // Checks the templates file and the annotated picture together, so they can neither replace
    // the sheet nor each other.
    refuseClashes({job.input}, givenValues(args, {"-o", "--output", "--annotate"}));
    return job;
}

// Slots are placed relative to the crop, so its origin is added: a slot at x 12 in a crop starting
// at x 100 is drawn at 112.
void drawSheet(RgbImage& picture, const CommandInput& in, const ReaderSheet& sheet) {
    drawCrop(picture, in.crop);
    for (int k = 0; k < kReaderSheetSlots; ++k) {
        const ReaderRect& s = sheet.slots[k];
        // A slot without a positive size has no rectangle to draw.
        if (s.w <= 0 || s.h <= 0) continue;
        // Slots from kReaderKinds on are the spare ones: they get their number but no tile name.
        drawTile(picture, s.x + in.crop.x, s.y + in.crop.y, s.w, s.h, kSlotColour, std::to_string(k),
                 k < kReaderKinds ? tileLabel(k) : std::string());
    }
}

std::string sheetJson(const CommandInput& in, const ReaderSheet& sheet, double registerMs) {
    JsonWriter w;
    // Passing the crop's origin makes the slot rectangles come out in picture coordinates; without
    // it they would be relative to the crop.
    w.beginObject().members(readerSheetJson(sheet, in.crop.x, in.crop.y));
    commonMembers(w, "register", "reader", in, true);
    w.key("sheet").value(in.frame.path);
    w.key("timings_ms").beginObject().key("load").fixed(in.loadMs, 3).key("register").fixed(registerMs, 3).endObject();
    w.endObject();
    return w.text();
}

// Serialises in memory first, then replaces the file in one step, so a failed write leaves earlier
// templates at that path as they were.
void writeTemplates(const ReaderTemplates& templates, const std::string& path) {
    const std::vector<unsigned char> bytes = readerSaveTemplates(templates);
    WriteResult w = writeBytesAtomically(path, bytes.data(), bytes.size());
    if (!w.ok) throw CliError(w.reason);
}

// ---- read

struct ReadJob : HandSources {
    const std::string* annotate = nullptr;
    bool json = false;
};

ReadJob readOptions(const ParsedArgs& args) {
    ReadJob job;
    // Assigns only the HandSources part of the job, leaving the fields that ReadJob adds at their
    // defaults until they are set below.
    static_cast<HandSources&>(job) = handSources(args);
    for (const char* exactOnly : {"--tiles", "--all-scores"}) {
        if (args.has(exactOnly)) throw CliError(std::string(exactOnly) + " belongs to the exact path: add --exact", kExitUsage);
    }
    job.annotate = args.value("--annotate");
    job.json = args.has("--json");
    // The hand, the templates file and the sheet all count as inputs, so the annotated picture
    // cannot overwrite one of them.
    std::vector<std::string> inputs = {job.input};
    for (const std::string& i : givenValues(args, {"--samples", "--sheet"})) inputs.push_back(i);
    refuseClashes(inputs, givenValues(args, {"--annotate"}));
    return job;
}

// The templates to recognise with: the file, or the sheet registered first.
ReaderTemplates loadTemplates(const ReadJob& job, const ParsedArgs& args, const Progress& progress) {
    ReaderTemplates templates;
    // A templates file takes precedence. Without one, job.sheet is dereferenced below, so
    // handSources must have set one of the two.
    if (job.samples) {
        const std::string& path = *job.samples;
        std::vector<unsigned char> bytes = readFileBytes(path);
        std::string error;
        if (!readerLoadTemplates(bytes.data(), bytes.size(), templates, error)) {
            // Only tells a likely mix-up from other load errors: the file has exactly the size of
            // a sample set and does not start with the templates magic. The size test comes first,
            // so a 5-byte file never reaches the read of 8 bytes.
            const bool exactSet = bytes.size() == static_cast<size_t>(kSampleSetBytes) &&
                                  std::string(bytes.begin(), bytes.begin() + 8) != std::string(kTemplatesMagic, 8);
            throw CliError(exactSet ? path + " is a sample set of the exact path: read it with --exact, or register "
                                             "the sheet again without --exact"
                                    : path + ": " + error);
        }
        progress.say("templates loaded from " + path);
        return templates;
    }
    CommandInput sheetIn = loadWithCrop(*job.sheet, args, "--sheet-crop");
    sayLoaded(progress, sheetIn);
    ReaderSheet sheet = registerFrom(sheetIn);
    if (!sheet.ok) {
        throw CliError("the sheet " + *job.sheet + " was not registered: " + sheet.failure + "; " + kSheetShape +
                       "; nothing to recognise with");
    }
    progress.say("registered the sheet " + *job.sheet + ": all 34 kinds");
    // A member of a local is not moved on return by itself, so std::move avoids copying the
    // templates.
    return std::move(sheet.templates);
}

void drawHand(RgbImage& picture, const CommandInput& in, const ReaderHand& hand) {
    drawCrop(picture, in.crop);
    const int labelRoom = 3;  // characters a label may take inside a tile: "TON", "W1?"
    for (int b = 0; b < 3; ++b) {
        for (const ReaderTile& t : hand.rows[b].tiles) {
            // Uncertainty overrides the row's colour, so such a tile stands out in whichever row
            // it lies.
            const Colour c = t.uncertain ? kUncertainColour : kRowColours[b];
            std::string label = tileLabel(t.kind);
            // "W1" has two characters and becomes "W1?", while "TON" already fills the room and
            // shows its doubt by colour alone.
            if (t.uncertain && static_cast<int>(label.size()) < labelRoom) label += "?";
            drawTile(picture, t.x + in.crop.x, t.y + in.crop.y, t.w, t.h, c, label);
        }
    }
}

// The reading as JSON; `scoreJson`, when not empty, is the score of read --score.
std::string handJson(const CommandInput& in, const ReaderHand& hand, const std::string& templatesFrom, double readMs,
                     const std::string& scoreJson) {
    JsonWriter w;
    w.beginObject().members(readerHandJson(hand, in.crop.x, in.crop.y));
    commonMembers(w, "read", "reader", in, false);
    w.key("hand").value(in.frame.path).key("samples").value(templatesFrom);
    w.key("timings_ms").beginObject().key("load").fixed(in.loadMs, 3).key("read").fixed(readMs, 3).endObject();
    // The score is already JSON text, so it goes in unquoted.
    if (!scoreJson.empty()) w.key("score").raw(scoreJson);
    w.endObject();
    return w.text();
}

}  // namespace

int runReaderRegister(const ParsedArgs& args) {
    const RegisterJob job = registerOptions(args);
    const Progress progress(args.has("--verbose"));
    const CommandInput in = loadWithCrop(job.input, args, "--crop");
    sayLoaded(progress, in);
    // Times the registration alone; loading has its own figure in loadMs.
    Clock::time_point t0 = Clock::now();
    ReaderSheet sheet = registerFrom(in);
    const double registerMs = msSince(t0);
    progress.say("registration: " + std::string(sheet.ok ? "ok" : "failed (" + sheet.failure + ")") + ", " +
                 std::to_string(sheet.found) + " slots located in " + std::to_string(static_cast<int>(registerMs + 0.5)) +
                 " ms");

    if (job.annotate) {
        RgbImage picture = framePicture(in.frame);
        drawSheet(picture, in, sheet);
        writePicture(*job.annotate, picture);
    }
    if (job.json) std::printf("%s\n", sheetJson(in, sheet, registerMs).c_str());
    // Tested after the JSON is printed, so a failed registration is still reported there, and
    // before writeTemplates, so no templates come from a failed sheet.
    if (!sheet.ok) {
        throw CliError("the sheet " + job.input + " was not registered: " + sheet.failure + "; " + kSheetShape +
                       "; no templates written");
    }
    writeTemplates(sheet.templates, job.output);
    // With --json, standard output carries the object alone, without these text lines.
    if (!job.json) {
        std::printf("found %d of 36 slots; templates written to %s\n", sheet.found, job.output.c_str());
        if (job.annotate) std::printf("annotated sheet written to %s\n", job.annotate->c_str());
    }
    return 0;
}

int runReaderRead(const ParsedArgs& args) {
    const ReadJob job = readOptions(args);
    const Progress progress(args.has("--verbose"));
    // Templates come before the hand, so an unreadable file or a failed sheet ends the command
    // before the hand is loaded.
    const ReaderTemplates templates = loadTemplates(job, args, progress);
    const CommandInput in = loadWithCrop(job.input, args, "--crop");
    sayLoaded(progress, in);
    Clock::time_point t0 = Clock::now();
    ReaderHand hand = readerReadHandNv21(in.frame.nv21.data(), static_cast<int64_t>(in.frame.nv21.size()),
                                         in.frame.width, in.frame.height, in.crop.x, in.crop.y, in.crop.w, in.crop.h,
                                         &templates);
    const double readMs = msSince(t0);
    // The rows run from top to bottom of the picture: index 0 is dora, 1 the standing hand, 2 the
    // called tiles.
    const int dora = static_cast<int>(hand.rows[0].tiles.size()), standing = static_cast<int>(hand.rows[1].tiles.size()),
              called = static_cast<int>(hand.rows[2].tiles.size());
    progress.say("read in " + std::to_string(static_cast<int>(readMs + 0.5)) + " ms: dora " + std::to_string(dora) +
                 ", hand " + std::to_string(standing) + ", called " + std::to_string(called) + " tiles; " +
                 std::to_string(hand.checks.size()) + " checks failed");
    std::string scoreText, scoreJson;
    // Scoring runs before the output because handJson embeds its result. Its text is printed after
    // the reading and its status is held back until the end.
    const int scoreStatus = args.has("--score") ? scoreReaderHand(hand, args, scoreText, scoreJson) : 0;

    if (job.annotate) {
        RgbImage picture = framePicture(in.frame);
        drawHand(picture, in, hand);
        writePicture(*job.annotate, picture);
    }
    if (job.json) {
        std::printf("%s\n", handJson(in, hand, job.samples ? *job.samples : *job.sheet, readMs, scoreJson).c_str());
    } else {
        std::fputs(readerHandText(hand).c_str(), stdout);
        if (job.annotate) std::printf("annotated hand written to %s\n", job.annotate->c_str());
        std::fputs(scoreText.c_str(), stdout);
    }
    // Judged last, so the user sees the reading that is being refused. The throw takes precedence
    // over scoreStatus.
    const std::string why = notAHand(dora, standing, called);
    if (!why.empty()) throw CliError(job.input + " is not a winning hand: " + why + "; is it a sample sheet?");
    return scoreStatus;
}

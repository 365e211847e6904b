// tavrel register --exact and tavrel read --exact: the library's exact path on a photo, in
// stages (options, load, run, draw, report), with the walks' diagnostics from its log lines.
#include "tools/exact_commands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "core/tavrel_types.h"
#include "tools/command_support.h"
#include "tools/log_sink.h"
#include "tools/workflows.h"

namespace {

// Compared with the first 8 bytes of a --samples file to recognise reader templates, which this
// path does not accept.
const char kTemplatesMagic[] = "TAVRELRT";
// Appended to messages about finding nothing, and only when no crop was given for that picture.
const char kCropHint[] =
    "; the exact path, like the app, reads inside the camera's guide rectangle: give it with --crop X,Y,W,H";

// The walk's diagnosis; its frame and first tile moved from band to picture coordinates by
// (dx, dy). The probes' hits stay as the probes measured them, relative to the band.
void diagnosisJson(JsonWriter& w, const WalkDiagnosis& d, int dx, int dy) {
    // Writes one complete object, so the caller must have just written its key. The stop code and
    // reason are always present; the other members depend on how much the walk has to show.
    w.beginObject().key("stop").value(d.stop).key("reason").value(stopDescription(d.stop));
    // Without a frame both "frame" and "probe_hits" are left out rather than written as zeros, so
    // a consumer must allow for their absence.
    if (d.haveFrame) {
        static const char* const sides[4] = {"left", "right", "top", "bottom"};
        w.key("frame").beginObject().rect(d.frame.x + dx, d.frame.y + dy, d.frame.w, d.frame.h).endObject();
        w.key("probe_hits").beginObject();
        for (int s = 0; s < 4; ++s) {
            // The first index of hits is the side, in the order of `sides`; each side has four
            // values.
            w.key(sides[s]).beginArray();
            for (int k = 0; k < 4; ++k) w.value(d.hits[s][k]);
            w.endArray();
        }
        w.endObject();
    }
    if (d.haveFirst) {
        w.key("first_tile").beginObject().rect(d.first.x + dx, d.first.y + dy, d.first.w, d.first.h);
        w.key("signal").value(d.first.signal).endObject();
    }
    w.endObject();
}

// A library rectangle in picture coordinates, with its power.
void tileMembers(JsonWriter& w, const HiStatus& s, const CropRect& crop) {
    // Adds to an object that is already open. Only the crop's corner is used, as the offset from
    // crop to picture coordinates; the size stays as it is.
    w.rect(s.x + crop.x, s.y + crop.y, s.w, s.h).key("signal").value(s.signal);
}

// ---- register --exact

struct RegisterJob {
    std::string input, output;
    // Null when the option was not given, which also means that the picture is not made.
    const std::string* annotate = nullptr;
    const std::string* tiles = nullptr;
    bool json = false, verbose = false;
};

RegisterJob registerOptions(const ParsedArgs& args) {
    RegisterJob job;
    job.input = onePositional(args, "SHEET");
    const std::string* out = outputOption(args);
    if (!out) throw CliError("the output file is missing (-o SAMPLES.bin)", kExitUsage);
    job.output = *out;
    job.annotate = args.value("--annotate");
    job.tiles = args.value("--tiles");
    job.json = args.has("--json");
    job.verbose = args.has("--verbose");
    // Both spellings of the output option are checked along with the pictures. This happens while
    // the options are read, so a clash ends the command before any file is loaded.
    refuseClashes({job.input}, givenValues(args, {"-o", "--output", "--annotate", "--tiles"}));
    return job;
}

// Serves success and failure alike: with no slot found, "ok" is false and "failure" holds the
// reason the walk stopped. The diagnosis is written in both cases.
std::string sheetJson(const CommandInput& in, const SheetResult& r) {
    JsonWriter w;
    w.beginObject().key("version").value(kTavrelJsonVersion);
    w.key("ok").value(r.count > 0).key("failure").value(r.count > 0 ? "" : stopDescription(r.diagnosis.stop));
    w.key("found").value(r.count).key("slots").beginArray();
    // The list has 36 entries whatever was found, and found slots come first. With a count of 30,
    // slots 0 to 29 carry their rectangles and slots 30 to 35 are zeros with "found" false.
    for (int k = 0; k < 36; ++k) {
        const bool found = k < r.count;
        w.beginObject().key("slot").value(k);
        if (found) {
            tileMembers(w, r.slots[k], r.crop);
        } else {
            w.rect(0, 0, 0, 0).key("signal").value(0);
        }
        w.key("found").value(found).endObject();
    }
    w.endArray().key("diagnosis");
    diagnosisJson(w, r.diagnosis, r.crop.x, r.crop.y);
    commonMembers(w, "register", "exact", in, true);
    w.key("sheet").value(in.frame.path);
    w.key("timings_ms").beginObject().key("load").fixed(in.loadMs, 3).key("crop").fixed(r.cropMs, 3);
    w.key("extract").fixed(r.extractMs, 3).key("normalise").fixed(r.normaliseMs, 3);
    // The sum of the three stages, without the loading time.
    w.key("register").fixed(r.cropMs + r.extractMs + r.normaliseMs, 3).endObject();
    w.endObject();
    return w.text();
}

void drawSheet(RgbImage& picture, const SheetResult& r) {
    drawCrop(picture, r.crop);
    for (int k = 0; k < r.count && k < 36; ++k) {
        const HiStatus& s = r.slots[k];
        // The + 1 cancels the - 1 in drawTile, so drawRect gets s.w itself: a slot at picture
        // column 10 with w = 40 is outlined from column 10 to column 50. Slots past the last tile
        // kind get their number but no tile name.
        drawTile(picture, s.x + r.crop.x, s.y + r.crop.y, s.w + 1, s.h + 1, kSlotColour, std::to_string(k),
                 k < kTileKinds ? tileLabel(k) : std::string());
    }
}

// Lays the kinds out nine to a line, so kind 27 opens the fourth line (27 / 9 = 3). The lines hold
// pointers into `samples`, which must stay alive and unchanged until tileSheet has copied the
// pixels.
RgbImage sampleSheetPicture(const std::vector<unsigned char>& samples) {
    std::vector<TileSheetLine> lines(4);
    for (int k = 0; k < kTileKinds; ++k) {
        lines[k / 9].tiles.push_back(samples.data() + k * kTileBytes);
        lines[k / 9].captions.push_back(tileLabel(k));
    }
    return tileSheet(lines);
}

// ---- read --exact

struct ReadJob : HandSources {
    const std::string* annotate = nullptr;
    const std::string* tiles = nullptr;
    bool json = false, allScores = false, verbose = false;
};

ReadJob readOptions(const ParsedArgs& args) {
    ReadJob job;
    // Assigns only the inherited part of the job; the members ReadJob adds keep their defaults
    // until the lines below set them.
    static_cast<HandSources&>(job) = handSources(args);
    job.annotate = args.value("--annotate");
    job.tiles = args.value("--tiles");
    job.json = args.has("--json");
    job.allScores = args.has("--all-scores");
    job.verbose = args.has("--verbose");
    std::vector<std::string> inputs = {job.input};
    // The sample file or sheet counts as an input like the hand, so a picture output cannot
    // overwrite either of them.
    for (const std::string& i : givenValues(args, {"--samples", "--sheet"})) inputs.push_back(i);
    refuseClashes(inputs, givenValues(args, {"--annotate", "--tiles"}));
    return job;
}

// The sample set to recognise with: the file, or the sheet registered first.
std::vector<unsigned char> loadSamples(const ReadJob& job, const ParsedArgs& args, LogSink& log) {
    if (job.samples) {
        const std::string& path = *job.samples;
        std::vector<unsigned char> samples = readFileBytes(path);
        // Tested before the size so that a template file gets the message that says what to do,
        // not one about a byte count. The length test comes first because the string is built from
        // 8 bytes that must exist.
        if (samples.size() >= 8 && std::string(samples.begin(), samples.begin() + 8) == kTemplatesMagic) {
            throw CliError(path + " holds reader templates: read without --exact, or register the sheet "
                           "again with --exact");
        }
        // The size must match exactly, because later code finds a sample at kind * kTileBytes
        // without checking the length again.
        if (samples.size() != static_cast<size_t>(kSampleSetBytes)) {
            throw CliError(path + " holds " + std::to_string(samples.size()) + " bytes; a sample set holds " +
                           std::to_string(kSampleSetBytes));
        }
        return samples;
    }
    // The sheet has its own crop option, since --crop applies to the hand picture.
    CommandInput sheet = loadWithCrop(*job.sheet, args, "--sheet-crop");
    SheetResult r = registerSheet(sheet.frame, sheet.crop, log);
    if (r.count <= 0) {
        throw CliError("no slot found on the sheet " + *job.sheet + " (" + stopDescription(r.diagnosis.stop) +
                       "); nothing to recognise with" + (sheet.cropGiven ? "" : kCropHint));
    }
    // An incomplete set is still used. The warning goes to standard error, which keeps a JSON
    // report on standard output intact.
    if (r.count < kTileKinds) {
        std::fprintf(stderr, "tavrel read: warning: only %d slots found on %s; the missing samples are blank\n",
                     r.count, job.sheet->c_str());
    }
    // r.samples is a member and not a local variable, so without std::move the return would copy
    // the whole set.
    return std::move(r.samples);
}

// Needs a hand that recogniseHand has already filled in, because the labels come from row.kinds,
// which runs parallel to row.tiles.
void drawHand(RgbImage& picture, const HandResult& hand) {
    drawCrop(picture, hand.crop);
    for (int b = 0; b < 3; ++b) {
        const RowResult& row = hand.rows[b];
        for (size_t i = 0; i < row.tiles.size(); ++i) {
            const HiStatus& s = row.tiles[i];
            // Tile positions are relative to the crop, not to their row's band, so bandY is not
            // added here.
            drawTile(picture, s.x + hand.crop.x, s.y + hand.crop.y, s.w + 1, s.h + 1, kRowColours[b],
                     tileLabel(row.kinds[i]));
        }
    }
}

// Every row's tile images, each above the sample chosen for it, with kind and score.
RgbImage handTilesPicture(const HandResult& hand, const std::vector<unsigned char>& samples) {
    // Each row gives two sheet lines filled in the same order, so a tile and the sample chosen for
    // it share a column. The images are passed as pointers into the hand and `samples`, and both
    // outlive the tileSheet call.
    std::vector<TileSheetLine> lines;
    for (const RowResult& row : hand.rows) {
        TileSheetLine tiles, chosen;
        tiles.title = row.name + ": " + std::to_string(row.tiles.size()) + " tiles as cut";
        chosen.title = row.name + ": the sample chosen for each, kind and score";
        for (size_t i = 0; i < row.tiles.size(); ++i) {
            tiles.tiles.push_back(row.images.data() + i * kTileBytes);
            chosen.tiles.push_back(samples.data() + static_cast<size_t>(row.kinds[i]) * kTileBytes);
            // The newline makes a two-line caption, the kind above the score, and tileSheet
            // reserves the height for both.
            chosen.captions.push_back(tileLabel(row.kinds[i]) + "\n" + std::to_string(row.scores[i]));
        }
        lines.push_back(tiles);
        lines.push_back(chosen);
    }
    return tileSheet(lines);
}

// Takes the samples as well as the hand because --all-scores compares the tiles with the full set
// again; the hand itself is only asked for the chosen kind and its score.
std::string handJson(const CommandInput& in, const HandResult& hand, const ReadJob& job,
                     const std::vector<unsigned char>& samples) {
    JsonWriter w;
    w.beginObject().key("version").value(kTavrelJsonVersion);
    w.key("crop").beginObject().rect(in.crop.x, in.crop.y, in.crop.w, in.crop.h).endObject();
    w.key("rows").beginArray();
    int total = 0;
    for (const RowResult& row : hand.rows) {
        total += static_cast<int>(row.tiles.size());
        w.beginObject().key("name").value(row.name);
        // A band is as wide as the crop and guideY high, with its top bandY below the crop's top.
        w.key("band").beginObject().rect(in.crop.x, row.bandY + in.crop.y, in.crop.w, hand.guideY).endObject();
        w.key("count").value(static_cast<int>(row.tiles.size())).key("tiles").beginArray();
        for (size_t i = 0; i < row.tiles.size(); ++i) {
            w.beginObject();
            tileMembers(w, row.tiles[i], in.crop);
            w.key("sideways").value(row.tiles[i].naki != 0).key("kind").value(row.kinds[i]);
            w.key("name").value(tileName(row.kinds[i])).key("score").value(row.scores[i]);
            if (job.allScores) {
                w.key("all_scores").beginArray();
                for (int s : scoresAgainstAll(row.images.data() + i * kTileBytes, samples.data())) w.value(s);
                w.endArray();
            }
            w.endObject();
        }
        w.endArray().key("diagnosis");
        // Unlike the tiles, the diagnosis is relative to the band, so bandY is added as well. With
        // the crop at y = 100 and bandY = 50, a frame at y = 7 is reported at 157, just as a tile
        // at y = 57 is.
        diagnosisJson(w, row.diagnosis, in.crop.x, in.crop.y + row.bandY);
        w.endObject();
    }
    w.endArray().key("total").value(total);
    // The crop was written at the start of this object, so false avoids a second "crop" member.
    commonMembers(w, "read", "exact", in, false);
    // Dereferencing job.sheet relies on handSources having accepted exactly one of the two
    // sources.
    w.key("hand").value(in.frame.path).key("samples").value(job.samples ? *job.samples : *job.sheet);
    w.key("timings_ms").beginObject().key("load").fixed(in.loadMs, 3).key("crop").fixed(hand.cropMs, 3);
    w.key("detect").fixed(hand.detectMs, 3).key("recognise").fixed(hand.recogniseMs, 3).endObject();
    w.endObject();
    return w.text();
}

// An empty row still gets its line with a count of 0, but no scores line.
void printHand(const HandResult& hand) {
    for (const RowResult& row : hand.rows) {
        std::string names, scores;
        for (size_t i = 0; i < row.tiles.size(); ++i) {
            names += " " + tileName(row.kinds[i]);
            scores += " " + std::to_string(row.scores[i]);
        }
        std::printf("%s (%zu):%s\n", row.name.c_str(), row.tiles.size(), names.c_str());
        if (!row.tiles.empty()) std::printf("  scores:%s\n", scores.c_str());
    }
}

}  // namespace

// The order matters on failure: the annotated picture and the JSON report come out before the
// error is thrown, so they can show why no slot was found, while the sample set is written only
// once at least one slot exists.
int runExactRegister(const ParsedArgs& args) {
    const RegisterJob job = registerOptions(args);
    LogSink log(job.verbose);
    const CommandInput in = loadWithCrop(job.input, args, "--crop");
    SheetResult r = registerSheet(in.frame, in.crop, log);

    // Drawn even when nothing was found; the picture then shows only the crop outline.
    if (job.annotate) {
        RgbImage picture = framePicture(in.frame);
        drawSheet(picture, r);
        writePicture(*job.annotate, picture);
    }
    if (r.count <= 0) {
        if (job.json) std::printf("%s\n", sheetJson(in, r).c_str());
        throw CliError("no slot found on " + job.input + ": " + stopDescription(r.diagnosis.stop) +
                       "; no sample set written" + (in.cropGiven ? "" : kCropHint));
    }
    writeFileBytes(job.output, r.samples.data(), r.samples.size());
    if (job.tiles) writePicture(*job.tiles, sampleSheetPicture(r.samples));
    // Returns here so that standard output holds the JSON document and none of the text messages
    // below.
    if (job.json) {
        std::printf("%s\n", sheetJson(in, r).c_str());
        return 0;
    }
    std::printf("found %d of 36 slots; sample set written to %s\n", r.count, job.output.c_str());
    // Slots are found in order, so the missing ones run from r.count upwards: a count of 30
    // reports slots 30 to 33. The last two of the 36 slots have no tile kind and cause no warning.
    if (r.count < kTileKinds) std::printf("warning: slots %d to 33 were not found; their samples are blank\n", r.count);
    if (job.annotate) std::printf("annotated sheet written to %s\n", job.annotate->c_str());
    return 0;
}

// Loads the samples before the hand, so an unusable sample source ends the command before the hand
// picture is opened. Detection must precede recognition, which works on the tiles it found, and
// all drawing and reporting needs the kinds and scores from recognition.
int runExactRead(const ParsedArgs& args) {
    const ReadJob job = readOptions(args);
    LogSink log(job.verbose);
    const std::vector<unsigned char> samples = loadSamples(job, args, log);
    const CommandInput in = loadWithCrop(job.input, args, "--crop");
    HandResult hand = detectHand(in.frame, in.crop, log);
    recogniseHand(hand, samples.data());

    if (job.annotate) {
        RgbImage picture = framePicture(in.frame);
        drawHand(picture, hand);
        writePicture(*job.annotate, picture);
    }
    if (job.tiles) writePicture(*job.tiles, handTilesPicture(hand, samples));
    if (job.json) {
        std::printf("%s\n", handJson(in, hand, job, samples).c_str());
    } else {
        printHand(hand);
        if (job.annotate) std::printf("annotated hand written to %s\n", job.annotate->c_str());
    }
    const int dora = static_cast<int>(hand.rows[0].tiles.size()), standing = static_cast<int>(hand.rows[1].tiles.size()),
              called = static_cast<int>(hand.rows[2].tiles.size());
    // Finding no tile is not treated as a failure: it gives a note on standard error, notAHand
    // accepts the zero counts, and the command returns 0.
    if (dora + standing + called == 0) {
        std::fprintf(stderr, "tavrel read: no tile found in any row of %s%s\n", job.input.c_str(),
                     in.cropGiven ? "" : kCropHint);
    }
    // Judged last, so the pictures and the report are already out when this throws. A hand row of
    // 18 tiles, for example, is printed in full and then refused because it exceeds 14.
    const std::string why = notAHand(dora, standing, called);
    if (!why.empty()) throw CliError(job.input + " is not a winning hand: " + why + "; is it a sample sheet?");
    return 0;
}

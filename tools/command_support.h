// What the register and read commands of both paths share: loading the picture with its crop,
// the output paths and their checks, the drawing of annotations and tile sheets, the JSON
// members every report carries, the tool's own progress lines and the judgement of a reading
// that cannot be a winning hand.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "tools/annotate.h"
#include "tools/cli_args.h"
#include "tools/frame_source.h"

using Clock = std::chrono::steady_clock;

// Milliseconds since `start`.
double msSince(Clock::time_point start);

// A picture loaded as a camera frame, with the crop to use on it.
struct CommandInput {
    Frame frame;
    CropRect crop;
    bool cropGiven = false;  // false: the whole frame
    double loadMs = 0;
};

// Loads the picture (a raw NV21 frame with --size) and resolves the crop option `cropOption`
// (the whole frame when it is absent).
CommandInput loadWithCrop(const std::string& path, const ParsedArgs& args, const char* cropOption);

// What a read command reads: the HAND picture and where its samples come from, exactly one of
// --samples FILE and --sheet SHEET (--sheet-crop only with --sheet).
struct HandSources {
    std::string input;
    const std::string* samples = nullptr;
    const std::string* sheet = nullptr;
};

// The HAND positional and its sample source; throws a usage CliError when neither or both are
// given, or --sheet-crop without --sheet.
HandSources handSources(const ParsedArgs& args);

// The -o / --output value, or nullptr.
const std::string* outputOption(const ParsedArgs& args);

// The values of the given options that were given, in order.
std::vector<std::string> givenValues(const ParsedArgs& args, const std::vector<const char*>& options);

// Throws a usage CliError when an output path is an input or another output of the command
// (compared as files, see pathClash), before anything is read or written.
void refuseClashes(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// Writes the picture as a PNG, whole or not at all; throws a CliError when it cannot.
void writePicture(const std::string& path, const RgbImage& picture);

// Drawing of the annotations: outline thickness and label scale for a picture, so that labels
// read at 1x (at least 2 x 2 pixels per font pixel).
int outlineThickness(const RgbImage& picture);
int labelScale(const RgbImage& picture);

extern const Colour kRowColours[3];  // dora, hand, called
extern const Colour kUncertainColour;
extern const Colour kSlotColour;
extern const Colour kCropColour;
extern const Colour kLabelBackground;

// The crop's outline, one pixel outside it.
void drawCrop(RgbImage& picture, const CropRect& crop);
// A tile's outline (pixels x .. x + w - 1, y .. y + h - 1, picture coordinates) with `label`
// inside its top-left corner, and `lower` (when not empty) inside its bottom-left corner.
void drawTile(RgbImage& picture, int x, int y, int w, int h, Colour colour, const std::string& label,
              const std::string& lower = std::string());

// One line of a tile sheet: a title, tile images (64 x 96, 0/255; null leaves a gap) and a
// caption under each (lines separated by '\n').
struct TileSheetLine {
    std::string title;
    std::vector<const unsigned char*> tiles;
    std::vector<std::string> captions;
};

// A contact sheet of tile images, the lines one under the other, each with its title and captions.
RgbImage tileSheet(const std::vector<TileSheetLine>& lines);

// The members every report of the tool carries besides what its path wrote: the command, the
// path ("reader" or "exact"), the frame's size and, with `crop`, the crop (picture coordinates).
void commonMembers(JsonWriter& w, const char* command, const char* path, const CommandInput& in, bool crop);

// The tool's own progress lines ("tavrel: ..." on standard error) with --verbose.
class Progress {
public:
    explicit Progress(bool verbose) : verbose_(verbose) {}
    void say(const std::string& line) const;

private:
    bool verbose_;
};

// Why a reading cannot be a winning hand ("" when it can be): more tiles in the hand row than
// 14, more called tiles than four kongs (16) or more dora indicators than the record holds
// (12). A sample sheet read as a hand fails this; a count the reader's checks find wrong does not.
std::string notAHand(int dora, int hand, int called);

// tavrel register and tavrel read: their options and help, and the choice of path (the robust
// reader by default, the library's exact path with --exact).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli_args.h"
#include "tools/commands.h"
#include "tools/exact_commands.h"
#include "tools/frame_source.h"
#include "tools/reader_commands.h"
#include "tools/score_commands.h"

namespace {

// Declares what register and read accept on the command line and sends each to one of two
// implementations. Both commands parse their arguments, answer --help, and then let --exact choose
// between the exact path and the robust reader, whose return value becomes the command's own. The
// option tables cover both paths at once, so an option that suits only one of them gets through
// parsing and has to be refused later by the path that was chosen. The help texts describe both
// paths and must be kept in step with these tables.
const char kRegisterHelp[] =
    "usage: tavrel register SHEET -o TEMPLATES.rt [--crop X,Y,W,H] [--annotate OUT.png] [--json]\n"
    "                       [--size WxH] [--verbose]\n"
    "       tavrel register --exact SHEET -o SAMPLES.bin [--crop X,Y,W,H] [--annotate OUT.png]\n"
    "                       [--tiles OUT.png] [--json] [--size WxH] [--verbose]\n"
    "\n"
    "Locates the 36 slots of a photographed sample sheet (4 rows of 9: the 34 tile kinds in sample\n"
    "order, then two spare slots) and writes what tavrel read needs. By default the robust reader\n"
    "registers the sheet and writes its templates (a file starting with TAVRELRT). With --exact the\n"
    "library's exact path, the app's original algorithm (as TavrelDetector), writes its sample set:\n"
    "the 34 normalised tile images (208896 bytes).\n"
    "The crop defaults to the whole picture. The exact path, like the app, expects the camera's\n"
    "guide rectangle as its crop and seldom finds a sheet in a whole photo: give the guide with\n"
    "--crop.\n"
    "  --exact             the library's exact path instead of the robust reader\n"
    "  --annotate OUT.png  the photo with every slot found drawn, numbered and named\n"
    "  --json              print one JSON object (docs/json.md; picture coordinates)\n"
    "  --tiles OUT.png     with --exact: the 34 normalised samples, in four lines of nine\n"
    "  --size WxH          SHEET is a raw NV21 frame of that size\n"
    "  --verbose           the tool's steps (reader) or the library's log lines (--exact) on\n"
    "                      standard error\n"
    "Every output is written whole or not at all; an output may not be the input or another\n"
    "output. Exit status 1 when the sheet is not registered (no file is written).\n";

// Worked example of the bands described here: with a crop 400 rows high, each band is 400 / 4 + 10
// = 110 rows high, and they start at rows 0, 2 x 400 / 5 - 10 = 150 and 4 x 400 / 5 - 10 = 310.
const char kReadHelp[] =
    "usage: tavrel read HAND (--samples TEMPLATES.rt | --sheet SHEET) [--crop X,Y,W,H]\n"
    "                   [--sheet-crop X,Y,W,H] [--annotate OUT.png] [--json] [--size WxH] [--verbose]\n"
    "       tavrel read --exact HAND (--samples SAMPLES.bin | --sheet SHEET) [...] [--tiles OUT.png]\n"
    "                   [--all-scores]\n"
    "\n"
    "Finds the three rows of a photographed winning hand inside the crop (dora indicators at the\n"
    "top, hand tiles in the middle, called tiles at the bottom: bands cropH / 4 + 10 rows high at\n"
    "crop rows 0, 2 cropH / 5 - 10 and 4 cropH / 5 - 10) and recognises every tile of every row.\n"
    "By default the robust reader finds rows of any length anywhere in their band and prints each\n"
    "row as tile names (NAME? for an uncertain tile, [NAME] for a sideways one), then the checks\n"
    "(tile count, a kind more than 4 times, uncertain tiles, rows cut off by the crop). With\n"
    "--exact the library's exact path, the app's original algorithm (as TavrelResultDetector),\n"
    "finds the rows and the nearest-template recogniser prints each tile with its score (lower is\n"
    "closer; 1000 marks a tile taken as blank).\n"
    "The crop defaults to the whole picture. The exact path, like the app, expects the camera's\n"
    "guide rectangle as its crop and seldom finds a row in a whole photo: give the guide with\n"
    "--crop.\n"
    "  --samples FILE      what tavrel register wrote (reader templates; with --exact a sample set)\n"
    "  --exact             the library's exact path instead of the robust reader\n"
    "  --sheet SHEET       register this sample sheet first (its crop: --sheet-crop, else whole)\n"
    "  --annotate OUT.png  the photo with every tile drawn, coloured by row, with its kind\n"
    "  --json              print one JSON object (docs/json.md: rows, bands and tiles in picture\n"
    "                      coordinates, kinds, names, scores, checks, timings)\n"
    "  --all-scores        with --exact --json: each tile's score against all 34 samples as well\n"
    "  --tiles OUT.png     with --exact: every normalised tile image above the sample chosen for\n"
    "                      it, a pair of lines per row, with the kinds and scores\n"
    "  --size WxH          HAND (and SHEET) are raw NV21 frames of that size\n"
    "  --verbose           the tool's steps (reader) or the library's log lines (--exact) on\n"
    "                      standard error\n"
    "  --score             score the hand read (robust reader only): the hand row is the concealed\n"
    "                      tiles (its last tile the winning one unless --win), the called row the\n"
    "                      melds, the dora row the indicators (unless --dora), the red fives the\n"
    "                      reader flagged; takes the situation options of tavrel score (see\n"
    "                      tavrel score --help) and --red TILES for red fives it did not flag;\n"
    "                      refuses a reading with uncertain tiles or failed checks\n"
    "Exit status 1 when the picture cannot be read, or when what was read cannot be a winning\n"
    "hand (more tiles than a hand shows: a sample sheet, say); the reading is printed first.\n";

}  // namespace

int runRegister(int argc, char** argv, int first) {
    // The flag beside each name says whether the option takes a value: true for -o, false for
    // --json. --tiles is listed although only the exact path uses it, so that the reader path can
    // answer with a hint to add --exact instead of calling it unknown.
    ParsedArgs args = parseArgs(argc, argv, first,
                                {{"-o", true}, {"--output", true}, {"--crop", true}, {"--annotate", true},
                                 {"--tiles", true}, {"--size", true}, {"--json", false}, {"--verbose", false},
                                 {"--exact", false}},
                                "register");
    // Comes before the choice of path, so neither path's checks for a missing sheet or output can
    // get in the way of the help.
    if (args.has("--help")) {
        std::fputs(kRegisterHelp, stdout);
        return 0;
    }
    // The two paths write different template formats, so a sheet registered with --exact must also
    // be read with --exact. Each function gets the same parsed arguments and does its own checks
    // of what is required.
    return args.has("--exact") ? runExactRegister(args) : runReaderRegister(args);
}

int runRead(int argc, char** argv, int first) {
    // A named vector rather than a list in the call, because the scoring options are appended
    // before parsing. --tiles and --all-scores belong to the exact path and are refused by
    // readOptions when --exact is absent.
    std::vector<OptionInfo> options = {{"--samples", true}, {"--sheet", true}, {"--crop", true}, {"--sheet-crop", true},
                                       {"--annotate", true}, {"--tiles", true}, {"--size", true}, {"--json", false},
                                       {"--all-scores", false}, {"--verbose", false}, {"--exact", false},
                                       {"--score", false}};
    // The begin and end iterators come from two separate calls, so scoreOptions must return a
    // reference to one lasting container; a fresh vector from each call would make the range
    // invalid. These options are accepted by the parser even when --score is absent.
    options.insert(options.end(), scoreOptions().begin(), scoreOptions().end());  // read --score
    ParsedArgs args = parseArgs(argc, argv, first, options, "read");
    if (args.has("--help")) {
        std::fputs(kReadHelp, stdout);
        return 0;
    }
    // Refused here, before the paths part, because scoring works on the ReaderHand that only the
    // robust reader produces. It counts as a usage error, and no picture has been loaded yet.
    if (args.has("--exact") && args.has("--score")) {
        throw CliError("--score scores the robust reader's reading: drop --exact", kExitUsage);
    }
    // The status passes through unchanged: on the reader path it is the scoring status with
    // --score and 0 without it, while failures leave as CliError.
    return args.has("--exact") ? runExactRead(args) : runReaderRead(args);
}

// tavrel: runs the library's camera workflows on photos and raw NV21 frames (preview decoders,
// sample sheet registration, winning-hand reading).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/commands.h"
#include "tools/frame_source.h"

namespace {

// Goes to standard output when help is asked for, and to standard error after a missing or unknown
// command, so redirected output holds it only on request.
const char kUsage[] =
    "usage: tavrel COMMAND [options]\n"
    "\n"
    "Runs the tile-reading library on photos (PNG or JPEG, converted to an NV21 camera frame) or\n"
    "on raw NV21 frames (give --size WxH).\n"
    "\n"
    "commands:\n"
    "  preview FRAME --mode rgb|gray|bin -o OUT.png   the three preview decoders\n"
    "  register SHEET -o TEMPLATES.rt                 locate the 36 slots of a sample sheet and\n"
    "                                                 write the reader's templates (--exact: the\n"
    "                                                 exact path's sample set, -o SAMPLES.bin)\n"
    "  read HAND (--samples FILE | --sheet SHEET)     find the three rows of a hand and recognise\n"
    "                                                 every tile\n"
    "  convert PICTURE -o OUT.nv21                    write the NV21 frame the tool makes of a photo\n"
    "  score HAND [situation options]                 riichi scoring of a hand in mpsz notation\n"
    "\n"
    "register and read use the robust reader by default; --exact runs the library's exact path,\n"
    "the app's original algorithm. Every command takes --help; --verbose shows the steps (the\n"
    "library's log lines with --exact) on standard error. Pictures up to 50 megapixels.\n"
    "Exit status: 0 on success, 1 for unusable input, 2 for a wrong command line.\n";

}  // namespace

// Picks the workflow by the first argument and passes it the whole argv with index 2, the first
// argument after the command. The workflow's return value becomes the exit status, and exceptions
// that reach the handlers below become one line on standard error and a status.
int main(int argc, char** argv) {
    // Must come before argv[1] is read, since without a command there is no such argument to build
    // the string from.
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    // Declared outside the try block so that the handlers can still name the command in their
    // messages.
    const std::string command = argv[1];
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (command == "preview") return runPreview(argc, argv, 2);
        if (command == "register") return runRegister(argc, argv, 2);
        if (command == "read") return runRead(argc, argv, 2);
        if (command == "convert") return runConvert(argc, argv, 2);
        if (command == "score") return runScore(argc, argv, 2);
        std::fprintf(stderr, "tavrel: unknown command \"%s\"\n\n%s", command.c_str(), kUsage);
        return kExitUsage;
    } catch (const CliError& e) {
        // The error carries its own status, so code that throws it decides between unusable input
        // and a wrong command line.
        std::fprintf(stderr, "tavrel %s: %s\n", command.c_str(), e.what());
        return e.status;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler has to stand before the
        // general one, whose what() text would differ between standard libraries.
        std::fprintf(stderr, "tavrel %s: out of memory\n", command.c_str());
        return kExitInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrel %s: %s\n", command.c_str(), e.what());
        return kExitInput;
    }
}

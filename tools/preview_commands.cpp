// tavrel preview and tavrel convert: the whole-frame decoders, and the NV21 frame made of a photo.
// Both write their output whole or not at all, never over their input.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nv21/nv21.h"
#include "tools/cli_args.h"
#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/frame_source.h"
#include "tools/log_sink.h"

namespace {

// Runs two commands that share one route: parse the options, answer --help early, refuse clashing
// paths, load the picture as an NV21 frame and write the result. Preview decodes the frame back to
// packed colours and writes a PNG, while convert writes the frame's bytes as they are. The usage
// checks made here throw CliError with kExitUsage before a frame is loaded, and success returns 0.
const char kPreviewHelp[] =
    "usage: tavrel preview FRAME --mode rgb|gray|bin -o OUT.png [--size WxH] [--verbose]\n"
    "\n"
    "Decodes the whole frame with one of the library's preview decoders and writes it as a PNG:\n"
    "  rgb   colour (the library's integer conversion)\n"
    "  gray  (r + g + b) / 3\n"
    "  bin   white where r + g + b > 383, else black\n"
    "FRAME is a PNG or JPEG (converted to NV21 first) or, with --size WxH, a raw NV21 frame.\n";

const char kConvertHelp[] =
    "usage: tavrel convert PICTURE -o OUT.nv21\n"
    "\n"
    "Writes the NV21 frame that the other commands make of a PNG or JPEG (full-range BT.601 in\n"
    "integers, chroma from the rounded mean of each 2 x 2 block) and prints its size.\n";

}  // namespace

int runPreview(int argc, char** argv, int first) {
    ParsedArgs args = parseArgs(argc, argv, first,
                                {{"--mode", true}, {"-o", true}, {"--output", true}, {"--size", true},
                                 {"--verbose", false}},
                                "preview");
    // Answered before FRAME, --mode and -o are asked for, so help works without them.
    if (args.has("--help")) {
        std::fputs(kPreviewHelp, stdout);
        return 0;
    }
    const std::string& input = onePositional(args, "FRAME");
    const std::string& mode = requireValue(args, "--mode", "the decoder");
    if (mode != "rgb" && mode != "gray" && mode != "bin") {
        throw CliError("--mode is rgb, gray or bin, not \"" + mode + "\"", kExitUsage);
    }
    // -o is looked up first, so it wins when both spellings are given.
    const std::string* out = args.value("-o") ? args.value("-o") : args.value("--output");
    if (!out) throw CliError("the output file is missing (-o OUT.png)", kExitUsage);
    refuseClashes({input}, {*out});
    FrameSize size;
    const bool raw = args.value("--size") != nullptr;
    // Filled only when --size is given; otherwise loadFrame gets a null pointer, so the unset size
    // is not used.
    if (raw) size = parseSize(*args.value("--size"), "--size");

    LogSink log(args.has("--verbose"));
    Frame frame = loadFrame(input, raw ? &size : nullptr);
    // One value per pixel, so 640 x 480 needs 307200. The cast makes the product a size_t rather
    // than an int.
    std::vector<int32_t> argb(static_cast<size_t>(frame.width) * frame.height);
    const int64_t length = static_cast<int64_t>(frame.nv21.size());
    // The mode check above guarantees that exactly one of these three decoders runs. A new mode
    // needs a branch here too, or the zero-filled buffer would be written as the picture.
    if (mode == "rgb") decodeNv21ToRgb(frame.nv21.data(), length, frame.width, frame.height, argb.data());
    if (mode == "gray") decodeNv21ToGray(frame.nv21.data(), length, frame.width, frame.height, argb.data());
    if (mode == "bin") decodeNv21ToBin(frame.nv21.data(), length, frame.width, frame.height, argb.data());

    RgbImage picture = argbToRgb(argb, frame.width, frame.height);
    std::string error;
    if (!writePng(*out, picture, error)) throw CliError(error);
    std::printf("%s preview of %s (%d x %d) written to %s\n", mode.c_str(), input.c_str(), frame.width,
                frame.height, out->c_str());
    return 0;
}

int runConvert(int argc, char** argv, int first) {
    ParsedArgs args = parseArgs(argc, argv, first, {{"-o", true}, {"--output", true}}, "convert");
    if (args.has("--help")) {
        std::fputs(kConvertHelp, stdout);
        return 0;
    }
    const std::string& input = onePositional(args, "PICTURE");
    const std::string* out = args.value("-o") ? args.value("-o") : args.value("--output");
    if (!out) throw CliError("the output file is missing (-o OUT.nv21)", kExitUsage);
    refuseClashes({input}, {*out});
    // Convert has no --size option, so it passes no raw frame size.
    Frame frame = loadFrame(input, nullptr);
    // NV21 holds a full-size Y plane and half as many chroma bytes: 640 x 480 gives 307200 +
    // 153600 = 460800.
    writeFileBytes(*out, frame.nv21.data(), frame.nv21.size());
    std::printf("%s: %d x %d NV21 frame (%zu bytes) written to %s\n", input.c_str(), frame.width, frame.height,
                frame.nv21.size(), out->c_str());
    return 0;
}

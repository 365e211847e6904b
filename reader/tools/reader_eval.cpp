// Development driver of the reader: registers sample sheets and reads hands from raw NV21
// frames and prints one JSON line per job, with the time the reader took.
//
// A job is one line of words (from the command line, or one per line on standard input with
// "-"):
//   register NAME FRAME.nv21 WIDTH HEIGHT CROPX CROPY CROPW CROPH TEMPLATES_OUT
//   read     NAME FRAME.nv21 WIDTH HEIGHT CROPX CROPY CROPW CROPH TEMPLATES_IN|-
// Rectangles in the output are in crop coordinates.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "reader/reader.h"

namespace {

// False means that the file could not be opened. An empty file still returns true with no bytes,
// so it is the size check in runJob that turns it away.
bool readBytes(const std::string& path, std::vector<unsigned char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Puts a backslash before each quote and backslash so that names, paths and messages can sit
// inside a JSON string: a"b becomes a\"b. Other bytes pass through unchanged.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Errors of a job go to standard output as its JSON line, in place of the result line. The flush
// lets a program that feeds jobs through a pipe see the answer before it sends the next job.
void fail(const std::string& name, const std::string& message) {
    std::printf("{\"name\": \"%s\", \"error\": \"%s\"}\n", escaped(name).c_str(), escaped(message).c_str());
    std::fflush(stdout);
}

// Returns 0 when a result line was printed, 1 when the job failed and fail() printed its line, and
// 2 for malformed words, which produce only the usage text on standard error.
int runJob(const std::vector<std::string>& words) {
    if (words.size() != 10 || (words[0] != "register" && words[0] != "read")) {
        std::fprintf(stderr, "usage: reader_eval register|read NAME FRAME W H CX CY CW CH TEMPLATES\n");
        return 2;
    }
    const std::string& name = words[1];
    std::vector<unsigned char> frame;
    if (!readBytes(words[2], frame)) {
        fail(name, "cannot read " + words[2]);
        return 1;
    }
    int v[6];
    for (int k = 0; k < 6; ++k) v[k] = std::stoi(words[3 + k]);
    const int width = v[0], height = v[1], cx = v[2], cy = v[3], cw = v[4], ch = v[5];
    // An NV21 frame takes one byte per pixel plus half as much again for colour, so 640 x 480
    // needs 460800 bytes. A longer file is accepted. The product is formed in 64 bits so that
    // large dimensions do not overflow it.
    if (width <= 0 || height <= 0 || cx < 0 || cy < 0 || cw <= 0 || ch <= 0 || cx + cw > width || cy + ch > height ||
        static_cast<int64_t>(frame.size()) < static_cast<int64_t>(width) * height * 3 / 2) {
        fail(name, "frame size or crop does not fit the file");
        return 1;
    }
    // Started after the frame is in memory, so reading the frame file is not part of the reported
    // time.
    auto start = std::chrono::steady_clock::now();
    if (words[0] == "register") {
        ReaderSheet sheet = readerRegisterSheetNv21(frame.data(), static_cast<int64_t>(frame.size()), width, height,
                                                    cx, cy, cw, ch);
        // Taken before the templates are written, which keeps file output out of the figure.
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::string error;
        // Templates are written only for a sheet that is ok. A sheet that is not ok still gets a
        // normal result line and status 0, and the output file is not touched.
        if (sheet.ok && !readerWriteTemplatesFile(sheet.templates, words[9], error)) {
            fail(name, error);
            return 1;
        }
        std::printf("{\"name\": \"%s\", \"job\": \"register\", \"ms\": %.3f, \"result\": %s}\n",
                    escaped(name).c_str(), ms, readerSheetJson(sheet).c_str());
    } else {
        ReaderTemplates templates;
        bool have = false;
        if (words[9] != "-") {
            std::string error;
            if (!readerReadTemplatesFile(words[9], templates, error)) {
                fail(name, error);
                return 1;
            }
            have = true;
        }
        // Restarted here because loading the templates above must not count as reading time.
        start = std::chrono::steady_clock::now();
        ReaderHand hand = readerReadHandNv21(frame.data(), static_cast<int64_t>(frame.size()), width, height, cx, cy,
                                             cw, ch, have ? &templates : nullptr);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("{\"name\": \"%s\", \"job\": \"read\", \"ms\": %.3f, \"result\": %s}\n", escaped(name).c_str(),
                    ms, readerHandJson(hand).c_str());
    }
    std::fflush(stdout);
    return 0;
}

// Splits at white space without any quoting, so a name or path given on standard input cannot
// contain a space. A blank line gives an empty list, which main skips.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "-") {
        std::string line;
        int status = 0;
        while (std::getline(std::cin, line)) {
            std::vector<std::string> words = splitWords(line);
            if (words.empty()) continue;
            int s = runJob(words);
            // A malformed line ends the whole run, whereas a failed job only marks the status: one
            // failure among many jobs gives exit status 1, and later successes do not clear it.
            if (s == 2) return 2;
            if (s) status = s;
        }
        return status;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    return runJob(words);
}

// Development driver of the reader: registers sample sheets and reads hands from raw NV21
// frames and prints one JSON line per job, with the time the reader took.
//
// A job is one line of words (from the command line, or one per line on standard input with
// "-"):
//   register NAME FRAME.nv21 WIDTH HEIGHT CROPX CROPY CROPW CROPH TEMPLATES_OUT
//   read     NAME FRAME.nv21 WIDTH HEIGHT CROPX CROPY CROPW CROPH TEMPLATES_IN|-
//   faces    NAME FRAME.nv21 WIDTH HEIGHT CROPX CROPY CROPW CROPH TEMPLATES_IN OUT.pgm
// "faces" writes a picture of the normalised faces: the 34 templates in the first rows, then
// one row per hand row with every tile in its best turn.
// Rectangles in the output are in crop coordinates. scripts/reader_eval.py and
// scripts/compare_outputs.sh run it from the build folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "nv21/nv21.h"
#include "reader/face_match.h"
#include "reader/locate_tiles.h"
#include "reader/reader.h"
#include "tools/frame_source.h"
#include "tools/output_file.h"

namespace {

// The whole file (the tool's reader: regular files only, within its size limit); false when it
// cannot be read.
bool readBytes(const std::string& path, std::vector<unsigned char>& bytes) {
    try {
        bytes = readFileBytes(path);
        return true;
    } catch (const CliError&) {
        return false;
    }
}

void fail(const std::string& name, const std::string& message) {
    std::printf("{\"name\": %s, \"error\": %s}\n", jsonQuoted(name).c_str(), jsonQuoted(message).c_str());
    std::fflush(stdout);
}

// The faces picture of a "faces" job.
int writeFaces(const std::vector<unsigned char>& frame, int width, int height, int cx, int cy, int cw, int ch,
               const ReaderTemplates& templates, const std::string& out) {
    std::vector<unsigned char> gray(static_cast<size_t>(cw) * ch);
    convertCropToGray(frame.data(), static_cast<int64_t>(frame.size()), width, height, cx, cy, cw, ch, gray.data());
    SceneMask scene = analyseScene(gray.data(), cw, ch);
    splitMergedRegions(scene);
    TileShape shape;
    shape.pitchRatio = templates.pitchRatio;
    shape.faceAspect = templates.faceAspect;
    shape.stripRatio = templates.stripRatio;
    std::vector<LocatedRow> rows = locateHandRows(gray.data(), cw, ch, scene, shape);
    std::vector<FaceTemplate> faces;
    for (int k = 0; k < kReaderKinds; ++k) faces.push_back(makeTemplate(templates.faces.data() + k * kFaceWidth * kFaceHeight));
    const int cellW = kFaceWidth + 2 * kFaceMargin + 2, cellH = kFaceHeight + 2 * kFaceMargin + 2;
    size_t most = 17;
    for (const LocatedRow& r : rows) most = std::max(most, r.tiles.size());
    const int pw = static_cast<int>(most) * cellW, ph = static_cast<int>(2 + rows.size()) * cellH;
    std::vector<unsigned char> pic(static_cast<size_t>(pw) * ph, 128);
    auto put = [&](const unsigned char* img, int iw, int ih, int col, int row) {
        for (int y = 0; y < ih; ++y) {
            for (int x = 0; x < iw; ++x) pic[static_cast<size_t>(row * cellH + 1 + y) * pw + col * cellW + 1 + x] = img[y * iw + x];
        }
    };
    for (int k = 0; k < kReaderKinds; ++k) {
        put(templates.faces.data() + k * kFaceWidth * kFaceHeight, kFaceWidth, kFaceHeight, k % 17, k / 17);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t i = 0; i < rows[r].tiles.size(); ++i) {
            const LocatedTile& t = rows[r].tiles[i];
            FaceMatch m = matchFace(rows[r].gray.data(), rows[r].frame.width, rows[r].frame.height, t.face, t.sideways, faces);
            std::vector<unsigned char> window((kFaceWidth + 2 * kFaceMargin) * (kFaceHeight + 2 * kFaceMargin));
            sampleFace(rows[r].gray.data(), rows[r].frame.width, rows[r].frame.height, t.face, m.turn, m.scale,
                       kFaceMargin, window.data());
            normaliseFace(window.data(), kFaceMargin);
            // Every kind's distance at the chosen turn and scale, nearest first.
            std::vector<std::pair<float, int>> all;
            for (int k = 0; k < kReaderKinds; ++k) {
                float best = 1e30f;
                for (int dy = -kFaceShift; dy <= kFaceShift; ++dy) {
                    for (int dx = -kFaceShift; dx <= kFaceShift; ++dx) best = std::min(best, faceDistance(window.data(), faces[k], dx, dy, nullptr));
                }
                all.push_back({best, k});
            }
            std::sort(all.begin(), all.end());
            std::printf("row %d tile %d [%.0f %.0f %.0f %.0f b%.0f seg %d %d h%.0f]: kind %d conf %.3f turn %d "
                        "scale %.2f shift %d %d |",
                        static_cast<int>(r), static_cast<int>(i), t.face.x0, t.face.x1, t.face.y0, t.face.y1,
                        t.face.bottom, t.segX0, t.segX1, rows[r].tileHeight, m.kind, m.confidence, m.turn, m.scale,
                        m.dx, m.dy);
            for (int k = 0; k < 5; ++k) std::printf(" %d:%.0f", all[k].second, all[k].first);
            std::printf("\n");
            put(window.data(), kFaceWidth + 2 * kFaceMargin, kFaceHeight + 2 * kFaceMargin, static_cast<int>(i),
                static_cast<int>(2 + r));
        }
    }
    const WriteResult written = writeFileAtomically(out, [&](std::FILE* f, std::string& error) {
        if (std::fprintf(f, "P5\n%d %d\n255\n", pw, ph) < 0 || std::fwrite(pic.data(), 1, pic.size(), f) != pic.size()) {
            error = "cannot write the faces picture";
            return false;
        }
        return true;
    });
    if (!written.ok) std::fprintf(stderr, "reader_eval: %s: %s\n", out.c_str(), written.reason.c_str());
    return written.ok ? 0 : 1;
}

int runJobOnce(const std::vector<std::string>& words) {
    if (words.size() == 11 && words[0] == "faces") {
        std::vector<unsigned char> frame;
        ReaderTemplates templates;
        std::string error;
        if (!readBytes(words[2], frame) || !readerReadTemplatesFile(words[9], templates, error)) {
            fail(words[1], "cannot read the frame or the templates");
            return 1;
        }
        return writeFaces(frame, std::stoi(words[3]), std::stoi(words[4]), std::stoi(words[5]), std::stoi(words[6]),
                          std::stoi(words[7]), std::stoi(words[8]), templates, words[10]);
    }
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
    if (width <= 0 || height <= 0 || cx < 0 || cy < 0 || cw <= 0 || ch <= 0 || cx + cw > width || cy + ch > height ||
        static_cast<int64_t>(frame.size()) < static_cast<int64_t>(width) * height * 3 / 2) {
        fail(name, "frame size or crop does not fit the file");
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    if (words[0] == "register") {
        ReaderSheet sheet = readerRegisterSheetNv21(frame.data(), static_cast<int64_t>(frame.size()), width, height,
                                                    cx, cy, cw, ch);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::string error;
        if (sheet.ok && !readerWriteTemplatesFile(sheet.templates, words[9], error)) {
            fail(name, error);
            return 1;
        }
        std::printf("{\"name\": %s, \"job\": \"register\", \"ms\": %.3f, \"result\": %s}\n",
                    jsonQuoted(name).c_str(), ms, readerSheetJson(sheet).c_str());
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
        start = std::chrono::steady_clock::now();
        ReaderHand hand = readerReadHandNv21(frame.data(), static_cast<int64_t>(frame.size()), width, height, cx, cy,
                                             cw, ch, have ? &templates : nullptr);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("{\"name\": %s, \"job\": \"read\", \"ms\": %.3f, \"result\": %s}\n", jsonQuoted(name).c_str(),
                    ms, readerHandJson(hand).c_str());
    }
    std::fflush(stdout);
    return 0;
}

// One job; a number that does not parse is a usage error.
int runJob(const std::vector<std::string>& words) {
    try {
        return runJobOnce(words);
    } catch (const std::logic_error&) {  // std::stoi's invalid_argument and out_of_range
        std::fprintf(stderr, "reader_eval: the sizes and the crop must be integers\n");
        return 2;
    }
}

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
            if (s == 2) return 2;
            if (s) status = s;
        }
        return status;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    return runJob(words);
}

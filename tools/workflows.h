// The two analysis workflows of the camera app, run through the library's functions as the
// native methods run them: sample sheet registration (crop conversion, sheet extraction,
// matching pipeline, normalisation of slots 0-33) and winning-hand detection (crop conversion,
// agariMain over the three bands), followed here by the nearest-template recognition of every
// tile of every row. Each result carries diagnostics read from the library's log lines: the row
// frame the probes measured and the reason a walk stopped.
#pragma once

#include <string>
#include <vector>

#include "core/tavrel_types.h"
#include "tools/frame_source.h"
#include "tools/log_sink.h"

// The row frame of one band or sheet as its four probes measured it (9999 marks a sample line
// without content), the frame derived from them, and why the walk stopped: "row_frame" (the
// frame failed the sanity test), "first_tile" (the first tile's power was 99 or less),
// "bounds" (a guess left the plane), "empty_place" (judged empty), "weak_tile" (power at or
// below the threshold), "row_length" (the row frame's width was used up), "full" (the list
// filled up) or "complete" (a sheet with all 36 slots).
struct WalkDiagnosis {
    bool haveFrame = false;
    int hits[4][4] = {};  // left, right, top, bottom; four sample lines each
    HiStatus frame = {};
    bool haveFirst = false;
    HiStatus first = {};  // the first tile of a hand row as the size search found it
    std::string stop;
};

struct SheetResult {
    CropRect crop;
    int count = 0;                        // slots found, as the registration entry returns it
    HiStatus slots[36] = {};              // crop coordinates, zero where not found
    std::vector<unsigned char> samples;   // 208896 bytes when count > 0
    WalkDiagnosis diagnosis;
    double cropMs = 0, extractMs = 0, normaliseMs = 0;
};

struct RowResult {
    std::string name;                   // "dora", "hand", "called"
    int bandY = 0;                      // the band's top row in the crop
    std::vector<HiStatus> tiles;        // crop coordinates
    std::vector<unsigned char> images;  // tiles.size() tile images
    std::vector<int> kinds;             // sampleNo per tile, after recognise()
    std::vector<int> scores;            // score per tile (1000 for a blank tile)
    WalkDiagnosis diagnosis;
};

struct HandResult {
    CropRect crop;
    int guideY = 0;
    RowResult rows[3];  // dora, hand, called: top to bottom
    double cropMs = 0, detectMs = 0, recogniseMs = 0;
};

// Registration of a sample sheet inside the crop; the log sink collects the library's lines.
SheetResult registerSheet(const Frame& frame, const CropRect& crop, LogSink& log);

// Detection of a winning hand inside the crop (no recognition yet).
HandResult detectHand(const Frame& frame, const CropRect& crop, LogSink& log);

// Recognises every tile of every row against the sample set (208896 bytes).
void recogniseHand(HandResult& hand, const unsigned char* samples);

// The score of one tile image against each of the 34 samples, compared as the recogniser
// compares them (no shift); HAKU's sample included, though the recogniser never compares it.
std::vector<int> scoresAgainstAll(const unsigned char* tile, const unsigned char* samples);

// The stop code of a walk in words for users ("weak_tile": the next tile's rectangle power was
// at or below the threshold ...).
std::string stopDescription(const std::string& stop);

// The library's name of a sampleNo ("WANZU_1" ... "TYUN").
std::string tileName(int sampleNo);
// A short label for drawings: "W1".."W9", "S1".."S9", "P1".."P9", "TON" ... "TYU".
std::string tileLabel(int sampleNo);

// Parses the log lines of one hand row walk or one sheet extraction into a diagnosis; `limit`
// is the mode's most tiles (0 for a sheet) and `count` the number stored.
WalkDiagnosis diagnose(const std::vector<std::string>& lines, int limit, int count);

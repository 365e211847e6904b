// Registration and hand reading through the library, timed, with log diagnostics.
#include "tools/workflows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "imgproc/pipelines.h"
#include "workflow/agari_hai.h"
#include "nv21/nv21.h"
#include "locate/normalise.h"
#include "locate/sample_sheet.h"
#include "recognise/nearest_template.h"
#include "recognise/template_compare.h"
#include "recognise/tile_codes.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds on a steady clock, so a change of the system time during a step can't
// distort the figure.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The gray plane is packed, crop.w bytes a row with no padding. The width is widened to size_t
// before the product, so a large crop can't overflow an int.
std::vector<unsigned char> cropGray(const Frame& frame, const CropRect& crop) {
    std::vector<unsigned char> gray(static_cast<size_t>(crop.w) * crop.h);
    convertCropToGray(frame.nv21.data(), static_cast<int64_t>(frame.nv21.size()), frame.width, frame.height, crop.x,
                      crop.y, crop.w, crop.h, gray.data());
    return gray;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Accepts exactly four integers: any character after them, even a newline, fills tail and makes
// the count 5. A line that fails partway has already overwritten the leading entries of out.
bool parseHits(const std::string& line, int out[4]) {
    char tail = 0;
    return std::sscanf(line.c_str(), "%d %d %d %d%c", &out[0], &out[1], &out[2], &out[3], &tail) == 4;
}

// The lines of one band's walk: from its banner to the line before the next banner.
std::vector<std::string> bandLines(const std::vector<std::string>& lines, const char* banner) {
    // The flag changes only at a banner, so lines before the first one are dropped, the banner
    // itself is kept, and the last band runs on to the end of the log.
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& l : lines) {
        const bool isBanner = l == "------TEHAI----\n" || l == "-------DORA----\n" || l == "------NAKI-----\n";
        if (isBanner) inside = (l == banner);
        if (inside) out.push_back(l);
    }
    return out;
}

}  // namespace

// One pass with a small state: side remembers the last label until its line of four hits arrives.
// Pass the lines of a single walk only, since a second frame would raise found past 4 and leave
// haveFrame false.
WalkDiagnosis diagnose(const std::vector<std::string>& lines, int limit, int count) {
    WalkDiagnosis d;
    int side = -1, found = 0;
    std::string stop;
    for (const std::string& l : lines) {
        // The row frame logs a label before each probe; the labels do not name the side probed.
        if (l == "top\n") side = 0;
        else if (l == "bottom\n") side = 1;
        else if (l == "left\n") side = 2;
        else if (l == "right\n") side = 3;
        else if (side >= 0 && parseHits(l, d.hits[side])) {
            // Clearing side means a later line of four numbers isn't taken for hits until another
            // label has been seen.
            ++found;
            side = -1;
        }
        // Each later match replaces stop, so the last reason logged is the one reported.
        if (startsWith(l, "ForkSystemError")) stop = "row_frame";
        else if (startsWith(l, "detect Hai No.")) {
            HiStatus& f = d.first;
            // All five numbers must parse before haveFirst is set; until then the fields of first
            // may be only partly filled.
            if (std::sscanf(l.c_str(), "detect Hai No. (%d %d ) : (%d  %d) =max =%d", &f.x, &f.y, &f.w, &f.h,
                            &f.signal) == 5) {
                d.haveFirst = true;
            }
        } else if (startsWith(l, "Error Extract Hai")) stop = "bounds";
        else if (l == "no eisit Hai\n") stop = "empty_place";
        else if (startsWith(l, "HAI DETECT END") || startsWith(l, "The signal is lower Threshold")) stop = "weak_tile";
        else if (startsWith(l, "HAI TOTAL LENGTH END")) stop = "row_length";
    }
    if (found == 4) {
        d.haveFrame = true;
        // Integer mean of the four sample lines: hits of 10, 11, 11 and 13 sum to 45 and give 11.
        auto edge = [](const int h[4]) { return (h[0] + h[1] + h[2] + h[3]) / 4; };
        d.frame.x = edge(d.hits[0]);
        d.frame.y = edge(d.hits[2]);
        // The second edge becomes a size, so x must be set first: edges at 12 and 212 give a width
        // of 200.
        d.frame.w = edge(d.hits[1]) - d.frame.x;
        d.frame.h = edge(d.hits[3]) - d.frame.y;
    }
    // Only a walk that logged no reason gets here, and limit and count then decide: 14 tiles with
    // limit 14 is "full", while limit 0 with 36 slots is "complete".
    if (stop.empty()) {
        if (limit > 0 && count >= limit) stop = "full";
        else if (limit == 0 && count == 36) stop = "complete";
        // A hand row whose first tile is too weak returns before its walk logs anything.
        else if (d.haveFirst && count == 0) stop = "first_tile";
        else stop = "unknown";
    }
    d.stop = stop;
    return d;
}

// The codes must match the strings diagnose stores; one without an entry, such as "unknown", gets
// the closing sentence.
std::string stopDescription(const std::string& stop) {
    static const struct {
        const char* code;
        const char* words;
    } kStops[] = {
        {"row_frame", "the probes found no frame of tiles that passes the row frame's sanity test"},
        {"first_tile", "the first tile's rectangle power was 99 or less"},
        {"bounds", "the next tile's place would leave the crop"},
        {"empty_place", "the next tile's place was judged empty"},
        {"weak_tile", "the next tile's rectangle power was at or below the threshold"},
        {"row_length", "the row frame's width was used up"},
        {"full", "the row's list is full"},
        {"complete", "all 36 slots were found"},
    };
    for (const auto& s : kStops) {
        if (stop == s.code) return s.words;
    }
    return "the library logged no reason";
}

std::string tileName(int sampleNo) {
    char buffer[1024];
    return getHaiName(sampleNo, buffer);
}

// Each suit takes nine numbers and the honours start at 27. For 13, 13 / 9 = 1 picks 'S' and 13 %
// 9 + 1 = 5, giving "S5"; 30 gives honours[3], "PEI". The range check comes first because both
// tables are indexed unchecked.
std::string tileLabel(int sampleNo) {
    static const char* const honours[] = {"TON", "NAN", "SHA", "PEI", "HAK", "HAT", "TYU"};
    if (sampleNo < 0 || sampleNo > 33) return "?";
    if (sampleNo >= 27) return honours[sampleNo - 27];
    static const char suits[] = {'W', 'S', 'P'};
    return std::string(1, suits[sampleNo / 9]) + std::to_string(sampleNo % 9 + 1);
}

// Slots are located on the plain gray crop, but their images are cut from the processed plane,
// which has the same size, so the coordinates fit both.
SheetResult registerSheet(const Frame& frame, const CropRect& crop, LogSink& log) {
    SheetResult r;
    r.crop = crop;
    Clock::time_point t0 = Clock::now();
    std::vector<unsigned char> gray = cropGray(frame, crop);
    r.cropMs = msSince(t0);

    // Taken just before the extraction, so the diagnosis sees none of the sink's earlier lines.
    const size_t mark = log.mark();
    t0 = Clock::now();
    std::memset(r.slots, 0, sizeof r.slots);
    r.count = extractSampleHai(crop.w, crop.h, gray.data(), r.slots);
    r.extractMs = msSince(t0);
    r.diagnosis = diagnose(log.since(mark), 0, r.count);

    t0 = Clock::now();
    std::vector<unsigned char> processed(gray.size());
    preImageProcessForMathing(crop.w, crop.h, gray.data(), processed.data());
    // With no slot found, samples stays empty. Otherwise the set has its full size even for a
    // partial sheet, and of the 36 slots only the first kTileKinds are cut.
    if (r.count > 0) {
        r.samples.assign(kSampleSetBytes, 0);
        arrangeHai(crop.w, crop.h, processed.data(), kTileKinds, r.samples.data(), r.slots);
    }
    r.normaliseMs = msSince(t0);
    return r;
}

HandResult detectHand(const Frame& frame, const CropRect& crop, LogSink& log) {
    HandResult r;
    r.crop = crop;
    Clock::time_point t0 = Clock::now();
    std::vector<unsigned char> gray = cropGray(frame, crop);
    r.cropMs = msSince(t0);

    const HandBands bands = handBands(crop.h);
    const int tehaiY = bands.tehaiY, nakiY = bands.nakiY;
    r.guideY = bands.guideY;
    // agariMain isn't told these sizes, so each store needs room for its row's limit in the table
    // below: 14, 12 and 16 images.
    std::vector<unsigned char> tehaiStore(14 * kTileBytes), doraStore(12 * kTileBytes), nakiStore(16 * kTileBytes);
    AgariHai record;
    const size_t mark = log.mark();
    t0 = Clock::now();
    // The band rows are passed dora first but the stores hand first; the types agree within each
    // group, so the compiler wouldn't notice a swap.
    agariMain(crop.w, crop.h, gray.data(), record, bands.doraY, tehaiY, nakiY, r.guideY, tehaiStore.data(), doraStore.data(),
              nakiStore.data());
    r.detectMs = msSince(t0);
    const std::vector<std::string> lines = log.since(mark);

    struct Band {
        const char* name;
        const char* banner;
        int y;
        const HiStatus* list;
        int count;
        int limit;
        const std::vector<unsigned char>* store;
    };
    // Listed top to bottom, though the library walks the hand first; the banner, not the position,
    // ties a row to its log lines.
    const Band rows[3] = {
        {"dora", "-------DORA----\n", bands.doraY, record.doraHai, record.doraNum, 12, &doraStore},
        {"hand", "------TEHAI----\n", tehaiY, record.tehaiHai, record.tehaiNum, 14, &tehaiStore},
        {"called", "------NAKI-----\n", nakiY, record.nakiHai, record.nakiNum, 16, &nakiStore},
    };
    for (int b = 0; b < 3; ++b) {
        RowResult& row = r.rows[b];
        row.name = rows[b].name;
        row.bandY = rows[b].y;
        for (int i = 0; i < rows[b].count; ++i) {
            HiStatus s = rows[b].list[i];
            // Tiles are measured from the top of their band, so one at y 12 in a band starting at
            // 300 lies at 312 in the crop. The bands span the full crop width, so x needs no
            // shift.
            s.y += rows[b].y;
            row.tiles.push_back(s);
        }
        // Keeps only the images of tiles found, so images and tiles stay in step by index.
        row.images.assign(rows[b].store->begin(), rows[b].store->begin() + static_cast<long>(rows[b].count) * kTileBytes);
        row.diagnosis = diagnose(bandLines(lines, rows[b].banner), rows[b].limit, rows[b].count);
    }
    return r;
}

void recogniseHand(HandResult& hand, const unsigned char* samples) {
    // The recogniser is handed a writable copy, which leaves the caller's const samples untouched.
    std::vector<unsigned char> sampleCopy(samples, samples + kSampleSetBytes);
    Clock::time_point t0 = Clock::now();
    for (RowResult& row : hand.rows) {
        const int n = static_cast<int>(row.tiles.size());
        row.kinds.assign(n, 0);
        row.scores.assign(n, 0);
        // Skipped for an empty row, where the vectors' data() may be null.
        if (n > 0) easyMatchingScored(row.images.data(), n, sampleCopy.data(), row.kinds.data(), row.scores.data());
    }
    hand.recogniseMs = msSince(t0);
}

// The result is indexed by sampleNo. Both images are compared through private copies, and
// reference is refilled for each sample, so samples must hold kTileKinds images of kTileBytes back
// to back.
std::vector<int> scoresAgainstAll(const unsigned char* tile, const unsigned char* samples) {
    std::vector<unsigned char> candidate(tile, tile + kTileBytes), reference(kTileBytes);
    std::vector<int> scores(kTileKinds);
    for (int k = 0; k < kTileKinds; ++k) {
        std::copy(samples + k * kTileBytes, samples + (k + 1) * kTileBytes, reference.begin());
        scores[k] = compareEx(candidate.data(), reference.data(), kTileWidth, kTileHeight, 0, 0);
    }
    return scores;
}

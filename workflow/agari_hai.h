// The winning-hand record, the workflow on the gray crop that fills it (three bands cut at
// fixed rows, each band's tiles located and normalised), and TavrelResultDetector's work from the
// NV21 frame to its outputs. No JNI here: the native method, the tool, the tests and the
// benchmarks call these directly.
//
// The exported functions run the fast paths and keep little scratch; the namespace `reference`
// holds the straightforward workflows, built on the reference functions all the way down, which
// they match in every output byte and log line.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/hand_bands.h"
#include "core/tavrel_types.h"
#include "imgproc/pipelines.h"

// The tiles of one winning hand, in band coordinates, with their counts.
class AgariHai {
public:
    // Zeroes the three lists and counts and sets every element of both code arrays to 37.
    AgariHai();
    // Logs the counts, then a header and one line per used entry for dora, tehai and naki.
    void showHaiStatus();

    HiStatus doraHai[12];
    HiStatus tehaiHai[14];
    HiStatus nakiHai[16];
    int doraNum;
    int tehaiNum;
    int nakiNum;
    int haiCodes1[17];  // initialised to 37, otherwise unused
    int haiCodes2[17];  // initialised to 37, otherwise unused
};

// Bands of guideY rows (0 outside the crop); tiles found on raw bands, cut from processed ones. Returns the total.
int agariMain(int w, int h, unsigned char* gray, AgariHai& record, int doraY, int tehaiY, int nakiY, int guideY,
              unsigned char* tehaiStore, unsigned char* doraStore, unsigned char* nakiStore);

// One fast hand detection's results: the three stores (hand, dora, called; each band's tile
// images, in `storeBlock` or in the caller's outputs) and the gray crop with the rows its preview needs (in `block`) live
// exactly as long as this object.
struct HandDetection {
    int result = 0;
    const unsigned char* stores[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<unsigned char[]> block;
    std::unique_ptr<unsigned char[]> storeBlock;
    const unsigned char* gray = nullptr;
    unsigned char* previewRows = nullptr;
    int cropW = 0, cropH = 0;
    bool storesAreOutputs = false;

    // The processed crop (the crop after the localisation pipeline), row by row into `out`; logs
    // nothing (the detection logged its line) and allocates nothing.
    void preview(PlaneRowSink& out) const;
};

// The output arrays a detection may cut its tile images straight into: each band's (hand, dora,
// called) with its length in bytes, and the fewest entries any of the four rectangle arrays has.
struct HandOutputs {
    unsigned char* images[3] = {nullptr, nullptr, nullptr};
    int64_t imageBytes[3] = {0, 0, 0};
    int64_t rectangles = 0;
};

// detectWinningHand in its scratch, handed back with its results (nothing copied out); same log lines. With
// `outputs`, the tile images are cut straight into them when every output holds what was found (the stores are
// then the outputs, and storesAreOutputs is set), after the call's last allocation; else, and without `outputs`,
// into a scratch block of their own, so that a call refused for a short output leaves every output as it was.
HandDetection detectWinningHandInScratch(const unsigned char* frame, int64_t frameLength, int width, int height,
                                         int cropX, int cropY, int cropW, int cropH, AgariHai& record,
                                         const HandOutputs* outputs = nullptr);

// TavrelResultDetector's work on a frame whose crop lies inside it, with the entry's log lines: each store holds
// (at least) its band's tile images, `processed` the crop after the localisation pipeline. Returns the total.
int detectWinningHand(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                      int cropW, int cropH, AgariHai& record, std::vector<unsigned char>& tehaiStore,
                      std::vector<unsigned char>& doraStore, std::vector<unsigned char>& nakiStore,
                      std::vector<unsigned char>& processed);

namespace reference {
// agariMain with its six band planes, the straightforward pipelines, walks and normalisation.
int agariMain(int w, int h, unsigned char* gray, AgariHai& record, int doraY, int tehaiY, int nakiY, int guideY,
              unsigned char* tehaiStore, unsigned char* doraStore, unsigned char* nakiStore);
// The entries' work on the reference crop conversion, agariMain, walks and pipelines.
int detectWinningHand(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                      int cropW, int cropH, AgariHai& record, std::vector<unsigned char>& tehaiStore,
                      std::vector<unsigned char>& doraStore, std::vector<unsigned char>& nakiStore,
                      std::vector<unsigned char>& processed);

}  // namespace reference

// easyMatching and its scored form (fast and straightforward), and writeAgariHai.
#include "recognise/nearest_template.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "imgproc/pipelines.h"
#include "recognise/template_compare.h"
#include "recognise/tile_codes.h"
#include "recognise/tile_kernels.h"
#include "core/tavrel_log.h"
#include "core/tavrel_types.h"

namespace {

// Score of a tile decided by the blank test, and the start value of the nearest-sample search;
// every comparison score is at most 255, so the first sample compared always replaces it.
constexpr int kBlankScore = 1000;
// getHaiName is given no length, so the buffers passed to it simply have this generous size; the
// snprintf calls are bounded by it.
constexpr int kNameBytes = 1024;

// Called once all tiles are decided, so these lines follow the log lines of every blank test. Both
// versions share it, which keeps their logs alike.
void logResults(int count, const int* results, const int* scores) {
    char name[kNameBytes];
    for (int i = 0; i < count; ++i) {
        getHaiName(results[i], name);
        LOGV("The result of %d is  %s(%d) =%d\n", i, name, results[i], scores[i]);
    }
}

// Packs every sample but HAKU (which is never compared) into kTileWords words each, noting
// which are two-level.
void packSamples(const TileKernels& k, const unsigned char* samples, std::vector<uint64_t>& bits, bool* twoLevel) {
    // HAKU keeps its slot too, so sample s always starts at word s * kTileWords. Its words and its
    // twoLevel flag are left unset here, and the search skips them.
    bits.resize(static_cast<size_t>(kTileKinds) * kTileWords);
    for (int s = 0; s < kTileKinds; ++s) {
        if (s == kSampleHaku) continue;
        twoLevel[s] = k.packTile(samples + static_cast<int64_t>(s) * kTileBytes, bits.data() + s * kTileWords);
    }
}

}  // namespace

void easyMatchingScored(unsigned char* tiles, int count, unsigned char* samples, int* results, int* scores) {
    LOGV("---easyMatching---\n");
    if (count <= 0) return;

    // Looked up once, so all tiles and samples of a call are packed and compared by the same set
    // of kernels.
    const TileKernels& k = tileKernels(activeKernelSet());
    std::vector<uint64_t> sampleBits;  // packed at the first tile that is compared at all
    bool sampleTwoLevel[kTileKinds] = {};
    uint64_t tileBits[kTileWords];
    char name[kNameBytes];
    for (int i = 0; i < count; ++i) scores[i] = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char* tile = tiles + static_cast<int64_t>(i) * kTileBytes;
        std::snprintf(name, sizeof name, "hai/__%d.raw", i);
        u_wtfile(tile, name, kTileBytes);

        int bestSample = 0;
        int bestScore = kBlankScore;
        // Blank means that fewer than 2% of the pixels are above 128. For 64 x 96 = 6144 pixels
        // the limit is 122.88, so 122 marked pixels still give HAKU and 123 go on to the
        // comparison. A blank tile keeps kBlankScore as its score.
        if (judgeHaku(tile, kTileWidth, kTileHeight) == 1) {
            bestSample = kSampleHaku;
        } else {
            // An empty vector means not packed yet. Packing happens at most once per call, and not
            // at all if every tile is blank.
            if (sampleBits.empty()) packSamples(k, samples, sampleBits, sampleTwoLevel);
            const bool tileTwoLevel = k.packTile(tile, tileBits);
            // HAKU has no marks to compare: only the blank test above decides it.
            for (int s = 0; s < kTileKinds; ++s) {
                if (s == kSampleHaku) continue;
                int score;
                // Counting bits stands for the byte difference only when both images have two
                // levels. If either has more, the pair is scored from the sum of its byte
                // differences, so one call may mix both ways and still compare the scores with
                // each other.
                if (tileTwoLevel && sampleTwoLevel[s]) {
                    const uint64_t* sampleWords = sampleBits.data() + s * kTileWords;
                    score = twoLevelTileScore(k.differingBits(tileBits, sampleWords, kTileWords), kTileWidth);
                } else {
                    const unsigned char* sample = samples + static_cast<int64_t>(s) * kTileBytes;
                    score = scoreFromExactSum(static_cast<int64_t>(k.absDiffSum(tile, sample, kTileBytes)), kTileWidth,
                                              kTileHeight);
                }
                // The strict comparison keeps the earlier sample on equal scores: if samples 4 and
                // 7 both score 12, 4 remains.
                if (score < bestScore) {
                    bestScore = score;
                    bestSample = s;
                }
            }
        }
        results[i] = bestSample;
        scores[i] = bestScore;
    }
    logResults(count, results, scores);
}

void easyMatching(unsigned char* tiles, int count, unsigned char* samples, int* results) {
    // The test comes before the cast because a negative count would turn into a huge size. With no
    // tiles the vector is empty, and easyMatchingScored returns before it touches scores.
    std::vector<int> scores(count > 0 ? static_cast<size_t>(count) : 0);
    easyMatchingScored(tiles, count, samples, results, scores.data());
}

namespace reference {

void easyMatchingScored(unsigned char* tiles, int count, unsigned char* samples, int* results, int* scores) {
    std::unique_ptr<unsigned char[]> tile(new unsigned char[kTileBytes]);
    std::unique_ptr<unsigned char[]> sample(new unsigned char[kTileBytes]);
    char name[kNameBytes];
    LOGV("---easyMatching---\n");
    if (count <= 0) return;

    for (int i = 0; i < count; ++i) scores[i] = 0;
    for (int i = 0; i < count; ++i) {
        getHaiImgFromArray(i, tiles, tile.get());
        std::snprintf(name, sizeof name, "hai/__%d.raw", i);
        u_wtfile(tile.get(), name, kTileBytes);

        int bestSample = 0;
        int bestScore = kBlankScore;
        if (reference::judgeHaku(tile.get(), kTileWidth, kTileHeight) == 1) {
            bestSample = kSampleHaku;
        } else {
            for (int s = 0; s < kTileKinds; ++s) {
                if (s == kSampleHaku) continue;
                getHaiImgFromArray(s, samples, sample.get());
                // Ranges of 0 reduce the shift grid of compareEx to the single unshifted position,
                // so this is a plain image difference, the same quantity the fast version computes
                // without a scratch plane.
                const int score = reference::compareEx(tile.get(), sample.get(), kTileWidth, kTileHeight, 0, 0);
                if (score < bestScore) {
                    bestScore = score;
                    bestSample = s;
                }
            }
        }
        results[i] = bestSample;
        scores[i] = bestScore;
    }
    logResults(count, results, scores);
}

void easyMatching(unsigned char* tiles, int count, unsigned char* samples, int* results) {
    std::vector<int> scores(count > 0 ? static_cast<size_t>(count) : 0);
    reference::easyMatchingScored(tiles, count, samples, results, scores.data());
}

}  // namespace reference

// Numbering starts at 0 in each call, so two calls with the same prefix produce the same names. A
// count of 0 or less hands over nothing, and a prefix too long for the buffer is cut off by
// snprintf.
void writeAgariHai(unsigned char* tiles, int count, const char* prefix) {
    std::unique_ptr<unsigned char[]> tile(new unsigned char[kTileBytes]);
    char name[kNameBytes];
    for (int j = 0; j < count; ++j) {
        getHaiImgFromArray(j, tiles, tile.get());
        std::snprintf(name, sizeof name, "hai/%s_%d.raw", prefix, j);
        u_wtfile(tile.get(), name, kTileBytes);
    }
}

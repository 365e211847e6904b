// easyMatching and its scored form, and writeAgariHai.
#include "recognise/nearest_template.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "imgproc/pipelines.h"
#include "recognise/template_compare.h"
#include "recognise/tile_codes.h"
#include "tavrel_log.h"
#include "tavrel_types.h"

namespace {

// Score of a tile decided by the blank test, and the start value of the nearest-sample search;
// every comparison score is at most 255, so the first sample compared always replaces it.
constexpr int kBlankScore = 1000;
constexpr int kNameBytes = 1024;

}  // namespace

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
        if (judgeHaku(tile.get(), kTileWidth, kTileHeight) == 1) {
            bestSample = kSampleHaku;
        } else {
            // HAKU has no marks to compare: only the blank test above decides it.
            for (int s = 0; s < kTileKinds; ++s) {
                if (s == kSampleHaku) continue;
                getHaiImgFromArray(s, samples, sample.get());
                const int score = compareEx(tile.get(), sample.get(), kTileWidth, kTileHeight, 0, 0);
                if (score < bestScore) {
                    bestScore = score;
                    bestSample = s;
                }
            }
        }
        results[i] = bestSample;
        scores[i] = bestScore;
    }

    for (int i = 0; i < count; ++i) {
        getHaiName(results[i], name);
        LOGV("The result of %d is  %s(%d) =%d\n", i, name, results[i], scores[i]);
    }
}

void easyMatching(unsigned char* tiles, int count, unsigned char* samples, int* results) {
    std::vector<int> scores(count > 0 ? static_cast<size_t>(count) : 0);
    easyMatchingScored(tiles, count, samples, results, scores.data());
}

void writeAgariHai(unsigned char* tiles, int count, const char* prefix) {
    std::unique_ptr<unsigned char[]> tile(new unsigned char[kTileBytes]);
    char name[kNameBytes];
    for (int j = 0; j < count; ++j) {
        getHaiImgFromArray(j, tiles, tile.get());
        std::snprintf(name, sizeof name, "hai/%s_%d.raw", prefix, j);
        u_wtfile(tile.get(), name, kTileBytes);
    }
}

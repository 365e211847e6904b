// mathingEx, its class searches, and the CorrelationResult record that carries their state. The
// fast and the straightforward searches share one body each and differ only in how a sample is
// scored: straight from the sample set, or copied out and scored by the straightforward sum.
#include "recognise/categorised_matcher.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "recognise/template_compare.h"
#include "recognise/tile_codes.h"
#include "core/tavrel_log.h"
#include "core/tavrel_types.h"

namespace {

constexpr int kTilesPerCall = 3;
// JIHAI has only seven numbers but also takes nine entries, so each group starts at a multiple of
// nine and the four fill the 36 candidates.
constexpr int kGroupSize = 9;
constexpr int kHonours = 7;
constexpr int kCandidateCount = 36;
// A score at or below this decides the tile at once, whatever the other scores are.
constexpr int kMatchThreshold = 10;
// Start value of sampleNo, maxHaiType, maxNo and maxCorr: no sample and no class.
constexpr int kUnset = 255;
constexpr int kNameBytes = 1024;
// Order in which the classes are offered for a tile's search.
constexpr int kSearchOrder[4] = {WANZU, SOUZU, PINZU, JIHAI};

// First entry of a class's group in CorrelationResult::candidates, or -1 for an unknown class.
int groupStart(int haiType) {
    // These are positions in candidates, not sample numbers: candidates begin with SOUZU, while
    // the sample set begins with WANZU (see searchClass). PINZU number 4 is candidate 13 but
    // sample 22.
    switch (haiType) {
        case SOUZU: return 0;
        case PINZU: return 9;
        case WANZU: return 18;
        case JIHAI: return 27;
        default: return -1;
    }
}

// The pointer leads into r itself, so writing through it changes the record. findingHai can use it
// untested because kSearchOrder holds only the four known classes.
int* classState(CorrelationResult& r, int haiType) {
    switch (haiType) {
        case PINZU: return &r.checkedPinzu;
        case WANZU: return &r.checkedWanzu;
        case SOUZU: return &r.checkedSouzu;
        case JIHAI: return &r.checkedJihai;
        default: return nullptr;
    }
}

// Prints nine flags from start, so start must be at most 27. For JIHAI the last two are padding
// that no search looks at.
void logGroup(const CorrelationResult& r, const char* title, int start) {
    LOGV("%s", title);
    for (int n = 0; n < kGroupSize; ++n) LOGV("%d ", r.candidates[start + n]);
    LOGV("\n");
}

}  // namespace

int CorrelationResult::findingHai() {
    for (int haiType : kSearchOrder) {
        int* state = classState(*this, haiType);
        // Skips closed classes (0) as well as those already searched for this tile (2).
        if (*state != 1) continue;
        if (haiType == WANZU) LOGV("wanzu\n");
        if (haiType == PINZU) LOGV("pinzu\n");
        if (haiType == JIHAI) LOGV("jihai\n");
        const int start = groupStart(haiType);
        const int numbers = haiType == JIHAI ? kHonours : kGroupSize;
        for (int n = 0; n < numbers; ++n) {
            // The first set flag is enough as a starting point, because pruning clears flags only
            // from the bottom of a group: the rest of the class is still open. After SOUZU number
            // 4 was decided, flags 0 to 3 are clear and the next SOUZU search starts at number 4.
            if (candidates[start + n] == 1) {
                currentHaiType = haiType;
                currentHaiNo = n;
                break;
            }
        }
        *state = 2;
        LOGV("HaiType =%d HaiNo=%d\n", currentHaiType, currentHaiNo);
        return 1;
    }
    LOGV("not found Hai\n");
    return 0;
}

int CorrelationResult::setDefinedCorrelation() {
    if (oldHaiType != currentHaiType) {
        LOGV("change haiType\n");
        if (int* state = classState(*this, oldHaiType)) {
            *state = 0;
        } else {
            LOGV("setDefined correlatoin Error \n");
        }
    }

    const int start = groupStart(currentHaiType);
    if (start < 0) {
        LOGV("error undefined erorr\n");
    } else {
        // Clears only the numbers below the decided one, which stays open because the same tile
        // may follow. Within one call, a later tile of this class therefore cannot be read as a
        // lower number. The limit of nine keeps the loop inside the group.
        const int pruned = currentHaiNo < kGroupSize ? currentHaiNo : kGroupSize;
        for (int n = 0; n < pruned; ++n) candidates[start + n] = 0;
    }

    // Classes searched for the tile just decided become available to the next one. SOUZU, PINZU
    // and JIHAI return only from state 2, so a 0 there would stay; WANZU is opened from any state.
    if (checkedSouzu == 2) checkedSouzu = 1;
    checkedWanzu = 1;
    if (checkedPinzu == 2) checkedPinzu = 1;
    if (checkedJihai == 2) checkedJihai = 1;

    oldHaiType = currentHaiType;
    oldHaiNo = currentHaiNo;
    return 1;
}

void CorrelationResult::showParameter() {
    LOGV("---------parameter show --------------\n");
    LOGV("currentHaiType =%d currentHaiNo=%d maxHaytype=%d maxNo=%d maxCorr=%d oldHaiType=%d,oldhaiNo=%d\n",
         currentHaiType, currentHaiNo, maxHaiType, maxNo, maxCorr, oldHaiType, oldHaiNo);
    LOGV("Checked wanzu =%d souzu=%d pinzu=%d,jihai=%d\n", checkedWanzu, checkedSouzu, checkedPinzu, checkedJihai);
    logGroup(*this, "Wanzu :", groupStart(WANZU));
    logGroup(*this, "Souzu :", groupStart(SOUZU));
    logGroup(*this, "Pinzu :", groupStart(PINZU));
    logGroup(*this, "Jiahi :", groupStart(JIHAI));
}

namespace {

// Score of the tile against sample s over width x 96 (the tile first).
template <bool Fast>
int scoreSample(unsigned char* tile, unsigned char* samples, int s, int width, std::vector<unsigned char>& copy) {
    // The fast branch leaves copy untouched, which is why searchRange may pass an empty vector for
    // it. The other branch needs room for a full tile image there.
    if (Fast) return calcSumOfSquaredDifference(tile, samples + static_cast<int64_t>(s) * kTileBytes, width, kTileHeight);
    getHaiImgFromArray(s, samples, copy.data());
    return reference::calcSumOfSquaredDifference(tile, copy.data(), width, kTileHeight);
}

template <bool Fast>
void searchRange(unsigned char* tile, int first, int end, unsigned char* samples, CorrelationResult* currentSt) {
    // The WANZU kinds share their lower half; width 32 of a 64-wide image scores the top 48 rows.
    const int width = currentSt->currentHaiType == WANZU ? kTileWidth / 2 : kTileWidth;
    // Holds the best sample of the classes searched earlier for this tile. If nothing here scores
    // below maxCorr, that sample and its class are put back at the end: with sample 3 at 40 from
    // WANZU, a SOUZU range whose lowest score is 50 leaves sample 3 as the best.
    int best = currentSt->sampleNo;
    std::vector<unsigned char> copy(Fast ? 0 : kTileBytes);
    for (int s = first; s < end; ++s) {
        currentSt->sampleNo = s;
        LOGV("i=%d currentSt->sampleNo=%d\n", s, currentSt->sampleNo);
        const int score = scoreSample<Fast>(tile, samples, s, width, copy);
        LOGV("***corralation =%d\n", score);
        // The first sample to reach the threshold wins, not the lowest: with 9 at sample 2 and 3
        // at sample 5, sample 2 is taken and sample 5 is never scored.
        if (score <= kMatchThreshold) {
            currentSt->found = 1;
            currentSt->maxCorr = score;
            currentSt->sampleNo = s;
            convertSampleTypeToClass(currentSt->maxHaiType, currentSt->maxNo, s);
            char name[kNameBytes];
            getHaiName(s, name);
            LOGV("Found %s with high corralation %d %d\n", name, currentSt->maxHaiType, currentSt->maxNo);
            return;
        }
        if (score < currentSt->maxCorr) {
            currentSt->maxCorr = score;
            best = s;
        }
    }
    LOGV("The target is not found in this type\n");
    currentSt->sampleNo = best;
    convertSampleTypeToClass(currentSt->maxHaiType, currentSt->maxNo, best);
}

template <bool Fast>
void searchClass(unsigned char* tile, int haiType, int haiNo, unsigned char* samples, CorrelationResult* currentSt) {
    // The sample set holds WANZU at 0-8, SOUZU at 9-17, PINZU at 18-26 and JIHAI at 27-33, and end
    // is exclusive. SOUZU from number 4 thus searches samples 13 to 17. A haiNo past the class
    // gives an empty range, which keeps the earlier best.
    int first = 0;
    int end = 0;
    switch (haiType) {
        case PINZU:
            first = haiNo + 18;
            end = 27;
            LOGV("FINDING.... PINZU from %d to %d \n", first, end);
            break;
        case WANZU:
            first = haiNo;
            end = 9;
            LOGV("FINDING.... WANNZU from %d to %d \n", first, end);
            break;
        case SOUZU:
            first = haiNo + 9;
            end = 18;
            LOGV("FINDING.... SOUZU from %d to %d \n", first, end);
            break;
        case JIHAI:
            first = haiNo + 27;
            end = 34;
            LOGV("FINDING.... JIHAI from %d to %d \n", first, end);
            break;
        default:
            LOGV("mathing categolized error\n");
            return;
    }
    searchRange<Fast>(tile, first, end, samples, currentSt);
}

template <bool Fast>
void recogniseThree(unsigned char* tiles, unsigned char* samples, int* results) {
    // The fast search reads each tile in place; the straightforward one copies it out first.
    std::unique_ptr<unsigned char[]> copy(Fast ? nullptr : new unsigned char[kTileBytes]);

    CorrelationResult st{};  // currentHaiNo and oldHaiNo start at 0
    st.found = 0;
    st.sampleNo = kUnset;
    st.maxHaiType = kUnset;
    st.maxNo = kUnset;
    st.maxCorr = kUnset;
    st.checkedSouzu = 1;
    st.checkedWanzu = 1;
    st.checkedPinzu = 1;
    st.checkedJihai = 1;
    // Set once per call, not per tile: the flags and the class states carry over from tile to
    // tile, while the score fields are reset inside the loop.
    for (int k = 0; k < kCandidateCount; ++k) st.candidates[k] = 1;

    for (int i = 0; i < kTilesPerCall; ++i) {
        unsigned char* tile = Fast ? tiles + static_cast<int64_t>(i) * kTileBytes : copy.get();
        if (!Fast) getHaiImgFromArray(i, tiles, tile);
        st.sampleNo = kUnset;
        st.maxHaiType = kUnset;
        st.maxNo = kUnset;
        st.maxCorr = kUnset;
        st.oldHaiType = WANZU;
        st.currentHaiType = PINZU;
        st.found = 0;
        st.showParameter();

        for (;;) {
            // Each call of findingHai moves one class from 1 to 2, so there are at most four
            // searches before it returns 0. The tile then takes the lowest score over all classes
            // searched, however high it is.
            if (st.findingHai() == 0) {
                st.found = 1;
                break;
            }
            searchClass<Fast>(tile, st.currentHaiType, st.currentHaiNo, samples, &st);
            if (st.found == 1) break;
            st.currentHaiType = st.maxHaiType;
            st.currentHaiNo = st.maxNo;
        }

        // The current class is the one searched last, which need not be the winner. If WANZU
        // scored 30 and JIHAI, searched last, 60, pruning must apply to WANZU, so the best class
        // is copied in before setDefinedCorrelation.
        st.currentHaiType = st.maxHaiType;
        st.currentHaiNo = st.maxNo;
        st.setDefinedCorrelation();
        st.showParameter();

        LOGV("RESULT %d %d\n", st.maxHaiType, st.maxNo);
        char name[kNameBytes] = "";  // an invalid class leaves it empty
        getHaiType(st.maxHaiType, name);
        LOGV("Result is %s_%d\n", name, st.maxNo + 1);
        results[i] = convertClassToSampleType(st.maxHaiType, st.maxNo);
    }
}

}  // namespace

// The record must be prepared by the caller: currentHaiType chooses the scored width, and sampleNo
// and maxCorr carry the best so far. The range alone does not tell the search which class it is
// in.
void comparedByCategolized(unsigned char* tile, int first, int end, unsigned char* samples,
                           CorrelationResult* currentSt) {
    searchRange<true>(tile, first, end, samples, currentSt);
}

// haiType picks the sample range but currentSt->currentHaiType picks the scored width, so the two
// must name the same class, as they do in recogniseThree.
void mathingExByCategolized(unsigned char* tile, int haiType, int haiNo, unsigned char* samples,
                            CorrelationResult* currentSt) {
    searchClass<true>(tile, haiType, haiNo, samples, currentSt);
}

// Since count has no effect, tiles must hold three images and results must have room for three
// entries, even when the caller has fewer tiles.
void mathingEx(unsigned char* tiles, int /*count*/, unsigned char* samples, int* results) {
    recogniseThree<true>(tiles, samples, results);
}

namespace reference {

void comparedByCategolized(unsigned char* tile, int first, int end, unsigned char* samples,
                           CorrelationResult* currentSt) {
    searchRange<false>(tile, first, end, samples, currentSt);
}

void mathingExByCategolized(unsigned char* tile, int haiType, int haiNo, unsigned char* samples,
                            CorrelationResult* currentSt) {
    searchClass<false>(tile, haiType, haiNo, samples, currentSt);
}

// Runs the same search and record code as the fast version, so the two can differ only in the
// copying of images and in the score function.
void mathingEx(unsigned char* tiles, int /*count*/, unsigned char* samples, int* results) {
    recogniseThree<false>(tiles, samples, results);
}

}  // namespace reference

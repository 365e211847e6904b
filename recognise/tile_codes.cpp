// Tile names and the conversions between sample order and suit classes.
#include "recognise/tile_codes.h"

#include <cstring>

#include "core/tavrel_log.h"
#include "core/tavrel_types.h"

namespace {

// Names in sampleNo order.
const char* const kHaiNames[kTileKinds] = {
    "WANZU_1", "WANZU_2", "WANZU_3", "WANZU_4", "WANZU_5", "WANZU_6", "WANZU_7", "WANZU_8", "WANZU_9",
    "SOUZU_1", "SOUZU_2", "SOUZU_3", "SOUZU_4", "SOUZU_5", "SOUZU_6", "SOUZU_7", "SOUZU_8", "SOUZU_9",
    "PINZU_1", "PINZU_2", "PINZU_3", "PINZU_4", "PINZU_5", "PINZU_6", "PINZU_7", "PINZU_8", "PINZU_9",
    "TONN",    "NANN",    "SHA",     "PEI",     "HAKU",    "HATU",    "TYUN",
};

// Class names in haiType order (PINZU first).
const char* const kClassNames[4] = {"PINZU", "WANZU", "SOUZU", "JIHAI"};

// Copies text with its terminating zero and nothing beyond it.
char* writeName(const char* text, char* buffer) {
    // The length plus one takes in the zero byte, so the bytes of buffer after it keep what they
    // held.
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return buffer;
}

}  // namespace

// The buffer's size is not tested: the longest names, such as "WANZU_1", need 8 bytes with the
// zero byte.
char* getHaiName(int sampleNo, char* buffer) {
    if (sampleNo < 0 || sampleNo >= kTileKinds) return writeName("ERROR", buffer);
    return writeName(kHaiNames[sampleNo], buffer);
}

// Needs room for 6 bytes. A caller that prints the buffer after an unknown haiType must have
// filled it beforehand.
char* getHaiType(int haiType, char* buffer) {
    if (haiType < 0 || haiType > 3) {
        LOGV("get hai error\n");
        return buffer;
    }
    return writeName(kClassNames[haiType], buffer);
}

void convertSampleTypeToClass(int& haiType, int& haiNo, int sampleNo) {
    LOGV("convertSampleTypeToClass=%d\n", sampleNo);
    // The tests run upwards and each relies on the ones before it having failed: 20 passes neither
    // 8 nor 17, so it becomes PINZU with haiNo 20 - 18 = 2.
    if (sampleNo <= 8) {
        haiType = WANZU;
        haiNo = sampleNo;
    } else if (sampleNo <= 17) {
        haiType = SOUZU;
        haiNo = sampleNo - 9;
    } else if (sampleNo <= 26) {
        haiType = PINZU;
        haiNo = sampleNo - 18;
    } else if (sampleNo <= 33) {
        haiType = JIHAI;
        haiNo = sampleNo - 27;
    } else {
        LOGV("Error convert sample to class\n");
    }
}

// Adds back the offset that convertSampleTypeToClass subtracts, so PINZU with haiNo 2 gives 20
// again.
int convertClassToSampleType(int haiType, int haiNo) {
    switch (haiType) {
        case WANZU: return haiNo;
        case SOUZU: return haiNo + 9;
        case PINZU: return haiNo + 18;
        case JIHAI: return haiNo + 27;
        default:
            LOGV("Error conversion class to sample\n");
            // 0 is also the result for WANZU with haiNo 0, so the value alone does not show the
            // error.
            return 0;
    }
}

// Tile names, class names and the two numberings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognise/tile_codes.h"
#include "testsupport/log_capture.h"
#include "core/tavrel_types.h"

namespace {

using Lines = std::vector<std::string>;

// Pins the conversions between a sample number (0-33), a class with a number inside it, and the
// written names. Each direction is tested alone, with values out of range, and a last test chains
// them over all kinds to show that they agree. Caller-owned buffers and reference outputs are
// preset to recognisable values, so the tests can tell an untouched output from a written one. A
// LogCapture in each test shows which calls log, which matters because some failures are visible
// nowhere else.
TEST(TileCodes, NamesAreWrittenWithTheirZeroAndNothingBeyond) {
    struct Case {
        int sampleNo;
        const char* name;
    };
    // The last entry is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int literal. Numbers outside 0-33 give "ERROR" on both sides of the range.
    const Case cases[] = {{0, "WANZU_1"}, {8, "WANZU_9"}, {9, "SOUZU_1"}, {17, "SOUZU_9"}, {18, "PINZU_1"},
                          {26, "PINZU_9"}, {27, "TONN"},   {28, "NANN"},    {29, "SHA"},     {30, "PEI"},
                          {31, "HAKU"},    {32, "HATU"},   {33, "TYUN"},    {34, "ERROR"},   {-1, "ERROR"},
                          {255, "ERROR"},  {-2147483647 - 1, "ERROR"}};
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleNo);
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(getHaiName(c.sampleNo, buffer), buffer);
        const size_t n = std::strlen(c.name);
        // The length n + 1 takes the terminating zero into the comparison; the loop after it
        // proves that the rest of the buffer still holds 'x'.
        EXPECT_EQ(std::string(buffer, n + 1), std::string(c.name, n + 1));
        for (size_t i = n + 1; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x') << i;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(TileCodes, ClassNamesAndTheInvalidClassLeavesTheBufferAlone) {
    LogCapture log;
    // Indexed by class number, whose order (PINZU first) differs from the sample order, where
    // WANZU comes first.
    const char* names[] = {"PINZU", "WANZU", "SOUZU", "JIHAI"};
    for (int t = 0; t < 4; ++t) {
        char buffer[8] = "xxxxxxx";
        EXPECT_EQ(getHaiType(t, buffer), buffer);
        EXPECT_STREQ(buffer, names[t]);
    }
    EXPECT_TRUE(log.lines().empty());
    // The buffer comes back unchanged, so a caller who passes an uninitialised one gets no valid
    // text; the log line is the only sign of the error.
    for (int bad : {4, -1}) {
        char buffer[8] = "kept";
        EXPECT_EQ(getHaiType(bad, buffer), buffer);
        EXPECT_STREQ(buffer, "kept");
    }
    EXPECT_EQ(log.lines(), (Lines{"get hai error\n", "get hai error\n"}));
}

TEST(TileCodes, SampleToClassFollowsTheSampleOrderAndTakesNegativesAsWanzu) {
    struct Case {
        int sampleNo, haiType, haiNo;
    };
    // Each suit takes nine samples and the honours start at 27, so 17 is SOUZU 17 - 9 = 8. There
    // is no lower bound: -3 passes as WANZU with number -3.
    const Case cases[] = {{0, WANZU, 0},  {8, WANZU, 8},  {9, SOUZU, 0},  {17, SOUZU, 8},
                          {18, PINZU, 0}, {26, PINZU, 8}, {27, JIHAI, 0}, {33, JIHAI, 6},
                          {-3, WANZU, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleNo);
        LogCapture log;
        int haiType = 77, haiNo = 77;
        convertSampleTypeToClass(haiType, haiNo, c.sampleNo);
        EXPECT_EQ(haiType, c.haiType);
        EXPECT_EQ(haiNo, c.haiNo);
        EXPECT_EQ(log.lines(), Lines{"convertSampleTypeToClass=" + std::to_string(c.sampleNo) + "\n"});
    }
}

TEST(TileCodes, SampleAbove33LogsAndKeepsBothOutputs) {
    for (int sampleNo : {34, 255}) {
        LogCapture log;
        // Preset to values that could be a real result: after a failed conversion the caller still
        // sees the old 3 and 5, with no return value to warn it.
        int haiType = 3, haiNo = 5;
        convertSampleTypeToClass(haiType, haiNo, sampleNo);
        EXPECT_EQ(haiType, 3);
        EXPECT_EQ(haiNo, 5);
        // The trace line is written before the range is tested, so a refused number logs two
        // lines.
        EXPECT_EQ(log.lines(), (Lines{"convertSampleTypeToClass=" + std::to_string(sampleNo) + "\n",
                                      "Error convert sample to class\n"}));
    }
}

TEST(TileCodes, ClassToSampleAddsTheClassBaseWithoutARangeTest) {
    LogCapture log;
    EXPECT_EQ(convertClassToSampleType(WANZU, 4), 4);
    EXPECT_EQ(convertClassToSampleType(SOUZU, 0), 9);
    EXPECT_EQ(convertClassToSampleType(PINZU, 0), 18);
    EXPECT_EQ(convertClassToSampleType(JIHAI, 6), 33);
    // Number 10 runs over into the next suit: 9 + 10 = 19, which is also PINZU number 1.
    EXPECT_EQ(convertClassToSampleType(SOUZU, 10), 19);
    EXPECT_EQ(convertClassToSampleType(WANZU, -2), -2);
    EXPECT_TRUE(log.lines().empty());
    // The error value 0 is also the valid result for WANZU 0, so only the log tells them apart.
    EXPECT_EQ(convertClassToSampleType(4, 1), 0);
    EXPECT_EQ(convertClassToSampleType(-1, 1), 0);
    EXPECT_EQ(log.lines(), (Lines{"Error conversion class to sample\n", "Error conversion class to sample\n"}));
}

TEST(TileCodes, EveryKindRoundTripsAndClassNamePlusNumberNamesTheSameSuitTile) {
    LogCapture log;
    for (int s = 0; s < kTileKinds; ++s) {
        SCOPED_TRACE(s);
        int haiType = -9, haiNo = -9;
        convertSampleTypeToClass(haiType, haiNo, s);
        EXPECT_EQ(convertClassToSampleType(haiType, haiNo), s);
        char byName[16], byClass[16];
        getHaiName(s, byName);
        getHaiType(haiType, byClass);
        // Honours have names of their own, such as TONN, so only their class and number can be
        // checked.
        if (haiType == JIHAI) {
            EXPECT_STREQ(byClass, "JIHAI");
            EXPECT_EQ(haiNo, s - 27);
        } else {
            // Numbers inside a class count from 0 and names from 1: sample 9 is SOUZU with number
            // 0, named SOUZU_1.
            EXPECT_EQ(std::string(byClass) + "_" + std::to_string(haiNo + 1), byName);
        }
    }
}

}  // namespace

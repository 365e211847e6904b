// TavrelResultMatching through a recording JNIEnv: fixed outputs, the recognition log, and the
// refusals at the boundary, with every array pinned and released once in parameter order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jni/native_methods.h"
#include "testsupport/fake_jni.h"
#include "testsupport/log_capture.h"
#include "tests/recognise/tile_fixtures.h"


namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// The ten arguments as plain vectors, changed per case before the call.
struct Args {
    // A sample set is refused below 208896 bytes, which is 34 samples of 6144 bytes each.
    Bytes sampleSet = blockSampleSet();
    // The 0xEE filler shows how far the call writes: these three arrays are each two bytes longer
    // than the list they receive, so the last two bytes must still be 0xEE afterwards.
    Bytes tehaiCodes = Bytes(14, 0xEE);
    Bytes doraCodes = Bytes(5, 0xEE);
    Bytes nakiCodes = Bytes(6, 0xEE);
    // Two flags although one is enough, so that a write past the first would show.
    std::vector<jboolean> resultFlag = {0, 0};
    // Order as the log prints it: tehaiNum, nakiNum, doraNum. Only the first has its range
    // checked.
    std::vector<jint> counts = {3, 2, 1};
    Bytes tehaiImages;
    // Far less than one 6144-byte tile, although counts asks for dora and called tiles: the call
    // must succeed without whole tiles here.
    Bytes doraImages = Bytes(100, 3);
    Bytes nakiImages = Bytes(50, 4);
    std::vector<jint> spareValues = {7, -7};
    // Counts in the parameter order of the native call, from 0 for sampleSet to 9 for spareValues;
    // -1 passes all ten.
    int nullAt = -1;  // index of the argument passed as null

    // The middle tile has just 40 bright pixels, against the 150 logged for a block sample, so it
    // takes the HAKU path while its neighbours are matched against the samples.
    Args() {
        Plane blank = blankTile();
        fill(blank, 0, 40);
        tehaiImages = store({blockSample(12), blank, blockSample(2)});
    }
};

// One native call, made by the constructor, with its arrays and log kept for inspection. The log
// member is declared before the handles and so already captures when the constructor body runs the
// call.
struct Call {
    FakeJni jni;
    LogCapture log;
    jbyteArray sampleSet, tehaiCodes, doraCodes, nakiCodes, tehaiImages, doraImages, nakiImages;
    jbooleanArray resultFlag;
    jintArray counts, spareValues;
    jint result;

    // Builds the arrays in parameter order, leaving out the one chosen by nullAt. The Args object
    // stays const, so it still holds the values from before the call for later comparison.
    explicit Call(const Args& a) {
        auto b = [&](int i, const Bytes& v) { return a.nullAt == i ? nullptr : jni.bytes(v); };
        sampleSet = b(0, a.sampleSet);
        tehaiCodes = b(1, a.tehaiCodes);
        doraCodes = b(2, a.doraCodes);
        nakiCodes = b(3, a.nakiCodes);
        resultFlag = a.nullAt == 4 ? nullptr : jni.flags(a.resultFlag);
        counts = a.nullAt == 5 ? nullptr : jni.ints(a.counts);
        tehaiImages = b(6, a.tehaiImages);
        doraImages = b(7, a.doraImages);
        nakiImages = b(8, a.nakiImages);
        spareValues = a.nullAt == 9 ? nullptr : jni.ints(a.spareValues);
        result = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultMatching(
            jni.env(), nullptr, sampleSet, tehaiCodes, doraCodes, nakiCodes, resultFlag, counts, tehaiImages,
            doraImages, nakiImages, spareValues);
    }

    // Gives the fake environment the arrays expected to be pinned and released, in parameter
    // order; an empty string means it found nothing to report. The casts are needed because a
    // braced list in a range-for must have a single element type, and the JNI array types differ.
    std::string marshalling() const {
        std::vector<const void*> order;
        for (const void* p : {static_cast<const void*>(sampleSet), static_cast<const void*>(tehaiCodes),
                              static_cast<const void*>(doraCodes), static_cast<const void*>(nakiCodes),
                              static_cast<const void*>(resultFlag), static_cast<const void*>(counts),
                              static_cast<const void*>(tehaiImages), static_cast<const void*>(doraImages),
                              static_cast<const void*>(nakiImages), static_cast<const void*>(spareValues)}) {
            // A null argument can't be pinned, so only the remaining arrays are expected.
            if (p != nullptr) order.push_back(p);
        }
        return jni.checkMarshalling(order);
    }

    // Every array as it was passed in.
    void expectUnchanged(const Args& a) {
        // The null checks here skip the argument left out through nullAt, which has no contents to
        // read back.
        if (sampleSet) {
            EXPECT_EQ(jni.bytesOf(sampleSet), a.sampleSet);
        }
        if (tehaiCodes) {
            EXPECT_EQ(jni.bytesOf(tehaiCodes), a.tehaiCodes);
        }
        if (doraCodes) {
            EXPECT_EQ(jni.bytesOf(doraCodes), a.doraCodes);
        }
        if (nakiCodes) {
            EXPECT_EQ(jni.bytesOf(nakiCodes), a.nakiCodes);
        }
        if (resultFlag) {
            EXPECT_EQ(jni.flagsOf(resultFlag), a.resultFlag);
        }
        if (counts) {
            EXPECT_EQ(jni.intsOf(counts), a.counts);
        }
        if (tehaiImages) {
            EXPECT_EQ(jni.bytesOf(tehaiImages), a.tehaiImages);
        }
        if (doraImages) {
            EXPECT_EQ(jni.bytesOf(doraImages), a.doraImages);
        }
        if (nakiImages) {
            EXPECT_EQ(jni.bytesOf(nakiImages), a.nakiImages);
        }
        if (spareValues) {
            EXPECT_EQ(jni.intsOf(spareValues), a.spareValues);
        }
    }
};

// Expects the default output sizes of 14, 5 and 6 bytes: 12, 3 and 4 codes are written, each list
// ending in 37, and the 0xEE filler follows. A case that resizes these arrays has to compare them
// itself.
void expectFixedOutputs(Call& c, const Args& a) {
    Bytes tehai = {8, 8, 31, 31, 31, 32, 32, 32, 33, 33, 33, 37, 0xEE, 0xEE};
    EXPECT_EQ(c.jni.bytesOf(c.tehaiCodes), tehai);
    EXPECT_EQ(c.jni.bytesOf(c.doraCodes), (Bytes{9, 10, 37, 0xEE, 0xEE}));
    EXPECT_EQ(c.jni.bytesOf(c.nakiCodes), (Bytes{9, 10, 11, 37, 0xEE, 0xEE}));
    EXPECT_EQ(c.jni.flagsOf(c.resultFlag), (std::vector<jboolean>{1, 0}));
    // From here on the arrays are inputs, which must come back as they were passed.
    EXPECT_EQ(c.jni.bytesOf(c.sampleSet), a.sampleSet);
    EXPECT_EQ(c.jni.intsOf(c.counts), a.counts);
    EXPECT_EQ(c.jni.bytesOf(c.tehaiImages), a.tehaiImages);
    EXPECT_EQ(c.jni.bytesOf(c.doraImages), a.doraImages);
    EXPECT_EQ(c.jni.bytesOf(c.nakiImages), a.nakiImages);
    EXPECT_EQ(c.jni.intsOf(c.spareValues), a.spareValues);
}

TEST(HandMatching, RecognisesIntoTheLogAndWritesTheFixedLists) {
    Args a;
    Call c(a);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.marshalling(), "");
    expectFixedOutputs(c, a);
    // The count lines of all three tiles come before the first result line. Tile 1 is settled by
    // its count of 40 and reported with 1000, while the two exact copies of samples score 0.
    EXPECT_EQ(c.log.lines(), (Lines{"MATCHING:tehaiNum=3 nakiNum=2 doraNum=1\n", "---easyMatching---\n",
                                    "count 150\n", "count 40\n", "found HAKU\n", "count 150\n",
                                    "The result of 0 is  SOUZU_4(12) =0\n", "The result of 1 is  HAKU(31) =1000\n",
                                    "The result of 2 is  WANZU_3(2) =0\n"}));
}

TEST(HandMatching, OutputsDoNotDependOnTheHand) {
    Args a;
    a.counts = {0, 16, -4};  // the called and dora counts are only logged
    // With tehaiNum 0 the images need 0 * 6144 bytes, so an empty array passes the length check.
    a.tehaiImages.clear();
    Call c(a);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.marshalling(), "");
    expectFixedOutputs(c, a);
    EXPECT_EQ(c.log.lines(), (Lines{"MATCHING:tehaiNum=0 nakiNum=16 doraNum=-4\n", "---easyMatching---\n"}));

    Args full;
    // 14 is the largest tehaiNum accepted; 15 is refused below.
    full.counts = {14, 0, 0};
    std::vector<Plane> hand;
    // Samples run downwards from 33, so the last tile, i = 13, is sample 20, the PINZU_3 in the
    // final log line.
    for (int i = 0; i < 14; ++i) hand.push_back(blockSample(33 - i));
    full.tehaiImages = store(hand);
    full.tehaiCodes.resize(12);  // exactly the least lengths
    full.doraCodes.resize(3);
    full.nakiCodes.resize(4);
    full.resultFlag.resize(1);
    Call f(full);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.marshalling(), "");
    EXPECT_EQ(f.jni.bytesOf(f.tehaiCodes), (Bytes{8, 8, 31, 31, 31, 32, 32, 32, 33, 33, 33, 37}));
    EXPECT_EQ(f.jni.bytesOf(f.nakiCodes), (Bytes{9, 10, 11, 37}));
    EXPECT_EQ(f.log.lines().back(), "The result of 13 is  PINZU_3(20) =0\n");
}

TEST(HandMatching, RefusalsLogOneLineAndWriteNothing) {
    struct Case {
        const char* what;
        // A plain function pointer suffices because the lambdas in the table capture nothing.
        void (*change)(Args&);
        const char* line;
    };
    // Each case breaks one requirement by the smallest step or more; three tiles need 3 * 6144 =
    // 18432 bytes, so dropping one byte is enough. The last case breaks two at once and expects
    // only the sampleSet line, which fixes the order of the checks.
    const Case cases[] = {
        {"short sampleSet", [](Args& a) { a.sampleSet.resize(1000); },
         "TavrelResultMatching: sampleSet holds 1000 bytes, 208896 needed\n"},
        {"short counts", [](Args& a) { a.counts.resize(2); }, "TavrelResultMatching: counts holds 2 ints, 3 needed\n"},
        {"short tehaiCodes", [](Args& a) { a.tehaiCodes.resize(11); },
         "TavrelResultMatching: tehaiCodes holds 11 bytes, 12 needed\n"},
        {"short doraCodes", [](Args& a) { a.doraCodes.resize(2); },
         "TavrelResultMatching: doraCodes holds 2 bytes, 3 needed\n"},
        {"short nakiCodes", [](Args& a) { a.nakiCodes.resize(3); },
         "TavrelResultMatching: nakiCodes holds 3 bytes, 4 needed\n"},
        {"empty resultFlag", [](Args& a) { a.resultFlag.clear(); },
         "TavrelResultMatching: resultFlag holds 0 booleans, 1 needed\n"},
        {"tehaiNum 15", [](Args& a) { a.counts[0] = 15; }, "TavrelResultMatching: tehaiNum is 15, must be 0 to 14\n"},
        {"tehaiNum -1", [](Args& a) { a.counts[0] = -1; }, "TavrelResultMatching: tehaiNum is -1, must be 0 to 14\n"},
        {"short tehaiImages", [](Args& a) { a.tehaiImages.pop_back(); },
         "TavrelResultMatching: tehaiImages holds 18431 bytes, 18432 needed\n"},
        {"the first failed check alone", [](Args& a) { a.sampleSet.clear(), a.counts[0] = 99; },
         "TavrelResultMatching: sampleSet holds 0 bytes, 208896 needed\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Args a;
        k.change(a);
        Call c(a);
        // A refusal returns 0 just as a success does, so only the log line and the untouched
        // arrays tell them apart.
        EXPECT_EQ(c.result, 0);
        // Refused calls must also release whatever they pinned.
        EXPECT_EQ(c.marshalling(), "");
        EXPECT_EQ(c.log.lines(), Lines{k.line});
        c.expectUnchanged(a);
    }
}

TEST(HandMatching, NullArraysAreRefusedAndTheOthersStillReleased) {
    // Must stay in the same order as the nullAt indexes, since the expected message is built from
    // the name at i.
    const char* names[] = {"sampleSet",  "tehaiCodes",  "doraCodes",  "nakiCodes",  "resultFlag",
                           "counts",     "tehaiImages", "doraImages", "nakiImages", "spareValues"};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(names[i]);
        Args a;
        a.nullAt = i;
        Call c(a);
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.marshalling(), "");
        EXPECT_EQ(c.log.lines(), Lines{std::string("TavrelResultMatching: ") + names[i] + " is null\n"});
        c.expectUnchanged(a);
    }
}

}  // namespace

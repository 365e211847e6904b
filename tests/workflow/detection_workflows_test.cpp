// TavrelDetector and TavrelResultDetector through a recording JNIEnv: the workflows on
// synthetic frames, what is written (and what is not), the log lines, the boundary refusals
// before and after the work, and the marshalling on every path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jni/native_methods.h"
#include "imgproc/pipelines.h"
#include "workflow/agari_hai.h"
#include "locate/normalise.h"
#include "locate/sample_sheet.h"
#include "testsupport/exact_scenes.h"
#include "testsupport/fake_jni.h"
#include "testsupport/log_capture.h"


namespace {

using Bytes = std::vector<unsigned char>;
using Ints = std::vector<jint>;
using Lines = std::vector<std::string>;

// Whole-line equality, trailing newline included: "ret=36" matches a line logged without "\n" and
// would not match "ret=36\n". The first match wins and -1 means absent, so a caller that does
// arithmetic on the index should check for -1 first.
int find(const Lines& log, const std::string& line) {
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == line) return static_cast<int>(i);
    }
    return -1;
}

// Builds the opaque ARGB ints expected in a preview. Multiplying by 0x010101 copies the gray value
// into the three colour bytes, and since a byte is at most 255 nothing carries into the next one:
// 0xAB gives 0xFFABABAB. The sum is formed unsigned and then cast, because with alpha 0xFF the
// value is negative as a jint.
Ints grayPreview(const Bytes& plane) {
    Ints out(plane.size());
    for (size_t i = 0; i < plane.size(); ++i) out[i] = static_cast<jint>(0xFF000000u + plane[i] * 0x010101u);
    return out;
}

// ----------------------------------------------------------------------------------------
// TavrelResultDetector

struct HandArgs {
    Bytes frame;
    Ints params;
    // Capacities in elements, not in tiles. The 42 rectangles are 14 + 12 + 16, the tile
    // capacities of the three image arrays at 6144 bytes a tile. preview has no default, so a test
    // must set it to the crop's pixel count before a HandCall reads it.
    size_t rects = 42, tehai = 14 * 6144, dora = 12 * 6144, naki = 16 * 6144, counts = 3, preview;
    bool nullFrame = false;
};

// One complete native call, made in the constructor: the arrays are allocated and prefilled, the
// method runs once, and the tests then read the arrays back through jni. The members keep the
// array handles so that contents and marshalling can be checked after the call.
struct HandCall {
    FakeJni jni;
    jbyteArray frame, spareBytes, tehaiImages, doraImages, nakiImages;
    jintArray params, xs, ys, ws, hs, counts, preview;
    jbooleanArray spareFlags;
    int result;
    Lines log;

    explicit HandCall(const HandArgs& a) {
        frame = a.nullFrame ? nullptr : jni.bytes(a.frame);
        params = jni.ints(a.params);
        // The outputs start at -7 (ints) and 0xAB (bytes) rather than 0, because 0 is a value the
        // native code may write. An element that still holds its fill was not written, which is
        // how the tests tell a partial or refused write from a written zero.
        xs = jni.ints(Ints(a.rects, -7));
        ys = jni.ints(Ints(a.rects, -7));
        ws = jni.ints(Ints(a.rects, -7));
        hs = jni.ints(Ints(a.rects, -7));
        // These two arrays are passed in but nothing is expected in them; their small, distinct
        // contents let a test show that they come back unchanged.
        spareBytes = jni.bytes(Bytes{1, 2, 3});
        spareFlags = jni.flags({JNI_TRUE, JNI_FALSE});
        counts = jni.ints(Ints(a.counts, -7));
        tehaiImages = jni.bytes(Bytes(a.tehai, 0xAB));
        doraImages = jni.bytes(Bytes(a.dora, 0xAB));
        nakiImages = jni.bytes(Bytes(a.naki, 0xAB));
        preview = jni.ints(Ints(a.preview, -7));
        // Capturing starts after the arrays are set up, so log holds what was written during the
        // native call, and refusal tests can compare it as a whole.
        LogCapture cap;
        result = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultDetector(
            jni.env(), nullptr, frame, params, xs, ys, ws, hs, spareBytes, spareFlags, counts, tehaiImages,
            doraImages, nakiImages, preview);
        log = cap.lines();
    }
    // Hands the recorder the array arguments in the order of the native signature. The tests
    // expect an empty string back, on refusals as well as on success. The order here has to follow
    // the parameter list if that ever changes.
    std::string marshalling() const {
        std::vector<const void*> order;
        for (const void* a : {static_cast<const void*>(frame), static_cast<const void*>(params),
                              static_cast<const void*>(xs), static_cast<const void*>(ys),
                              static_cast<const void*>(ws), static_cast<const void*>(hs),
                              static_cast<const void*>(spareBytes), static_cast<const void*>(spareFlags),
                              static_cast<const void*>(counts), static_cast<const void*>(tehaiImages),
                              static_cast<const void*>(doraImages), static_cast<const void*>(nakiImages),
                              static_cast<const void*>(preview)}) {
            // A null frame never became an array in the fake environment, so it has no place in
            // the expected order.
            if (a) order.push_back(a);
        }
        return jni.checkMarshalling(order);
    }
    // No output was written.
    void expectUntouched(const HandArgs& a) {
        EXPECT_EQ(jni.intsOf(xs), Ints(a.rects, -7));
        EXPECT_EQ(jni.intsOf(hs), Ints(a.rects, -7));
        EXPECT_EQ(jni.intsOf(counts), Ints(a.counts, -7));
        EXPECT_EQ(jni.bytesOf(tehaiImages), Bytes(a.tehai, 0xAB));
        EXPECT_EQ(jni.bytesOf(doraImages), Bytes(a.dora, 0xAB));
        EXPECT_EQ(jni.bytesOf(nakiImages), Bytes(a.naki, 0xAB));
        EXPECT_EQ(jni.intsOf(preview), Ints(a.preview, -7));
    }
};

// The hand scene at (20, 30) of a 1240 x 440 frame.
HandArgs handArgs(const Plane& s) {
    HandArgs a;
    a.frame = frameWith(s, 1240, 440, 20, 30);
    // The six ints are frame width, frame height, crop x, crop y, crop width and crop height. For
    // the 1200 x 400 scene the crop ends at column 1220 and row 430, inside the 1240 x 440 frame.
    a.params = {1240, 440, 20, 30, s.width, s.height};
    a.preview = static_cast<size_t>(s.width) * s.height;
    return a;
}

TEST(HandDetection, ReportsTheThreeRowsInCropCoordinates) {
    Plane s = handScene();
    // What the workflow finds on the crop itself.
    AgariHai rec;
    Bytes tehai(14 * 6144), dora(12 * 6144), naki(16 * 6144);
    // The expected values come from running the same detection directly on the crop, with the band
    // constants that belong to this scene. What remains under test is the layer around it: cutting
    // the crop, shifting the rows, and copying into the Java arrays. The result 38 is the sum of
    // the tiles found, 14 + 13 + 11.
    ASSERT_EQ(agariMain(s.width, s.height, s.px.data(), rec, 0, kTehaiY, kNakiY, kGuideY, tehai.data(),
                        dora.data(), naki.data()),
              38);
    Bytes processed(s.px.size());
    preImageProcess(s.width, s.height, s.px.data(), processed.data());

    HandArgs a = handArgs(s);
    HandCall c(a);
    EXPECT_EQ(c.result, 38);
    EXPECT_EQ(c.marshalling(), "");
    EXPECT_EQ(c.jni.intsOf(c.counts), (Ints{14, 13, 11}));  // tehaiNum, nakiNum, doraNum

    // The expected arrays start with the same -7 fill as the real ones, so comparing all 42
    // entries also checks that indices 38 to 41, beyond the tiles found, were left alone.
    Ints xs(42, -7), ys(42, -7), ws(42, -7), hs(42, -7);
    Lines reported;
    int k = 0;
    // Appends one band's tiles to the expected rectangles and report lines. k runs on across the
    // calls, so the three lists lie end to end without gaps. shift is the band's top row and turns
    // a row within the band into a row of the crop: with a band top of 150, band row 10 is
    // reported as 160.
    auto add = [&](const HiStatus* list, int n, int shift, const char* tag) {
        for (int i = 0; i < n; ++i, ++k) {
            xs[k] = list[i].x;
            ys[k] = list[i].y + shift;
            ws[k] = list[i].w;
            hs[k] = list[i].h;
            reported.push_back(std::string(tag) + ":pos (" + std::to_string(xs[k]) + " " + std::to_string(ys[k]) +
                               ") size (" + std::to_string(ws[k]) + " " + std::to_string(hs[k]) + ") \n");
        }
    };
    // The order of these calls fixes the layout of the result: dora at indices 0 to 10, tehai at
    // 11 to 24, naki at 25 to 37. It differs from the order of the counts array, so a reader of
    // the rectangles must not assume that the two agree.
    add(rec.doraHai, 11, 0, "TavrelUtil_DORA");
    add(rec.tehaiHai, 14, kTehaiY, "TavrelUtil_TEHAI");
    add(rec.nakiHai, 13, kNakiY, "TavrelUtil_NAKI");
    EXPECT_EQ(c.jni.intsOf(c.xs), xs);
    EXPECT_EQ(c.jni.intsOf(c.ys), ys);
    EXPECT_EQ(c.jni.intsOf(c.ws), ws);
    EXPECT_EQ(c.jni.intsOf(c.hs), hs);

    Bytes t = c.jni.bytesOf(c.tehaiImages), d = c.jni.bytesOf(c.doraImages), n = c.jni.bytesOf(c.nakiImages);
    EXPECT_TRUE(std::equal(t.begin(), t.end(), tehai.begin()));  // all 14
    // Dora images fill 11 of 12 places, and the last 6144 bytes must keep their fill. The same
    // holds below for naki, with 13 of 16 places used and three left alone.
    EXPECT_TRUE(std::equal(d.begin(), d.begin() + 11 * 6144, dora.begin()));
    EXPECT_EQ(Bytes(d.begin() + 11 * 6144, d.end()), Bytes(6144, 0xAB));
    EXPECT_TRUE(std::equal(n.begin(), n.begin() + 13 * 6144, naki.begin()));
    EXPECT_EQ(Bytes(n.begin() + 13 * 6144, n.end()), Bytes(3 * 6144, 0xAB));
    EXPECT_EQ(c.jni.intsOf(c.preview), grayPreview(processed));  // the localisation pipeline
    EXPECT_EQ(c.jni.bytesOf(c.spareBytes), (Bytes{1, 2, 3}));
    EXPECT_EQ(c.jni.flagsOf(c.spareFlags), (std::vector<jboolean>{JNI_TRUE, JNI_FALSE}));

    ASSERT_FALSE(c.log.empty());
    EXPECT_EQ(c.log[0], "******   START AGARI MAIN ********\n");
    EXPECT_EQ(c.log[1], "doraY=0 tehaiY=150 nakiY=310,guideY=110\n");
    int agari = find(c.log, "Agari result is 38\n");
    // Stops here when the line is missing; otherwise agari + 1 would be index 0 and the next
    // checks would compare unrelated lines.
    ASSERT_NE(agari, -1);
    EXPECT_EQ(c.log[agari + 1], "FOUND! Dora =11 TEHAI =14 NAKI =13\n");
    // Band coordinates in the status lines, crop coordinates in the report at the end.
    EXPECT_EQ(c.log[agari + 4], "pos (" + std::to_string(rec.doraHai[1].x) + " " + std::to_string(rec.doraHai[1].y) +
                                    ") size (" + std::to_string(rec.doraHai[1].w) + " " +
                                    std::to_string(rec.doraHai[1].h) + ") signal=" +
                                    std::to_string(rec.doraHai[1].signal) + " naki =0");
    // Guards the iterator arithmetic below, which would step in front of the log's start if fewer
    // lines than the 38 reports had been captured.
    ASSERT_GE(c.log.size(), reported.size());
    EXPECT_EQ(Lines(c.log.end() - reported.size(), c.log.end()), reported);
    EXPECT_EQ(c.log[c.log.size() - reported.size() - 1], "Extracting...  1200 400\n");
}

TEST(HandDetection, BandGeometryFormsEachProductFirst) {
    struct Case {
        int cropH;
        const char* line;
    };
    // The height 403 makes rounding visible. Three extra rows move the second band from 150 to 151
    // and the third from 310 to 312, while the guide height stays at 110. Dividing the height
    // before multiplying would drop the remainder too early and lose such small steps.
    for (const Case& k : {Case{400, "doraY=0 tehaiY=150 nakiY=310,guideY=110\n"},
                          Case{403, "doraY=0 tehaiY=151 nakiY=312,guideY=110\n"}}) {
        SCOPED_TRACE(k.cropH);
        Plane dark(1200, k.cropH);
        HandArgs a;
        a.frame = frameWith(dark, 1200, k.cropH, 0, 0);
        a.params = {1200, k.cropH, 0, 0, 1200, k.cropH};
        a.preview = 1200u * k.cropH;
        HandCall c(a);
        EXPECT_EQ(c.log.at(1), k.line);
        // Nothing found: counts are zeros, no rectangle or image is written, the preview is.
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.jni.intsOf(c.counts), (Ints{0, 0, 0}));
        EXPECT_EQ(c.jni.intsOf(c.xs), Ints(42, -7));
        EXPECT_EQ(c.jni.bytesOf(c.tehaiImages), Bytes(14 * 6144, 0xAB));
        EXPECT_EQ(c.jni.intsOf(c.preview), Ints(a.preview, static_cast<jint>(0xFF000000u)));
        // Exactly five lines follow the result line, so no per-tile report can have been added for
        // an empty hand.
        EXPECT_EQ(find(c.log, "Agari result is 0\n") + 5, static_cast<int>(c.log.size()) - 1);
        EXPECT_EQ(c.marshalling(), "");
    }
}

TEST(HandDetection, RefusalsBeforeTheWork) {
    Plane dark(40, 30);
    struct Case {
        const char* what;
        void (*change)(HandArgs&);
        const char* line;
    };
    // Apart from the null frame and the zero sizes, each change misses its requirement by a single
    // element or column, which pins the exact limit. The messages carry both the actual and the
    // needed amount, so a changed limit shows up in the text too.
    const Case cases[] = {
        {"null frame", [](HandArgs& a) { a.nullFrame = true; }, "TavrelResultDetector: frame is null\n"},
        {"short params", [](HandArgs& a) { a.params.pop_back(); },
         "TavrelResultDetector: params holds 5 ints, 6 needed\n"},
        {"width 0", [](HandArgs& a) { a.params[0] = 0; }, "TavrelResultDetector: width is 0, must be positive\n"},
        {"cropH 0", [](HandArgs& a) { a.params[5] = 0; }, "TavrelResultDetector: cropH is 0, must be positive\n"},
        {"short frame", [](HandArgs& a) { a.frame.pop_back(); },
         "TavrelResultDetector: frame holds 4799 bytes, 4800 needed\n"},
        {"crop partly outside", [](HandArgs& a) { a.params[2] = 41; },
         "TavrelResultDetector: crop (41, 10) 40x30 does not lie inside the 80x40 frame\n"},
        {"short counts", [](HandArgs& a) { a.counts = 2; }, "TavrelResultDetector: counts holds 2 ints, 3 needed\n"},
        {"short preview", [](HandArgs& a) { a.preview -= 1; },
         "TavrelResultDetector: preview holds 1199 ints, 1200 needed\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HandArgs a;
        a.frame = frameWith(dark, 80, 40, 0, 0);  // 4800 bytes
        // The valid starting point is a crop that touches the frame's right and bottom edges: 40 +
        // 40 = 80 and 10 + 30 = 40. Moving x to 41 is therefore enough to leave the frame. The
        // 4800 bytes are 80 * 40 of luma plus half as many of chroma.
        a.params = {80, 40, 40, 10, 40, 30};
        a.preview = 1200;
        k.change(a);
        HandCall c(a);
        EXPECT_EQ(c.result, 0);
        // The refusal is the whole log. Even the start banner is absent, which shows that the
        // detection had not begun.
        EXPECT_EQ(c.log, Lines{k.line});
        c.expectUntouched(a);
        EXPECT_EQ(c.marshalling(), "");
    }
}

TEST(HandDetection, OutputsTooShortForWhatWasFoundAreRefusedBeforeAnyWrite) {
    Plane s = handScene();
    struct Case {
        const char* what;
        void (*change)(HandArgs&);
        const char* line;
    };
    // These needs depend on what was found, so they can be checked only after the detection: 38
    // rectangles, and 11 dora images of 6144 bytes, which is 67584. Capacity for the full 42 tiles
    // is not demanded.
    const Case cases[] = {
        {"xs", [](HandArgs& a) { a.rects = 37; }, "TavrelResultDetector: xs holds 37 ints, 38 needed\n"},
        {"doraImages", [](HandArgs& a) { a.dora = 6144; },
         "TavrelResultDetector: doraImages holds 6144 bytes, 67584 needed\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HandArgs a = handArgs(s);
        k.change(a);
        HandCall c(a);
        EXPECT_EQ(c.result, 0);
        // The detection has already logged its own lines by now, so the refusal is looked for at
        // the end of the log instead of as its sole entry.
        EXPECT_EQ(c.log.back(), k.line);
        c.expectUntouched(a);
        EXPECT_EQ(c.marshalling(), "");
    }
}

// ----------------------------------------------------------------------------------------
// TavrelDetector

struct SheetArgs {
    Bytes frame;
    int width = 640, height = 480, cropX = 20, cropY = 30, cropW = 600, cropH = 420;
    // There are 36 slot rectangles but 34 sample images: 34 * 6144 = 208896 bytes. The preview
    // takes one int for each pixel of the 600 x 420 crop.
    size_t rects = 36, sampleSet = 208896, preview = 600 * 420;
    bool nullPreview = false;
};

// The counterpart of HandCall for the other native method: the call happens in the constructor,
// with the same -7 and 0xAB fills. The frame and crop sizes go in as separate ints here, not in a
// params array.
struct SheetCall {
    FakeJni jni;
    jbyteArray frame, sampleSet;
    jintArray xs, ys, ws, hs, preview;
    int result;
    Lines log;

    explicit SheetCall(const SheetArgs& a) {
        frame = jni.bytes(a.frame);
        xs = jni.ints(Ints(a.rects, -7));
        ys = jni.ints(Ints(a.rects, -7));
        ws = jni.ints(Ints(a.rects, -7));
        hs = jni.ints(Ints(a.rects, -7));
        sampleSet = jni.bytes(Bytes(a.sampleSet, 0xAB));
        preview = a.nullPreview ? nullptr : jni.ints(Ints(a.preview, -7));
        LogCapture cap;
        result = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(jni.env(), nullptr, frame, a.width,
                                                                              a.height, a.cropX, a.cropY, a.cropW,
                                                                              a.cropH, xs, ys, ws, hs, sampleSet,
                                                                              preview);
        log = cap.lines();
    }
    std::string marshalling() const {
        std::vector<const void*> order = {frame, xs, ys, ws, hs, sampleSet};
        if (preview) order.push_back(preview);
        return jni.checkMarshalling(order);
    }
};

SheetArgs sheetArgs(const Plane& s) {
    SheetArgs a;
    // The placement has to agree with the defaults in SheetArgs, crop corner (20, 30) in a 640 x
    // 480 frame. The crop then ends at column 620 and row 450.
    a.frame = frameWith(s, 640, 480, 20, 30);
    return a;
}

TEST(SampleRegistration, FindsAllSlotsAndTheSampleSet) {
    Plane s = sheetScene();
    std::vector<HiStatus> slots(36);
    ASSERT_EQ(extractSampleHai(s.width, s.height, s.px.data(), slots.data()), 36);
    Bytes processed(s.px.size()), samples(208896);
    preImageProcessForMathing(s.width, s.height, s.px.data(), processed.data());
    // Repeats the workflow's steps by hand: slots are located on the raw crop, while the samples
    // are cut from the preprocessed plane. 34 is the number of images written to the sample set,
    // two fewer than the slots found.
    arrangeHai(s.width, s.height, processed.data(), 34, samples.data(), slots.data());

    SheetCall c(sheetArgs(s));
    EXPECT_EQ(c.result, 36);
    EXPECT_EQ(c.marshalling(), "");
    Ints xs(36), hs(36);
    for (int k = 0; k < 36; ++k) {
        xs[k] = slots[k].x;
        hs[k] = slots[k].h;
    }
    EXPECT_EQ(c.jni.intsOf(c.xs), xs);
    EXPECT_EQ(c.jni.intsOf(c.hs), hs);
    EXPECT_EQ(c.jni.bytesOf(c.sampleSet), samples);
    EXPECT_EQ(c.jni.intsOf(c.preview), grayPreview(processed));  // the matching pipeline
    EXPECT_EQ(c.log.at(0), "600 420\n");
    int ret = find(c.log, "ret=36");
    ASSERT_NE(ret, -1);
    EXPECT_EQ(c.log[ret + 1], "Extracting...  600 420\n");
    EXPECT_EQ(c.log[ret + 2], "***FOUND COUNT =36 ***\n ");
}

TEST(SampleRegistration, MissingSlotsAreZeroRectanglesAndBlankSamples) {
    Plane s = sheetScene(22);  // slot 22 missing: the extraction ends there
    SheetCall c(sheetArgs(s));
    EXPECT_EQ(c.result, 22);
    Ints xs = c.jni.intsOf(c.xs), ws = c.jni.intsOf(c.ws);
    for (int k = 22; k < 36; ++k) {
        EXPECT_EQ(xs[k], 0) << k;  // written, as zeros
        EXPECT_EQ(ws[k], 0) << k;
    }
    EXPECT_GT(ws[21], 0);
    Bytes set = c.jni.bytesOf(c.sampleSet);
    // Samples 22 to 33, twelve images, must be zeros and not the 0xAB fill, so a partial sheet
    // still overwrites the whole set. The next check shows that sample 21, the last one found, is
    // not blank.
    EXPECT_EQ(Bytes(set.begin() + 22 * 6144, set.end()), Bytes(12 * 6144, 0));
    EXPECT_NE(Bytes(set.begin() + 21 * 6144, set.begin() + 22 * 6144), Bytes(6144, 0));
}

TEST(SampleRegistration, NothingFoundLeavesRectanglesAndSamplesAlone) {
    Plane dark(600, 420);
    SheetCall c(sheetArgs(dark));
    EXPECT_EQ(c.result, 0);
    // Unlike a partial sheet, where missing slots are written as zeros, an empty result leaves the
    // rectangles and the sample set as the caller passed them. The preview is still written, as
    // opaque black.
    EXPECT_EQ(c.jni.intsOf(c.xs), Ints(36, -7));
    EXPECT_EQ(c.jni.intsOf(c.hs), Ints(36, -7));
    EXPECT_EQ(c.jni.bytesOf(c.sampleSet), Bytes(208896, 0xAB));
    EXPECT_EQ(c.jni.intsOf(c.preview), Ints(600 * 420, static_cast<jint>(0xFF000000u)));
    EXPECT_EQ(find(c.log, "ret=0"), static_cast<int>(c.log.size()) - 2);  // then the matching pipeline
    EXPECT_EQ(c.marshalling(), "");
}

TEST(SampleRegistration, Refusals) {
    Plane dark(40, 30);
    struct Case {
        const char* what;
        void (*change)(SheetArgs&);
        const char* line;
    };
    // The output sizes are fixed in advance here, 36 rectangles and 208896 sample bytes, so short
    // outputs are refused before any work and the log holds just the one line. A rects value of 35
    // shortens the four rectangle arrays together, and the message names xs.
    const Case cases[] = {
        {"null preview", [](SheetArgs& a) { a.nullPreview = true; }, "TavrelDetector: preview is null\n"},
        {"height 0", [](SheetArgs& a) { a.height = 0; }, "TavrelDetector: height is 0, must be positive\n"},
        {"short frame", [](SheetArgs& a) { a.frame.resize(100); },
         "TavrelDetector: frame holds 100 bytes, 4800 needed\n"},
        {"crop partly outside", [](SheetArgs& a) { a.cropY = 11; },
         "TavrelDetector: crop (40, 11) 40x30 does not lie inside the 80x40 frame\n"},
        {"short ws", [](SheetArgs& a) { a.rects = 35; }, "TavrelDetector: xs holds 35 ints, 36 needed\n"},
        {"short sampleSet", [](SheetArgs& a) { a.sampleSet = 208895; },
         "TavrelDetector: sampleSet holds 208895 bytes, 208896 needed\n"},
        {"short preview", [](SheetArgs& a) { a.preview = 1199; },
         "TavrelDetector: preview holds 1199 ints, 1200 needed\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SheetArgs a;
        a.frame = frameWith(dark, 80, 40, 0, 0);
        a.width = 80;
        a.height = 40;
        a.cropX = 40;
        a.cropY = 10;
        a.cropW = 40;
        a.cropH = 30;
        a.preview = 1200;
        k.change(a);
        SheetCall c(a);
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.log, Lines{k.line});
        EXPECT_EQ(c.jni.intsOf(c.xs), Ints(a.rects, -7));
        EXPECT_EQ(c.jni.bytesOf(c.sampleSet), Bytes(a.sampleSet, 0xAB));
        // In the null preview case there is no array to read back.
        if (c.preview) {
            EXPECT_EQ(c.jni.intsOf(c.preview), Ints(a.preview, -7));
        }
        EXPECT_EQ(c.marshalling(), "");
    }
}

}  // namespace

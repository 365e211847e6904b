// Red fives: the ink colour of a face in an NV21 frame against its paper, and the red flag of
// the fives a hand read holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reader/reader.h"
#include "reader/red_fives.h"
#include "testsupport/drawn_tiles.h"

namespace {

// An NV21 frame whose luma is a gray plane and whose chroma is neutral (128) everywhere.
struct Frame {
    int width, height;
    std::vector<unsigned char> bytes;
    explicit Frame(const Plane& p) : width(p.width), height(p.height), bytes(p.px) {
        bytes.resize(static_cast<size_t>(width) * height * 3 / 2, 128);
    }
    unsigned char& v(int x, int y) { return bytes[static_cast<size_t>(width) * height + (y / 2) * width + (x / 2) * 2]; }
    int64_t length() const { return static_cast<int64_t>(bytes.size()); }
};

struct Ink {
    int y, v, u;  // luma and chroma of the ink (paper: 220, 128 + castV, 128 + castU)
};

// A 60 x 80 face at (20, 20) of a 100 x 120 frame: stroke bars every 8 rows, 3 rows thick,
// the upper `redRows` of them in `second`'s colour, the rest in `first`'s; the paper's and
// the ink's chroma moved by a white balance cast, their luma scaled by `light`.
Frame face(Ink first, Ink second, int redRows, int castV = 0, int castU = 0, float light = 1.0f) {
    Plane p(100, 120, 30);
    Frame f(p);
    for (int y = 20; y < 100; ++y) {
        for (int x = 20; x < 80; ++x) {
            const int bar = (y - 20) / 8;
            const bool ink = (y - 20) % 8 < 3 && x >= 26 && x < 74;
            const Ink c = !ink ? Ink{220, 128, 128} : (bar < redRows ? second : first);
            f.bytes[static_cast<size_t>(y) * f.width + x] = static_cast<unsigned char>(c.y * light);
            // Chroma offsets from neutral scale with the light as the luma does.
            f.v(x, y) = static_cast<unsigned char>(128 + castV + (c.v - 128) * light);
            f.bytes[&f.v(x, y) - f.bytes.data() + 1] = static_cast<unsigned char>(128 + castU + (c.u - 128) * light);
        }
    }
    return f;
}

const Ink kBlack{40, 128, 128}, kRed{84, 200, 104}, kGreen{110, 96, 100}, kBlue{70, 110, 180}, kViolet{70, 170, 175};

TEST(RedFives, TheInkColourAgainstThePaperDecides) {
    struct Case {
        const char* what;
        Frame frame;
        bool red;
    };
    Case cases[] = {
        {"black ink", face(kBlack, kBlack, 0), false},
        {"red ink", face(kBlack, kRed, 10), true},
        {"green and blue ink", face(kGreen, kBlue, 5), false},
        {"violet ink is not red", face(kViolet, kViolet, 0), false},
        // A five of characters of many sets: its character in red under a black numeral.
        {"a third of the ink red", face(kBlack, kRed, 3), false},
        // White balance casts move paper and ink alike.
        {"black ink under a red cast", face(kBlack, kBlack, 0, 24, -10), false},
        {"red ink under a blue cast", face(kBlack, kRed, 10, -20, 24), true},
        {"red ink in shadow", face(kBlack, kRed, 10, 0, 0, 0.45f), true},
    };
    for (Case& c : cases) {
        InkColour ink = measureInkColour(c.frame.bytes.data(), c.frame.length(), c.frame.width, c.frame.height, 20, 20,
                                         60, 80);
        EXPECT_TRUE(ink.measured) << c.what;
        EXPECT_EQ(ink.red, c.red) << c.what << ": slopes V " << ink.slopeV << ", U " << ink.slopeU;
    }
}

TEST(RedFives, DecidesNothingWithoutInkOrFrame) {
    Frame blank = face(kBlack, kBlack, 0);
    // Paper only (the mat's rows above the face are left out by the inset).
    InkColour paper = measureInkColour(blank.bytes.data(), blank.length(), 100, 120, 20, 20, 4, 80);
    EXPECT_FALSE(paper.measured);
    Frame red = face(kRed, kRed, 0);
    EXPECT_FALSE(measureInkColour(red.bytes.data(), red.length(), 100, 120, 200, 200, 60, 80).measured);  // outside
    EXPECT_FALSE(measureInkColour(red.bytes.data(), 100 * 120 - 1, 100, 120, 20, 20, 60, 80).measured);  // short
    EXPECT_FALSE(measureInkColour(nullptr, 0, 100, 120, 20, 20, 60, 80).measured);
    // Chroma cut short: the blocks whose chroma is missing are left out, nothing past the end read.
    InkColour half = measureInkColour(red.bytes.data(), 100 * 120 + 100 * 30, 100, 120, 20, 20, 60, 80);
    EXPECT_TRUE(half.measured);
    EXPECT_TRUE(half.red);
}

// The drawn hand's luma with one five of circles (kind 22) painted red in the chroma, and a
// red stroke on a non-five: only the five is flagged, in the result, its text and its JSON.
TEST(RedFives, TheHandReadFlagsOnlyRedFives) {
    Plane sheet = drawSheet(600, 400, 48, 74, 6, 2);
    ReaderSheet s = readerRegisterSheet(sheet.px.data(), sheet.width, sheet.height);
    ASSERT_TRUE(s.ok) << s.failure;
    Plane p(600, 400, 25);
    const std::vector<int> hand = {0, 1, 2, 4, 4, 13, 18, 19, 20, 22, 22, 31, 32, 33};
    drawRow(p, {5, 30}, {}, 140, 20, 38, 58, 5, 2);
    drawRow(p, hand, {}, 22, 172, 38, 58, 5, 2);
    drawRow(p, {3, 3, 3}, {}, 60, 322, 38, 58, 5, 2);
    Frame f(p);
    auto paintRed = [&f](int x0, int y0) {  // the ink of the tile whose face starts at (x0, y0)
        for (int y = y0; y < y0 + 58; ++y) {
            for (int x = x0; x < x0 + 38; ++x) {
                if (f.bytes[static_cast<size_t>(y) * f.width + x] > 100) continue;
                f.v(x, y) = 215;
                f.bytes[&f.v(x, y) - f.bytes.data() + 1] = 100;
            }
        }
    };
    paintRed(22 + 40 * 9, 172);  // the first five of circles
    paintRed(22 + 40 * 0, 172);  // a one of characters
    ReaderHand read = readerReadHandNv21(f.bytes.data(), f.length(), 600, 400, 0, 0, 600, 400, &s.templates);
    ASSERT_EQ(read.rows[1].tiles.size(), hand.size());
    for (size_t i = 0; i < hand.size(); ++i) {
        EXPECT_EQ(read.rows[1].tiles[i].kind, hand[i]) << i;
        EXPECT_EQ(read.rows[1].tiles[i].red, i == 9) << i;
    }
    EXPECT_NE(readerHandText(read).find(" PINZU_5(red) PINZU_5 "), std::string::npos) << readerHandText(read);
    const std::string json = readerHandJson(read);
    EXPECT_NE(json.find("\"red\": true"), std::string::npos);
    // The gray entry has no colour: nothing is red there.
    ReaderHand gray = readerReadHand(p.px.data(), 600, 400, &s.templates);
    for (const ReaderTile& t : gray.rows[1].tiles) EXPECT_FALSE(t.red);
}

TEST(RedFives, JudgedAgainstTheSheetsNormalFive) {
    auto ink = [](float v, float u) {
        InkColour c;
        c.measured = true;
        c.slopeV = v;
        c.slopeU = u;
        c.inkBlocks = 50;
        c.red = v >= kRedInkSlope && std::fabs(u) <= kRedInkBlueShare * v;
        return c;
    };
    const ReaderFiveInk none, black{22, 0.05f, -0.02f}, redPrinted{22, 0.35f, -0.05f}, spareRed{22, 0.42f, -0.06f};
    struct Case {
        const char* what;
        InkColour ink;
        ReaderFiveInk normal;
        const ReaderFiveInk* spare;
        bool red;
    };
    const Case cases[] = {
        {"no sheet colour: the fixed threshold, below", ink(0.20f, 0), none, nullptr, false},
        {"no sheet colour: the fixed threshold, above", ink(0.30f, -0.05f), none, nullptr, true},
        {"a black-printed set's red five", ink(0.40f, -0.05f), black, nullptr, true},
        {"a black-printed set's five a little warm", ink(0.12f, 0), black, nullptr, false},
        {"a red-printed set's normal five", ink(0.38f, -0.04f), redPrinted, nullptr, false},
        {"a red-printed set's red five", ink(0.58f, -0.08f), redPrinted, nullptr, true},
        {"redder, but as much bluer: violet, not red", ink(0.55f, 0.40f), redPrinted, nullptr, false},
        // A set printing its fives in blue: its red five differs from it in U as much as in V.
        {"a blue-printed set's red five", ink(0.45f, -0.04f), ReaderFiveInk{4, 0.0f, 0.17f}, nullptr, true},
        {"the sheet's red five close to its normal one halves the gap", ink(0.40f, -0.05f), redPrinted, &spareRed, true},
        {"... not below the halfway point", ink(0.37f, -0.05f), redPrinted, &spareRed, false},
        {"nothing measured in the hand", InkColour{}, redPrinted, nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(judgeRedFive(c.ink, c.normal, c.spare), c.red) << c.what;
}

// The ink of a drawn tile whose face box is r, painted in the frame's chroma.
void paintInk(Frame& f, const ReaderRect& r, Ink colour) {
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            if (f.bytes[static_cast<size_t>(y) * f.width + x] > 100) continue;
            f.v(x, y) = static_cast<unsigned char>(colour.v);
            f.bytes[&f.v(x, y) - f.bytes.data() + 1] = static_cast<unsigned char>(colour.u);
        }
    }
}

// A drawn sheet whose spare slots hold the given kinds.
Plane sheetWithSpares(int spareA, int spareB) {
    Plane p(600, 400, 22);
    const int w = 48, faceH = 74, strip = 6, gap = 2, rowH = faceH + strip;
    const int x0 = (600 - (9 * w + 8 * gap)) / 2, y0 = (400 - 4 * rowH - 3 * gap) / 2;
    for (int r = 0; r < 4; ++r) {
        std::vector<int> kinds;
        for (int i = 0; i < 9; ++i) kinds.push_back(9 * r + i < 34 ? 9 * r + i : (i == 7 ? spareA : spareB));
        drawRow(p, kinds, {}, x0, y0 + r * (rowH + gap), w, faceH, strip, gap);
    }
    return p;
}

// The ink of the drawn tiles (luma 50 on paper 230): a set printing its fives in a light red
// (V slope about 0.32, above the fixed threshold) and its red fives in a deep one (0.6).
const Ink kFiveRed{50, 186, 120}, kDeepRed{50, 236, 110};

// A set whose normal fives are printed in red: registered from colour, its normal fives are
// not flagged and its red five is; registered from gray (or from a version 1 file) the fixed
// threshold flags them all. A red five in a spare slot is stored with the templates.
TEST(RedFives, ASetPrintingItsFivesInRed) {
    const Plane sheetPlane = sheetWithSpares(22, 0);
    const ReaderSheet graySheet = readerRegisterSheet(sheetPlane.px.data(), sheetPlane.width, sheetPlane.height);
    ASSERT_TRUE(graySheet.ok) << graySheet.failure;
    Frame sheetFrame(sheetPlane);
    for (int five : kReaderFiveKinds) paintInk(sheetFrame, graySheet.slots[five], kFiveRed);
    paintInk(sheetFrame, graySheet.slots[34], kDeepRed);  // a red five of circles among the spares
    const ReaderSheet colourSheet =
        readerRegisterSheetNv21(sheetFrame.bytes.data(), sheetFrame.length(), 600, 400, 0, 0, 600, 400);
    ASSERT_TRUE(colourSheet.ok) << colourSheet.failure;
    const ReaderTemplates& t = colourSheet.templates;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.normalFives[i].kind, kReaderFiveKinds[i]);
        EXPECT_NEAR(t.normalFives[i].slopeV, (186 - 128) / 180.0f, 0.05f) << i;
        EXPECT_EQ(graySheet.templates.normalFives[i].kind, -1);
    }
    EXPECT_EQ(t.spareFives[0].kind, 22);
    EXPECT_NEAR(t.spareFives[0].slopeV, (236 - 128) / 180.0f, 0.05f);
    EXPECT_EQ(t.spareFives[1].kind, -1);  // a one of characters, black

    // A hand with both normal fives of characters, a normal and a red five of bamboos, and a
    // normal five of circles, all printed in the set's light red but the red five.
    Plane p(600, 400, 25);
    const std::vector<int> hand = {0, 1, 2, 4, 4, 12, 13, 13, 14, 20, 21, 22, 33, 33};
    drawRow(p, {5, 30}, {}, 140, 20, 38, 58, 5, 2);
    drawRow(p, hand, {}, 22, 172, 38, 58, 5, 2);
    drawRow(p, {3, 3, 3}, {}, 60, 322, 38, 58, 5, 2);
    Frame f(p);
    const int redAt = 7;  // the second five of bamboos
    for (size_t i = 0; i < hand.size(); ++i) {
        if (hand[i] == 4 || hand[i] == 13 || hand[i] == 22) {
            paintInk(f, {22 + 40 * static_cast<int>(i), 172, 38, 58}, static_cast<int>(i) == redAt ? kDeepRed : kFiveRed);
        }
    }
    // The version 1 and 2 files of the colour registration: the same bytes without every
    // kind's ink (version 2) and without the five inks too (version 1).
    const std::vector<unsigned char> v3 = readerSaveTemplates(t);
    ASSERT_EQ(v3[8], 3);
    std::vector<unsigned char> v2 = v3, v1 = v3;
    v2[8] = 2;
    v2.resize(v3.size() - kReaderKinds * 12);
    v1[8] = 1;
    v1.resize(v3.size() - (kReaderKinds + 5) * 12);
    ReaderTemplates fromV1, fromV2, fromV3;
    std::string error;
    ASSERT_TRUE(readerLoadTemplates(v1.data(), v1.size(), fromV1, error)) << error;
    EXPECT_EQ(fromV1.normalFives[0].kind, -1);
    EXPECT_EQ(fromV1.faces, t.faces);
    ASSERT_TRUE(readerLoadTemplates(v2.data(), v2.size(), fromV2, error)) << error;
    EXPECT_EQ(fromV2.normalFives[1].kind, t.normalFives[1].kind);
    EXPECT_EQ(fromV2.kindInks[0].kind, -1);
    ASSERT_TRUE(readerLoadTemplates(v3.data(), v3.size(), fromV3, error)) << error;
    for (int k = 0; k < kReaderKinds; ++k) {
        EXPECT_EQ(fromV3.kindInks[k].kind, t.kindInks[k].kind) << k;
        EXPECT_EQ(fromV3.kindInks[k].slopeV, t.kindInks[k].slopeV) << k;
    }
    // A kind's ink under another kind's slot is refused.
    ReaderTemplates moved = t;
    moved.kindInks[3].kind = 4;
    EXPECT_FALSE(readerTemplatesProblem(moved).empty());

    struct Case {
        const char* what;
        const ReaderTemplates* templates;
        bool sheetColour;  // false: every five printed in red is flagged
    };
    const Case cases[] = {{"registered from colour", &t, true},
                          {"its version 3 file", &fromV3, true},
                          {"its version 2 file", &fromV2, true},
                          {"registered from gray", &graySheet.templates, false},
                          {"its version 1 file", &fromV1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderHand read = readerReadHandNv21(f.bytes.data(), f.length(), 600, 400, 0, 0, 600, 400, c.templates);
        ASSERT_EQ(read.rows[1].tiles.size(), hand.size());
        for (size_t i = 0; i < hand.size(); ++i) {
            const bool five = hand[i] == 4 || hand[i] == 13 || hand[i] == 22;
            EXPECT_EQ(read.rows[1].tiles[i].kind, hand[i]) << i;
            EXPECT_EQ(read.rows[1].tiles[i].red, static_cast<int>(i) == redAt || (five && !c.sheetColour)) << i;
        }
    }
}

// The histogram percentiles of measureInkColour against the partial sorts of the reference, on
// noisy faces with strokes of random colours, boxes partly or wholly outside the frame and
// frames cut short in their chroma.
TEST(RedFives, MeasureMatchesReference) {
    std::mt19937 rng(18);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int measured = 0;
    for (int round = 0; round < 300; ++round) {
        const int width = pick(2, 90), height = pick(2, 90);
        const int64_t full = static_cast<int64_t>(width) * height * 3 / 2;
        std::vector<unsigned char> frame(static_cast<size_t>(full));
        const int paper = pick(120, 250), inkY = pick(0, 200), inkV = pick(0, 255), inkU = pick(0, 255);
        const int paperV = pick(100, 156), paperU = pick(100, 156), noise = pick(0, 30);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool ink = (y / 3 + x / 5) % 3 == 0;
                frame[static_cast<size_t>(y) * width + x] =
                    static_cast<unsigned char>(std::clamp((ink ? inkY : paper) + pick(-noise, noise), 0, 255));
            }
        }
        for (int64_t c = static_cast<int64_t>(width) * height; c + 1 < full; c += 2) {
            const int64_t block = c - static_cast<int64_t>(width) * height;
            const bool ink = pick(0, 3) == 0 || block % 7 == 0;
            frame[static_cast<size_t>(c)] = static_cast<unsigned char>(std::clamp((ink ? inkV : paperV) + pick(-noise, noise), 0, 255));
            frame[static_cast<size_t>(c + 1)] = static_cast<unsigned char>(std::clamp((ink ? inkU : paperU) + pick(-noise, noise), 0, 255));
        }
        const int64_t length = pick(0, 3) == 0 ? pick(0, static_cast<int>(full)) : full;
        const int x = pick(-20, width), y = pick(-20, height), w = pick(-2, width + 20), h = pick(-2, height + 20);
        SCOPED_TRACE(round);
        const InkColour fast = measureInkColour(frame.data(), length, width, height, x, y, w, h);
        const InkColour ref = reference::measureInkColour(frame.data(), length, width, height, x, y, w, h);
        EXPECT_EQ(fast.measured, ref.measured);
        EXPECT_EQ(fast.slopeV, ref.slopeV);
        EXPECT_EQ(fast.slopeU, ref.slopeU);
        EXPECT_EQ(fast.inkBlocks, ref.inkBlocks);
        EXPECT_EQ(fast.red, ref.red);
        measured += ref.measured;
    }
    EXPECT_GT(measured, 50);  // the comparison covers measured faces, not only refusals
}

// A red five faded under blur looks like a tile of less ink: a face read as another suit tile
// whose ink is a red five's is not that tile.
TEST(RedFives, ARedFivesInkOnAnotherKindOfItsSuit) {
    auto ink = [](float v, float u) {
        InkColour c;
        c.measured = true;
        c.slopeV = v;
        c.slopeU = u;
        c.inkBlocks = 50;
        c.red = v >= kRedInkSlope && std::fabs(u) <= kRedInkBlueShare * v;
        return c;
    };
    ReaderTemplates t;
    for (int k = 0; k < kReaderKinds; ++k) t.kindInks[k] = {k, 0.05f, -0.02f};
    t.kindInks[1] = {1, 0.12f, -0.03f};   // a two of characters with its red sign
    t.kindInks[6] = {6, 0.36f, -0.05f};   // a seven printed red
    t.kindInks[7] = ReaderFiveInk{};      // an eight the sheet gave no colour of
    for (int i = 0; i < 3; ++i) t.normalFives[i] = t.kindInks[kReaderFiveKinds[i]];
    struct Case {
        const char* what;
        InkColour ink;
        int kind;
        bool red;
    };
    const Case cases[] = {
        {"red ink read as a three of characters", ink(0.43f, -0.06f), 2, true},
        {"red ink read as a two with its red sign", ink(0.43f, -0.06f), 1, true},
        {"a two's own red sign", ink(0.22f, -0.04f), 1, false},
        {"red ink read as a three of bamboos", ink(0.40f, -0.05f), 11, true},
        {"a seven printed red on the sheet too", ink(0.45f, -0.06f), 6, false},
        {"violet ink", ink(0.45f, 0.40f), 2, false},
        {"read as the five itself", ink(0.43f, -0.06f), 4, false},
        {"read as an honour", ink(0.43f, -0.06f), 27, false},
        {"a kind of no sheet colour", ink(0.43f, -0.06f), 7, false},
        {"nothing measured", InkColour{}, 2, false},
        {"no kind read", ink(0.43f, -0.06f), -1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(redFiveInkOnAnotherKind(c.ink, c.kind, t), c.red) << c.what;
}

// A drawn red five of characters (kind 4) whose cells the eight of characters (kind 7) lacks are
// faded nearly to the paper: in gray it is a sure eight with the five as runner-up; its red ink,
// against the sheet's black eight, makes it the five, flagged red.
TEST(RedFives, AFadedRedFiveReadAsAnotherKindIsReadAsTheFive) {
    Plane sheet = drawSheet(600, 400, 48, 74, 6, 2);
    Frame sheetFrame(sheet);
    ReaderSheet s = readerRegisterSheetNv21(sheetFrame.bytes.data(), sheetFrame.length(), 600, 400, 0, 0, 600, 400);
    ASSERT_TRUE(s.ok) << s.failure;
    Plane p(600, 400, 25);
    const std::vector<int> hand = {0, 1, 2, 4, 4, 13, 18, 19, 20, 22, 22, 31, 32, 33};
    drawRow(p, {5, 30}, {}, 140, 20, 38, 58, 5, 2);
    drawRow(p, hand, {}, 22, 172, 38, 58, 5, 2);
    drawRow(p, {3, 3, 3}, {}, 60, 322, 38, 58, 5, 2);
    const int x0 = 22 + 40 * 3, y0 = 172;
    for (int y = y0; y < y0 + 58; ++y) {
        for (int x = x0; x < x0 + 38; ++x) {
            unsigned char& g = p.px[static_cast<size_t>(y) * p.width + x];
            if (g > 100) continue;
            g = patternInk(7, (x - x0 + 0.5f) / 38, (y - y0 + 0.5f) / 58) ? 80 : 182;
        }
    }
    ReaderHand gray = readerReadHand(p.px.data(), 600, 400, &s.templates);
    ASSERT_EQ(gray.rows[1].tiles.size(), hand.size());
    EXPECT_EQ(gray.rows[1].tiles[3].kind, 7);  // the fault the colour mends
    EXPECT_EQ(gray.rows[1].tiles[3].runnerUp, 4);
    Frame f(p);
    for (int y = y0; y < y0 + 58; ++y) {
        for (int x = x0; x < x0 + 38; ++x) {
            if (p.px[static_cast<size_t>(y) * p.width + x] > 200) continue;
            f.v(x, y) = 215;
            f.bytes[&f.v(x, y) - f.bytes.data() + 1] = 100;
        }
    }
    ReaderHand read = readerReadHandNv21(f.bytes.data(), f.length(), 600, 400, 0, 0, 600, 400, &s.templates);
    ASSERT_EQ(read.rows[1].tiles.size(), hand.size());
    for (size_t i = 0; i < hand.size(); ++i) {
        EXPECT_EQ(read.rows[1].tiles[i].kind, hand[i]) << i;
        EXPECT_FALSE(read.rows[1].tiles[i].uncertain) << i;
        EXPECT_EQ(read.rows[1].tiles[i].red, i == 3) << i;
    }
}

}  // namespace

// A reading checked by its ink against the sheet's inks of the kinds: green bamboos, blue and
// red circles, black winds, a red dragon; a set whose threes of both suits print alike.
TEST(KindInks, AReadingOfAnotherColourIsVetoed) {
    ReaderTemplates t;
    for (int k = 0; k < kReaderKinds; ++k) t.kindInks[k] = {k, 0.0f, 0.05f};  // black print
    for (int k = 9; k < 18; ++k) t.kindInks[k] = {k, -0.18f, -0.04f};         // bamboos: green
    for (int k = 18; k < 27; ++k) t.kindInks[k] = {k, 0.12f, -0.18f};         // circles
    t.kindInks[33] = {33, 0.35f, -0.06f};                                     // red dragon
    t.kindInks[11] = {11, 0.08f, -0.15f};                                     // a three like the circles' three
    t.kindInks[5].kind = -1;                                                  // a slot not measured
    auto ink = [](float v, float u) {
        InkColour c;
        c.measured = true;
        c.slopeV = v;
        c.slopeU = u;
        return c;
    };
    struct Case {
        const char* what;
        InkColour ink;
        int kind, runnerUp;
        bool otherSuitOnly, vetoed;
    };
    const Case cases[] = {
        {"a bamboo of its own green", ink(-0.15f, -0.05f), 12, 13, false, false},
        {"a circle read for a green face", ink(-0.17f, -0.03f), 21, 12, false, true},
        // Washed out towards gray: far from both suits; nearer its own only a little.
        {"a washed-out bamboo", ink(-0.04f, -0.06f), 12, 21, false, false},
        {"a washed-out bamboo read as its circle", ink(-0.07f, -0.03f), 21, 12, false, true},
        {"alike threes tell nothing", ink(-0.01f, -0.10f), 20, 11, false, false},
        {"a red dragon read for a black wind", ink(0.02f, 0.04f), 33, 27, false, true},
        {"a red dragon of its red", ink(0.30f, -0.05f), 33, 27, false, false},
        {"a wind read for a red face, runner-up not an honour", ink(0.1f, 0.02f), 27, 4, false, false},
        // Far from its own ink, but a five (the caller leaves out those judged red) is held
        // against the other suit's five alone.
        {"a five far from its ink", ink(-0.18f, 0.25f), 13, 22, true, false},
        {"the same face as another kind", ink(-0.18f, 0.25f), 12, 22, false, true},
        {"a five of circles read for a green face", ink(-0.15f, -0.04f), 22, 13, true, true},
        {"an unmeasured kind", ink(0.4f, 0.4f), 5, 6, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inkDisagrees(c.ink, c.kind, c.runnerUp, t, c.otherSuitOnly), c.vetoed) << c.what;
    }
    InkColour unmeasured = ink(0.5f, 0.5f);
    unmeasured.measured = false;
    EXPECT_FALSE(inkDisagrees(unmeasured, 12, 13, t, false));
    EXPECT_FALSE(inkDisagrees(ink(0.5f, 0.5f), -1, 13, t, false));
}

namespace {

TEST(KindInks, ASuitFaceWashedGrayIsToldApartFromAnotherColour) {
    // The default set's inks as a sheet measured them: its six of circles red and blue, its
    // five of bamboos nearly gray. A hard-lit far face's small circles, their chroma washed out by
    // JPEG and blur, measure gray as well: against a weak reading that still vetoes, a sure one
    // it does not. A face of green or red ink is no washed face.
    ReaderTemplates t;
    for (int k = 0; k < kReaderKinds; ++k) t.kindInks[k] = {k, 0.0f, 0.0f};
    t.kindInks[23] = {23, 0.219f, -0.114f};
    t.kindInks[14] = {14, 0.004f, -0.041f};
    const Frame washedFace = face({70, 130, 127}, kBlack, 0);
    const InkColour washed =
        measureInkColour(washedFace.bytes.data(), washedFace.length(), 100, 120, 20, 20, 60, 80);
    ASSERT_TRUE(washed.measured);
    EXPECT_TRUE(inkDisagrees(washed, 23, 22, t, false));
    EXPECT_TRUE(inkWashedGray(washed, 23));
    EXPECT_TRUE(inkWashedGray(washed, 14));
    struct Case {
        const char* what;
        Ink ink;
        int kind;
    };
    const Case coloured[] = {
        {"green ink read as a circle", kGreen, 23},
        {"red ink read as a bamboo", kRed, 14},
        {"gray ink read as the red dragon", {70, 130, 127}, 33},
        {"black ink read as a character", kBlack, 3},
    };
    for (const Case& c : coloured) {
        Frame f = face(c.ink, c.ink, 0);
        const InkColour ink = measureInkColour(f.bytes.data(), f.length(), 100, 120, 20, 20, 60, 80);
        ASSERT_TRUE(ink.measured) << c.what;
        EXPECT_FALSE(inkWashedGray(ink, c.kind)) << c.what << " " << ink.slopeV << " " << ink.slopeU;
    }
    InkColour unmeasured;
    EXPECT_FALSE(inkWashedGray(unmeasured, 23));
}

}  // namespace

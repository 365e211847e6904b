// Red fives: the ink colour of a face in an NV21 frame against its paper, and the red flag of
// the fives a hand read holds.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace

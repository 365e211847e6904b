// Red fives: whether a face's print is red, measured in the chroma of the NV21 frame.
//
// The reader recognises on gray; a red five reads as its five there. Its colour is decided
// afterwards from the face's ink against the face's own paper: for every 2 x 2 block of the
// face's interior (one chroma sample each) the darkness below the paper level and the V and U
// offsets from the paper's chroma; the ink's redness is the slope of V offset against darkness
// over the ink blocks (least squares through the origin). Thin strokes and blurred edges mix
// ink and paper in both measures alike, a shadow or a dim lamp scales both, and a white balance
// cast moves the paper's chroma with the ink's, so the slope is the ink's own colour.
#pragma once

#include <cstdint>

#include "reader/reader.h"

// The ink colour of one face: the slopes of the V and U offsets against the darkness (about 0
// for black ink, 0.4 for the red of a red five, negative V for green or blue ink), the ink
// blocks measured, and whether the ink is markedly red.
struct InkColour {
    bool measured = false;  // enough ink blocks inside the frame to decide
    float slopeV = 0, slopeU = 0;
    int inkBlocks = 0;
    bool red = false;
};

// A red five's ink: V rises at least this much per unit of darkness. Normal fives measure at
// most 0.20 on the rendered photographs (the red character of a five of characters mixed with
// its black numeral; the red centre of a five of circles), red fives 0.25 to 0.55 (one glared
// face 0.20); the threshold lies between, nearer the normal fives' side.
constexpr float kRedInkSlope = 0.22f;
// ... and U moves by at most this share of V's rise either way: red ink barely moves U against
// the paper (-0.14 .. 0.02 measured), violet or orange ink moves it as much as V.
constexpr float kRedInkBlueShare = 0.5f;

// Measures the ink colour of the face box x, y, w, h (frame pixels; clipped to the frame)
// of an NV21 frame; its outer kRedInset share on each side is left out (the paper's rim, the
// tile's edge and the mat beside a slanted face).
InkColour measureInkColour(const unsigned char* frame, int64_t frameLength, int width, int height, int x, int y, int w,
                           int h);

namespace reference {
// measureInkColour with the percentiles taken by partial sorts.
InkColour measureInkColour(const unsigned char* frame, int64_t frameLength, int width, int height, int x, int y, int w,
                           int h);
}  // namespace reference

// A red five's ink against the sheet's own normal five of its suit: V rises at least this much
// more per unit of darkness than on the normal five. On the rendered photographs a hand's normal
// five measures within 0.10 of the sheet's (light, blur and JPEG apart), red fives 0.14 and more
// above it on a set that prints its fives largely in red (0.22 .. 0.25 there, so the fixed
// threshold flags them), 0.22 and more on the others; the margin lies between.
constexpr float kRedOverNormalSlope = 0.12f;

// Whether a five's ink (measured in a hand) is a red five's: markedly redder than the sheet's
// normal five of that suit (`normal`, kind -1 when the sheet gave no colour; `spareRed` the
// sheet's red five of the suit, or null), or by the fixed threshold (ink.red) when the sheet's
// five was not measured.
bool judgeRedFive(const InkColour& ink, const ReaderFiveInk& normal, const ReaderFiveInk* spareRed);

// Checking a reading by its ink colour against the sheet's face of its kind (the inks of
// ReaderTemplates::kindInks).
// A reading is vetoed when the face's ink slopes (V, U) lie further than this from its kind's
// on the sheet: one kind measures within 0.1 of itself over light, blur and JPEG, bamboos and
// circles lie 0.2 and more apart.
constexpr float kKindInkTolerance = 0.25f;

// A bamboo or circle reading is vetoed when the face's ink lies this much nearer the ink of the
// other suit's tile of its number (a right bamboo reading of a washed-out photograph was seen
// 0.045 nearer the circle of its number; the margin lies above).
constexpr float kOtherSuitMargin = 0.06f;
// ... when the two tiles' inks on the sheet lie at least this far apart (a set printing both
// suits in alike colours, as the default set's threes, tells nothing by colour; the classic
// set's bamboos and circles lie 0.2 .. 0.45 apart).
constexpr float kSuitsApart = 0.2f;
// The bamboos (kinds 9 .. 17) and circles (18 .. 26).
constexpr int kFirstBamboo = 9, kSuitKinds = 9;
// The honours (winds and dragons, kinds 27 .. 33): an honour reading whose runner-up is an
// honour is vetoed when the face's ink lies kOtherSuitMargin nearer the runner-up's and the two
// inks on the sheet lie this far apart (the red dragon read for a washed-out east wind).
constexpr int kFirstHonour = 27;
constexpr float kHonoursApart = 0.15f;

// Whether a face's measured ink is clearly of another colour than its kind's on the sheet: far
// from it, or clearly nearer its honour runner-up's (an honour read), or, for bamboos and
// circles, clearly nearer the same number of the other suit (blur and chroma subsampling wash a
// small face's ink out towards gray, which leaves it far from both, but nearer its own). With
// otherSuitOnly only the other suit's test is made (a five, which may be printed red). Never
// true for an unmeasured ink or a kind whose ink the sheet did not give.
bool inkDisagrees(const InkColour& ink, int kind, int runnerUp, const ReaderTemplates& t, bool otherSuitOnly);

// A face read as a suit tile other than a five, whose ink is not that tile's: this much redder
// than the sheet's face of the kind read (a kind measures within 0.1 of itself; the red five of
// characters read as a three measured 0.3 above the three).
constexpr float kRedOverKind = 0.2f;

// Whether a face read as a suit tile other than a five shows a red five's ink: red against the
// sheet's normal five of the suit (as judgeRedFive), and kRedOverKind redder than the sheet's
// face of the kind read (so a set printing a suit's characters in red judges nothing). False
// for fives, honours, an unmeasured ink and a kind whose ink the sheet did not give.
bool redFiveInkOnAnotherKind(const InkColour& ink, int kind, const ReaderTemplates& t);

// An ink this near gray (the length of its V and U slopes) on a bamboo or circle face may be
// its own colour washed out: JPEG's coarse chroma and blur leave a hard-lit far face's small
// circles at 0.02 .. 0.05 where the sheet's measure 0.25 (and a set printing its bamboos near
// gray measures them so too).
constexpr float kGrayInk = 0.08f;

// Whether a bamboo or circle reading's measured ink is washed out to gray (kGrayInk): its
// colour then tells a sure reading nothing. False for other kinds (an honour's bold print
// keeps its colour) and an unmeasured ink.
bool inkWashedGray(const InkColour& ink, int kind);

// The numeral of a characters face read alone, against the sheet's own nine numerals. The band
// above the common sign is searched over a few shifts and scales of its own (under perspective
// and blur the numeral lies a pixel or two off where the whole face fits best), and compared in
// two ways: by its contrast-normalised ink (local mean taken out: the strokes' shape) and by its
// plain ink, only the band's mean taken out (the strokes' mass and extent: under blur a small
// numeral's strokes merge into one blot whose size and place still tell 2 from 5).
#pragma once

#include "reader/face_verify.h"
#include "reader/print_layout.h"

constexpr int kNumeralKinds = kLayoutKinds;  // the characters suit's kinds, 0 .. 8

// The sheet's nine numeral bands (print_layout.h), and one face's correlations with them.
using NumeralTemplates = LayoutTemplates;
using NumeralWay = LayoutWay;
using NumeralScores = LayoutScores;

// Prepares the numeral bands from the sheet's normalised faces (kinds x kFaceWidth x
// kFaceHeight, the characters first); no faces, no templates.
NumeralTemplates makeNumeralTemplates(const unsigned char* faces);

// Reads the numeral of the face box of a gray plane, the band placed around where the matcher
// placed the face (turn, scale, shift).
NumeralScores readNumeral(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale,
                          int dx, int dy, const NumeralTemplates& templates);

// The kind both ways name with at least these leads over every other numeral, else -1 (also
// when either way fits its best numeral only poorly).
int numeralAgreed(const NumeralScores& s, float contrastLead, float inkLead);

// The kind the numeral's band at the matcher's placement (correlatePrintBand's scores over the
// nine characters) and both ways of the numeral read alone all name, the band fitting it at
// least bandLeast and each leading every other numeral by its own lead, else -1. Under blur
// every numeral's plain ink fits within a few hundredths, so three looks agreeing let the ink
// lead by less than it must alone.
int numeralBandAgreed(const NumeralScores& s, const PrintScores& band, float bandLeast, float bandLead,
                      float contrastLead, float inkLead);

// The numeral of a characters face read alone, against the sheet's own nine numerals. The band
// above the common sign is searched over a few shifts and scales of its own (under perspective
// and blur the numeral lies a pixel or two off where the whole face fits best), and compared in
// two ways: by its contrast-normalised ink (local mean taken out: the strokes' shape) and by its
// plain ink, only the band's mean taken out (the strokes' mass and extent: under blur a small
// numeral's strokes merge into one blot whose size and place still tell 2 from 5).
#pragma once

#include <vector>

#include "reader/face_match.h"

constexpr int kNumeralKinds = 9;  // the characters suit's kinds, 0 .. 8

// The sheet's nine numeral bands, each both ways, scaled to unit energy; empty where a face
// shows no structure there.
struct NumeralTemplates {
    std::vector<float> contrast[kNumeralKinds];
    std::vector<float> ink[kNumeralKinds];
};
// Prepares them from the sheet's normalised faces (kinds x kFaceWidth x kFaceHeight, the
// characters first); no faces, no templates.
NumeralTemplates makeNumeralTemplates(const unsigned char* faces);

// One way's correlations of a face's band with the nine numerals (-1 where a template is
// empty), each the best over the band's placements, and the two best kinds.
struct NumeralWay {
    float score[kNumeralKinds] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    int best = -1, second = -1;
    float bestScore = -1, secondScore = -1;
};
struct NumeralScores {
    NumeralWay contrast, ink;
};
// Reads the numeral of the face box of a gray plane, the band placed around where the matcher
// placed the face (turn, scale, shift).
NumeralScores readNumeral(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale,
                          int dx, int dy, const NumeralTemplates& templates);

// The kind both ways name with at least these leads over every other numeral, else -1 (also
// when either way fits its best numeral only poorly).
int numeralAgreed(const NumeralScores& s, float contrastLead, float inkLead);

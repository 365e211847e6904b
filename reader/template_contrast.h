// Restoring the print contrast of sample-sheet faces faded by a lamp's reflection.
//
// A lamp reflected off part of a photographed sheet veils the faces there: every gray level is
// lifted by the same light, so once a face is normalised to its paper level its ink is only a
// share as deep below the paper as on the other faces. A hand face of such a kind, photographed
// without the veil, then fits the kinds with more ink better than its own faded template. The
// nine characters faces of most sets print the same sign under their numeral, which tells how
// deep each one's ink ought to lie.
#pragma once

// The sign's ink of a characters face, against the pixelwise median of the nine: its gain
// (least squares, the median's ink times the gain) and its correlation.
struct SignFit {
    float gain = 0;
    float correlation = 0;
};

// A set prints a common sign when at least this many of its nine faces correlate with the
// median sign this well (sets with a common sign: 0.82 .. 1.0; sets with another sign on every
// face 0.3 .. 0.8).
constexpr int kCommonSignFaces = 7;
constexpr float kCommonSignCorrelation = 0.85f;
// A face of such a set is restored when its gain lies below this share of the median gain
// (the fading of a lamp's light across an evenly lit sheet reaches 0.77; faces a reflection
// veiled on the photographs lay at 0.57 .. 0.72) and its own sign correlates as well.
constexpr float kFadedGainShare = 0.75f;
// Ink is deepened at most this many times (a deeper fade leaves too little print to restore).
constexpr float kMostDeepening = 3.0f;

// The sign fits of the nine characters faces (kinds 0 .. 8 of `faces`, each kFaceWidth x
// kFaceHeight, normalised); the ink is measured below each face's paper level (the 90th
// percentile of its interior) over the lower part of the face.
void fitCharacterSigns(const unsigned char* faces, SignFit fits[9]);

// The quick look that tells whether restoreFadedCharacters may change a face: some characters
// face's sign (its paper level less the 5th percentile of its band) lies clearly less deep than
// the median face's.
bool mayBeFaded(const unsigned char* faces, int kinds);

// Deepens in place the ink of every characters face (kinds 0 .. 8 of `faces`, kinds x
// kFaceWidth x kFaceHeight) whose sign is clearly faded against the median face's, to the
// median's depth; returns how many faces were changed. A set without a common sign, and a sheet
// without fading, stay untouched.
int restoreFadedCharacters(unsigned char* faces, int kinds);

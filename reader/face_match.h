// Recognition of tile faces: a face is resampled to a canonical standing face, normalised for
// brightness (its paper level becomes 200), lightly smoothed, and compared as an ink image
// (200 minus the normalised gray) with the registered templates over a small search of shifts
// and scales. The distance of a hand face H to a template T at one placement is the mean
// squared difference of H and g x T, with the ink gain g fitted in 0.7 .. 1.4 (faint or
// blurred prints); a blank template (the white dragon of some tilesets) therefore scores the
// hand face's own ink energy, so a blank face matches it and a printed face does not.
//
// The public functions run vectorised kernels that give the same bytes and floats as the
// straightforward versions kept in namespace reference. The kernels are compiled twice: portable
// (SSE2 on x86-64, NEON on ARM) and, on x86-64, for AVX2; the overloads taking a KernelSet
// run a chosen set (the tests compare every set with the reference).
#pragma once

#include <cstdint>
#include <vector>

#include "core/cpu.h"
#include "reader/row_split.h"

constexpr int kFaceWidth = 40;    // canonical face, standing
constexpr int kFaceHeight = 60;
constexpr int kFaceMargin = 5;    // pixels sampled around a hand face for the shift search
constexpr int kFaceBorder = 4;    // canonical border left out of every comparison
constexpr int kFaceShift = 4;     // shifts tried: -4 .. 4 canonical pixels either way
constexpr int kFacePaper = 200;   // normalised paper level

// How a face lies in its strip: standing, turned a quarter counter-clockwise (its top at the
// left) or a quarter clockwise (its top at the right).
enum FaceTurn { kStanding = 0, kTurnedLeft = 1, kTurnedRight = 2 };

// Samples the face box of the plane (w x h) into a canonical standing window of
// (kFaceWidth + 2 margin) x (kFaceHeight + 2 margin) pixels, each the mean of k x k bilinear
// samples (k = the source pixels per window pixel, rounded up, 1 to 3); the face is scaled by
// `scale` about its centre; points outside the plane read 0.
void sampleFace(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale, int margin,
                unsigned char* window);
void sampleFace(KernelSet set, const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn,
                float scale, int margin, unsigned char* window);

// Scales the window in place so that the 90th percentile of the face's interior (the window
// without its margin and a kFaceBorder border) becomes kFacePaper, then smooths it with a
// 3 x 3 binomial filter (edges replicated).
void normaliseFace(unsigned char* window, int margin);
void normaliseFace(KernelSet set, unsigned char* window, int margin);

// A registered face ready for comparison: the ink of its interior, row by row, and the sums of
// its ink and squared ink.
// `blocks` and `fineBlocks` hold the ink summed over 4 x 4 and 2 x 2 pixel blocks of the
// interior, with the sums of their squares, for cheap lower bounds of the distance (left
// empty, no bound is used). `blockResidual` and `fineBlockResidual` are the roots of the
// squared ink each block size leaves out (sumSquares less the block squares over the block
// area); negative: not measured (the matching measures them itself).
struct FaceTemplate {
    std::vector<int16_t> ink;
    int64_t sum = 0, sumSquares = 0;
    std::vector<int16_t> blocks, fineBlocks;
    int64_t blockSquares = 0, fineBlockSquares = 0;
    double blockResidual = -1, fineBlockResidual = -1;
};
// The root of the squared ink that block sums over `area` pixels leave out: sqrt(squares -
// blockSquares / area), at least 0.
double blockResidual(int64_t squares, int64_t blockSquares, int area);
// Builds the template of a normalised canonical face (kFaceWidth x kFaceHeight, no margin).
FaceTemplate makeTemplate(const unsigned char* face);

// The distance of the normalised hand window (margin kFaceMargin) to the template (as
// makeTemplate builds it) with the interior shifted by (dx, dy), and the fitted gain.
float faceDistance(const unsigned char* window, const FaceTemplate& tmpl, int dx, int dy, float* gain);
float faceDistance(KernelSet set, const unsigned char* window, const FaceTemplate& tmpl, int dx, int dy,
                   float* gain);

// The outcome for one face: the nearest kind with its distance and placement, the nearest
// other kind, and the confidence (distance margin to that runner-up relative to its distance).
struct FaceMatch {
    int kind = -1;
    float distance = 0;
    int runnerUp = -1;
    float runnerUpDistance = 0;
    float confidence = 0;
    FaceTurn turn = kStanding;
    float scale = 1;
    int dx = 0, dy = 0;
};

// Matches the face box of a gray strip against the templates (index = kind): every kind at
// the shifts -2, 0, 2 either way at scale 1 in each allowed turn (standing, or both quarter
// turns for a sideways face); the six nearest over every shift within two of their best; the
// three nearest again at scales 0.94 and 1.06 (shifts within two of their best) unless the
// nearest already leads the second by half the second's distance; then the two
// nearest compared where they differ. Ties keep the lower kind. The confidence is the lesser
// of that pair test's margin and the distance margin to the third nearest. Templates are as
// makeTemplate builds them (their blocks may be left empty).
FaceMatch matchFace(const unsigned char* strip, int w, int h, const FaceBox& face, bool sideways,
                    const std::vector<FaceTemplate>& templates);
FaceMatch matchFace(KernelSet set, const unsigned char* strip, int w, int h, const FaceBox& face, bool sideways,
                    const std::vector<FaceTemplate>& templates);

namespace reference {
// The straightforward versions, kept as the reference the fast ones are tested against.
void sampleFace(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale, int margin,
                unsigned char* window);
void normaliseFace(unsigned char* window, int margin);
FaceTemplate makeTemplate(const unsigned char* face);
float faceDistance(const unsigned char* window, const FaceTemplate& tmpl, int dx, int dy, float* gain);
FaceMatch matchFace(const unsigned char* strip, int w, int h, const FaceBox& face, bool sideways,
                    const std::vector<FaceTemplate>& templates);
}  // namespace reference

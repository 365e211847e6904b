// A suit's print read alone over rows of the face (its top band, or the whole interior), against
// the sheet's own nine faces of that suit: where the strokes lie, once the whole face's match
// has named the suit but cannot tell its kinds apart (a characters numeral, a bamboo count).
// The rows are searched over a few shifts and scales of their own around the matcher's
// placement (under perspective and blur they lie a pixel or two off where the whole face fits
// best), and compared two ways: by their contrast-normalised ink (local mean taken out: the
// strokes' shape) and by their plain ink, only the rows' mean taken out (the strokes' mass and
// extent: under blur small strokes merge into one blot whose size and place still tell the
// kinds apart).
#pragma once

#include <vector>

#include "reader/face_match.h"

constexpr int kLayoutKinds = 9;  // the kinds of one suit

// The sheet's nine faces' rows, each both ways, scaled to unit energy; empty where a face shows
// no structure there.
struct LayoutTemplates {
    int rows = 0;  // interior rows compared, from the top
    std::vector<float> contrast[kLayoutKinds];
    std::vector<float> ink[kLayoutKinds];
};
// Prepares them from the sheet's nine normalised faces of a suit (kLayoutKinds x kFaceWidth x
// kFaceHeight, its one first), over the interior's top `rows` rows (1 .. the interior's
// height); no faces, no templates.
LayoutTemplates makeLayoutTemplates(const unsigned char* faces, int rows);

// One way's correlations of a face's rows with the nine (-1 where a template is empty), each the
// best over the face's placements, and the two best kinds (0 .. 8 within the suit).
struct LayoutWay {
    float score[kLayoutKinds] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    int best = -1, second = -1;
    float bestScore = -1, secondScore = -1;
};
struct LayoutScores {
    LayoutWay contrast, ink;
};
// Reads the face box of a gray plane against the templates, placed around where the matcher
// placed the face (turn, scale, shift).
LayoutScores readLayout(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale,
                        int dx, int dy, const LayoutTemplates& templates);

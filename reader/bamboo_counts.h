// The count of a bamboo face read from where its sticks lie, against the sheet's own nine
// bamboos. The counts differ only in the layout of like sticks (rows of two or three, the middle
// column of the five and the nine, the six's two rows against the nine's three); under
// perspective and blur at a small frame the whole face's match loses that layout to the sticks'
// common shape. The face's interior is searched over a few shifts and scales of its own and
// compared in two ways: its contrast-normalised ink (the sticks' outlines) and its plain ink,
// only its mean taken out (the sticks' mass: under blur a row of sticks merges into one bar
// whose place still tells the rows apart).
#pragma once

#include "reader/print_layout.h"

constexpr int kBambooKinds = kLayoutKinds;  // the bamboo suit's kinds, counted from the suit's first

// The sheet's nine bamboo faces' whole interiors (print_layout.h), and one face's correlations
// with them (counts 0 .. 8: the one .. the nine).
using BambooTemplates = LayoutTemplates;
using BambooWay = LayoutWay;
using BambooScores = LayoutScores;

// Prepares them from the sheet's normalised faces of the bamboo suit (kBambooKinds x kFaceWidth
// x kFaceHeight, the one first); no faces, no templates.
BambooTemplates makeBambooTemplates(const unsigned char* bambooFaces);

// Reads the sticks of the face box of a gray plane, placed around where the matcher placed the
// face (turn, scale, shift).
BambooScores readBambooCount(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn,
                             float scale, int dx, int dy, const BambooTemplates& templates);

// Whether the layout disagrees with the count `own` (0 .. 8): both ways fit another count
// better, and by at least `bothShort` the two shortfalls together; never when either way has no
// template of `own` to compare with.
bool bambooLayoutDisagrees(const BambooScores& s, int own, float bothShort);

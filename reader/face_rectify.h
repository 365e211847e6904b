// Rectifying tile faces seen under perspective before they are matched. A tilted camera turns
// the tiles' upright sides into slanted lines: in a row's deskewed strip every face is sheared
// (its top shifted sideways against its bottom), by an amount that changes linearly along the
// row (the sides converge on one vanishing point). Matched unsheared, a face's upper print (the
// numeral of a characters tile) lies several canonical pixels off its template while the lower
// part fits, and the kind is decided by that misfit.
//
// The shear of each face is measured from its side edges, smoothed over its row by a line
// fit, and taken out by resampling a patch of the strip around the face row by row; the patch
// is what the matcher then samples.
#pragma once

#include <vector>

#include "reader/row_split.h"

// The side-edge slant of one face in its strip: the shear dx / dy of its left and right edges
// (positive when the face's bottom lies to the right of its top), found from the strongest
// horizontal gradient near each edge on every row of the face; ok when at least one edge gave
// a straight line.
struct EdgeSlant {
    bool ok = false;
    float shear = 0;
};
EdgeSlant measureEdgeSlant(const unsigned char* strip, int w, int h, const FaceBox& face);

// The shears of a row's faces: the measured slants (faces with `use` false measure nothing)
// fitted by a line along the row (outliers dropped), or their median when too few are left for
// a line; shears too small to move a face's corner by a pixel become 0, so a face seen from
// straight above is sampled exactly as before.
std::vector<float> rowShears(const unsigned char* strip, int w, int h, const std::vector<FaceBox>& faces,
                             const std::vector<bool>& use);

// A face's surroundings resampled without the shear: pixel (i, j) of the patch shows strip
// point (x0 + i + shear (y0 + j - centre), y0 + j), centre the face's middle row (points
// outside the strip read 0); `face` is the face box in patch pixels.
struct FacePatch {
    std::vector<unsigned char> gray;
    int width = 0, height = 0;
    int x0 = 0, y0 = 0;
    FaceBox face;
};
// The patch of a face (margins wide enough for every placement the matcher tries).
FacePatch rectifyFace(const unsigned char* strip, int w, int h, const FaceBox& face, float shear);

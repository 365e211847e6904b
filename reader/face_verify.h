// A second look at a face the matcher read as blank or could not decide: the face's print
// compared with every template by correlation of their contrast-normalised ink (each side's
// local mean taken out over a small window, then scaled to unit energy). Glare, shadow and
// fading change the ink's depth and the paper's level but not where the strokes lie, so a
// faded print still correlates with its own template, and a truly blank face with none.
#pragma once

#include <vector>

#include "reader/face_match.h"

// The plane (cols x rows) less its local mean over 9 x 9 pixels (clipped at the edges), ink
// positive: the strokes stay, glare and shadow gradients across a face go.
std::vector<float> printContrast(const unsigned char* plane, int cols, int rows);

// Templates prepared for correlation: the contrast-normalised interior of every registered
// face (empty where the face is blank: too little ink structure to correlate with).
struct PrintTemplates {
    std::vector<std::vector<float>> ink;  // index = kind; kInnerW x kInnerH values or empty
    std::vector<char> prepared;           // per kind: ink holds its template (or it is blank)
};
// Prepares the templates from kinds x (kFaceWidth x kFaceHeight) normalised faces.
PrintTemplates makePrintTemplates(const unsigned char* faces, int kinds);
// Templates of `kinds` kinds none of which is prepared yet, for preparing on first use.
PrintTemplates emptyPrintTemplates(int kinds);
// Prepares one kind's template from the faces (nothing when it is prepared or out of range).
void preparePrintTemplate(PrintTemplates& templates, const unsigned char* faces, int kind);

// The correlation of a face with every template: per kind the best over shifts of up to
// kFaceShift either way (-1 where the template is blank), and the two best kinds.
struct PrintScores {
    std::vector<float> score;
    int best = -1, second = -1;
    float bestScore = -1, secondScore = -1;
    float structure = 0;  // the face's own ink structure: rms of its contrast-normalised ink, gray levels
};
// Correlates the face box of a gray strip (sampled as the matcher samples it, in `turn`) with
// the prepared templates, at shifts around (centreX, centreY) (the matcher's placement): every
// kind within two pixels of it, the four best refined to the pixel. Only the candidate kinds
// are scored when any are given (the others keep -1).
PrintScores correlatePrint(const unsigned char* strip, int w, int h, const FaceBox& face, FaceTurn turn,
                           int centreX, int centreY, const PrintTemplates& templates,
                           const std::vector<int>& candidates = {});
// correlatePrint over a band of the face only: the interior's rows from `top` to `bottom`
// (shares of its height, 0 at the top), each template scaled to unit energy over the band. Tells
// apart kinds that differ in one part of the face (the numeral above a character suit's sign).
PrintScores correlatePrintBand(const unsigned char* strip, int w, int h, const FaceBox& face, FaceTurn turn,
                               int centreX, int centreY, const PrintTemplates& templates,
                               const std::vector<int>& candidates, float top, float bottom);

// Whether scores (correlatePrint or correlatePrintBand) name another kind than `kind`, its best
// correlating at least `margin` better than kind's own. With ownScored a kind whose own template
// was blank there (score -1) is never outdone: its print gave nothing to compare.
bool printNamesAnother(const PrintScores& scores, int kind, float margin, bool ownScored);

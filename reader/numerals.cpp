// Reading a characters face's numeral alone; see numerals.h.
#include "reader/numerals.h"

namespace {

constexpr int kInnerRows = kFaceHeight - 2 * kFaceBorder;
// The numeral's band: the interior's rows from the top to this share of its height (the sign
// below is common to all nine).
constexpr float kBandBottom = 0.45f;
constexpr int kBandRows = static_cast<int>(kBandBottom * kInnerRows);
// A band agreed on fits its numeral at least this well both ways (a face box astride two tiles
// fits none: 0.32 and 0.17; the right readings of the photographs from 0.61).
constexpr float kFitLeast = 0.5f;

}  // namespace

NumeralTemplates makeNumeralTemplates(const unsigned char* faces) { return makeLayoutTemplates(faces, kBandRows); }

NumeralScores readNumeral(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn, float scale,
                          int dx, int dy, const NumeralTemplates& templates) {
    return readLayout(plane, w, h, face, turn, scale, dx, dy, templates);
}

int numeralAgreed(const NumeralScores& s, float contrastLead, float inkLead) {
    const NumeralWay &c = s.contrast, &i = s.ink;
    if (c.best < 0 || c.second < 0 || c.best != i.best || i.second < 0) return -1;
    if (c.bestScore < kFitLeast || i.bestScore < kFitLeast) return -1;
    return c.bestScore - c.secondScore >= contrastLead && i.bestScore - i.secondScore >= inkLead ? c.best : -1;
}

int numeralBandAgreed(const NumeralScores& s, const PrintScores& band, float bandLeast, float bandLead,
                      float contrastLead, float inkLead) {
    if (band.best < 0 || band.second < 0 || band.bestScore < bandLeast || band.bestScore - band.secondScore < bandLead) {
        return -1;
    }
    const int agreed = numeralAgreed(s, contrastLead, inkLead);
    return agreed == band.best ? agreed : -1;
}

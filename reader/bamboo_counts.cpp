// Reading a bamboo face's count from its sticks' layout; see bamboo_counts.h.
#include "reader/bamboo_counts.h"

namespace {

// The whole interior is compared: the sticks fill it.
constexpr int kInnerRows = kFaceHeight - 2 * kFaceBorder;

}  // namespace

BambooTemplates makeBambooTemplates(const unsigned char* bambooFaces) {
    return makeLayoutTemplates(bambooFaces, kInnerRows);
}

BambooScores readBambooCount(const unsigned char* plane, int w, int h, const FaceBox& face, FaceTurn turn,
                             float scale, int dx, int dy, const BambooTemplates& templates) {
    return readLayout(plane, w, h, face, turn, scale, dx, dy, templates);
}

bool bambooLayoutDisagrees(const BambooScores& s, int own, float bothShort) {
    if (own < 0 || own >= kBambooKinds || s.contrast.score[own] <= -1 || s.ink.score[own] <= -1) return false;
    const float contrastShort = s.contrast.bestScore - s.contrast.score[own];
    const float inkShort = s.ink.bestScore - s.ink.score[own];
    return contrastShort > 0 && inkShort > 0 && contrastShort + inkShort >= bothShort;
}

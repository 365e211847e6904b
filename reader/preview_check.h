// The live preview's check: whether a camera frame, inside its guide rectangle, is worth
// reading. It finds the rows and counts their tiles on a plane of half the crop's resolution,
// measures focus and exposure, and compares the frame with the previous one through a small
// signature that the caller keeps and passes back (the library keeps nothing between calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Focus (see PreviewCheck::focus) below this is blurred: sharp frames measure 1 or more (thin
// strokes count above 1), a 3-pixel box blur about 0.55, a 5-pixel one 0.36, and heavier blur
// levels off near 0.3.
constexpr float kPreviewMinFocus = 0.45f;
// Crop pixels with luma at or above this count as clipped white.
constexpr int kPreviewClipLevel = 250;
// More than this share of clipped pixels is too bright: the tile faces have burnt out (well-lit
// tiles cover about a third of a hand's guide rectangle and stay below the clip level).
constexpr float kPreviewMaxClipped = 0.12f;
// The brightest 2 % of the crop (the tile faces) below this level is too dark to read.
constexpr int kPreviewMinBrightLevel = 80;
// The share of the crop that counts as its brightest part, for kPreviewMinBrightLevel.
constexpr float kPreviewBrightShare = 0.02f;
// The frame held still when it moved at most this many crop pixels against the previous one
// in either direction: about a sixtieth of a tile's width at usual framing.
constexpr float kPreviewMaxShift = 2.0f;
// ... and its aligned brightness profiles differ by at most this many gray levels on average
// (more means the scene itself changed, e.g. a hand moved into the picture).
constexpr float kPreviewMaxProfileChange = 6.0f;
// The largest shift the signature comparison looks for, in crop pixels; beyond it the frame moved.
constexpr int kPreviewShiftSearch = 48;

// One band's row as the preview sees it: found, its tile count, whether it touches the guide
// rectangle's edge, and its crop rows (y .. y + h - 1).
struct PreviewRow {
    bool found = false;
    int tiles = 0;
    bool cutOff = false;
    int y = 0, h = 0;
};

// The verdict on one frame. ready when the hand row is found, no found row is cut by the
// guide rectangle, the frame is sharp, well exposed and held still against the previous
// frame; `reasons` lists the codes of what is missing ("no_hand_row", "cut_off", "blurred",
// "too_dark", "too_bright", "no_previous", "moving").
struct PreviewCheck {
    PreviewRow rows[3];  // dora, hand, called
    // Focus: 4 E[d1^2] / E[d4^2] over the crop's edges, d1 and d4 the luma differences over 1
    // and 4 pixels (horizontal and vertical); 1 for an ideal step, lower the wider the blur,
    // whatever the contrast. 0 when the crop has no edges at all.
    float focus = 0;
    bool sharp = false;
    int meanLevel = 0;     // mean luma of the crop
    int brightLevel = 0;   // luma of its brightest kPreviewBrightShare
    float clipped = 0;     // share of clipped pixels
    bool tooDark = false, tooBright = false;
    bool compared = false;         // a previous signature of the same geometry was given
    float shiftX = 0, shiftY = 0;  // the movement against it, crop pixels (0 unless compared)
    float profileChange = 0;       // mean profile difference after aligning, gray levels
    bool still = false;
    bool ready = false;
    std::vector<std::string> reasons;
    std::vector<unsigned char> signature;  // this frame's signature, for the next call
};

// The outcome of the preview check: ok with the check, or the reason the input was refused
// (a bad previous signature). The frame and the crop must lie inside the frame's bytes
// (frameLength at least the NV21 size, crop inside width x height), as the caller checks.
struct PreviewOutcome {
    bool ok = false;
    std::string failure;
    PreviewCheck check;
};

// Checks one NV21 frame's guide rectangle; `previous` (may be null) is the signature of the
// frame before, as an earlier call returned it. A signature of another frame or crop size
// is no comparison (reason "no_previous"); bytes that are no signature at all are refused.
PreviewOutcome readerPreviewCheckNv21(const unsigned char* frame, int64_t frameLength, int width, int height,
                                      int cropX, int cropY, int cropW, int cropH, const unsigned char* previous,
                                      size_t previousSize);

// The focus measure (see PreviewCheck::focus) on every `rowStep`-th row of a gray plane of
// the given stride.
float previewFocus(const unsigned char* plane, int stride, int width, int height, int rowStep);

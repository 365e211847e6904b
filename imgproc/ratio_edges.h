// Directional edge detectors deciding by brightness ratio against a strip nearer the middle.
//
// At half-window 0 the detectors run table-driven row kernels; the namespace `reference` holds
// the straightforward versions, which they match byte for byte.
#pragma once

// Marks (x, y) when (0.1 + column strip at r) / (0.1 + column strip at x) > threshold, in
// single precision; r = x - offset from the middle column on, x + offset before it.
void differentialEdgeX(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow);
// The same across rows: r = y - offset from the middle row on, y + offset before it.
void differentialEdgeY(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow);

namespace reference {
// Strip-by-strip versions of the detectors above, every neighbour read through getElement;
// the fast detectors run these for half-windows other than 0.
void differentialEdgeX(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow);
void differentialEdgeY(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow);
}  // namespace reference

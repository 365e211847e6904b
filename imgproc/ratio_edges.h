// Directional edge detectors deciding by brightness ratio against a strip nearer the middle.
#pragma once

// Marks (x, y) when (0.1 + column strip at r) / (0.1 + column strip at x) > threshold, in
// single precision; r = x - offset from the middle column on, x + offset before it.
void differentialEdgeX(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow);
// The same across rows: r = y - offset from the middle row on, y + offset before it.
void differentialEdgeY(unsigned char* src, unsigned char* dst, int width, int height, float threshold,
                       int offset, int halfWindow);

// Drawing on pictures for the tool's --annotate outputs: rectangle outlines and short labels in
// a built-in 5 x 7 pixel font (digits, capital letters, space and _ ? : , . - / ( ); small
// letters are drawn as capitals, anything else as '?').
#pragma once

#include <string>

#include "tools/image_io.h"

struct Colour {
    unsigned char r, g, b;
};

// Draws the outline of a HiStatus-style rectangle: columns x and x + w, rows y and y + h, each
// `thickness` pixels wide towards the inside; parts outside the picture are skipped.
void drawRect(RgbImage& image, int x, int y, int w, int h, Colour colour, int thickness);

// Draws text with its top-left corner at (x, y) on a filled background box, each font pixel
// `scale` x `scale`; parts outside the picture are skipped.
void drawLabel(RgbImage& image, int x, int y, const std::string& text, Colour fg, Colour bg, int scale);

// Width in pixels of a label drawn at the scale.
int labelWidth(const std::string& text, int scale);

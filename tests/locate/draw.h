// A small drawing helper for the localisation tests: a gray plane with rectangle fills and
// exact outlines (columns x and x + w, rows y and y + h, as the searches see them).
#pragma once

#include <string>
#include <vector>

struct Plane {
    int width;
    int height;
    std::vector<unsigned char> px;

    Plane(int w, int h, unsigned char value = 0) : width(w), height(h), px(static_cast<size_t>(w) * h, value) {}

    unsigned char* data() { return px.data(); }
    unsigned char& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }

    // Sets columns x .. x + w - 1 of rows y .. y + h - 1 (clipped to the plane).
    Plane& fill(int x, int y, int w, int h, unsigned char value) {
        for (int r = y; r < y + h; ++r) {
            for (int c = x; c < x + w; ++c) {
                if (c >= 0 && r >= 0 && c < width && r < height) at(c, r) = value;
            }
        }
        return *this;
    }
    // Sets the outline of rectangle (x, y, w, h): columns x and x + w on rows y .. y + h and
    // rows y and y + h on columns x .. x + w.
    Plane& outline(int x, int y, int w, int h, unsigned char value = 255) {
        fill(x, y, 1, h + 1, value);
        fill(x + w, y, 1, h + 1, value);
        fill(x, y, w + 1, 1, value);
        fill(x, y + h, w + 1, 1, value);
        return *this;
    }
};

// A row of n bright tiles (w x h, value 200) from column x0 at row y, one every `pitch` columns
// (dark gaps of pitch - w between them).
inline void drawRow(Plane& p, int x0, int n, int y = 15, int w = 56, int h = 80, int pitch = 60) {
    for (int i = 0; i < n; ++i) p.fill(x0 + i * pitch, y, w, h, 200);
}

// Count of log lines equal to `line`.
inline int countLines(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

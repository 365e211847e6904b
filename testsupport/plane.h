// The gray plane that the tests, benchmarks and fuzz harnesses draw their pictures on.
#pragma once

#include <cstddef>
#include <vector>

struct Plane {
    int width;
    int height;
    std::vector<unsigned char> px;  // row by row, width bytes each

    Plane(int w, int h, unsigned char value = 0) : width(w), height(h), px(static_cast<size_t>(w) * h, value) {}

    unsigned char* data() { return px.data(); }
    const unsigned char* data() const { return px.data(); }
    unsigned char& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
    unsigned char at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }

    // Sets pixel (x, y) when it lies on the plane.
    void set(int x, int y, unsigned char value) {
        if (x >= 0 && y >= 0 && x < width && y < height) at(x, y) = value;
    }
    // Sets columns x .. x + w - 1 of rows y .. y + h - 1 (clipped to the plane).
    Plane& fill(int x, int y, int w, int h, unsigned char value) {
        for (int r = y; r < y + h; ++r) {
            for (int c = x; c < x + w; ++c) set(c, r, value);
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

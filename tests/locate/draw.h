// Drawing helpers for the localisation tests on the shared plane (rectangle fills and exact
// outlines: columns x and x + w, rows y and y + h, as the searches see them).
#pragma once

#include <string>
#include <vector>

#include "testsupport/plane.h"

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

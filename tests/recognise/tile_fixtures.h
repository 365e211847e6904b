// Small builders for crafted tile images and sample sets shared by the recognition suites.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/tavrel_types.h"

using Plane = std::vector<unsigned char>;

inline Plane blankTile() { return Plane(kTileBytes, 0); }

// Sets bytes [from, from + n) of a plane to v.
inline void fill(Plane& p, int from, int n, unsigned char v = 255) { std::memset(p.data() + from, v, n); }

// A store of tiles back to back.
inline Plane store(const std::vector<Plane>& tiles) {
    Plane s;
    for (const Plane& t : tiles) s.insert(s.end(), t.begin(), t.end());
    return s;
}

// Sample s of the block sample set is bright in bytes [s * 180, s * 180 + 150) and 0 elsewhere:
// samples 0-16 lie wholly in the top 48 rows (the first 3072 bytes); two different samples
// differ in 300 pixels, every sample has more bright pixels than a blank tile.
inline Plane blockSample(int s) {
    Plane p = blankTile();
    fill(p, s * 180, 150);
    return p;
}

inline Plane blockSampleSet() {
    Plane set;
    for (int s = 0; s < kTileKinds; ++s) {
        Plane t = blockSample(s);
        set.insert(set.end(), t.begin(), t.end());
    }
    return set;
}

inline std::vector<std::string> repeat(const std::string& line, int n) { return std::vector<std::string>(n, line); }

inline void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

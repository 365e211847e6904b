// Shared records and constants of libTavrelUtil.
//
// Gray planes are 8-bit, row-major, stride = width, pixel (x, y) at x + y * width.
// Tile images are 64 x 96 bytes; a tile store holds them back to back.
#pragma once

// One tile rectangle. The searches treat the outline as columns x and x + w and rows y and
// y + h; normalisation takes the content as columns x .. x + w - 1 of rows y .. y + h - 1.
struct HiStatus {
    int x;         // left column
    int y;         // top row
    int w;         // width
    int h;         // height
    int signal;    // rectangle power 0..255
    int naki;      // 1 when found by the sideways search for called tiles
    int reserved;  // always 0
};

// Tile image geometry.
constexpr int kTileWidth = 64;
constexpr int kTileHeight = 96;
constexpr int kTileBytes = kTileWidth * kTileHeight;  // 6144

// A sample set: the 34 tile kinds in sampleNo order.
constexpr int kTileKinds = 34;
constexpr int kSampleSetBytes = kTileKinds * kTileBytes;  // 208896

// Closes a code list; no tile kind has this value.
constexpr int kCodeListEnd = 37;

// Suit classes (haiType). Note the order: PINZU first, unlike the sample order.
constexpr int PINZU = 0;
constexpr int WANZU = 1;
constexpr int SOUZU = 2;
constexpr int JIHAI = 3;

// sampleNo of the white dragon, which is decided by a blank test rather than by comparison.
constexpr int kSampleHaku = 31;

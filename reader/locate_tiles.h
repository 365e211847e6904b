// Finding the tiles of a gray crop: the mat-corrected plane and its tile mask, the rows of a
// hand (each read from its own deskewed strip) and the 4 x 9 grid of a sample sheet.
#pragma once

#include <string>
#include <vector>

#include "reader/byte_plane.h"
#include "reader/regions.h"
#include "reader/row_geometry.h"
#include "reader/row_split.h"

// The shape of a tile as the mask sees it, relative to its mask height (face plus thickness
// strip): pitch = face width plus one gap; faceAspect = face width / face height;
// stripRatio = strip height / face height. The defaults fit common tiles; a registered sheet
// measures its own.
struct TileShape {
    float pitchRatio = 0.65f;
    float faceAspect = 0.68f;
    float stripRatio = 0.078f;
};

// The whole-crop steps, at 1 / scale of the crop's resolution (scale 2 for crops of at least
// 200 pixels either way: they only place the rows, which are then read at full resolution):
// the mat estimate, the mat-corrected plane and its Otsu level, the tile mask and its regions.
struct SceneMask {
    int width = 0, height = 0;
    int scale = 1, maskWidth = 0, maskHeight = 0;
    BytePlane mat, corrected, mask;
    int level = 0;
    // The level was raised above a lit grain covering the mat: its faces' runs of tile pixels
    // break up at that level, as a raised row's do.
    bool aboveGrain = false;
    std::vector<int> labels;
    std::vector<Region> regions;
    // Each region's own tile level when some were split by splitMergedRegions (empty: every
    // region's is `level`).
    std::vector<int> regionLevels;
};
// The scene mask of a gray crop (every crop has one; a crop without pixels has an empty one).
// A lit grain over the whole mat, passing the first level in short streaks, raises the level
// above it (aboveGrain).
SceneMask analyseScene(const unsigned char* gray, int width, int height);

// Splits the regions of a hand's scene mask that are far taller than its tiles (tiles merged
// with a bright mat's grain or highlight): each is thresholded again at the Otsu level of its
// own corrected pixels, and labelled anew; the rows they give are read at that level. Regions
// of about a tile's height, and so every scene without such a merge, are left as they are.
void splitMergedRegions(SceneMask& scene);

// One located tile: its face in the row's strip, as a quad in crop pixels and as a box in crop
// pixels (the bounding box of the quad, pixels x .. x + w - 1, y .. y + h - 1).
struct LocatedTile {
    FaceBox face;
    bool sideways = false;
    bool partial = false;  // its face is cut off by the crop edge (less than 92 % of it left)
    int segX0 = 0, segX1 = 0;  // the strip columns between its two cuts
    int x = 0, y = 0, w = 0, h = 0;
    // The face's corners in crop pixels (top left, top right, bottom right, bottom left; pixel
    // edges): the slanted, leaning quad that `face` is in the row's strip.
    EdgePoint quad[4];
};

// One row: its strip (gray and mat-corrected planes of frame.width x frame.height), its tiles
// left to right, the mask height of a standing tile, and whether any tile (its strip
// included) touches the crop edge.
struct LocatedRow {
    StripFrame frame;
    BytePlane gray, corrected;
    std::vector<LocatedTile> tiles;
    float tileHeight = 0;
    float centreY = 0;  // crop row of the row's middle
    int level = 0;      // the tile level of its mask
    // Strip rows bandTop .. bandBottom - 1 hold the row (a row split from the grain: its
    // corrected strip is cleared outside them); both 0: the whole strip.
    int bandTop = 0, bandBottom = 0;
    bool cutOff = false;
};

// The rows of a hand, top to bottom, with every tile; sideways tiles only in a row nearest the
// called tiles' band (handBands).
// The slant of the whole picture is found first and refined per long row; the tile size is
// the one of the row with the most tile columns.
std::vector<LocatedRow> locateHandRows(const unsigned char* gray, int width, int height, const SceneMask& scene,
                                       const TileShape& shape);

// The rows of a sample sheet, top to bottom; not ok, with the reason, when there are none.
struct SheetRows {
    bool ok = false;
    std::string reason;
    std::vector<LocatedRow> rows;
};

// The rows of a sample sheet: everything in the crop is taken as one block of tiles, cut into
// four rows at the strongest gaps, each row into tiles of a common pitch (nine where the row
// is long enough). Not ok, with a reason, when no such block is found.
SheetRows locateSheetRows(const unsigned char* gray, int width, int height, const SceneMask& scene);

// Measures the tile shape on a located sheet: pitch and face aspect from its tiles.
TileShape measureShape(const std::vector<LocatedRow>& rows);

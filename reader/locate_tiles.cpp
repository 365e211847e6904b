// Scene mask, hand rows and sample sheet rows.
#include "reader/locate_tiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/hand_bands.h"
#include "reader/plane_tools.h"

namespace {

// Tuning of the row and tile search (fractions of the tile's mask height or pitch unless named
// otherwise).
constexpr float kSlantRangeDeg = 4.0f;       // a hand photographed by hand is rarely turned more than this
constexpr float kRowSlantRangeDeg = 0.6f;    // a long row's own slant lies this near the picture's
constexpr float kSlantStepDeg = 0.05f;       // finer steps no longer move a row's strip by a pixel
constexpr float kGapReachOfPitch = 0.12f;    // a gap is looked for this far either side of a column
constexpr float kGapMinRowsOfHeight = 0.3f;  // a column with fewer tile rows than this may be a gap
constexpr float kOccupiedOfHeight = 0.12f;   // a column holds a tile when this much of it is tile
constexpr float kRunJoinOfPitch = 0.25f;     // occupied runs closer than this are one run
constexpr float kStripMarginOfSpan = 0.12f;  // room above and below a row's span in its strip
constexpr float kTileHeightQuantile = 0.75f; // the row's tile height: high enough to skip the low, sideways tiles
constexpr float kPitchLowest = 0.85f;        // a measured pitch is kept within these factors of the shape's,
constexpr float kPitchHighest = 1.15f;       //   so that a row of odd widths cannot run away with it
constexpr float kPitchSettled = 0.02f;       // a pitch this near the last one is not measured again
constexpr float kPartialKept = 0.92f;        // a cut face with less than this of its size left is partial
constexpr float kSheetGapReachOfPitch = 0.08f;  // the sheet's row gaps are narrow: a short reach
constexpr float kSheetRowWidthTolerance = 0.12f;   // sheet rows are even: little room for their pitch
constexpr float kSheetRowHeightTolerance = 0.5f;   // a row's tile count per strip row varies a lot
constexpr float kSheetTileHeightTolerance = 0.25f; // sheet tiles stand, all of one height
constexpr float kNineTilesOfPitch = 8.5f;     // a sheet row this long holds its nine tiles
constexpr int kHalvedFrom = 200;             // crops this large either way place their rows on a halved plane
constexpr int kMatCellsAcross = 32;          // mat cells across the halved plane's shorter side
constexpr int kFullMatCellsAcross = 16;      // mat cells across a small crop's shorter side
constexpr int kSmallestMatCell = 8;          // a mat cell smaller than this may sit on one tile
constexpr int kLeastLevel = 12;              // tiles stand at least this far above the corrected mat
// A lit wood grain whose lines stand out from the mat's median passes the scene's level in
// streaks a few pixels high over the whole mat: down a column, tiles give long runs of mask
// pixels (their print breaks some), the grain runs of at most kGrainRunRows rows. When more than
// kGrainyScene of the mask lies in such runs (grain over the mat 0.42, photographed scenes
// otherwise at most 0.21) and they cover kGrainRowOfWidth of the width in more than kGrainyRows
// of the mask's rows (0.70 there, others at most 0.43; a lamp's light on the grain around one or
// two rows at most 0.51: those merged regions are split one by one), the level is raised to the
// Otsu level of the pixels above it, which parts the faces from the lit grain.
constexpr int kGrainRunRows = 4;
constexpr float kGrainyScene = 0.32f;
constexpr float kGrainRowOfWidth = 0.05f;
constexpr float kGrainyRows = 0.6f;
constexpr int kGrainColumnStep = 4;           // the streaks run across many columns: every fourth tells their share
constexpr float kMergedOfTile = 1.6f;         // a region this many tile heights tall holds more than a row of tiles
constexpr float kGrainOfTile = 0.6f;          // what a split leaves lower than this many tile heights is the mat's grain
constexpr int kLeastRaise = 24;               // a merged region's own level lies this far above the scene's, or it stays
constexpr int kSheetColumns = 9;              // tiles per sample sheet row
// A row whose own standing height lies between these fractions of the hand's tile height is
// split with its own height: a tilted camera shows the far rows lower (their thickness turned
// away or in shadow), and taken at the common height their standing tiles look sideways. Lower
// than the least, the row is mostly sideways tiles (their height is about 0.7 of a standing one).
constexpr float kOwnHeightLeast = 0.76f;
constexpr float kOwnHeightBelow = 0.92f;
// The near row stands taller (up to 1.25 at the steepest tilt): above this share it is split
// with its own height too, or its sideways tiles, their thickness beside them, are too wide.
constexpr float kOwnHeightAbove = 1.1f;
// A row lower than this share of the tile height holds no tile, standing or sideways (streaks of
// a lit mat's grain beside a row), unless the crop's edge cuts it: a row of sideways tiles is
// about 0.7 of it, the far row of a tilted photo more than 0.76.
constexpr float kLeastRowOfTile = 0.6f;
constexpr int kSheetRows = 4;                 // rows of a sample sheet
// Streaks of a lit wood grain make rows of their own beside the tiles: bright in short runs
// down each column (the grain's lines), where a face is bright from top to bottom in most of
// its columns (between its print's strokes). A tile's column run is the longest run of tile
// pixels down a column of its segment; the tile's run is the kGrainRunQuantile of its columns'
// runs over the height a tile of its kind stands (a sideways one lower).
constexpr float kGrainRunQuantile = 0.75f;    // a face's print breaks the runs of a quarter of its columns and more
constexpr float kGrainRowRun = 0.64f;         // a row whose tiles' median run is shorter holds grain (grain 0.57, faces from 0.71)
// A lamp's highlight on the grain beside a row is as bright as the faces and tile high, but
// its gray changes down the face (the grain's lines) far more than across it; a face's print
// changes both ways alike (faces up to 2.5 times as much down, a highlight from 4 times).
constexpr float kStreakRatio = 3.5f;
// The near row of a steep photo stands up to 1.25 tile heights; a row taller than this holds
// grain merged with its tiles, and is read at a higher level, up to one where it stands no
// taller than kRaisedRowOfTile.
constexpr float kMergedRowOfTile = 1.35f;
constexpr float kRaisedRowOfTile = 1.1f;
constexpr int kRaiseStep = 4;                 // levels apart that a merged row is tried at
// The row with the most tile columns may itself hold a stripe of lit grain along its whole
// length (twice a tile high): it gives no common height when it stands more than
// kMergedRowOfTile times as tall as another row with kPeerColumns of its columns, and read at a
// higher level stands about as tall as that row over kPeerColumns of that row's columns.
constexpr float kPeerColumns = 0.5f;
// That other row must be tiles: a stripe of lit grain beside the rows is as long, but its
// grain lines break each column's run of tile pixels (the kTileHeightQuantile of its columns'
// longest runs is at most 0.3 of its height there, up from 0.77 in rows of tiles).
constexpr float kPeerRun = 0.5f;
// Lit grain may instead touch the faces at one end over most of that row: past a thin break
// (the faces' edge, the thickness' shadow) that ends each column's run of tile pixels, where
// columns clear of grain stay tile from top to bottom (their longest run at least
// kWholeColumnRun of their mask height). The height of those whole columns, lower than
// kWholeOfRow of the row's, is the tiles' (in rows of tiles alone they stand within 0.93 of it).
constexpr float kWholeColumnRun = 0.95f;
constexpr float kWholeOfRow = 0.9f;
constexpr float kSplitLevelShare = 0.4f;      // a split row is read this far from the scene's level up to the split's
constexpr float kSplitReachOfSpan = 1.0f;     // a split row is read this share of its height beyond its ends
constexpr float kEndTileRun = 0.35f;          // a tile's run (tileRun) at least this long is no grain (faces from 0.41)
constexpr float kSplitBandSlack = 0.06f;      // a split row is read this share of its height beyond its span (blurred edges)
constexpr float kOffBaseOfTile = 0.25f;       // an end tile this many tile heights off its split row's base line is grain
constexpr float kGrainEndOfPitch = 0.25f;     // grain this many pitches wide at a split row's end is split away
constexpr float kTallFace = 1.2f;             // a face this much taller than its row's faces has grown into lit grain
constexpr float kUsualFace = 0.1f;            // faces this near the row's median height place its face lines
constexpr int kFaceLineFrom = 3;              //   when there are this many
// A row's own pitch is read from the spacing of its clear gaps: a tilted camera shows the far
// row smaller, and a sheet photographed straight from above has a thinner thickness strip than
// a hand, so the sheet's pitch ratio times the hand's tile height misses the far rows.
constexpr float kClearGap = 0.5f;             // gap evidence this strong is a gap between two faces
constexpr float kClearGapWindow = 0.3f;       // a print's dips beside a gap are weaker than the gap
constexpr float kOwnPitchLowest = 0.7f;       // a row's own pitch lies within these factors of the
constexpr float kOwnPitchHighest = 1.25f;     //   model's (the far row of a steep photo is 0.8 of it)
constexpr float kSpacingAgreement = 0.05f;    // the spacings of one row's standing tiles lie this near their median
constexpr float kPooledAgreement = 0.07f;     // spacings of several rows agree this well (the far row is a little smaller)
constexpr float kPooledOff = 0.1f;            // a pooled spacing this far off the model's replaces it
constexpr int kOwnPitchSpacings = 3;          // fewer gap spacings than this do not give a row its pitch
constexpr float kSidewaysSpacing = 1.15f;     // in a called row a longer spacing spans a sideways tile (about 1.35 pitches)
constexpr float kCalledPitchLowest = 0.8f;    // the called row is the nearest: a shorter spacing there is a print's (bamboo sticks)
// The lean of the tiles' sides under a tilted camera, measured at the gaps between neighbouring
// standing tiles: the darkest column near the gap in a band high on the faces and in one low.
constexpr float kLeanBandFrom = 0.1f;         // the bands begin this far into the face (its edge is blurred)
constexpr float kLeanBandTo = 0.4f;           //   and end this far in (a print's dark lines lie deeper)
constexpr float kLeanReachOfPitch = 0.15f;    // the gap's darkest column lies this near the cut
constexpr float kLeanGapOfPitch = 0.3f;       // neighbours this near each other lie with one gap between them
constexpr float kLeanDip = 0.8f;              // a gap is darker than this share of the brightest column beside it
constexpr float kLeanOutlier = 0.06f;         // a cut leaning this much more than the row's median is misread
constexpr int kLeanFitFrom = 4;               // this many cuts give the lean's change along the row, fewer only its mean
constexpr float kLeastLeanPx = 1.5f;          // a lean moving a face's corners less than this is not undone
constexpr float kMostLean = 0.3f;             // no camera the reader expects leans sides further (17 degrees)
// A lamp's highlight on a lit mat beside a row split from the grain stands as high as the tiles
// and is cut at the row's pitch, but shows no gap at its cuts: the mat's grain runs along the
// row, so the darkest column near a cut, over the lower faces (clear of grain merged above
// them), is nearly as bright as the brightest (highlights from 0.88, gaps between faces up to 0.65).
constexpr float kGlareNoGap = 0.8f;
constexpr float kGlareGapReachOfPitch = 0.2f;  // a gap is looked for this far either side of a cut
constexpr float kGlareBandFrom = 0.1f;         // the band looked at begins this far above the faces' lower edge
constexpr float kGlareBandTo = 0.6f;           //   and ends this far above it
// Faces of a split or raised row whose grain stayed merged above them stand taller than the
// row's clean faces: one taller than this share of the row's lower quartile of face heights is
// cut to it from its lower edge (a row's faces differ by a few percent under perspective).
constexpr float kMergedFaceTop = 1.1f;
constexpr float kCleanFaceQuantile = 0.25f;   // the row's clean face height: most faces are clean
constexpr int kLeastFacesForTops = 2;         // a face is cut to its neighbour's, if no more stand
// A tile's thickness (about 0.75 of its face's width) shows beside the face by at most sin 12
// degrees of it under the steepest tilt (0.16 of the face), and blur widens it: an end face
// wider than this share of the row's faces holds more than a wall (two faces the split left
// together) and is left as it is.
constexpr float kWidestWall = 1.3f;
// A lit stripe of the mat's grain along a row, split at the row's pitch, shows no gap at its
// cuts, where a row of tiles shows one at nearly every cut between neighbouring standing faces
// (at least two in three; stripes none): a row with kGaplessCuts such cuts and more, no more
// than kGaplessShare of them showing a gap, is mat. Fewer cuts tell too little (blur may hide
// the gaps of a short row).
constexpr int kGaplessCuts = 3;
constexpr float kGaplessShare = 0.34f;
// A called meld shows one tile turned beside two or three standing ones (an added kan's two
// lie stacked): a row with more sideways tiles than standing ones, kMostSideways and more, is
// a lit stripe of the mat cut at the sideways pitch.
constexpr int kMostSideways = 3;
constexpr int kLeastFacesForGlare = 4;        // a glare is told by its height among this many faces and more
// Lit grain touching a row's faces at one end makes them taller in the mask, yet leaves a
// break down each column where the face ends (its edge, the thickness' shadow): a face's run
// (tileRun) stays its own height, where a dense print breaks its columns' runs too. A standing
// face taller than kMergedFaceTop of both its run and the row's faces whose height their run
// bears out is cut to those faces' height on the end lying off their line of that end.
constexpr int kLeastRunFaces = 2;             // a row's faces of a height borne out by their runs, at least
// A split called row's column is as tall as its longest run of tile pixels (lit grain above a
// sideways face stands apart from it) when that run is at least this share of a sideways
// tile's height; prints break a standing face's columns into shorter runs.
constexpr float kSidewaysRunOfSide = 0.8f;

float medianOf(std::vector<float> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

float percentileOf(std::vector<float> values, float q) {
    if (values.empty()) return 0;
    size_t k = static_cast<size_t>(q * (values.size() - 1) + 0.5f);
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

// A region's edge points in crop pixels (mask pixel centres scaled up).
void sceneEdgePoints(const SceneMask& scene, const Region& r, std::vector<EdgePoint>& top,
                     std::vector<EdgePoint>& bottom) {
    const size_t t0 = top.size(), b0 = bottom.size();
    regionEdgePoints(scene.labels, scene.maskWidth, r, top, bottom);
    if (scene.scale == 1) return;
    const float s = static_cast<float>(scene.scale), offset = 0.5f * (scene.scale - 1);
    for (size_t i = t0; i < top.size(); ++i) top[i] = {s * top[i].x + offset, s * top[i].y + offset};
    for (size_t i = b0; i < bottom.size(); ++i) bottom[i] = {s * bottom[i].x + offset, s * bottom[i].y + offset};
}

// How much of the mask lies in runs of at most kGrainRunRows rows down their column: the share
// of its pixels, and the share of the mask's rows in which such runs cover kGrainRowOfWidth of
// the width. Every kGrainColumnStep-th column is read.
struct ShortRuns {
    float pixelShare = 0;
    float rowShare = 0;
};
ShortRuns shortRuns(const unsigned char* mask, int width, int height) {
    const int columns = (std::max(0, width) + kGrainColumnStep - 1) / kGrainColumnStep;
    std::vector<int> run(static_cast<size_t>(columns), 0), inRow(static_cast<size_t>(std::max(0, height)), 0);
    int64_t all = 0, inShort = 0;
    for (int y = 0; y <= height; ++y) {
        const unsigned char* row = y < height ? mask + static_cast<size_t>(y) * width : nullptr;
        for (int c = 0; c < columns; ++c) {
            if (row != nullptr && row[c * kGrainColumnStep] != 0) {
                ++run[static_cast<size_t>(c)];
                continue;
            }
            const int r = run[static_cast<size_t>(c)];
            if (r == 0) continue;
            all += r;
            if (r <= kGrainRunRows) {
                inShort += r;
                for (int k = y - r; k < y; ++k) ++inRow[static_cast<size_t>(k)];
            }
            run[static_cast<size_t>(c)] = 0;
        }
    }
    ShortRuns out;
    if (all == 0) return out;
    out.pixelShare = static_cast<float>(inShort) / static_cast<float>(all);
    const int least = std::max(1, static_cast<int>(kGrainRowOfWidth * columns));
    int rows = 0;
    for (int n : inRow) rows += n >= least ? 1 : 0;
    out.rowShare = static_cast<float>(rows) / static_cast<float>(height);
    return out;
}

int minRegionArea(int width, int height) {
    int side = std::min(width, height) / 30;
    return std::max(40, side * side);
}

// The model of a row's tiles from the standing mask height and the tile shape.
SplitModel modelFor(float height, float pitch, const TileShape& shape, bool sideways) {
    SplitModel m;
    m.height = height;
    m.pitch = pitch;
    float faceH = height / (1 + shape.stripRatio);
    float faceW = shape.faceAspect * faceH;
    float gapW = std::max(1.0f, pitch - faceW);
    m.allowSideways = sideways;
    m.sidePitch = faceH + gapW;
    m.sideHeight = faceW + shape.stripRatio * faceH;
    return m;
}

// Whether the crop point of strip point (i, j) lies within one pixel of the crop's edge or
// outside it.
bool atCropEdge(const StripFrame& frame, float i, float j, int width, int height) {
    float x, y;
    stripToCrop(frame, i, j, x, y);
    return x < 1.0f || y < 1.0f || x > width - 2.0f || y > height - 2.0f;
}

// What the splits of a row read from its strip: the mask's column extents, each column's
// mask height and the gap evidence.
struct RowEvidence {
    ColumnExtents ext;
    std::vector<int> extent;
    std::vector<float> gap;
};

// The mask's column extents of the row's strip.
void rowExtents(const LocatedRow& row, int level, RowEvidence& ev) {
    const int w = row.frame.width, h = row.frame.height;
    BytePlane mask(row.corrected.size());
    thresholdPlane(row.corrected.data(), w, h, level, mask.data());
    columnExtents(mask.data(), w, h, ev.ext);
    ev.extent.assign(w, 0);
    for (int x = 0; x < w; ++x) ev.extent[x] = ev.ext.top[x] < 0 ? 0 : ev.ext.bottom[x] - ev.ext.top[x] + 1;
}

// The gap evidence of the row's strip with a reach and least row count fitting the model.
void rowGaps(const LocatedRow& row, const SplitModel& model, int level, RowEvidence& ev) {
    const int w = row.frame.width, h = row.frame.height;
    int reach = std::max(2, static_cast<int>(kGapReachOfPitch * model.pitch + 0.5f));
    float lowest = model.allowSideways ? std::min(model.height, model.sideHeight) : model.height;
    columnGapProfile(row.corrected.data(), w, h, reach, level, std::max(3, static_cast<int>(kGapMinRowsOfHeight * lowest)), ev.gap);
}

// The slanted face's corners and bounding box in crop pixels (pixel edges at +-0.5).
void placeFace(const StripFrame& frame, LocatedTile& t) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    const float corners[4][2] = {{t.face.x0 - 0.5f, t.face.y0 - 0.5f}, {t.face.x1 - 0.5f, t.face.y0 - 0.5f},
                                 {t.face.x1 - 0.5f, t.face.y1 - 0.5f}, {t.face.x0 - 0.5f, t.face.y1 - 0.5f}};
    for (int c = 0; c < 4; ++c) {
        float x, y;
        stripToCrop(frame, corners[c][0], corners[c][1], x, y);
        t.quad[c] = {x, y};
        lo[0] = std::min(lo[0], x + 0.5f);
        hi[0] = std::max(hi[0], x + 0.5f);
        lo[1] = std::min(lo[1], y + 0.5f);
        hi[1] = std::max(hi[1], y + 0.5f);
    }
    t.x = static_cast<int>(std::floor(lo[0] + 1e-3f));
    t.y = static_cast<int>(std::floor(lo[1] + 1e-3f));
    t.w = static_cast<int>(std::ceil(hi[0] - 1e-3f)) - t.x;
    t.h = static_cast<int>(std::ceil(hi[1] - 1e-3f)) - t.y;
}

// The tiles of every occupied run of the row, `count` tiles per row when count > 0.
void findTiles(LocatedRow& row, const RowEvidence& evidence, const SplitModel& model, int count,
               const TileShape& shape, int cropW, int cropH) {
    const float stripRatio = shape.stripRatio;
    const int w = row.frame.width, h = row.frame.height;
    std::vector<float> gap = evidence.gap;
    ColumnExtents ownExt;
    std::vector<int> ownExtent;
    const bool byRuns = model.allowSideways && row.bandBottom > row.bandTop && !evidence.extent.empty();
    if (byRuns) {
        ownExt = evidence.ext;
        ownExtent = evidence.extent;
    }
    const ColumnExtents& ext = byRuns ? ownExt : evidence.ext;
    const std::vector<int>& extent = byRuns ? ownExtent : evidence.extent;
    if (byRuns) {
        // Lit grain touching a sideways tile's top in a split called row makes its columns
        // as tall as a standing tile's, and the split then puts a standing tile before it in
        // place of one after it; the grain ends at a dark break down each column, so a
        // column's longest run of tile pixels keeps the tile's own height (a shorter run is
        // a print breaking the face: that column keeps its extent).
        std::vector<int> longest(static_cast<size_t>(w));
        columnLongestRuns(row.corrected.data(), w, h, 0, w, row.level, longest.data());
        const float least = kSidewaysRunOfSide * model.sideHeight;
        for (int x = 0; x < w && x < static_cast<int>(ownExtent.size()); ++x) {
            const int run = longest[static_cast<size_t>(x)];
            if (run < least || run >= ownExtent[x]) continue;
            // The face is the lowest run (the grain lies above it): its top bounds the face.
            ownExtent[x] = run;
            ownExt.top[x] = ownExt.bottom[x] - run + 1;
        }
    }

    int minCount = std::max(2, static_cast<int>(kOccupiedOfHeight * model.height));
    std::vector<ColumnRun> runs = occupiedRuns(ext.count, minCount, std::max(2, static_cast<int>(kRunJoinOfPitch * model.pitch)));
    if (count > 0 && runs.size() > 1) {
        // A fixed count holds for the whole row: one run over all of them, empty columns
        // between them taken as perfect gaps.
        ColumnRun all{runs.front().x0, runs.back().x1};
        for (int x = all.x0; x < all.x1; ++x) {
            if (ext.count[x] < minCount) gap[x] = 1.0f;
        }
        runs.assign(1, all);
    }
    row.tiles.clear();
    float faceH = model.height / (1 + stripRatio);
    float mid = 0.5f * (h - 1);
    for (const ColumnRun& run : runs) {
        bool openLeft = atCropEdge(row.frame, run.x0 - 1.0f, mid, cropW, cropH);
        bool openRight = atCropEdge(row.frame, static_cast<float>(run.x1), mid, cropW, cropH);
        if (openLeft || openRight) row.cutOff = true;
        std::vector<Segment> segments = splitRun(gap, extent, run, model, count, openLeft, openRight);
        for (const Segment& s : segments) {
            LocatedTile t;
            t.sideways = s.sideways;
            t.face = refineFace(row.corrected.data(), w, h, ext, s, s.x0 != run.x0, s.x1 != run.x1,
                                stripRatio * faceH);
            t.segX0 = s.x0;
            t.segX1 = s.x1;
            t.partial = (openLeft && s.x0 == run.x0) || (openRight && s.x1 == run.x1);
            placeFace(row.frame, t);
            // The face is cut off when it reaches the crop's edge; the row looks cut off when
            // any part of a tile, its strip included, does.
            bool faceCut = t.y <= 0 || t.y + t.h >= cropH || t.x <= 0 || t.x + t.w >= cropW;
            bool stripCut = false;
            for (float ci : {t.face.x0, t.face.x1 - 1}) {
                for (float cj : {t.face.y0, t.face.y1 - 1}) faceCut = faceCut || atCropEdge(row.frame, ci, cj, cropW, cropH);
                stripCut = stripCut || atCropEdge(row.frame, ci, t.face.bottom - 1, cropW, cropH);
            }
            // A face that reaches the edge but keeps nearly its whole size still reads well.
            float expectW = t.sideways ? faceH : shape.faceAspect * faceH;
            float expectH = t.sideways ? shape.faceAspect * faceH : faceH;
            float kept = std::min((t.face.x1 - t.face.x0) / expectW, (t.face.y1 - t.face.y0) / expectH);
            if (faceCut || t.partial) {
                row.cutOff = true;
                t.partial = kept < kPartialKept;
            }
            if (stripCut) row.cutOff = true;
            row.tiles.push_back(t);
        }
    }
}

// The pitch of a row from its gap evidence: the median distance between neighbouring clear
// gaps (evidence of at least kClearGap, the strongest within kClearGapWindow of the model's
// pitch either side) inside one occupied run, over the distances within kOwnPitchLowest ..
// kOwnPitchHighest (kCalledPitchLowest .. kSidewaysSpacing in a called row) of the model's
// pitch; 0 when fewer than kOwnPitchSpacings do or they disagree. The distances are appended to `pooled`.
float pitchFromGaps(const RowEvidence& ev, const SplitModel& model, std::vector<float>& pooled) {
    const int minCount = std::max(2, static_cast<int>(kOccupiedOfHeight * model.height));
    const std::vector<ColumnRun> runs =
        occupiedRuns(ev.ext.count, minCount, std::max(2, static_cast<int>(kRunJoinOfPitch * model.pitch)));
    const float lo = (model.allowSideways ? kCalledPitchLowest : kOwnPitchLowest) * model.pitch;
    const float hi = (model.allowSideways ? kSidewaysSpacing : kOwnPitchHighest) * model.pitch;
    const int window = std::max(1, static_cast<int>(kClearGapWindow * model.pitch));
    std::vector<float> spacings;
    for (const ColumnRun& run : runs) {
        int last = -1;
        for (int x = run.x0; x < run.x1; ++x) {
            const float g = ev.gap[x];
            if (g < kClearGap) continue;
            bool strongest = true;
            for (int d = std::max(run.x0, x - window); strongest && d <= std::min(run.x1 - 1, x + window); ++d) {
                strongest = d < x ? ev.gap[d] < g : d == x || ev.gap[d] <= g;
            }
            if (!strongest) continue;
            if (last >= 0 && x - last >= lo && x - last <= hi) spacings.push_back(static_cast<float>(x - last));
            last = x;
        }
    }
    pooled.insert(pooled.end(), spacings.begin(), spacings.end());
    if (static_cast<int>(spacings.size()) < kOwnPitchSpacings) return 0.0f;
    // The spacings must agree: a row mixing sideways and standing tiles has two spacings.
    const float median = medianOf(spacings);
    int agreeing = 0;
    for (float v : spacings) agreeing += std::fabs(v - median) <= kSpacingAgreement * median ? 1 : 0;
    return agreeing >= kOwnPitchSpacings && 3 * agreeing >= 2 * static_cast<int>(spacings.size()) ? median : 0.0f;
}

// The median of the largest group of spacings within kPooledAgreement of one of them (short
// rows' spacings together, where none has enough of its own); 0 when that group is smaller
// than kOwnPitchSpacings.
float densestSpacing(const std::vector<float>& spacings) {
    std::vector<float> best;
    for (float v : spacings) {
        std::vector<float> group;
        for (float u : spacings) {
            if (std::fabs(u - v) <= kPooledAgreement * v) group.push_back(u);
        }
        if (group.size() > best.size()) best = std::move(group);
    }
    return static_cast<int>(best.size()) >= kOwnPitchSpacings ? medianOf(best) : 0.0f;
}

// The darkest column of the corrected strip's rows y0 .. y1 - 1 in x0 .. x1 - 1, to a tenth of a
// pixel (a parabola through its neighbours); false when it is not clearly darker than the
// brightest column.
bool darkestColumn(const LocatedRow& row, int x0, int x1, int y0, int y1, float& at) {
    const int w = row.frame.width;
    x0 = std::max(0, x0);
    x1 = std::min(w, x1);
    y0 = std::max(0, y0);
    y1 = std::min(row.frame.height, y1);
    if (x1 - x0 < 3 || y1 <= y0) return false;
    std::vector<int> sum(static_cast<size_t>(x1 - x0), 0);
    for (int y = y0; y < y1; ++y) {
        const unsigned char* line = row.corrected.data() + static_cast<size_t>(y) * w;
        for (int x = x0; x < x1; ++x) sum[static_cast<size_t>(x - x0)] += line[x];
    }
    const auto lowest = std::min_element(sum.begin(), sum.end());
    const int highest = *std::max_element(sum.begin(), sum.end());
    const int k = static_cast<int>(lowest - sum.begin());
    if (k == 0 || k + 1 == x1 - x0 || *lowest > kLeanDip * highest) return false;
    const float a = static_cast<float>(sum[k - 1]), b = static_cast<float>(sum[k]), c = static_cast<float>(sum[k + 1]);
    const float curve = a - 2 * b + c;
    at = x0 + k + (curve > 0 ? 0.5f * (a - c) / curve : 0.0f);
    return true;
}

// The lean of the row's tile sides (strip columns per strip row) as lean + slope (u - the
// strip's middle column) along the row, from the gaps between neighbouring standing tiles whole
// in the crop; false when fewer than two gaps read clearly.
bool measureLean(const LocatedRow& row, float& lean, float& slope, float& leanRow) {
    std::vector<float> at, leans, middles;
    for (size_t i = 0; i + 1 < row.tiles.size(); ++i) {
        const LocatedTile& a = row.tiles[i];
        const LocatedTile& b = row.tiles[i + 1];
        const int pitch = b.segX1 - a.segX0;
        if (b.segX0 - a.segX1 > kLeanGapOfPitch * pitch || a.sideways || b.sideways || a.partial || b.partial) continue;
        const float top = std::max(a.face.y0, b.face.y0), bottom = std::min(a.face.y1, b.face.y1);
        const float h = bottom - top;
        if (h < 12) continue;
        const int reach = std::max(3, static_cast<int>(kLeanReachOfPitch * pitch * 0.5f));
        const int upper0 = static_cast<int>(top + kLeanBandFrom * h), upper1 = static_cast<int>(top + kLeanBandTo * h);
        const int lower0 = static_cast<int>(bottom - kLeanBandTo * h), lower1 = static_cast<int>(bottom - kLeanBandFrom * h);
        float xUp, xLow;
        const int from = a.segX1 - reach, to = b.segX0 + reach + 1;
        if (!darkestColumn(row, from, to, upper0, upper1, xUp) || !darkestColumn(row, from, to, lower0, lower1, xLow)) {
            continue;
        }
        const float rise = 0.5f * (lower0 + lower1 - upper0 - upper1);
        at.push_back(0.5f * (xUp + xLow));
        leans.push_back((xLow - xUp) / rise);
        middles.push_back(0.5f * (top + bottom));
    }
    if (leans.size() < 2) return false;
    const float median = medianOf(leans);
    std::vector<float> u, l;
    for (size_t k = 0; k < leans.size(); ++k) {
        if (std::fabs(leans[k] - median) > kLeanOutlier) continue;
        u.push_back(at[k] - 0.5f * (row.frame.width - 1));
        l.push_back(leans[k]);
    }
    if (l.size() < 2) return false;
    lean = median;
    slope = 0;
    if (static_cast<int>(l.size()) >= kLeanFitFrom) {
        double su = 0, sl = 0, suu = 0, sul = 0;
        for (size_t k = 0; k < l.size(); ++k) {
            su += u[k];
            sl += l[k];
            suu += static_cast<double>(u[k]) * u[k];
            sul += static_cast<double>(u[k]) * l[k];
        }
        const double n = static_cast<double>(l.size()), spread = suu - su * su / n;
        if (spread > 0) {
            slope = static_cast<float>((sul - su * sl / n) / spread);
            lean = static_cast<float>((sl - slope * su) / n);
        }
    }
    leanRow = medianOf(middles);
    return true;
}

// A tile's run: the kGrainRunQuantile of its columns' longest runs of tile pixels, as a share
// of the height its kind stands in the mask.
float tileRun(const LocatedRow& row, const LocatedTile& t, const SplitModel& model) {
    const int w = row.frame.width, h = row.frame.height;
    const int x0 = std::max(0, t.segX0), x1 = std::min(w, t.segX1);
    std::vector<float> columnRuns;
    if (x1 > x0) {
        std::vector<int> best(static_cast<size_t>(x1 - x0));
        columnLongestRuns(row.corrected.data(), w, h, x0, x1, row.level, best.data());
        columnRuns.assign(best.begin(), best.end());
    }
    const float stands = t.sideways ? model.sideHeight : model.height;
    return columnRuns.empty() || stands <= 0 ? 0.0f : percentileOf(columnRuns, kGrainRunQuantile) / stands;
}

// The median of the tiles' runs of a row (tileRun).
float medianTileRun(const LocatedRow& row, const SplitModel& model) {
    std::vector<float> runs;
    for (const LocatedTile& t : row.tiles) runs.push_back(tileRun(row, t, model));
    return medianOf(runs);
}

// Whether the tile's face, inside a pixel of its edges in the gray strip, changes between
// rows more than kStreakRatio times as much as between columns (lit grain, not a face).
bool streakedFace(const LocatedRow& row, const LocatedTile& t) {
    const int w = row.frame.width, h = row.frame.height;
    const int x0 = std::max(0, static_cast<int>(t.face.x0) + 1), x1 = std::min(w - 1, static_cast<int>(t.face.x1) - 2);
    const int y0 = std::max(0, static_cast<int>(t.face.y0) + 1), y1 = std::min(h - 1, static_cast<int>(t.face.y1) - 2);
    int64_t across = 0, down = 0;
    gradientSums(row.gray.data(), w, x0, x1, y0, y1, across, down);
    return static_cast<float>(down) > kStreakRatio * static_cast<float>(across);
}

// Whether the row's corrected strip shows a gap at column x between two faces whose lower edge
// is at strip row faceBottom: the darkest column within kGlareGapReachOfPitch of it, over a
// band of the lower faces, darker than kGlareNoGap of the brightest.
bool gapShows(const LocatedRow& row, int x, float faceBottom, const SplitModel& model, float faceH) {
    const int w = row.frame.width, h = row.frame.height;
    const int reach = std::max(3, static_cast<int>(kGlareGapReachOfPitch * model.pitch + 0.5f));
    const int x0 = std::max(0, x - reach), x1 = std::min(w, x + reach + 1);
    const int y0 = std::max(0, static_cast<int>(faceBottom - kGlareBandTo * faceH));
    const int y1 = std::min(h, static_cast<int>(faceBottom - kGlareBandFrom * faceH));
    if (x1 - x0 < 3 || y1 <= y0) return true;
    int lowest = 1 << 30, highest = 0;
    for (int c = x0; c < x1; ++c) {
        int sum = 0;
        for (int y = y0; y < y1; ++y) sum += row.corrected[static_cast<size_t>(y) * w + c];
        lowest = std::min(lowest, sum);
        highest = std::max(highest, sum);
    }
    return lowest <= kGlareNoGap * highest;
}

// The lower kCleanFaceQuantile of the face heights of a row's whole standing tiles (the height
// of its faces clear of merged grain); 0 when fewer than `least` stand.
float cleanFaceHeight(const LocatedRow& row, int least) {
    std::vector<float> heights;
    for (const LocatedTile& t : row.tiles) {
        if (!t.sideways && !t.partial) heights.push_back(t.face.y1 - t.face.y0);
    }
    return static_cast<int>(heights.size()) < least ? 0.0f : percentileOf(heights, kCleanFaceQuantile);
}

// Drops the tiles at a split row's ends that are a lamp's highlight on the mat: a standing tile
// with no gap to its neighbour that reaches the top of the row's band or stands taller than
// the row's clean faces (the lit grain above it).
void dropEndGlare(LocatedRow& row, const SplitModel& model, float faceH) {
    std::vector<LocatedTile>& tiles = row.tiles;
    const float clean = cleanFaceHeight(row, kLeastFacesForGlare);
    auto glare = [&](const LocatedTile& t, const LocatedTile& next) {
        const bool tall = clean > 0 && t.face.y1 - t.face.y0 > kMergedFaceTop * clean;
        if (t.sideways || (t.face.y0 > row.bandTop + 1 && !tall)) return false;
        const int cut = (std::min(t.segX1, next.segX1) + std::max(t.segX0, next.segX0)) / 2;
        return !gapShows(row, cut, std::min(t.face.y1, next.face.y1), model, faceH);
    };
    while (tiles.size() >= 2 && glare(tiles.back(), tiles[tiles.size() - 2])) tiles.pop_back();
    while (tiles.size() >= 2 && glare(tiles.front(), tiles[1])) tiles.erase(tiles.begin());
}

// Whether the row's standing tiles are a lit stripe of the mat: kGaplessCuts cuts and more
// between neighbouring standing tiles, no more than kGaplessShare of them with a gap (gapShows).
bool gaplessStripe(const LocatedRow& row, const SplitModel& model, float faceH) {
    const std::vector<LocatedTile>& tiles = row.tiles;
    int cuts = 0, shown = 0;
    for (size_t i = 1; i < tiles.size(); ++i) {
        const LocatedTile& a = tiles[i - 1];
        const LocatedTile& b = tiles[i];
        if (a.sideways || b.sideways || b.segX0 != a.segX1) continue;
        ++cuts;
        if (gapShows(row, a.segX1, std::min(a.face.y1, b.face.y1), model, faceH)) ++shown;
    }
    return cuts >= kGaplessCuts && static_cast<float>(shown) <= kGaplessShare * static_cast<float>(cuts);
}

// Cuts the faces of a row that stand taller than kMergedFaceTop of its clean faces (grain merged
// above them) to the clean height, from their lower edge: a standing face to the standing faces'
// height, a sideways one to their width (it lies turned).
void trimMergedTops(LocatedRow& row) {
    const float clean = cleanFaceHeight(row, kLeastFacesForTops);
    if (clean <= 0) return;
    std::vector<float> widths;
    for (const LocatedTile& t : row.tiles) {
        if (!t.sideways && !t.partial) widths.push_back(t.face.x1 - t.face.x0);
    }
    const float cleanSide = percentileOf(widths, kCleanFaceQuantile);
    for (LocatedTile& t : row.tiles) {
        const float height = t.sideways ? cleanSide : clean;
        if (t.partial || t.face.y1 - t.face.y0 <= kMergedFaceTop * height) continue;
        t.face.y0 = t.face.y1 - height;
        placeFace(row.frame, t);
    }
}

// Cuts the first and the last face of a row, standing, to the row's clean face width where they
// are wider than kMergedFaceTop of it (up to kWidestWall): a tilted camera shows the thickness
// of a row's end tiles on their outer side, lit as bright as the face. A tile shows the side
// that faces the middle of the picture, so only a first face right of the crop's middle and a
// last face left of it can show a wall outside (beyond them a wide face is cut wrongly).
void trimEndWalls(LocatedRow& row, int cropWidth) {
    std::vector<float> widths;
    for (const LocatedTile& t : row.tiles) {
        if (!t.sideways && !t.partial) widths.push_back(t.face.x1 - t.face.x0);
    }
    if (static_cast<int>(widths.size()) < kLeastFacesForTops) return;
    const float clean = percentileOf(widths, kCleanFaceQuantile);
    auto wide = [&](const LocatedTile& t) {
        const float w = t.face.x1 - t.face.x0;
        return !t.sideways && !t.partial && w > kMergedFaceTop * clean && w <= kWidestWall * clean;
    };
    const float middle = 0.5f * cropWidth;
    LocatedTile& first = row.tiles.front();
    if (wide(first) && first.x > middle) {
        first.face.x0 = first.face.x1 - clean;
        placeFace(row.frame, first);
    }
    LocatedTile& last = row.tiles.back();
    if (wide(last) && last.x + last.w < middle) {
        last.face.x1 = last.face.x0 + clean;
        placeFace(row.frame, last);
    }
}

void sampleRow(const unsigned char* gray, const SceneMask& scene, LocatedRow& row) {
    const int w = row.frame.width, h = row.frame.height;
    const size_t n = static_cast<size_t>(w) * h;
    row.gray.resize(n);
    row.corrected.resize(n);
    sampleStrip(gray, scene.width, scene.height, row.frame, 0, row.gray.data());
    // The mat under the strip: bilinear in the mat plane (mask resolution) at knots every
    // kMatKnot strip columns and rows, linear between them in 1/128 levels (the mat changes
    // over cells of tens of pixels), subtracted from the gray strip.
    constexpr int kMatKnot = kMatKnotSpacing, kUnit = 128;
    const float inv = 1.0f / scene.scale, off = 0.5f * inv - 0.5f;
    const int mw = scene.maskWidth, mh = scene.maskHeight;
    const unsigned char* mat = scene.mat.data();
    auto matAt = [&](int i, int j) {
        float x, y;
        stripToCrop(row.frame, static_cast<float>(i), static_cast<float>(j), x, y);
        float mx = std::clamp(x * inv + off, 0.0f, mw - 1.0f), my = std::clamp(y * inv + off, 0.0f, mh - 1.0f);
        int x0 = static_cast<int>(mx), y0 = static_cast<int>(my);
        int x1 = std::min(x0 + 1, mw - 1), y1 = std::min(y0 + 1, mh - 1);
        float fx = mx - x0, fy = my - y0;
        float top = mat[y0 * mw + x0] + (mat[y0 * mw + x1] - mat[y0 * mw + x0]) * fx;
        float bottom = mat[y1 * mw + x0] + (mat[y1 * mw + x1] - mat[y1 * mw + x0]) * fx;
        return static_cast<int>((top + (bottom - top) * fy) * kUnit + 0.5f);
    };
    const int knots = (w - 1) / kMatKnot + 2, knotRows = (h - 1) / kMatKnot + 2;
    std::vector<int> grid(static_cast<size_t>(knots) * knotRows);
    for (int r = 0; r < knotRows; ++r) {
        for (int k = 0; k < knots; ++k) {
            grid[static_cast<size_t>(r) * knots + k] = matAt(std::min(k * kMatKnot, w - 1), std::min(r * kMatKnot, h - 1));
        }
    }
    subtractKnotMat(row.gray.data(), w, h, grid.data(), row.corrected.data());
    if (row.bandBottom > row.bandTop) {
        std::fill(row.corrected.begin(), row.corrected.begin() + static_cast<size_t>(row.bandTop) * w, 0);
        std::fill(row.corrected.begin() + static_cast<size_t>(row.bandBottom) * w, row.corrected.end(), 0);
    }
    float x, y;
    stripToCrop(row.frame, 0.5f * (row.frame.width - 1), 0.5f * (row.frame.height - 1), x, y);
    row.centreY = y;
}

// A quantile of the mask height over the occupied columns of a row's strip, and their number.
float stripTileHeight(const ColumnExtents& ext, int& occupied, float quantile) {
    const int w = static_cast<int>(ext.count.size());
    std::vector<float> heights;
    for (int x = 0; x < w; ++x) {
        if (ext.count[x] >= 2) heights.push_back(static_cast<float>(ext.bottom[x] - ext.top[x] + 1));
    }
    occupied = static_cast<int>(heights.size());
    return percentileOf(heights, quantile);
}

// The kTileHeightQuantile of the longest runs of tile pixels down a row's occupied columns at
// its level, as a share of `height` (0 for a row without columns).
float rowRunOfHeight(const LocatedRow& row, const ColumnExtents& ext, float height) {
    const int w = row.frame.width;
    if (w <= 0 || height <= 0) return 0.0f;
    std::vector<int> best(static_cast<size_t>(w));
    columnLongestRuns(row.corrected.data(), w, row.frame.height, 0, w, row.level, best.data());
    std::vector<float> runs;
    for (int x = 0; x < w && x < static_cast<int>(ext.count.size()); ++x) {
        if (ext.count[x] >= 2) runs.push_back(static_cast<float>(best[static_cast<size_t>(x)]));
    }
    return runs.empty() ? 0.0f : percentileOf(runs, kTileHeightQuantile) / height;
}

// The kTileHeightQuantile of the mask heights over a row's columns whose longest run of tile
// pixels spans their whole height (kWholeColumnRun); 0 when none does.
float wholeColumnsHeight(const LocatedRow& row, const ColumnExtents& ext) {
    const int w = std::min(row.frame.width, static_cast<int>(ext.count.size()));
    if (w <= 0) return 0.0f;
    std::vector<int> best(static_cast<size_t>(w));
    columnLongestRuns(row.corrected.data(), row.frame.width, row.frame.height, 0, w, row.level, best.data());
    std::vector<float> heights;
    for (int x = 0; x < w; ++x) {
        if (ext.count[x] < 2) continue;
        const float h = static_cast<float>(ext.bottom[x] - ext.top[x] + 1);
        if (best[static_cast<size_t>(x)] >= kWholeColumnRun * h) heights.push_back(h);
    }
    return percentileOf(heights, kTileHeightQuantile);
}

// The common standing tile height of a hand's rows: `height`, that of the row with the most
// tile columns, unless that row holds lit grain merged with its tiles: along its whole length
// (kPeerColumns), then the tallest other row of tiles' (kPeerRun) height it comes down to when
// read at a higher level; at one end of its faces, then the height of its whole columns
// (kWholeOfRow).
float unmergedTileHeight(const std::vector<LocatedRow>& rows, const std::vector<RowEvidence>& evidence,
                         const std::vector<float>& ownHeight, float height) {
    std::vector<int> occupied(rows.size(), 0);
    size_t best = rows.size();
    for (size_t r = 0; r < rows.size(); ++r) {
        stripTileHeight(evidence[r].ext, occupied[r], kTileHeightQuantile);
        if (best == rows.size() || occupied[r] > occupied[best]) best = r;
    }
    if (best == rows.size() || height < 4) return height;
    std::vector<size_t> peers;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r != best && occupied[r] >= kPeerColumns * occupied[best] && kMergedRowOfTile * ownHeight[r] < height) {
            peers.push_back(r);
        }
    }
    std::sort(peers.begin(), peers.end(), [&](size_t a, size_t b) { return ownHeight[a] > ownHeight[b]; });
    for (size_t p : peers) {
        const float peer = ownHeight[p];
        if (rowRunOfHeight(rows[p], evidence[p].ext, peer) < kPeerRun) continue;
        for (int level = rows[best].level + kRaiseStep; level < 256; level += kRaiseStep) {
            RowEvidence raised;
            rowExtents(rows[best], level, raised);
            int columns = 0;
            const float h = stripTileHeight(raised.ext, columns, kTileHeightQuantile);
            if (h < kLeastRowOfTile * peer || columns < kPeerColumns * occupied[p]) break;
            if (h <= kRaisedRowOfTile * peer) return peer;
        }
    }
    const float whole = wholeColumnsHeight(rows[best], evidence[best].ext);
    return whole >= 4 && whole < kWholeOfRow * height ? whole : height;
}

// Drops the end tiles of a split row (read beyond its span) whose faces end more than
// kOffBaseOfTile tile heights off the row's base line, the line through its tiles' bottoms
// at the median slope of their pairs: lit grain at the band's edge beside the row's end, which
// its own tiles, standing or sideways, all stand on. Rows of fewer than four tiles are left.
void dropOffBaseEnds(LocatedRow& row, float tileHeight) {
    std::vector<LocatedTile>& tiles = row.tiles;
    if (tiles.size() < 4) return;
    auto centre = [](const LocatedTile& t) { return 0.5f * (t.face.x0 + t.face.x1); };
    std::vector<float> slopes, offsets;
    for (size_t i = 0; i < tiles.size(); ++i) {
        for (size_t j = i + 1; j < tiles.size(); ++j) {
            const float dx = centre(tiles[j]) - centre(tiles[i]);
            if (dx > 0) slopes.push_back((tiles[j].face.bottom - tiles[i].face.bottom) / dx);
        }
    }
    const float slope = medianOf(slopes);
    for (const LocatedTile& t : tiles) offsets.push_back(t.face.bottom - slope * centre(t));
    const float base = medianOf(offsets), most = kOffBaseOfTile * tileHeight;
    auto off = [&](const LocatedTile& t) { return std::fabs(t.face.bottom - slope * centre(t) - base) > most; };
    while (tiles.size() > 2 && off(tiles.back())) tiles.pop_back();
    while (tiles.size() > 2 && off(tiles.front())) tiles.erase(tiles.begin());
}

// Cuts the standing faces of a row that lit grain touching them made more than kTallFace times
// as tall as the row's median face back to the row's face lines: the lines through the tops,
// the faces' lower edges and the tiles' bottoms of its faces of a usual height (kUsualFace;
// least squares along the row: a row's faces grow or shrink evenly along it), on the side
// where the face lies further off them. Rows with fewer than kFaceLineFrom usual faces are left.
void cutTallFaces(LocatedRow& row) {
    std::vector<float> heights;
    for (const LocatedTile& t : row.tiles) {
        if (!t.sideways && !t.partial) heights.push_back(t.face.y1 - t.face.y0);
    }
    const float median = medianOf(heights), tall = kTallFace * median;
    double n = 0, su = 0, suu = 0, sums[3] = {0, 0, 0}, cross[3] = {0, 0, 0};
    for (const LocatedTile& t : row.tiles) {
        if (t.sideways || t.partial || std::fabs(t.face.y1 - t.face.y0 - median) > kUsualFace * median) continue;
        const double u = 0.5 * (t.face.x0 + t.face.x1), v[3] = {t.face.y0, t.face.y1, t.face.bottom};
        n += 1;
        su += u;
        suu += u * u;
        for (int k = 0; k < 3; ++k) {
            sums[k] += v[k];
            cross[k] += u * v[k];
        }
    }
    const double spread = n * suu - su * su;
    if (n < kFaceLineFrom || spread <= 0) return;
    auto line = [&](int k, float u) {
        const double slope = (n * cross[k] - su * sums[k]) / spread;
        return static_cast<float>((sums[k] - slope * su) / n + slope * u);
    };
    for (LocatedTile& t : row.tiles) {
        if (t.sideways || t.partial || t.face.y1 - t.face.y0 <= tall) continue;
        const float u = 0.5f * (t.face.x0 + t.face.x1);
        const float top = line(0, u), lower = line(1, u), bottom = line(2, u);
        if (top - t.face.y0 >= t.face.y1 - lower) {
            t.face.y0 = std::max(t.face.y0, top);
        } else {
            t.face.y1 = std::min(t.face.y1, lower);
            t.face.bottom = std::max(t.face.y1, std::min(t.face.bottom, bottom));
        }
        placeFace(row.frame, t);
    }
}

// Cuts the standing faces of a row that grain merged at one end made taller than their run
// (kLeastRunFaces): from the top or the lower edge, whichever lies further off the median of
// that edge over the row's faces whose height their run bears out.
void cutGrownFaces(LocatedRow& row, const SplitModel& model) {
    // A grown face stands taller than the row's clean ones, so than its lowest face.
    float lowest = 0, highest = 0;
    for (const LocatedTile& t : row.tiles) {
        if (t.sideways || t.partial) continue;
        const float height = t.face.y1 - t.face.y0;
        lowest = lowest > 0 ? std::min(lowest, height) : height;
        highest = std::max(highest, height);
    }
    if (highest <= kMergedFaceTop * lowest) return;
    std::vector<float> heights, tops, lowers, thick;
    std::vector<bool> grown(row.tiles.size(), false);
    for (size_t i = 0; i < row.tiles.size(); ++i) {
        const LocatedTile& t = row.tiles[i];
        if (t.sideways || t.partial) continue;
        const float height = t.face.y1 - t.face.y0, run = tileRun(row, t, model) * model.height;
        grown[i] = height > kMergedFaceTop * run;
        if (grown[i]) continue;
        heights.push_back(height);
        tops.push_back(t.face.y0);
        lowers.push_back(t.face.y1);
        thick.push_back(t.face.bottom - t.face.y1);
    }
    if (static_cast<int>(heights.size()) < kLeastRunFaces) return;
    const float clean = medianOf(heights), top = medianOf(tops), lower = medianOf(lowers), below = medianOf(thick);
    for (size_t i = 0; i < row.tiles.size(); ++i) {
        LocatedTile& t = row.tiles[i];
        if (!grown[i] || t.face.y1 - t.face.y0 <= kMergedFaceTop * clean) continue;
        if (std::fabs(t.face.y0 - top) <= std::fabs(t.face.y1 - lower)) {
            t.face.y1 = t.face.y0 + clean;
            t.face.bottom = std::min(t.face.bottom, t.face.y1 + below);
        } else {
            t.face.y0 = t.face.y1 - clean;
        }
        placeFace(row.frame, t);
    }
}

}  // namespace

SceneMask analyseScene(const unsigned char* gray, int width, int height) {
    SceneMask scene;
    scene.width = width;
    scene.height = height;
    const size_t n = static_cast<size_t>(std::max(0, width)) * std::max(0, height);
    scene.scale = std::min(width, height) >= kHalvedFrom ? 2 : 1;
    scene.maskWidth = std::max(0, width) / scene.scale;
    scene.maskHeight = std::max(0, height) / scene.scale;
    const size_t m = static_cast<size_t>(scene.maskWidth) * scene.maskHeight;
    scene.mat.resize(m);
    scene.corrected.resize(m);
    scene.mask.resize(m);
    scene.labels.clear();
    scene.regions.clear();
    if (n == 0) return scene;
    const int mw = scene.maskWidth, mh = scene.maskHeight;
    BytePlane small;
    const unsigned char* coarse = gray;
    if (scene.scale == 2) {
        small.resize(m);
        halvePlane(gray, width, height, small.data());
        coarse = small.data();
    }
    if (scene.scale == 2) {
        // The mat is measured on a plane halved once more, in cells of half the size, and
        // rendered at the mask's resolution (the cell medians hardly change, at a quarter of
        // the histogram work).
        const int cell = 2 * std::max(2, std::min(mw, mh) / kMatCellsAcross);
        BytePlane quarter(static_cast<size_t>(mw / 2) * (mh / 2));
        halvePlane(coarse, mw, mh, quarter.data());
        MatGrid grid;
        estimateMatGrid(quarter.data(), mw / 2, mh / 2, cell / 2, grid);
        renderMat(grid, 2, mw, mh, scene.mat.data());
    } else {
        estimateMat(coarse, mw, mh, std::max(kSmallestMatCell, std::min(mw, mh) / kFullMatCellsAcross), scene.mat.data());
    }
    subtractMat(coarse, scene.mat.data(), mw, mh, scene.corrected.data());
    scene.level = std::max(kLeastLevel, otsuThresholdPixels(scene.corrected.data(), static_cast<int64_t>(m)));
    thresholdPlane(scene.corrected.data(), mw, mh, scene.level, scene.mask.data());
    const ShortRuns grain = shortRuns(scene.mask.data(), mw, mh);
    if (grain.pixelShare > kGrainyScene && grain.rowShare > kGrainyRows) {
        uint32_t histogram[256] = {};
        for (size_t i = 0; i < m; ++i) {
            if (scene.corrected[i] >= scene.level) ++histogram[scene.corrected[i]];
        }
        const int raised = otsuThreshold(histogram);
        if (raised > scene.level) {
            scene.level = raised;
            scene.aboveGrain = true;
            thresholdPlane(scene.corrected.data(), mw, mh, scene.level, scene.mask.data());
        }
    }
    labelRegions(scene.mask.data(), mw, mh, scene.labels, scene.regions);
    return scene;
}

void splitMergedRegions(SceneMask& scene) {
    const int mw = scene.maskWidth, mh = scene.maskHeight;
    const int minArea = minRegionArea(mw, mh);
    std::vector<float> heights;
    for (const Region& r : scene.regions) {
        if (r.area >= minArea) heights.push_back(static_cast<float>(r.y1 - r.y0 + 1));
    }
    if (heights.empty()) return;
    const float tileHeight = medianOf(heights), tallest = kMergedOfTile * tileHeight;
    std::vector<int> oldLevel(scene.regions.size() + 1, scene.level);
    bool split = false;
    for (const Region& r : scene.regions) {
        if (r.area < minArea || r.y1 - r.y0 + 1 <= tallest) continue;
        uint32_t histogram[256] = {};
        for (int y = r.y0; y <= r.y1; ++y) {
            const size_t row = static_cast<size_t>(y) * mw;
            for (int x = r.x0; x <= r.x1; ++x) {
                if (scene.labels[row + x] == r.label) ++histogram[scene.corrected[row + x]];
            }
        }
        const int level = otsuThreshold(histogram);
        if (level < scene.level + kLeastRaise) continue;
        for (int y = r.y0; y <= r.y1; ++y) {
            const size_t row = static_cast<size_t>(y) * mw;
            for (int x = r.x0; x <= r.x1; ++x) {
                if (scene.labels[row + x] == r.label && scene.corrected[row + x] < level) scene.mask[row + x] = 0;
            }
        }
        oldLevel[static_cast<size_t>(r.label)] = level;
        split = true;
    }
    if (!split) return;
    // Every new region lies inside one old region: it keeps that region's level.
    std::vector<int> oldLabels = std::move(scene.labels);
    labelRegions(scene.mask.data(), mw, mh, scene.labels, scene.regions);
    scene.regionLevels.assign(scene.regions.size(), scene.level);
    for (size_t i = 0; i < scene.labels.size(); ++i) {
        const int label = scene.labels[i];
        if (label > 0) scene.regionLevels[static_cast<size_t>(label - 1)] = oldLevel[static_cast<size_t>(oldLabels[i])];
    }
    // The streaks of grain a split leaves beside the tiles are taken out of the mask.
    for (size_t k = 0; k < scene.regions.size(); ++k) {
        Region& r = scene.regions[k];
        if (scene.regionLevels[k] == scene.level || r.y1 - r.y0 + 1 >= kGrainOfTile * tileHeight) continue;
        for (int y = r.y0; y <= r.y1; ++y) {
            const size_t row = static_cast<size_t>(y) * mw;
            for (int x = r.x0; x <= r.x1; ++x) {
                if (scene.labels[row + x] != r.label) continue;
                scene.labels[row + x] = 0;
                scene.mask[row + x] = 0;
            }
        }
        r.area = 0;
    }
}

namespace {

// Whether a row centred at crop row y lies nearest the called tiles' band of a crop `height`
// rows high: only called melds hold sideways tiles (dora indicators and the hand's own tiles
// stand), so only that row is split with sideways ones.
bool inCalledBand(float y, int height) {
    const HandBands b = handBands(height);
    const int tops[3] = {b.doraY, b.tehaiY, b.nakiY};
    int best = 0;
    float bestDistance = 1e30f;
    for (int k = 0; k < 3; ++k) {
        const float top = static_cast<float>(tops[k]), bottom = top + b.guideY;
        const float d = y < top ? top - y : (y >= bottom ? y - bottom + 1 : 0);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best == 2;
}

// Splits a split row (read beyond its span) again without the lit grain its ends ran on into,
// where its end tile is grain (tileRun below kEndTileRun) and the grain at least
// kGrainEndOfPitch of a pitch wide: the columns, from that end inward, whose longest run of
// tile pixels is shorter than kEndTileRun of a tile's height. Split with the grain, the last
// tiles of a row of ten became five narrower ones.
void splitWithoutGrainEnds(LocatedRow& row, const RowEvidence& evidence, const SplitModel& model,
                           const TileShape& shape, int width, int height) {
    if (row.tiles.empty() || row.bandBottom <= row.bandTop) return;
    const bool grainFirst = tileRun(row, row.tiles.front(), model) < kEndTileRun;
    const bool grainLast = tileRun(row, row.tiles.back(), model) < kEndTileRun;
    const int from = std::max(0, row.tiles.front().segX0), to = std::min(row.frame.width, row.tiles.back().segX1);
    if ((!grainFirst && !grainLast) || to - from < 2) return;
    std::vector<int> runs(static_cast<size_t>(to - from));
    columnLongestRuns(row.corrected.data(), row.frame.width, row.frame.height, from, to, row.level, runs.data());
    const float least = kEndTileRun * model.height;
    int x0 = from, x1 = to;
    while (x0 < x1 && runs[static_cast<size_t>(x0 - from)] < least) ++x0;
    while (x1 > x0 && runs[static_cast<size_t>(x1 - 1 - from)] < least) --x1;
    const float wide = kGrainEndOfPitch * model.pitch;
    const bool left = grainFirst && x0 - from >= wide, right = grainLast && to - x1 >= wide;
    if (x1 <= x0 || (!left && !right)) return;
    RowEvidence cut = evidence;
    for (int x = 0; x < static_cast<int>(cut.ext.count.size()); ++x) {
        if ((left && x < x0) || (right && x >= x1)) cut.ext.count[static_cast<size_t>(x)] = 0;
    }
    findTiles(row, cut, model, 0, shape, width, height);
}

// Samples a row whose tiles lean (measureLean) again with the lean undone and splits it anew
// (`count` tiles when count > 0); a row leaning too little or implausibly much is left as it is.
void undoLean(const unsigned char* gray, const SceneMask& scene, const SplitModel& model, int count,
              const TileShape& shape, int width, int height, LocatedRow& row, RowEvidence& evidence) {
    float lean = 0, slope = 0, leanRow = 0;
    if (!measureLean(row, lean, slope, leanRow)) return;
    const float halfWidth = 0.5f * (row.frame.width - 1);
    const float left = lean - slope * halfWidth, right = lean + slope * halfWidth;
    const float most = std::max(std::fabs(left), std::fabs(right));
    if (most * row.tileHeight < kLeastLeanPx || most > kMostLean) return;
    // The lean is measured about the strip's middle column; the frame counts columns from 0.
    row.frame.lean = left;
    row.frame.leanSlope = slope;
    row.frame.leanRow = leanRow;
    sampleRow(gray, scene, row);
    rowExtents(row, row.level, evidence);
    rowGaps(row, model, row.level, evidence);
    row.cutOff = false;
    findTiles(row, evidence, model, count, shape, width, height);
}

}  // namespace

std::vector<LocatedRow> locateHandRows(const unsigned char* gray, int width, int height, const SceneMask& scene,
                                       const TileShape& shape) {
    std::vector<LocatedRow> rows;
    const int minArea = minRegionArea(scene.maskWidth, scene.maskHeight);
    std::vector<int> kept;
    std::vector<std::vector<EdgePoint>> tops, bottoms;
    std::vector<EdgePoint> allTop, allBottom;
    for (const Region& r : scene.regions) {
        if (r.area < minArea) continue;
        kept.push_back(r.label - 1);
        tops.emplace_back();
        bottoms.emplace_back();
        sceneEdgePoints(scene, r, tops.back(), bottoms.back());
        allTop.insert(allTop.end(), tops.back().begin(), tops.back().end());
        allBottom.insert(allBottom.end(), bottoms.back().begin(), bottoms.back().end());
    }
    if (kept.empty()) return rows;
    const float slant = findSlant(allTop, allBottom, 0.0f, kSlantRangeDeg, kSlantStepDeg);

    std::vector<RowSpan> spans;
    for (size_t k = 0; k < kept.size(); ++k) spans.push_back(spanOfPoints(tops[k], bottoms[k], slant));
    std::vector<std::vector<int>> groups = groupRows(spans);

    for (const std::vector<int>& group : groups) {
        std::vector<EdgePoint> top, bottom;
        bool split = false;
        int level = scene.level;
        for (int k : group) {
            if (!scene.regionLevels.empty()) level = std::max(level, scene.regionLevels[static_cast<size_t>(kept[k])]);
            split = split || (!scene.regionLevels.empty() && scene.regionLevels[static_cast<size_t>(kept[k])] > scene.level);
            top.insert(top.end(), tops[k].begin(), tops[k].end());
            bottom.insert(bottom.end(), bottoms[k].begin(), bottoms[k].end());
        }
        RowSpan span = spanOfPoints(top, bottom, slant);
        float angle = slant;
        if (span.u1 - span.u0 >= 4 * (span.v1 - span.v0)) {
            angle = findSlant(top, bottom, slant, kRowSlantRangeDeg, kSlantStepDeg);
            span = spanOfPoints(top, bottom, angle);
        }
        LocatedRow row;
        row.level = scene.level + static_cast<int>(kSplitLevelShare * (level - scene.level));
        const float across = span.v1 - span.v0;
        int margin = std::max(4, static_cast<int>(kStripMarginOfSpan * across));
        if (split) {
            // The split's level may lose the tiles at the row's ends where the lamp's light
            // falls off: the row is read a little beyond its span either way, at its lower level.
            const float reach = kSplitReachOfSpan * across;
            span.u0 -= reach;
            span.u1 += reach;
        }
        row.frame = makeStripFrame(span, angle, margin);
        if (split) {
            // Tiles split from the grain: their span places the row, and its strip is read
            // within that span only, at a level below the split's (faces darker than the
            // split's level stay whole, the grain above and below the row is cleared).
            const int slack = std::max(1, static_cast<int>(kSplitBandSlack * across + 0.5f));
            row.bandTop = std::max(0, margin - slack);
            row.bandBottom = std::min(row.frame.height, row.frame.height - margin + slack);
        }
        sampleRow(gray, scene, row);
        rows.push_back(std::move(row));
    }

    // The standing tile height of the row with the most tile columns holds for every row.
    int bestOccupied = -1;
    float tileHeight = 0;
    std::vector<RowEvidence> evidence(rows.size());
    std::vector<float> ownHeight(rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        rowExtents(rows[r], rows[r].level, evidence[r]);
        int occupied = 0;
        float h = stripTileHeight(evidence[r].ext, occupied, kTileHeightQuantile);
        ownHeight[r] = h;
        if (occupied > bestOccupied) {
            bestOccupied = occupied;
            tileHeight = h;
        }
    }
    tileHeight = unmergedTileHeight(rows, evidence, ownHeight, tileHeight);
    // A row far taller than the tiles holds lit grain merged with them: it is read at the
    // least higher level that leaves it about a tile high, where one does.
    std::vector<bool> raisedRow(rows.size(), false);
    for (size_t r = 0; r < rows.size() && tileHeight >= 4; ++r) {
        if (ownHeight[r] <= kMergedRowOfTile * tileHeight) continue;
        for (int level = rows[r].level + kRaiseStep; level < 256; level += kRaiseStep) {
            RowEvidence raised;
            rowExtents(rows[r], level, raised);
            int occupied = 0;
            const float h = stripTileHeight(raised.ext, occupied, kTileHeightQuantile);
            if (h < kLeastRowOfTile * tileHeight) break;
            if (h > kRaisedRowOfTile * tileHeight) continue;
            rows[r].level = level;
            raisedRow[r] = true;
            ownHeight[r] = h;
            evidence[r] = std::move(raised);
            break;
        }
    }
    if (tileHeight < 4) {
        rows.clear();
        return rows;
    }
    float pitch = shape.pitchRatio * tileHeight;
    std::vector<float> rowHeight(rows.size(), tileHeight);
    for (size_t r = 0; r < rows.size(); ++r) {
        const float ratio = ownHeight[r] / tileHeight;
        const bool lower = ratio >= kOwnHeightLeast && ratio < kOwnHeightBelow;
        if (lower || (ratio > kOwnHeightAbove && ratio <= kMergedRowOfTile)) rowHeight[r] = ownHeight[r];
    }
    // The evidence is read once with the first pitch; a measured pitch only changes the split.
    std::vector<float> ownPitch(rows.size(), 0), rowPitch(rows.size(), pitch), pooled;
    std::vector<bool> sideways(rows.size(), true);
    for (size_t r = 0; r < rows.size(); ++r) {
        sideways[r] = inCalledBand(rows[r].centreY, height);
        const SplitModel model = modelFor(rowHeight[r], pitch, shape, sideways[r]);
        rowGaps(rows[r], model, rows[r].level, evidence[r]);
        ownPitch[r] = pitchFromGaps(evidence[r], model, pooled);
    }
    // Rows without a pitch of their own take the spacing most of the rows' gaps agree on, when
    // that is clearly off the model's.
    const float pooledPitch = densestSpacing(pooled);
    if (pooledPitch > 0 && std::fabs(pooledPitch - pitch) > kPooledOff * pitch) {
        pitch = pooledPitch;
        for (float& p : rowPitch) p = pitch;
    }
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<float> widths;
        for (size_t r = 0; r < rows.size(); ++r) {
            // A row with a pitch of its own splits the same again: the measured one is not its.
            if (pass == 1 && ownPitch[r] > 0) continue;
            LocatedRow& row = rows[r];
            row.tileHeight = rowHeight[r];
            row.cutOff = false;
            rowPitch[r] = ownPitch[r] > 0 ? ownPitch[r] : pitch;
            findTiles(row, evidence[r], modelFor(rowHeight[r], rowPitch[r], shape, sideways[r]), 0, shape, width, height);
            for (size_t i = 0; i < row.tiles.size(); ++i) {
                const LocatedTile& t = row.tiles[i];
                bool interior = i > 0 && i + 1 < row.tiles.size() && row.tiles[i - 1].segX1 == t.segX0 &&
                                row.tiles[i + 1].segX0 == t.segX1;
                if (interior && !t.sideways) widths.push_back(static_cast<float>(t.segX1 - t.segX0));
            }
        }
        if (pass == 1 || widths.size() < 4) break;
        float measured = std::clamp(medianOf(widths), kPitchLowest * pitch, kPitchHighest * pitch);
        if (std::fabs(measured - pitch) <= kPitchSettled * pitch) break;
        pitch = measured;
    }
    // A row whose tiles lean is sampled again with the lean undone, and split anew.
    for (size_t r = 0; r < rows.size(); ++r) {
        undoLean(gray, scene, modelFor(rowHeight[r], rowPitch[r], shape, sideways[r]), 0, shape, width, height, rows[r],
                 evidence[r]);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        if (ownHeight[r] < kLeastRowOfTile * tileHeight && !rows[r].cutOff) rows[r].tiles.clear();
        splitWithoutGrainEnds(rows[r], evidence[r], modelFor(rowHeight[r], rowPitch[r], shape, sideways[r]), shape, width, height);
        // Lit grain: first the highlights beside a row's tiles, then a row of grain lines (not
        // a row read at a raised level: its faces' runs break up at that level).
        std::vector<LocatedTile>& tiles = rows[r].tiles;
        tiles.erase(std::remove_if(tiles.begin(), tiles.end(), [&](const LocatedTile& t) { return streakedFace(rows[r], t); }),
                    tiles.end());
        const SplitModel model = modelFor(rowHeight[r], rowPitch[r], shape, sideways[r]);
        if (!tiles.empty() && !raisedRow[r] && !scene.aboveGrain && medianTileRun(rows[r], model) < kGrainRowRun) tiles.clear();
        if (gaplessStripe(rows[r], model, rowHeight[r] / (1 + shape.stripRatio))) tiles.clear();
        if (rows[r].bandBottom > rows[r].bandTop || raisedRow[r]) {
            // What reading a split row beyond its ends adds at them may be the grain's lines; so
            // may the ends of a row raised above the grain merged with it.
            while (!tiles.empty() && tileRun(rows[r], tiles.back(), model) < kEndTileRun) tiles.pop_back();
            while (!tiles.empty() && tileRun(rows[r], tiles.front(), model) < kEndTileRun) tiles.erase(tiles.begin());
        }
        if (rows[r].bandBottom > rows[r].bandTop) {
            dropEndGlare(rows[r], model, rowHeight[r] / (1 + shape.stripRatio));
            dropOffBaseEnds(rows[r], rowHeight[r]);
        }
        // Grain merged above a row's faces is what split or raised the row.
        cutTallFaces(rows[r]);
        cutGrownFaces(rows[r], model);
        if (rows[r].bandBottom > rows[r].bandTop || raisedRow[r]) trimMergedTops(rows[r]);
        if (!tiles.empty()) trimEndWalls(rows[r], width);
        const auto turned = std::count_if(tiles.begin(), tiles.end(), [](const LocatedTile& t) { return t.sideways; });
        if (turned >= kMostSideways && 2 * turned > static_cast<std::ptrdiff_t>(tiles.size())) tiles.clear();
    }
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const LocatedRow& r) { return r.tiles.empty(); }),
               rows.end());
    return rows;
}

SheetRows locateSheetRows(const unsigned char* gray, int width, int height, const SceneMask& scene) {
    SheetRows out;
    std::vector<LocatedRow>& rows = out.rows;
    const int minArea = minRegionArea(scene.maskWidth, scene.maskHeight);
    std::vector<EdgePoint> top, bottom;
    for (const Region& r : scene.regions) {
        if (r.area >= minArea) sceneEdgePoints(scene, r, top, bottom);
    }
    if (top.empty()) {
        out.reason = "no tiles found";
        return out;
    }
    const float slant = findSlant(top, bottom, 0.0f, kSlantRangeDeg, kSlantStepDeg);
    RowSpan span = spanOfPoints(top, bottom, slant);
    LocatedRow sheet;
    sheet.frame = makeStripFrame(span, slant, 4);
    sampleRow(gray, scene, sheet);
    const int w = sheet.frame.width, h = sheet.frame.height;

    // Rows of the block: occupied strip rows, cut at the three strongest gaps between them.
    BytePlane mask(sheet.corrected.size());
    thresholdPlane(sheet.corrected.data(), w, h, scene.level, mask.data());
    std::vector<int> rowCount(h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) rowCount[y] += mask[static_cast<size_t>(y) * w + x] ? 1 : 0;
    }
    int peak = *std::max_element(rowCount.begin(), rowCount.end());
    int first = -1, last = -1;
    for (int y = 0; y < h; ++y) {
        if (rowCount[y] >= peak / 4) {
            if (first < 0) first = y;
            last = y;
        }
    }
    if (first < 0 || last - first < 16) {
        out.reason = "no block of tiles found";
        return out;
    }
    float rowPitch = (last + 1 - first) / static_cast<float>(kSheetRows);
    std::vector<float> gap;
    rowGapProfile(sheet.corrected.data(), w, h, std::max(2, static_cast<int>(kSheetGapReachOfPitch * rowPitch)), scene.level,
                  std::max(3, w / 5), gap);
    for (int y = first; y <= last; ++y) {
        if (rowCount[y] < peak / 4) gap[y] = 1.0f;
    }
    SplitModel rowModel;
    rowModel.pitch = rowPitch;
    {
        std::vector<float> counts;
        for (int y = first; y <= last; ++y) counts.push_back(static_cast<float>(rowCount[y]));
        rowModel.height = medianOf(counts);
    }
    rowModel.widthTolerance = kSheetRowWidthTolerance;
    rowModel.heightTolerance = kSheetRowHeightTolerance;
    std::vector<Segment> bands = splitRun(gap, rowCount, ColumnRun{first, last + 1}, rowModel, kSheetRows, false, false);
    if (bands.size() != static_cast<size_t>(kSheetRows)) {
        out.reason = "the block does not split into four rows";
        return out;
    }

    for (const Segment& band : bands) {
        LocatedRow row;
        row.frame = sheet.frame;
        row.level = scene.level;
        row.frame.v0 = sheet.frame.v0 + band.x0;
        row.frame.height = band.x1 - band.x0;
        row.gray.assign(sheet.gray.begin() + static_cast<size_t>(band.x0) * w,
                        sheet.gray.begin() + static_cast<size_t>(band.x1) * w);
        row.corrected.assign(sheet.corrected.begin() + static_cast<size_t>(band.x0) * w,
                             sheet.corrected.begin() + static_cast<size_t>(band.x1) * w);
        float x, y;
        stripToCrop(row.frame, 0.5f * (w - 1), 0.5f * (row.frame.height - 1), x, y);
        row.centreY = y;
        rows.push_back(std::move(row));
    }

    // A common pitch: the longest row's occupied span holds nine tiles.
    float longest = 0;
    std::vector<float> spanOf(rows.size(), 0), heights(rows.size(), 0);
    std::vector<RowEvidence> evidence(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        rowExtents(rows[r], scene.level, evidence[r]);
        const ColumnExtents& ext = evidence[r].ext;
        int minCount = std::max(2, rows[r].frame.height / 8);
        int a = -1, b = -1;
        std::vector<float> hs;
        for (int x = 0; x < w; ++x) {
            if (ext.count[x] < minCount) continue;
            if (a < 0) a = x;
            b = x;
            hs.push_back(static_cast<float>(ext.bottom[x] - ext.top[x] + 1));
        }
        spanOf[r] = a < 0 ? 0 : static_cast<float>(b + 1 - a);
        heights[r] = medianOf(hs);
        longest = std::max(longest, spanOf[r]);
    }
    float pitch = longest / static_cast<float>(kSheetColumns);
    if (pitch < 4) {
        out.reason = "the rows are too small";
        return out;
    }
    TileShape shape;
    for (size_t r = 0; r < rows.size(); ++r) {
        SplitModel model = modelFor(heights[r], pitch, shape, false);
        model.heightTolerance = kSheetTileHeightTolerance;
        int count = spanOf[r] >= kNineTilesOfPitch * pitch ? kSheetColumns : 0;
        rows[r].tileHeight = heights[r];
        rowGaps(rows[r], model, scene.level, evidence[r]);
        findTiles(rows[r], evidence[r], model, count, shape, width, height);
        undoLean(gray, scene, model, count, shape, width, height, rows[r], evidence[r]);
    }
    out.ok = true;
    return out;
}

TileShape measureShape(const std::vector<LocatedRow>& rows) {
    TileShape shape;
    std::vector<float> pitch, aspect, strip;
    for (const LocatedRow& row : rows) {
        for (size_t i = 0; i < row.tiles.size(); ++i) {
            const LocatedTile& t = row.tiles[i];
            if (t.partial || t.sideways) continue;
            float fw = t.face.x1 - t.face.x0, fh = t.face.y1 - t.face.y0;
            if (fw <= 0 || fh <= 0 || row.tileHeight <= 0) continue;
            aspect.push_back(fw / fh);
            strip.push_back((t.face.bottom - t.face.y1) / fh);
            bool interior = i > 0 && i + 1 < row.tiles.size() && row.tiles[i - 1].segX1 == t.segX0 &&
                            row.tiles[i + 1].segX0 == t.segX1;
            if (interior) pitch.push_back((t.segX1 - t.segX0) / row.tileHeight);
        }
    }
    if (pitch.size() >= 4) shape.pitchRatio = medianOf(pitch);
    if (aspect.size() >= 4) shape.faceAspect = medianOf(aspect);
    if (strip.size() >= 4) shape.stripRatio = medianOf(strip);
    return shape;
}

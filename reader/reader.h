// The robust reader: registration of a photographed sample sheet into face templates, and
// the reading of a photographed winning hand into its three rows of recognised tiles with the
// checks users ask for. It is a second reading path beside the library's exact one; it keeps
// that path's layout (dora indicators in the top band, hand tiles in the middle, called tiles
// at the bottom: bands cropH / 4 + 10 rows high at crop rows 0, 2 cropH / 5 - 10 and
// 4 cropH / 5 - 10) but finds rows of any length anywhere inside their band.
//
// Inputs are gray crops (8-bit, row-major, stride = width) or NV21 frames with the guide
// rectangle. Every call works on its own data and keeps nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kReaderKinds = 34;
constexpr int kReaderSheetSlots = 36;
// Below this confidence a tile is reported as uncertain.
constexpr float kReaderMinConfidence = 0.15f;
// A sheet whose kinds lie close together (faint print, print little darker than the face: its
// kind spread below kReaderDistinctKindSpread) leaves too little margin between kinds for a
// photograph's noise, so its readings need more confidence to be sure: the caller's minimum
// times up to kReaderCloseKindsFactor, reached at a spread of kReaderCloseKindSpread and less
// (linear in between). Dark print on light faces measures 140 and more, faint green print
// under 40; the factor 2 makes two in three of the wrong readings of such sheets uncertain
// for one right reading in thirteen.
constexpr float kReaderDistinctKindSpread = 120.0f, kReaderCloseKindSpread = 50.0f;
constexpr float kReaderCloseKindsFactor = 2.0f;

// The tile shape a registration keeps, relative to a standing tile's mask height (face plus
// thickness strip). Registration refuses a sheet that measures outside these ranges and the
// template loader a file outside them, so every template set in use holds one; the reader
// then never meets a shape its tile split cannot handle (a pitch of 1e-7 tile heights makes
// the split try millions of cuts, one of 3e38 overflows the conversion to pixels). The ranges
// hold every upright tile set with a wide margin (the defaults, 0.65 / 0.68 / 0.078, and
// measured sheets, 0.6 to 0.8, lie well inside):
// pitch (face width plus one gap): a third of the height up to 1.5 heights; below that a tile
// would be three times taller than wide, above it a tile lies on its side, which the sheet's
// standing tiles never do.
constexpr float kReaderMinPitchRatio = 0.3f, kReaderMaxPitchRatio = 1.5f;
// face width / face height: the same bounds, for the same reason.
constexpr float kReaderMinFaceAspect = 0.3f, kReaderMaxFaceAspect = 1.5f;
// strip height / face height: 0 (seen from straight above) up to a strip as high as the face,
// which a tile only shows when photographed nearly from its side.
constexpr float kReaderMinStripRatio = 0.0f, kReaderMaxStripRatio = 1.0f;
// Mask height of a sheet tile, pixels: the sheet split refuses rows of less than 4 pixels a
// tile, and no picture the tool or a camera gives is 65536 pixels tall.
constexpr int kReaderMinSheetTileHeight = 4, kReaderMaxSheetTileHeight = 65535;

// The fives of the suits (sampleNo: characters, bamboos, circles), the kinds a set may hold in red.
constexpr int kReaderFiveKinds[3] = {4, 13, 22};
// The spare slots of a sample sheet (0-based), where a sheet may hold red fives.
constexpr int kReaderSpareSlots[2] = {34, 35};
// A five's ink slopes (V and U offsets against darkness, see reader/red_fives.h) lie inside
// +-this: the strongest print colour measures below 1; far larger values come only from
// arithmetic on a nearly black face, never from ink, and a template file holding one is damaged.
constexpr float kReaderMaxInkSlope = 4.0f;

// The ink colour of a sample sheet's five, measured at registration in the frame's chroma:
// kind is the five's sampleNo, or -1 where nothing was measured (a gray registration, a face
// with too little ink, an empty or other spare slot); the slopes are then 0.
struct ReaderFiveInk {
    int kind = -1;
    float slopeV = 0, slopeU = 0;
};

// Face templates registered from a sample sheet: one normalised gray face per tile kind
// (faceWidth x faceHeight, in sampleNo order), the tile shape measured on the sheet, and the ink
// colour of its fives, against which a hand's fives are judged red.
struct ReaderTemplates {
    int faceWidth = 0, faceHeight = 0;
    float pitchRatio = 0, faceAspect = 0, stripRatio = 0;  // pitch and face width / height, strip / face height
    int sheetTileHeight = 0;                               // mask height of a sheet tile, pixels
    std::vector<unsigned char> faces;                      // kReaderKinds faces back to back
    ReaderFiveInk normalFives[3];                          // slots 4, 13, 22 (kind -1 or that slot's)
    ReaderFiveInk spareFives[2];                           // slots 34, 35 when they hold a red five
    // Every kind's ink colour on the sheet (kind -1 where unmeasured), against which a hand's
    // reading is checked: the suits print in inks of their own (bamboos green, circles blue
    // and red), which blur and glare leave while they wipe out the print's shape.
    ReaderFiveInk kindInks[kReaderKinds];
    // How far apart the sheet's kinds lie: the median over kinds of the matcher's distance from
    // a kind's face to its nearest other kind's (readerKindSpread); -1 where not measured. Set by
    // registration and by the loader (always measured again from the faces, never read from a
    // file); a set built otherwise keeps -1 and is read with the caller's threshold alone.
    float kindSpread = -1;
};

// The kind spread of kReaderKinds normalised faces (kFaceWidth x kFaceHeight each, back to back),
// shifts of 0 and 2 pixels either way; -1 for any other number of bytes.
float readerKindSpread(const std::vector<unsigned char>& faces);

struct ReaderRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The outcome of a registration: slot faces in crop pixels (zero where not found); the
// templates are complete when ok.
struct ReaderSheet {
    bool ok = false;
    std::string failure;  // why registration failed
    int found = 0;        // slots located, reading order
    ReaderRect slots[kReaderSheetSlots];
    float angleDeg = 0;
    ReaderTemplates templates;
};

// Registers a sample sheet (4 rows of 9 slots: the 34 kinds in sampleNo order, then two spare
// slots, which may be empty) from a gray crop. Fails when a row holds the wrong number of
// tiles or a kind's face is cut short by the crop's edge.
ReaderSheet readerRegisterSheet(const unsigned char* gray, int width, int height);

// readerRegisterSheet on the crop of an NV21 frame (the crop must lie inside the frame); the
// templates also get the ink colour of the sheet's normal fives and of red fives in its spare
// slots (a spare slot counts as a red five when it reads as a five and its ink is red).
ReaderSheet readerRegisterSheetNv21(const unsigned char* frame, int64_t frameLength, int width, int height,
                                    int cropX, int cropY, int cropW, int cropH);

// One tile read: its face in crop pixels (x .. x + w - 1, y .. y + h - 1; the bounding box
// when the row is slanted, clipped to the crop), whether it lies sideways, its kind (sampleNo,
// -1 without templates) and name, the confidence 0 .. 1 and the uncertain flag (below the
// minimum confidence, or cut off), the nearest other kind, whether the crop edge cuts its
// face, and whether it is a red five (a five of a suit printed in red: its kind is the five;
// decided from the frame's colour, so only the NV21 entry sets it).
struct ReaderTile {
    int x = 0, y = 0, w = 0, h = 0;
    bool sideways = false;
    int kind = -1;
    std::string name;
    float confidence = 0;
    bool uncertain = false;
    int runnerUp = -1;
    std::string runnerUpName;
    float distance = 0, runnerUpDistance = 0;
    bool partial = false;
    bool red = false;
};

// One band's row: "dora", "hand" or "called", the band's top row and height in the crop, the
// row's slant, whether any of its tiles (thickness strip included) touches the crop edge, and
// its tiles left to right.
struct ReaderRow {
    std::string name;
    int bandY = 0, bandHeight = 0;
    float angleDeg = 0;
    bool cutOff = false;
    std::vector<ReaderTile> tiles;
};

// A check on the hand read: a code ("tile_count", "kind_over_four", "uncertain", "cut_off",
// "no_templates") and a message for users.
struct ReaderCheck {
    std::string code;
    std::string message;
};

struct ReaderHand {
    int cropWidth = 0, cropHeight = 0;
    ReaderRow rows[3];  // dora, hand, called
    std::vector<ReaderCheck> checks;
};

// Reads a winning hand from a gray crop; with templates null (or empty) the tiles are located
// but not recognised. The checks are filled. A tile is uncertain below minConfidence on a sheet
// whose kinds lie apart; on one whose kinds lie close together (its kindSpread, above) the
// threshold is raised inside by up to kReaderCloseKindsFactor, so 0 still means "never
// uncertain by confidence" and a higher minimum is always at least as strict.
ReaderHand readerReadHand(const unsigned char* gray, int width, int height, const ReaderTemplates* templates,
                          float minConfidence = kReaderMinConfidence);

// readerReadHand on the crop of an NV21 frame (the crop must lie inside the frame).
ReaderHand readerReadHandNv21(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX,
                              int cropY, int cropW, int cropH, const ReaderTemplates* templates,
                              float minConfidence = kReaderMinConfidence);

// The checks of a hand: a tile count other than 14 for the hand row with its called melds
// (four equal called tiles in a row form a kong and count as three), a kind seen more than
// four times over all rows, every uncertain tile and every row that touches the crop edge.
// Tiles without a kind count but take no part in the kind checks. (readerReadHand adds
// "no_templates" itself when it had none.)
std::vector<ReaderCheck> readerCheckHand(const ReaderHand& hand);

// Empty when the templates are a set the reader uses (its face size, kReaderKinds faces, every
// shape field finite and inside its range above, each five's ink of its slot's kind with finite
// slopes inside +-kReaderMaxInkSlope); otherwise what is wrong, for users.
std::string readerTemplatesProblem(const ReaderTemplates& templates);

// Template files: the magic "TAVRELRT", a little-endian uint32 version (3), the face size,
// the shape, the faces, then the five inks (normal fives, spare slots: int32 kind, float V and U
// slopes each), then every kind's ink in the same form. Always writes version 3.
std::vector<unsigned char> readerSaveTemplates(const ReaderTemplates& templates);
// Parses readerSaveTemplates' bytes; false with a reason for a wrong magic, version, face size
// or length, or any field readerTemplatesProblem refuses. Version 1 files (no inks) load with
// every ink unmeasured, so their fives are judged by the fixed threshold; version 2 files (the
// five inks only) with every kind's ink unmeasured, so no reading is checked by its colour. A failed load leaves
// `templates` as it was.
bool readerLoadTemplates(const unsigned char* data, size_t size, ReaderTemplates& templates, std::string& error);
// Writes the file whole or not at all: to a new file beside `path`, renamed over it once
// complete; on failure `path` is left as it was. Refuses a path that exists and is not a
// regular file.
bool readerWriteTemplatesFile(const ReaderTemplates& templates, const std::string& path, std::string& error);
bool readerReadTemplatesFile(const std::string& path, ReaderTemplates& templates, std::string& error);

// The hand as text: one line per row ("hand (14): WANZU_1 ..."; an uncertain tile is shown as
// "NAME?", a sideways tile in brackets), then one line per check.
std::string readerHandText(const ReaderHand& hand);
// The hand as one JSON object (docs/json.md): version, the crop, rows with their bands and
// tiles, the total and the checks; every rectangle in crop coordinates plus the offset, so the
// crop's position in the frame as offset gives the picture's coordinates throughout.
std::string readerHandJson(const ReaderHand& hand, int offsetX = 0, int offsetY = 0);
// The registration as one JSON object: version, ok, failure, found, slant and all 36 slots
// (plus the offset; zero and "found": false where none was found).
std::string readerSheetJson(const ReaderSheet& sheet, int offsetX = 0, int offsetY = 0);

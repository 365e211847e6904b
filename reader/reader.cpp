// Registration of a sample sheet, reading of a hand, and the checks of a hand.
#include "reader/reader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "core/hand_bands.h"
#include "nv21/nv21.h"
#include "reader/face_match.h"
#include "reader/face_rectify.h"
#include "reader/bamboo_counts.h"
#include "reader/face_verify.h"
#include "reader/locate_tiles.h"
#include "reader/numerals.h"
#include "reader/red_fives.h"
#include "reader/template_contrast.h"
#include "recognise/tile_codes.h"

namespace {

constexpr int kLeastCropSide = 16;   // a smaller crop holds no tile the reader could read
constexpr int kSheetColumns = 9;     // tiles per sample sheet row
constexpr int kFullSheetRows = 3;    // the first rows hold nine kinds each; the last seven and two spares
constexpr int kLastRowLeast = 7;     // the spares of the last row may be left out
constexpr int kCutFacePercent = 93;  // an edge slot smaller than this share of the median face is cut off
constexpr int kHandTiles = 14;       // a winning hand, each kong counted as three
constexpr int kCopiesOfAKind = 4;    // a set holds four tiles of every kind
constexpr int kWhiteDragon = 31;     // sampleNo of the white dragon, blank or a bare frame in most sets
constexpr int kRedDragon = 33;       // sampleNo of the red dragon, printed red in every set
// A red face read again: its ink this many times deeper below the paper (the red of a red
// five is about 0.6 as dark as black ink in gray; blur fades it further).
constexpr float kRedInkBoost = 1.7f;
// Its paper level: this percentile of the face's gray.
constexpr int kRedPaperPercent = 90;
// Faces read with less confidence than this get a second look by print correlation (surer
// readings were never found wrong on the photographs; the look costs about as much as a match).
constexpr float kVerifyBelow = 0.45f;
// A sure reading is vetoed when another kind's print correlates this much better ...
constexpr float kVetoMargin = 0.1f;
// ... or, read as a blank face, when some print correlates this well (a blank face's rim and
// noise reach about 0.6; a faded print 0.65 and more).
constexpr float kBlankVeto = 0.65f;
// White dragon readings below this confidence have their print compared with every kind's (the
// faded prints read as the white dragon were read at 0.49 .. 0.57; a clean blank face reads
// surer, and the comparison costs as much as a third of a hand's read).
constexpr float kBlankCheckBelow = 0.65f;
// An unsure reading whose own print correlates less than this has every kind's print compared
// (right readings of the photographs correlated 0.45 and more, the white dragon's blank face
// aside) ...
constexpr float kFadedOwnPrint = 0.4f;
// ... and is vetoed when another print correlates this much better (a washed-out green dragon
// read as a bamboo led by 0.32; right readings with a poor print were led by 0.05 at most).
constexpr float kFadedPrintLead = 0.2f;
// The characters suit: kinds 0 .. 8, told apart only by the numeral above the common sign.
constexpr int kCharacterKinds = 9;
// Character faces read with less confidence than this get their numeral compared alone (the
// numeral confusions of the photographs were read at 0.15 .. 0.30).
constexpr float kNumeralBelow = 0.35f;
// A surer character reading below this confidence is vetoed when another numeral's band
// correlates kNumeralMargin better than its own, measured (a five read for a three in even light
// at 0.36, the three's numeral 0.065 better; the plain ink's look, and a band its own numeral
// gave no score in, vetoed right readings there). One vetoed so is read as the numeral read
// alone names (a blurred 2 read for a 4 at 0.363, its numeral ahead by 0.22 both ways).
constexpr float kNumeralVetoBelow = 0.4f;
// The numeral's band: the upper part of the face's interior, as shares of its height.
constexpr float kNumeralTop = 0.0f, kNumeralBottom = 0.45f;
// An unsure character reading is decided by its numeral when one numeral correlates this much
// better than every other (on the photographs a lead of 0.10 or of 0.15 turned unsure numerals
// into right readings and none into a wrong one; the higher keeps a margin). The reading then
// gets the least sure confidence.
constexpr float kNumeralSure = 0.15f;
// A character face's numeral correlates at least this well with some numeral (0.67 and more on
// the photographs; the winds read as characters reached 0.47 .. 0.57).
constexpr float kNumeralLeast = 0.6f;
// A face no numeral fits is read as the honour whose whole print correlates at least this well
// and this much better than any other's (the winds read as characters: 0.77 .. 0.82, leading
// by 0.30 and more; faces of no clear print stay below 0.3).
constexpr float kOtherPrintLeast = 0.65f;
constexpr float kOtherPrintLead = 0.2f;
// A character reading is vetoed when another numeral correlates this much better.
constexpr float kNumeralMargin = 0.05f;
// The numeral read alone (readNumeral, its band placed on its own) decides an unsure or vetoed
// character face when both ways name one kind, by contrast and by ink leading by these (on the
// photographs the right decisions led by 0.046 and 0.034 and more; no kind of the match's pair
// both ways named was wrong) ...
constexpr float kOwnNumeralLead = 0.03f, kOwnNumeralInkLead = 0.02f;
// ... and by these when the kind is neither the match's nor its runner-up's, which the matcher
// does not back (the right ones led by 0.11 and 0.13 and more; other prints read as characters
// reach the near leads).
constexpr float kFarNumeralLead = 0.1f, kFarNumeralInkLead = 0.1f;
// ... or, for any kind, when the numeral's band at the matcher's placement names it too,
// fitting it kNumeralLeast, and the three lead by these: under blur every numeral's plain ink
// fits within a few hundredths, so the ink leads by little where the strokes' shape leads
// clearly (the blurred 3s, 8s and 9s of the 640 x 480 photographs read as a 2 or a 5: band and
// contrast 0.08 .. 0.20 ahead, the ink 0.038 .. 0.059; right readings a three-fold agreement
// would have turned were none).
constexpr float kJointBandLead = 0.08f, kJointNumeralLead = 0.08f, kJointNumeralInkLead = 0.03f;
// A weak character reading is vetoed when the numeral's plain ink, placed on its own,
// correlates this much better with another numeral (the 5s read for a 2 and a 3 under blur:
// 0.010 and 0.017; right readings other numerals' ink fitted better were rare, and by 0.028).
constexpr float kOwnNumeralInkMargin = 0.008f;
// Sure bamboo readings below this confidence have their sticks' layout compared with every
// count's (the counts misread at 640 x 480 were read at 0.20 .. 0.28) ...
constexpr float kBambooCheckBelow = 0.35f;
// ... and are vetoed when another count fits better both ways, by this much the two together.
constexpr float kBambooShortBoth = 0.05f;
// A face box whose width / height (a sideways one's height / width) lies outside these shares
// of the hand's standing faces' median is no whole face (the photographs' right readings lay
// within 0.80 .. 1.29, the end faces lit beside them included; boxes astride two tiles of a
// mis-split row at 0.71 and 1.74).
constexpr float kNarrowestFace = 0.75f, kWidestFace = 1.35f;
// A row of this many standing faces and more has its faces compared with its own median: under
// a steep tilt the far dora row's boxes lie wider than the hand row's (a lone dora face's box
// at 1.37 of the hand's median, 1.0 of its own row's shape).
constexpr int kRowShapeLeast = 3;
// A face of a row with fewer standing faces is compared with the hand's median, up to this
// share wide (the far row's own slant and foreshortening reach 1.37; two faces in one box
// measure 1.7 and more).
constexpr float kWidestLoneFace = 1.6f;

// A bamboo or circle reading is vetoed when the other suit's tile of its number correlates
// this much better, and read as that tile when it correlates far better (on the photographs
// right readings correlated 0.01 and more worse than the other suit's tile, the wrong ones
// 0.18 .. 0.48 better).
constexpr float kOtherSuitPrintMargin = 0.1f;
constexpr float kOtherSuitPrintSwitch = 0.15f;
// Sure readings below this confidence have their ink colour compared with the sheet's face of
// their kind (the dots read for bamboos under blur were read at 0.4 .. 0.62; surer ones never
// wrong on the photographs).
constexpr float kColourCheckBelow = 0.7f;
// A bamboo or circle face's ink washed out to gray (inkWashedGray) vetoes only readings below
// this confidence (the dots read for bamboos lay at 0.62 and less; right circles washed gray
// were read at 0.68).
constexpr float kGrayInkVetoBelow = 0.65f;
// Sure suit readings below this confidence, or whose runner-up is their suit's five, have their
// ink checked for a red five's (the red five of characters read as a three under blur was read
// at 0.25; measuring every face's ink would cost a twentieth of a hand's read).
constexpr float kRedCheckBelow = 0.45f;

std::string kindName(int kind) {
    if (kind < 0) return std::string();
    char buffer[1024];
    return std::string(getHaiName(kind, buffer));
}

// Templates the reader can use: its face size and kinds, and a shape registration can give.
bool usable(const ReaderTemplates* t) { return t && readerTemplatesProblem(*t).empty(); }

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// The band (0 dora, 1 hand, 2 called) that holds a crop row, or the nearest one.
int bandOf(float y, const ReaderHand& hand) {
    int best = 0;
    float bestDistance = 1e30f;
    for (int b = 0; b < 3; ++b) {
        float top = static_cast<float>(hand.rows[b].bandY);
        float bottom = top + hand.rows[b].bandHeight;
        float d = y < top ? top - y : (y >= bottom ? y - bottom + 1 : 0);
        if (d < bestDistance) {
            bestDistance = d;
            best = b;
        }
    }
    return best;
}

// The shears of a located row's faces (cut-off faces measure nothing; see rowShears).
std::vector<float> shearsOf(const LocatedRow& row) {
    std::vector<FaceBox> faces;
    std::vector<bool> use;
    for (const LocatedTile& t : row.tiles) {
        faces.push_back(t.face);
        use.push_back(!t.partial);
    }
    return rowShears(row.gray.data(), row.frame.width, row.frame.height, faces, use);
}

// Where a face is sampled from: its row's strip when it needs no rectifying (so that a face
// seen from straight above is read exactly as it always was), else its rectified patch.
struct FaceSource {
    const unsigned char* plane;
    int w, h;
    FaceBox face;
};
FaceSource sourceOf(const LocatedRow& row, const FaceBox& face, float shear, FacePatch& patch) {
    if (shear == 0) return {row.gray.data(), row.frame.width, row.frame.height, face};
    patch = rectifyFace(row.gray.data(), row.frame.width, row.frame.height, face, shear);
    return {patch.gray.data(), patch.width, patch.height, patch.face};
}

// The NV21 frame a crop was taken from, for the colour of its faces.
struct ColourFrame {
    const unsigned char* frame;
    int64_t length;
    int width, height, cropX, cropY;
};

bool isFive(int kind) {
    return std::find(std::begin(kReaderFiveKinds), std::end(kReaderFiveKinds), kind) != std::end(kReaderFiveKinds);
}

// The suit (0 characters, 1 bamboos, 2 circles) of a five.
int suitOf(int five) {
    return static_cast<int>(std::find(std::begin(kReaderFiveKinds), std::end(kReaderFiveKinds), five) -
                            std::begin(kReaderFiveKinds));
}

// The ink colour of the face box r (crop pixels) in the frame.
InkColour inkOf(const ColourFrame& c, const ReaderRect& r) {
    return measureInkColour(c.frame, c.length, c.width, c.height, r.x + c.cropX, r.y + c.cropY, r.w, r.h);
}

// An ink measurement the template file can hold; unmeasured otherwise.
ReaderFiveInk fiveInk(int kind, const InkColour& ink) {
    ReaderFiveInk out;
    const bool inRange = std::fabs(ink.slopeV) <= kReaderMaxInkSlope && std::fabs(ink.slopeU) <= kReaderMaxInkSlope;
    if (!ink.measured || !inRange) {
        return out;
    }
    out.kind = kind;
    out.slopeV = ink.slopeV;
    out.slopeU = ink.slopeU;
    return out;
}

// Whether a five (measured ink) is flagged red with these templates' inks of its suit.
bool redFive(const InkColour& ink, int five, const ReaderTemplates& t) {
    const int suit = suitOf(five);
    const ReaderFiveInk* spare = nullptr;
    for (const ReaderFiveInk& s : t.spareFives) {
        if (s.kind == five) spare = &s;
    }
    return judgeRedFive(ink, t.normalFives[suit], spare);
}

// The sheet's five inks: its normal fives, then the spare slots that read as a five whose ink
// is red against that normal five.
void measureSheetInks(ReaderSheet& sheet, const std::vector<LocatedRow>& rows, const ColourFrame& colour) {
    ReaderTemplates& t = sheet.templates;
    for (int k = 0; k < kReaderKinds; ++k) t.kindInks[k] = fiveInk(k, inkOf(colour, sheet.slots[k]));
    for (int i = 0; i < 3; ++i) t.normalFives[i] = t.kindInks[kReaderFiveKinds[i]];
    const size_t lastRow = static_cast<size_t>(kReaderSpareSlots[0] / kSheetColumns);
    if (rows.size() <= lastRow) return;
    const LocatedRow& last = rows[lastRow];
    std::vector<FaceTemplate> faces;
    std::vector<float> shears;
    for (int j = 0; j < 2; ++j) {
        const size_t at = static_cast<size_t>(kReaderSpareSlots[j] % kSheetColumns);
        if (at >= last.tiles.size() || last.tiles[at].partial) continue;
        if (faces.empty()) {
            for (int k = 0; k < kReaderKinds; ++k) {
                faces.push_back(makeTemplate(t.faces.data() + static_cast<size_t>(k) * kFaceWidth * kFaceHeight));
            }
        }
        if (shears.empty()) shears = shearsOf(last);
        FacePatch patch;
        const FaceSource src = sourceOf(last, last.tiles[at].face, shears[at], patch);
        const FaceMatch m = matchFace(src.plane, src.w, src.h, src.face, kStanding, faces);
        if (!isFive(m.kind) || m.confidence < kReaderMinConfidence) continue;
        const InkColour ink = inkOf(colour, sheet.slots[kReaderSpareSlots[j]]);
        if (redFive(ink, m.kind, t)) t.spareFives[j] = fiveInk(m.kind, ink);
    }
}

ReaderSheet registerSheet(const unsigned char* gray, int width, int height, const ColourFrame* colour) {
    ReaderSheet sheet;
    if (!gray || width < kLeastCropSide || height < kLeastCropSide) {
        sheet.failure = "the crop is too small";
        return sheet;
    }
    const SceneMask scene = analyseScene(gray, width, height);
    const SheetRows located = locateSheetRows(gray, width, height, scene);
    if (!located.ok) {
        sheet.failure = located.reason;
        return sheet;
    }
    const std::vector<LocatedRow>& rows = located.rows;
    sheet.angleDeg = rows.empty() ? 0.0f : rows[0].frame.angleDeg;
    int slot = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t i = 0; i < rows[r].tiles.size() && i < kSheetColumns; ++i) {
            const LocatedTile& t = rows[r].tiles[i];
            sheet.slots[kSheetColumns * r + i] = {t.x, t.y, t.w, t.h};
            ++slot;
        }
    }
    sheet.found = slot;
    for (size_t r = 0; r < rows.size(); ++r) {
        size_t n = rows[r].tiles.size();
        bool fits = r < kFullSheetRows ? n == kSheetColumns : (n >= kLastRowLeast && n <= kSheetColumns);
        if (!fits) {
            sheet.failure = formatted("sheet row %d holds %d tiles (%s expected)", static_cast<int>(r) + 1,
                                      static_cast<int>(n), r < kFullSheetRows ? "9" : "7 to 9");
            return sheet;
        }
    }
    // A slot touching the crop's edge is refused when its face is visibly shorter or narrower
    // than the sheet's other faces (a strip or a pixel or two beyond the edge does no harm).
    std::vector<int> widths, heights;
    for (int k = 0; k < kReaderKinds; ++k) {
        widths.push_back(sheet.slots[k].w);
        heights.push_back(sheet.slots[k].h);
    }
    std::nth_element(widths.begin(), widths.begin() + kReaderKinds / 2, widths.end());
    std::nth_element(heights.begin(), heights.begin() + kReaderKinds / 2, heights.end());
    const int medianW = widths[kReaderKinds / 2], medianH = heights[kReaderKinds / 2];
    for (int k = 0; k < kReaderKinds; ++k) {
        const ReaderRect& r = sheet.slots[k];
        bool shortened = 100 * r.w < kCutFacePercent * medianW || 100 * r.h < kCutFacePercent * medianH;
        if (rows[k / kSheetColumns].tiles[k % kSheetColumns].partial && shortened) {
            sheet.failure = formatted("sheet slot %d (%s) is cut off by the edge of the guide rectangle", k + 1,
                                      kindName(k).c_str());
            return sheet;
        }
    }
    ReaderTemplates& t = sheet.templates;
    t.faceWidth = kFaceWidth;
    t.faceHeight = kFaceHeight;
    t.faces.assign(static_cast<size_t>(kReaderKinds) * kFaceWidth * kFaceHeight, 0);
    std::vector<std::vector<float>> shears;
    for (const LocatedRow& row : rows) shears.push_back(shearsOf(row));
    for (int k = 0; k < kReaderKinds; ++k) {
        const LocatedRow& row = rows[k / kSheetColumns];
        const LocatedTile& tile = row.tiles[k % kSheetColumns];
        unsigned char* face = t.faces.data() + static_cast<size_t>(k) * kFaceWidth * kFaceHeight;
        FacePatch patch;
        const FaceSource src = sourceOf(row, tile.face, shears[k / kSheetColumns][k % kSheetColumns], patch);
        sampleFace(src.plane, src.w, src.h, src.face, kStanding, 1.0f, 0, face);
        normaliseFace(face, 0);
    }
    TileShape shape = measureShape(rows);
    t.pitchRatio = shape.pitchRatio;
    t.faceAspect = shape.faceAspect;
    t.stripRatio = shape.stripRatio;
    t.sheetTileHeight = static_cast<int>(std::min(rows[0].tileHeight + 0.5f, 1e9f));
    const std::string problem = readerTemplatesProblem(t);
    if (!problem.empty()) {
        sheet.failure = "the sheet's tiles do not have the shape of standing tiles: " + problem;
        return sheet;
    }
    if (colour) measureSheetInks(sheet, rows, *colour);
    t.kindSpread = readerKindSpread(t.faces);
    sheet.ok = true;
    return sheet;
}

}  // namespace

ReaderSheet readerRegisterSheet(const unsigned char* gray, int width, int height) {
    return registerSheet(gray, width, height, nullptr);
}

ReaderSheet readerRegisterSheetNv21(const unsigned char* frame, int64_t frameLength, int width, int height,
                                    int cropX, int cropY, int cropW, int cropH) {
    if (cropW <= 0 || cropH <= 0) return readerRegisterSheet(nullptr, 0, 0);
    BytePlane gray(static_cast<size_t>(cropW) * cropH);
    convertCropToGray(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray.data());
    const ColourFrame colour{frame, frameLength, width, height, cropX, cropY};
    return registerSheet(gray.data(), cropW, cropH, &colour);
}

namespace {

// The strip a face lies in, copied with the face's ink (around the face box, with twice the
// matcher's margin) `boost` times as deep below its paper level (the kRedPaperPercent-th
// percentile of the face box); empty when the face box holds no pixel.
std::vector<unsigned char> deepenedStrip(const FaceSource& src, float boost) {
    const int w = src.w, h = src.h;
    const FaceBox& face = src.face;
    const int x0 = std::max(0, static_cast<int>(face.x0) - kFaceMargin * 2);
    const int x1 = std::min(w, static_cast<int>(face.x1) + kFaceMargin * 2);
    const int y0 = std::max(0, static_cast<int>(face.y0) - kFaceMargin * 2);
    const int y1 = std::min(h, static_cast<int>(face.y1) + kFaceMargin * 2);
    if (x1 - x0 < 2 || y1 - y0 < 2) return {};
    std::vector<int> inside;
    for (int y = static_cast<int>(face.y0); y < static_cast<int>(face.y1) && y < h; ++y) {
        for (int x = static_cast<int>(face.x0); x < static_cast<int>(face.x1) && x < w; ++x) {
            if (x >= 0 && y >= 0) inside.push_back(src.plane[static_cast<size_t>(y) * w + x]);
        }
    }
    if (inside.empty()) return {};
    const size_t at = inside.size() * kRedPaperPercent / 100;
    std::nth_element(inside.begin(), inside.begin() + static_cast<std::ptrdiff_t>(at), inside.end());
    const int paper = inside[at];
    std::vector<unsigned char> strip(src.plane, src.plane + static_cast<size_t>(w) * h);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            unsigned char& g = strip[static_cast<size_t>(y) * w + x];
            const float deeper = paper - boost * (paper - g);
            if (g < paper) g = static_cast<unsigned char>(std::max(0.0f, deeper));
        }
    }
    return strip;
}

// A red-inked face read uncertain or blank again with its ink darkened: red print is the
// lightest ink in gray, and blurred or lit by a lamp it fades towards the paper, so that the
// face matches the blank white dragon or nothing. The face is copied from the strip with its
// ink kRedInkBoost times as deep below its paper level; the new reading counts only when it is
// a five or the red dragon (the kinds red ink prints) and sure.
bool rematchRedFace(const FaceSource& src, bool sideways, const std::vector<FaceTemplate>& faces,
                    float minConfidence, FaceMatch& out) {
    const std::vector<unsigned char> strip = deepenedStrip(src, kRedInkBoost);
    if (strip.empty()) return false;
    FaceMatch m = matchFace(strip.data(), src.w, src.h, src.face, sideways, faces);
    if (!(isFive(m.kind) || m.kind == kRedDragon) || m.confidence < minConfidence) return false;
    out = m;
    return true;
}

// The depth of a normalised canonical image's ink: its paper level (the 90th percentile of
// the rows and columns given) less its 5th percentile there.
int inkDepth(const unsigned char* img, int stride, int x0, int y0, int x1, int y1) {
    int hist[256] = {};
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            ++hist[img[y * stride + x]];
            ++n;
        }
    }
    if (n == 0) return 0;
    int paper = 255, ink = 255, seen = 0;
    for (int v = 255; v >= 0; --v) {
        seen += hist[v];
        if (seen > n / 10) {
            paper = v;
            break;
        }
    }
    seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += hist[v];
        if (seen > n / 20) {
            ink = v;
            break;
        }
    }
    return std::max(0, paper - ink);
}

// A face whose print lies far less deep than the template of the kind it was read as: a lamp's
// light reflected off its glossy face veils it (its ink at 0.3 .. 0.5 of the template's on the
// photographs; blur alone leaves a print at 0.6 and more). A faint print fits the kinds printed
// in light ink best (faint bamboos read as circles).
constexpr float kFaintShare = 0.55f;
// A faint face read again as another kind takes it at this confidence and more (the changed
// kinds it gave on the photographs were right at 0.29 and more).
constexpr float kFaintSure = 0.25f;
// The faint face's ink is deepened to the template's depth, at most this many times.
constexpr float kFaintMostBoost = 3.0f;
// A white dragon reading of a faint face stands when the face's ink lies at least this many
// times deeper than the white dragon's template's and the face, deepened, fits no kind even
// kFaintBlankFits well: a blank face under a lamp's shading (2.6 .. 3.2 times its frame's
// depth on the photographs, deepened it fitted nothing at 0.04), where a faded print deepened
// fits its own kind at least roughly, and faded prints read as the white dragon lay within 1.2
// times its depth. The face's ink must also reach kShadedBlankLeast gray levels, so that a
// white dragon printed wholly blank (depth 0) does not let every faint face through (the faded
// prints read as the white dragon: 3 .. 6; the shaded blank faces: 13 .. 16).
constexpr float kShadedBlankDepth = 2.0f;
constexpr int kShadedBlankLeast = 8;
constexpr float kFaintBlankFits = 0.1f;

// Reads a faint face again with its ink deepened to the depth of the template of the kind it
// was read as: true (and the new reading in `again`) when the face was faint. `deeperThanRead`:
// the face's ink lies kShadedBlankDepth times deeper than its reading's template's, and at
// least kShadedBlankLeast deep.
bool rematchFaintFace(const FaceSource& src, bool sideways, const FaceMatch& m, const std::vector<FaceTemplate>& faces,
                      const unsigned char* templateFaces, FaceMatch& again, bool& deeperThanRead) {
    constexpr int ww = kFaceWidth + 2 * kFaceMargin;
    unsigned char window[ww * (kFaceHeight + 2 * kFaceMargin)];
    sampleFace(src.plane, src.w, src.h, src.face, m.turn, m.scale, kFaceMargin, window);
    normaliseFace(window, kFaceMargin);
    const int edge = kFaceMargin + kFaceBorder;
    const int own = inkDepth(window, ww, edge, edge, ww - edge, kFaceHeight + 2 * kFaceMargin - edge);
    int printed = 0;
    deeperThanRead = false;
    for (const int k : {m.kind, m.runnerUp}) {
        if (k < 0) continue;
        const int depth = inkDepth(templateFaces + static_cast<size_t>(k) * kFaceWidth * kFaceHeight, kFaceWidth,
                                   kFaceBorder, kFaceBorder, kFaceWidth - kFaceBorder, kFaceHeight - kFaceBorder);
        if (k == m.kind) deeperThanRead = own >= kShadedBlankLeast && own >= kShadedBlankDepth * depth;
        printed = std::max(printed, depth);
    }
    if (own <= 0 || printed <= 0 || own >= kFaintShare * printed) return false;
    const std::vector<unsigned char> strip =
        deepenedStrip(src, std::min(kFaintMostBoost, static_cast<float>(printed) / own));
    if (strip.empty()) return false;
    again = matchFace(strip.data(), src.w, src.h, src.face, sideways, faces);
    return true;
}

// Templates smoothed further, one set per blur level, made on first use: a hand photographed
// out of focus or moved shows faces far softer than its sheet's, and against sharp templates
// a soft print fits the kinds with the least ink best (a blurred nine of characters reads as a
// two). The levels: this many more passes of the 3 x 3 binomial filter (about 0.7, 1.2 and
// 1.7 pixels of blur).
constexpr int kBlurPasses[3] = {1, 3, 6};
struct BlurredTemplates {
    std::vector<FaceTemplate> level[3];
};

// A template face (kFaceWidth x kFaceHeight) smoothed `passes` times by the binomial 1 2 1
// across and down (edges replicated).
std::vector<unsigned char> smoothed(const unsigned char* face, int passes) {
    std::vector<int> a(face, face + kFaceWidth * kFaceHeight), b(a.size());
    for (int p = 0; p < passes; ++p) {
        for (int y = 0; y < kFaceHeight; ++y) {
            for (int x = 0; x < kFaceWidth; ++x) {
                const int l = a[y * kFaceWidth + std::max(0, x - 1)], r = a[y * kFaceWidth + std::min(kFaceWidth - 1, x + 1)];
                b[y * kFaceWidth + x] = l + 2 * a[y * kFaceWidth + x] + r;
            }
        }
        for (int y = 0; y < kFaceHeight; ++y) {
            for (int x = 0; x < kFaceWidth; ++x) {
                const int u = b[std::max(0, y - 1) * kFaceWidth + x], d = b[std::min(kFaceHeight - 1, y + 1) * kFaceWidth + x];
                a[y * kFaceWidth + x] = (u + 2 * b[y * kFaceWidth + x] + d + 8) / 16;
            }
        }
    }
    return std::vector<unsigned char>(a.begin(), a.end());
}

// The least confidence a reading against smoothed templates needs to replace an unsure one
// (the two wrong kinds it gave on the photographs were read at 0.17 and 0.18).
constexpr float kBlurredSure = 0.2f;

// An unsure face matched again against the smoothed templates: the level whose nearest kind
// lies nearest wins, and its reading replaces the first when it is sure.
void rematchBlurred(const FaceSource& src, bool sideways, const unsigned char* templateFaces,
                    BlurredTemplates& blurred, float minConfidence, FaceMatch& out) {
    FaceMatch best;
    bool any = false;
    for (int l = 0; l < 3; ++l) {
        std::vector<FaceTemplate>& set = blurred.level[l];
        if (set.empty()) {
            for (int k = 0; k < kReaderKinds; ++k) {
                set.push_back(makeTemplate(smoothed(templateFaces + static_cast<size_t>(k) * kFaceWidth * kFaceHeight,
                                                    kBlurPasses[l]).data()));
            }
        }
        const FaceMatch m = matchFace(src.plane, src.w, src.h, src.face, sideways, set);
        if (!any || m.distance < best.distance) best = m;
        any = true;
    }
    if (any && best.kind >= 0 && best.confidence >= std::max(kBlurredSure, minConfidence)) out = best;
}

// The second look at a face read with little confidence (correlatePrint's scores of its kind
// and runner-up): a sure reading whose runner-up's print correlates clearly better (or, for a
// blank template, as well as only ink remnants do) is vetoed, so a faded face becomes
// uncertain rather than the white dragon or a neighbour kind. (Taking uncertain readings by
// the correlation of two kinds alone made more wrong kinds than right ones.)
void secondLook(const FaceMatch& m, const PrintScores& ps, float minConfidence, bool& vetoed) {
    if (ps.best < 0) return;
    const float own = ps.score[static_cast<size_t>(m.kind)];
    if (m.confidence >= minConfidence) {
        vetoed = own < 0 ? ps.bestScore >= kBlankVeto : ps.best != m.kind && ps.bestScore - own >= kVetoMargin;
    }
}

// The numeral's look at a character face read with little confidence (correlatePrintBand's
// scores of every character kind over the numeral's band): vetoed when another numeral
// correlates clearly better than the one read (with ownScored, than the one read's own score).
bool numeralDisagrees(const FaceMatch& m, const PrintScores& band, bool ownScored) {
    if (m.kind < 0 || m.kind >= kCharacterKinds) return false;
    return printNamesAnother(band, m.kind, kNumeralMargin, ownScored);
}

// The correlation of a face's print with every kind's (at the matcher's placement).
PrintScores correlateAllPrints(const FaceSource& src, const FaceMatch& m, const unsigned char* templateFaces,
                               PrintTemplates& prints) {
    std::vector<int> all;
    for (int k = 0; k < kReaderKinds; ++k) {
        preparePrintTemplate(prints, templateFaces, k);
        all.push_back(k);
    }
    return correlatePrint(src.plane, src.w, src.h, src.face, m.turn, m.dx, m.dy, prints, all);
}

// Whether the numerals' correlations (correlatePrintBand over the characters) name one kind
// clearly: the best leads the second by kNumeralSure.
bool numeralDecides(const PrintScores& band) {
    return band.best >= 0 && band.second >= 0 && band.bestScore - band.secondScore >= kNumeralSure;
}

// The sheet's numeral templates, made when a hand's first face needs them.
struct LazyNumerals {
    bool ready = false, blurredReady = false;
    NumeralTemplates templates;
    NumeralTemplates blurred[3];  // the sheet's numerals smoothed kBlurPasses[level] more times
};
// The sheet's bamboo layouts, made when a hand's first face needs them.
struct LazyBamboos {
    bool ready = false;
    BambooTemplates templates;
};

// What every face of one hand is read with: the sheet's templates in the forms the checks use
// (prepared as faces need them) and the frame's colour, when there is one.
struct HandContext {
    const ReaderTemplates* templates;
    const unsigned char* templateFaces;  // the sheet's faces, faded characters restored
    const std::vector<FaceTemplate>* faces;
    PrintTemplates* prints;
    BlurredTemplates* blurred;
    const ColourFrame* colour;
    float minConfidence;
    LazyNumerals* numerals;
    LazyBamboos* bamboos;
    float faceAspect;  // the median width / height of the hand's standing faces; 0: none
    float rowAspect;   // the same of the face's row when it has kRowShapeLeast of them; 0: too few
    float sureConfidence;  // the least confidence of a sure reading: minConfidence raised for close kinds
};

// The caller's minimum confidence raised for a sheet whose kinds lie close together.
float sureConfidenceFor(float minConfidence, const ReaderTemplates& templates) {
    const float spread = templates.kindSpread;
    if (!(spread >= 0) || spread >= kReaderDistinctKindSpread) return minConfidence;
    const float closeness = std::min(1.0f, (kReaderDistinctKindSpread - spread) /
                                               (kReaderDistinctKindSpread - kReaderCloseKindSpread));
    return minConfidence * (1.0f + closeness * (kReaderCloseKindsFactor - 1.0f));
}

// One face's reading as the checks below revise it, in the order recogniseTile runs them.
struct TileReading {
    FaceMatch m;
    FaceMatch first;  // the first match, before any check revised it
    InkColour ink;  // measured only where it can change something
    bool firstUnsure = false;  // the first match was unsure or the white dragon
    bool vetoed = false, numeralDecided = false, readFaint = false;
};

// The ink colour of a reported tile's box in the frame.
InkColour tileInk(const ColourFrame& colour, const ReaderTile& tile) {
    return measureInkColour(colour.frame, colour.length, colour.width, colour.height, tile.x + colour.cropX,
                            tile.y + colour.cropY, tile.w, tile.h);
}

// The first match; a red-inked face read unsure is matched again with its ink darkened. The
// colour is measured only for a five's flag or a face read unsure.
void firstReading(const HandContext& c, const FaceSource& src, const LocatedTile& t, const ReaderTile& tile,
                  TileReading& r) {
    r.m = matchFace(src.plane, src.w, src.h, src.face, t.sideways, *c.faces);
    r.first = r.m;
    r.firstUnsure = r.m.confidence < c.minConfidence || r.m.kind == kWhiteDragon;
    if (c.colour && (isFive(r.m.kind) || r.firstUnsure)) r.ink = tileInk(*c.colour, tile);
    if (r.ink.red && !t.partial && r.firstUnsure && r.m.kind != kRedDragon) {
        rematchRedFace(src, t.sideways, *c.faces, c.minConfidence, r.m);
    }
}

// A face first read sure as a suit tile other than a five whose ink is far redder than that tile's on
// the sheet: the red five of the suit, printed in the lightest ink, matched as a tile of less
// ink. Returns whether the reading is vetoed.
bool checkRedFiveInk(const HandContext& c, const FaceSource& src, const LocatedTile& t, const ReaderTile& tile,
                     TileReading& r) {
    FaceMatch& m = r.m;
    const int suitFive = m.kind >= 0 && m.kind < kFirstHonour ? kReaderFiveKinds[m.kind / kSuitKinds] : -1;
    if (!c.colour || r.firstUnsure || t.partial || suitFive < 0 || m.kind == suitFive ||
        !(m.confidence < kRedCheckBelow || m.runnerUp == suitFive)) {
        return false;
    }
    r.ink = tileInk(*c.colour, tile);
    if (!redFiveInkOnAnotherKind(r.ink, m.kind, *c.templates)) return false;
    FaceMatch again = m;
    if (rematchRedFace(src, t.sideways, *c.faces, c.minConfidence, again) && again.kind == suitFive) {
        m = again;
    } else if (m.runnerUp == suitFive) {
        std::swap(m.kind, m.runnerUp);
        std::swap(m.distance, m.runnerUpDistance);
    } else {
        return true;
    }
    return false;
}

// A faint print read again deepened: the kind it reads as then replaces the reading when sure,
// as does a surer reading of the same kind; an unsure other kind leaves the face uncertain (a
// face read blank too: its print, deepened, is no longer blank; but a white dragon's face far
// deeper than its template that deepened fits nothing is a shaded blank face). Returns whether
// it is vetoed.
bool rereadFaint(const HandContext& c, const FaceSource& src, const LocatedTile& t, TileReading& r) {
    if (r.m.kind < 0 || r.m.confidence >= kColourCheckBelow || t.partial) return false;
    FaceMatch again;
    bool deeperThanRead = false;
    if (!rematchFaintFace(src, t.sideways, r.m, *c.faces, c.templateFaces, again, deeperThanRead) || again.kind < 0) {
        return false;
    }
    if (again.kind == r.m.kind ? again.confidence > r.m.confidence
                               : again.confidence >= std::max(c.minConfidence, kFaintSure)) {
        r.m = again;
        r.readFaint = true;
        return false;
    }
    if (r.m.kind == kWhiteDragon && deeperThanRead && again.confidence < kFaintBlankFits) return false;
    return again.kind != r.m.kind;
}

// The second look at a sure but weak reading (its print against the runner-up's); two honours,
// the runner-up's print fitting clearly better and the ink of the runner-up's colour, not the
// reading's (a black wind read as the red dragon): the runner-up is read.
void secondLookAtPrint(const HandContext& c, const FaceSource& src, const LocatedTile& t, const ReaderTile& tile,
                       TileReading& r) {
    FaceMatch& m = r.m;
    if (m.kind < 0 || m.confidence < c.minConfidence || m.confidence >= kVerifyBelow || t.partial) return;
    preparePrintTemplate(*c.prints, c.templateFaces, m.kind);
    preparePrintTemplate(*c.prints, c.templateFaces, m.runnerUp);
    const PrintScores ps =
        correlatePrint(src.plane, src.w, src.h, src.face, m.turn, m.dx, m.dy, *c.prints, {m.kind, m.runnerUp});
    secondLook(m, ps, c.minConfidence, r.vetoed);
    if (r.vetoed && c.colour && ps.best == m.runnerUp && m.kind >= kFirstHonour && m.runnerUp >= kFirstHonour) {
        if (!r.ink.measured) r.ink = tileInk(*c.colour, tile);
        if (inkDisagrees(r.ink, m.kind, m.runnerUp, *c.templates, false) &&
            !inkDisagrees(r.ink, m.runnerUp, m.kind, *c.templates, false)) {
            std::swap(m.kind, m.runnerUp);
            std::swap(m.distance, m.runnerUpDistance);
            r.vetoed = false;
        }
    }
    const float own = ps.score[static_cast<size_t>(m.kind)];
    if (!r.vetoed && m.kind != kWhiteDragon && own >= 0 && own < kFadedOwnPrint) {
        // The face hardly shows the print read: another kind's, washed out, may show clearly.
        std::vector<int> all;
        for (int k = 0; k < kReaderKinds; ++k) {
            preparePrintTemplate(*c.prints, c.templateFaces, k);
            all.push_back(k);
        }
        const PrintScores pa = correlatePrint(src.plane, src.w, src.h, src.face, m.turn, m.dx, m.dy, *c.prints, all);
        r.vetoed = pa.best != m.kind && pa.bestScore - own >= kFadedPrintLead;
    }
}

// A sure white dragon printed with a frame: a faded print of any kind matches it best, so the
// print is compared with every kind's. (A blank one is left to the second look: noise and glare
// on a blank face correlate with some print about as well as a faded print does.)
void checkFramedWhite(const HandContext& c, const FaceSource& src, const LocatedTile& t, TileReading& r) {
    const FaceMatch& m = r.m;
    const bool framedWhite =
        m.kind == kWhiteDragon && m.confidence >= kVerifyBelow && m.confidence < kBlankCheckBelow && !t.partial;
    if (r.vetoed || !framedWhite) return;
    preparePrintTemplate(*c.prints, c.templateFaces, kWhiteDragon);
    if (c.prints->ink[kWhiteDragon].empty()) return;
    std::vector<int> all;
    for (int k = 0; k < kReaderKinds; ++k) {
        preparePrintTemplate(*c.prints, c.templateFaces, k);
        all.push_back(k);
    }
    const PrintScores ps = correlatePrint(src.plane, src.w, src.h, src.face, m.turn, m.dx, m.dy, *c.prints, all);
    // Vetoed only for a print that correlates as well as a faded one does: glare on a white
    // dragon's frame leaves others' prints at 0.45 .. 0.53.
    const float own = ps.score[kWhiteDragon];
    r.vetoed = ps.best != kWhiteDragon && ps.bestScore >= kBlankVeto && ps.bestScore - own >= kVetoMargin;
}

// The numerals' correlations of a face read as a character (the upper band of every character's
// print).
PrintScores numeralBand(const HandContext& c, const FaceSource& src, const FaceMatch& m) {
    std::vector<int> characters;
    for (int k = 0; k < kCharacterKinds; ++k) {
        preparePrintTemplate(*c.prints, c.templateFaces, k);
        characters.push_back(k);
    }
    return correlatePrintBand(src.plane, src.w, src.h, src.face, m.turn, m.dx, m.dy, *c.prints, characters,
                              kNumeralTop, kNumeralBottom);
}

// Whether a reading and its runner-up are both characters.
bool charactersPair(const FaceMatch& m) {
    return m.kind >= 0 && m.kind < kCharacterKinds && m.runnerUp >= 0 && m.runnerUp < kCharacterKinds;
}

// The numeral of a character face read alone, its band placed around the first match's
// placement when that was a character (a later rematch against blurred templates places the
// face less exactly), else the reading's.
NumeralScores ownNumeral(const HandContext& c, const FaceSource& src, const TileReading& r) {
    if (!c.numerals->ready) {
        c.numerals->templates = makeNumeralTemplates(c.templateFaces);
        c.numerals->ready = true;
    }
    const FaceMatch& p = r.first.kind >= 0 && r.first.kind < kCharacterKinds ? r.first : r.m;
    return readNumeral(src.plane, src.w, src.h, src.face, p.turn, p.scale, p.dx, p.dy, c.numerals->templates);
}

// The numeral read alone (ownNumeral's placement) against the sheet's numerals blurred to the
// face's own blur: of the sharp reading `sharp` and the blurred templates' levels, the one whose
// numeral fits its best kind closest by contrast.
NumeralScores blurredNumeral(const HandContext& c, const FaceSource& src, const TileReading& r,
                             const NumeralScores& sharp) {
    if (!c.numerals->blurredReady) {
        for (int l = 0; l < 3; ++l) {
            std::vector<unsigned char> faces;
            for (int k = 0; k < kCharacterKinds; ++k) {
                const std::vector<unsigned char> f =
                    smoothed(c.templateFaces + static_cast<size_t>(k) * kFaceWidth * kFaceHeight, kBlurPasses[l]);
                faces.insert(faces.end(), f.begin(), f.end());
            }
            c.numerals->blurred[l] = makeNumeralTemplates(faces.data());
        }
        c.numerals->blurredReady = true;
    }
    const FaceMatch& p = r.first.kind >= 0 && r.first.kind < kCharacterKinds ? r.first : r.m;
    NumeralScores best = sharp;
    for (const NumeralTemplates& t : c.numerals->blurred) {
        const NumeralScores s = readNumeral(src.plane, src.w, src.h, src.face, p.turn, p.scale, p.dx, p.dy, t);
        if (s.contrast.bestScore > best.contrast.bestScore) best = s;
    }
    return best;
}

// The kind the numeral read alone names for an unsure character face: both ways agreeing, by
// the near leads for a kind the first or the present match named (as reading or runner-up),
// by the far leads for any other, or by the joint leads with the numeral's band (`band`) naming
// it too; -1 when it names none.
int ownNumeralDecides(const TileReading& r, const NumeralScores& s, const PrintScores& band) {
    const int near = numeralAgreed(s, kOwnNumeralLead, kOwnNumeralInkLead);
    if (near >= 0 && (near == r.m.kind || near == r.m.runnerUp || near == r.first.kind || near == r.first.runnerUp)) {
        return near;
    }
    const int far = numeralAgreed(s, kFarNumeralLead, kFarNumeralInkLead);
    if (far >= 0) return far;
    return numeralBandAgreed(s, band, kNumeralLeast, kJointBandLead, kJointNumeralLead, kJointNumeralInkLead);
}

// Whether the numeral's plain ink, read alone, fits another numeral clearly better than the
// reading's.
bool ownNumeralDisagrees(const FaceMatch& m, const NumeralScores& s) {
    const NumeralWay& ink = s.ink;
    const float own = ink.score[m.kind];
    return ink.best >= 0 && ink.best != m.kind && own > -1 && ink.bestScore - own >= kOwnNumeralInkMargin;
}

// A character reading revised to the kind its numeral names, with the least sure confidence:
// the sheet's (raised for close kinds) when the numeral read `alone` decided, both its ways
// agreeing, else the caller's minimum (the band alone named it, which on a sheet of close kinds
// leaves it uncertain: a band-named 7 on such a sheet was a 3).
void takeNumeral(const HandContext& c, int kind, bool alone, TileReading& r) {
    FaceMatch& m = r.m;
    if (kind != m.kind) {
        m.runnerUp = m.kind;
        m.kind = kind;
    }
    m.confidence = std::max(m.confidence, alone ? c.sureConfidence : c.minConfidence);
    r.numeralDecided = true;
}

// An unsure character face whose two nearest kinds are characters: its numeral decides when one
// numeral clearly correlates best. No numeral fits: an honour's bold print, faint or small,
// matched as a character by the matcher's distance (a wind's strokes lie where a character's
// sign does); its print decides when an honour correlates far better than every other kind. A
// sure but weak character reading is vetoed when another numeral fits better (a surer one, up to
// kNumeralVetoBelow, by the numeral's band alone). A weak character reading left vetoed (here or
// by an earlier check, up to kNumeralVetoBelow) is read as the kind its numeral read alone
// names, if it names one; one the numeral's checks here vetoed is left as read when its
// numeral against the sheet's blurred to its own blur names the reading.
void checkNumeral(const HandContext& c, const FaceSource& src, const LocatedTile& t, TileReading& r) {
    FaceMatch& m = r.m;
    NumeralScores own;  // read on first use
    bool ownRead = false, numeralVeto = false;
    auto ownScores = [&]() -> const NumeralScores& {
        if (!ownRead) own = ownNumeral(c, src, r);
        ownRead = true;
        return own;
    };
    if (charactersPair(m) && m.confidence < c.minConfidence && !t.partial) {
        const PrintScores band = numeralBand(c, src, m);
        if (band.bestScore < kNumeralLeast) {
            const PrintScores ps = correlateAllPrints(src, m, c.templateFaces, *c.prints);
            if (ps.best >= kFirstHonour && ps.bestScore >= kOtherPrintLeast &&
                ps.bestScore - ps.secondScore >= kOtherPrintLead) {
                m.runnerUp = m.kind;
                m.kind = ps.best;
                m.confidence = std::max(m.confidence, c.minConfidence);
                r.numeralDecided = true;
            }
        }
        const bool byBand = !r.numeralDecided && numeralDecides(band);
        const int decided = r.numeralDecided ? -1 : byBand ? band.best : ownNumeralDecides(r, ownScores(), band);
        if (decided >= 0) {
            takeNumeral(c, decided, !byBand, r);
            // The numeral read alone clears an earlier check's veto, as below.
            if (!byBand) r.vetoed = false;
        }
    }
    if (!r.vetoed && !r.numeralDecided && charactersPair(m) && m.confidence >= c.minConfidence &&
        m.confidence < kNumeralBelow && !t.partial) {
        r.vetoed = numeralDisagrees(m, numeralBand(c, src, m), false) || ownNumeralDisagrees(m, ownScores());
        numeralVeto = r.vetoed;
    } else if (!r.vetoed && !r.numeralDecided && charactersPair(m) && m.confidence >= kNumeralBelow &&
               m.confidence < kNumeralVetoBelow && !t.partial) {
        r.vetoed = numeralDisagrees(m, numeralBand(c, src, m), true);
        numeralVeto = r.vetoed;
    }
    if (r.vetoed && !r.numeralDecided && charactersPair(m) && m.confidence < kNumeralVetoBelow && !t.partial) {
        const int decided = ownNumeralDecides(r, ownScores(), numeralBand(c, src, m));
        if (decided >= 0) {
            takeNumeral(c, decided, true, r);
            r.vetoed = false;
        }
    }
    // Vetoed here by the sharp numerals, while the numeral against the sheet's blurred to its own
    // blur names the reading both ways: the veto is lifted.
    if (numeralVeto && r.vetoed && !r.numeralDecided &&
        numeralAgreed(blurredNumeral(c, src, r, ownScores()), kOwnNumeralLead, kOwnNumeralInkLead) == m.kind) {
        r.vetoed = false;
    }
}

// Whether a kind is of the bamboo suit.
bool isBamboo(int kind) { return kind >= kFirstBamboo && kind < kFirstBamboo + kSuitKinds; }

// The bamboo count of a face read alone at the reading's placement.
BambooScores ownBambooCount(const HandContext& c, const FaceSource& src, const FaceMatch& m) {
    if (!c.bamboos->ready) {
        c.bamboos->templates =
            makeBambooTemplates(c.templateFaces + static_cast<size_t>(kFirstBamboo) * kFaceWidth * kFaceHeight);
        c.bamboos->ready = true;
    }
    return readBambooCount(src.plane, src.w, src.h, src.face, m.turn, m.scale, m.dx, m.dy, c.bamboos->templates);
}

// A sure but weak bamboo reading whose sticks' layout, read alone, fits another count better
// both ways, by contrast and by ink, and by this much the two together: the counts the
// matcher confuses at a small frame (nines read as sixes and fives at 640 x 480 fell short by
// 0.08 and 0.003, and by 0.025 and 0.039; no right reading of the photographs fell short both
// ways) are left uncertain.
void checkBambooCount(const HandContext& c, const FaceSource& src, const LocatedTile& t, TileReading& r) {
    const FaceMatch& m = r.m;
    if (r.vetoed || !isBamboo(m.kind) || m.confidence < c.minConfidence || m.confidence >= kBambooCheckBelow ||
        t.partial) {
        return;
    }
    r.vetoed = bambooLayoutDisagrees(ownBambooCount(c, src, m), m.kind - kFirstBamboo, kBambooShortBoth);
}

// A bamboo or circle reading the print of the other suit's tile of its number fits clearly
// better: faint or red print, lighter in gray than the sheet's, fits the suit printed in lighter
// ink; the print's correlation does not see the ink's depth. Far better, the other tile is read;
// better, neither.
void checkOtherSuit(const HandContext& c, const FaceSource& src, const LocatedTile& t, TileReading& r) {
    FaceMatch& m = r.m;
    if (r.vetoed || m.kind < kFirstBamboo || m.kind >= kFirstBamboo + 2 * kSuitKinds ||
        m.confidence < c.minConfidence || m.confidence >= kColourCheckBelow || t.partial) {
        return;
    }
    const int other = m.kind < kFirstBamboo + kSuitKinds ? m.kind + kSuitKinds : m.kind - kSuitKinds;
    preparePrintTemplate(*c.prints, c.templateFaces, m.kind);
    preparePrintTemplate(*c.prints, c.templateFaces, other);
    const PrintScores ps =
        correlatePrint(src.plane, src.w, src.h, src.face, m.turn, m.dx, m.dy, *c.prints, {m.kind, other});
    const float own = ps.score[static_cast<size_t>(m.kind)], alt = ps.score[static_cast<size_t>(other)];
    if (own >= 0 && alt >= 0 && alt - own >= kOtherSuitPrintSwitch) {
        m.runnerUp = m.kind;
        m.kind = other;
    } else {
        r.vetoed = own >= 0 && alt >= 0 && alt - own >= kOtherSuitPrintMargin;
    }
}

// A sure but weak reading whose ink is far from its kind's on the sheet is vetoed. A five
// printed red is of neither suit's colour: only a five of normal ink is checked, against the
// other suit's five alone; so is a face read deepened, whose ink the lamp's reflection tints (a
// veiled bamboo's green measured as far from the sheet's as another colour). A bamboo or circle's
// ink washed gray tells nothing against a surer reading.
void checkInk(const HandContext& c, const LocatedTile& t, const ReaderTile& tile, TileReading& r) {
    const FaceMatch& m = r.m;
    if (r.vetoed || !c.colour || m.kind < 0 || m.confidence < c.minConfidence || m.confidence >= kColourCheckBelow ||
        t.partial || c.templates->kindInks[m.kind].kind != m.kind) {
        return;
    }
    if (!r.ink.measured) r.ink = tileInk(*c.colour, tile);
    if (m.confidence >= kGrayInkVetoBelow && inkWashedGray(r.ink, m.kind)) return;
    if (!isFive(m.kind)) {
        r.vetoed = inkDisagrees(r.ink, m.kind, m.runnerUp, *c.templates, r.readFaint);
    } else if (!redFive(r.ink, m.kind, *c.templates)) {
        r.vetoed = inkDisagrees(r.ink, m.kind, m.runnerUp, *c.templates, true);
    }
}

// The median width / height of the standing faces of the rows given (those cut by the crop's
// edge left out); 0 when there are fewer than `least`.
float standingAspect(const LocatedRow* rows, size_t n, size_t least) {
    std::vector<float> aspects;
    for (size_t i = 0; i < n; ++i) {
        for (const LocatedTile& t : rows[i].tiles) {
            if (!t.sideways && !t.partial && t.w > 0 && t.h > 0) aspects.push_back(static_cast<float>(t.w) / t.h);
        }
    }
    if (aspects.empty() || aspects.size() < least) return 0;
    std::nth_element(aspects.begin(), aspects.begin() + static_cast<std::ptrdiff_t>(aspects.size() / 2), aspects.end());
    return aspects[aspects.size() / 2];
}

// A face box far narrower or wider than the standing faces of its row, or of the hand for a
// row of few (a sideways one turned): a row split astride two tiles, whose box holds part of a
// face (two columns of a bamboo six's three read as a four) or parts of two, is left uncertain
// whatever it matches.
void checkFaceShape(const HandContext& c, const LocatedTile& t, TileReading& r) {
    const float median = c.rowAspect > 0 ? c.rowAspect : c.faceAspect;
    if (r.vetoed || t.partial || median <= 0 || t.w <= 0 || t.h <= 0) return;
    const float aspect = t.sideways ? static_cast<float>(t.h) / t.w : static_cast<float>(t.w) / t.h;
    const float relative = aspect / median;
    r.vetoed = relative < kNarrowestFace || relative > (c.rowAspect > 0 ? kWidestFace : kWidestLoneFace);
}

// Reads one located face into `tile`: the first match, then the checks that may revise it or
// leave it uncertain, in a fixed order.
void recogniseTile(const HandContext& c, const FaceSource& src, const LocatedTile& t, ReaderTile& tile) {
    TileReading r;
    firstReading(c, src, t, tile, r);
    const bool redVeto = checkRedFiveInk(c, src, t, tile, r);
    const bool faintVeto = rereadFaint(c, src, t, r);
    if (r.m.confidence < c.minConfidence && !t.partial) {
        rematchBlurred(src, t.sideways, c.templateFaces, *c.blurred, c.minConfidence, r.m);
    }
    r.vetoed = faintVeto || redVeto;
    secondLookAtPrint(c, src, t, tile, r);
    checkFramedWhite(c, src, t, r);
    checkNumeral(c, src, t, r);
    checkBambooCount(c, src, t, r);
    checkOtherSuit(c, src, t, r);
    checkInk(c, t, tile, r);
    checkFaceShape(c, t, r);
    const FaceMatch& m = r.m;
    tile.red = isFive(m.kind) && redFive(r.ink, m.kind, *c.templates);
    tile.kind = m.kind;
    tile.name = kindName(m.kind);
    tile.confidence = m.confidence;
    // A face cut by the crop's edge may look like another kind: never sure.
    tile.uncertain = m.confidence < c.sureConfidence || t.partial || r.vetoed;
    tile.runnerUp = m.runnerUp;
    tile.runnerUpName = kindName(m.runnerUp);
    tile.distance = m.distance;
    tile.runnerUpDistance = m.runnerUpDistance;
}


ReaderHand readHand(const unsigned char* gray, int width, int height, const ReaderTemplates* templates,
                    float minConfidence, const ColourFrame* colour) {
    ReaderHand hand;
    hand.cropWidth = width;
    hand.cropHeight = height;
    const char* names[3] = {"dora", "hand", "called"};
    const HandBands bands = handBands(height);
    const int tops[3] = {bands.doraY, bands.tehaiY, bands.nakiY};
    for (int b = 0; b < 3; ++b) {
        hand.rows[b].name = names[b];
        hand.rows[b].bandY = tops[b];
        hand.rows[b].bandHeight = bands.guideY;
    }
    const bool recognise = usable(templates);
    if (gray && width >= kLeastCropSide && height >= kLeastCropSide) {
        SceneMask scene = analyseScene(gray, width, height);
        splitMergedRegions(scene);
        TileShape shape;
        std::vector<FaceTemplate> faces;
        PrintTemplates prints;
        BlurredTemplates blurred;
        // The sheet's faces, those a lamp's reflection faded restored (a copy only then).
        std::vector<unsigned char> restoredFaces;
        const unsigned char* templateFaces = nullptr;
        if (recognise) {
            templateFaces = templates->faces.data();
            if (mayBeFaded(templateFaces, kReaderKinds)) {
                restoredFaces = templates->faces;
                if (restoreFadedCharacters(restoredFaces.data(), kReaderKinds) > 0) templateFaces = restoredFaces.data();
            }
            shape.pitchRatio = templates->pitchRatio;
            shape.faceAspect = templates->faceAspect;
            if (templates->stripRatio > 0) shape.stripRatio = templates->stripRatio;  // 0: none measured
            for (int k = 0; k < kReaderKinds; ++k) {
                faces.push_back(makeTemplate(templateFaces + static_cast<size_t>(k) * kFaceWidth * kFaceHeight));
            }
            prints = emptyPrintTemplates(kReaderKinds);  // prepared as faces need them
        }
        LazyNumerals numerals;
        LazyBamboos bamboos;
        std::vector<LocatedRow> rows = locateHandRows(gray, width, height, scene, shape);
        HandContext context{templates, templateFaces, &faces,    &prints,  &blurred,
                            colour,    minConfidence, &numerals, &bamboos, standingAspect(rows.data(), rows.size(), 1),
                            0,         recognise ? sureConfidenceFor(minConfidence, *templates) : minConfidence};
        int rowsIn[3] = {0, 0, 0};
        for (const LocatedRow& row : rows) {
            const std::vector<float> shears = recognise ? shearsOf(row) : std::vector<float>();
            context.rowAspect = standingAspect(&row, 1, kRowShapeLeast);
            ReaderRow& out = hand.rows[bandOf(row.centreY, hand)];
            if (rowsIn[&out - hand.rows]++ == 0) out.angleDeg = row.frame.angleDeg;
            out.cutOff = out.cutOff || row.cutOff;
            for (size_t ti = 0; ti < row.tiles.size(); ++ti) {
                const LocatedTile& t = row.tiles[ti];
                ReaderTile tile;
                tile.sideways = t.sideways;
                tile.partial = t.partial;
                // Boxes reaching past the crop (a slanted or cut-off face) end at its edge.
                tile.x = std::max(0, t.x);
                tile.y = std::max(0, t.y);
                tile.w = std::min(width, t.x + t.w) - tile.x;
                tile.h = std::min(height, t.y + t.h) - tile.y;
                if (recognise) {
                    FacePatch patch;
                    recogniseTile(context, sourceOf(row, t.face, shears[ti], patch), t, tile);
                }
                out.tiles.push_back(tile);
            }
        }
        for (ReaderRow& r : hand.rows) {
            std::stable_sort(r.tiles.begin(), r.tiles.end(),
                             [](const ReaderTile& a, const ReaderTile& b) { return a.x < b.x; });
        }
    }
    hand.checks = readerCheckHand(hand);
    if (!recognise) {
        hand.checks.push_back({"no_templates", "no templates registered: the tiles are located but not recognised"});
    }
    return hand;
}

}  // namespace

ReaderHand readerReadHand(const unsigned char* gray, int width, int height, const ReaderTemplates* templates,
                          float minConfidence) {
    return readHand(gray, width, height, templates, minConfidence, nullptr);
}

ReaderHand readerReadHandNv21(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX,
                              int cropY, int cropW, int cropH, const ReaderTemplates* templates, float minConfidence) {
    if (cropW <= 0 || cropH <= 0) return readerReadHand(nullptr, 0, 0, templates, minConfidence);
    BytePlane gray(static_cast<size_t>(cropW) * cropH);
    convertCropToGray(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray.data());
    const ColourFrame colour{frame, frameLength, width, height, cropX, cropY};
    return readHand(gray.data(), cropW, cropH, templates, minConfidence, &colour);
}

std::vector<ReaderCheck> readerCheckHand(const ReaderHand& hand) {
    std::vector<ReaderCheck> checks;
    // Called melds: four equal kinds in a row are a kong (three in the count), else three tiles.
    const std::vector<ReaderTile>& called = hand.rows[2].tiles;
    int calledCount = 0;
    for (size_t i = 0; i < called.size();) {
        bool kong = i + 3 < called.size() && called[i].kind >= 0;
        for (size_t k = 1; kong && k < 4; ++k) kong = called[i + k].kind == called[i].kind;
        if (kong) {
            calledCount += 3;
            i += 4;
        } else {
            size_t n = std::min<size_t>(3, called.size() - i);
            calledCount += static_cast<int>(n);
            i += n;
        }
    }
    int total = static_cast<int>(hand.rows[1].tiles.size()) + calledCount;
    if (total != kHandTiles) {
        checks.push_back({"tile_count", formatted("the hand holds %d tiles with its called melds, not 14", total)});
    }
    int seen[kReaderKinds] = {};
    for (const ReaderRow& row : hand.rows) {
        for (const ReaderTile& t : row.tiles) {
            if (t.kind >= 0 && t.kind < kReaderKinds) ++seen[t.kind];
        }
    }
    for (int k = 0; k < kReaderKinds; ++k) {
        if (seen[k] > kCopiesOfAKind) {
            checks.push_back({"kind_over_four",
                              formatted("%s is seen %d times, more than the 4 a set holds", kindName(k).c_str(), seen[k])});
        }
    }
    for (const ReaderRow& row : hand.rows) {
        for (size_t i = 0; i < row.tiles.size(); ++i) {
            const ReaderTile& t = row.tiles[i];
            if (!t.uncertain) continue;
            checks.push_back({"uncertain", formatted("%s tile %d is uncertain: %s or %s (confidence %.2f)",
                                                     row.name.c_str(), static_cast<int>(i) + 1, t.name.c_str(),
                                                     t.runnerUpName.c_str(), t.confidence)});
        }
    }
    for (const ReaderRow& row : hand.rows) {
        if (row.cutOff) {
            checks.push_back({"cut_off", formatted("the %s row touches the edge of the guide rectangle and may be cut off",
                                                   row.name.c_str())});
        }
    }
    return checks;
}

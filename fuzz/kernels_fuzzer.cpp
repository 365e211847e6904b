// The vectorised kernels against each other: for one input, one kernel family (the first byte
// picks it) runs on every kernel set this processor has and must give the bits of the
// portable set or of the straightforward reference, else the harness aborts. The families: the
// NV21 decoders and the crop to gray (through the public functions, each set chosen with
// ScopedKernelSet), the plane rows and the tile kernels (their tables), and the reader's
// kernels (through its functions that take a set: face sampling, normalising and distances,
// the slant search, strips, edge points, gap profiles, column extents, the mat and the plane
// steps, region labels).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "fuzz/fuzz_input.h"
#include "imgproc/plane_rows.h"
#include "nv21/nv21.h"
#include "reader/face_match.h"
#include "reader/plane_tools.h"
#include "reader/regions.h"
#include "reader/row_geometry.h"
#include "reader/row_split.h"
#include "recognise/tile_kernels.h"

namespace {

using Bytes = std::vector<unsigned char>;

// abort ends the process at once, which the fuzzing driver records as a crash with its input;
// unlike assert it also works in a build with NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}

// Compares the representation: two NaNs with equal bits match and 0.0 differs from -0.0, both
// unlike the == operator.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // The sizes are compared first so that memcmp stays inside both buffers, and an empty pair is
    // settled without handing memcmp a pointer that may be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// A float from the input: mostly k / 64 in lo .. hi, sometimes with odd low bits.
float number(FuzzInput& in, float lo, float hi) {
    // Sixty-fourths are exact in a float, so the usual values carry few significant bits: 0.5 to
    // 3.0 gives 160 steps.
    const int steps = static_cast<int>((hi - lo) * 64);
    float v = lo + static_cast<float>(in.range(0, steps)) / 64.0f;
    // One draw in four adds up to another 1/64, so the result can pass hi by that much, and
    // callers cannot take hi as a strict bound.
    if (in.range(0, 3) == 0) v += static_cast<float>(in.range(0, 1 << 16)) / 65536.0f / 64.0f;
    return v;
}

// A w x h plane: the payload, or (when asked) flat areas and steps that the vector forms take
// their own way through.
Bytes plane(FuzzInput& in, int w, int h, bool structured) {
    // bytes uses up the input, so every later draw reads as zero; the callers take their sizes and
    // parameters first.
    Bytes p = in.bytes(static_cast<size_t>(w) * h);
    if (structured) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                unsigned char& v = p[static_cast<size_t>(y) * w + x];
                // Patches of 7 x 5 pixels: the one at the origin is dark (0 to 15), those starting
                // at x = 7 and x = 14 beside it are bright (192 to 255), and the one at x = 21 is
                // dark again.
                v = ((x / 7 + y / 5) % 3 == 0) ? static_cast<unsigned char>(v & 0x0f) : static_cast<unsigned char>(v | 0xc0);
            }
        }
    }
    return p;
}

// --- NV21 --------------------------------------------------------------------------------------

void nv21(FuzzInput& in) {
    const int w = in.range(1, 130), h = in.range(1, 12);
    const int cx = in.range(0, w - 1), cy = in.range(0, h - 1);
    const int cw = in.range(1, w - cx), ch = in.range(1, h - cy);
    // The frame's bytes; with an odd width, sometimes without the last U byte.
    const bool shortFrame = in.flag();
    // For w = 5 and h = 3 this is 15 luma bytes, two chroma rows of 5 and the extra byte: 26, or
    // 25 for the short frame.
    const int64_t length = static_cast<int64_t>(w) * h + static_cast<int64_t>(w) * ((h + 1) / 2) + (w % 2 == 1 && !shortFrame ? 1 : 0);
    const Bytes frame = in.bytes(static_cast<size_t>(length));
    using Fn = void (*)(const unsigned char*, int64_t, int, int, int32_t*);
    const Fn fast[] = {decodeNv21ToRgb, decodeNv21ToGray, decodeNv21ToBin};
    const Fn ref[] = {reference::decodeNv21ToRgb, reference::decodeNv21ToGray, reference::decodeNv21ToBin};
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<int32_t> want[3];
    for (int k = 0; k < 3; ++k) {
        want[k].assign(n, 0);
        ref[k](frame.data(), length, w, h, want[k].data());
    }
    Bytes wantGray(static_cast<size_t>(cw) * ch);
    reference::convertCropToGray(frame.data(), length, w, h, cx, cy, cw, ch, wantGray.data());
    for (KernelSet set : availableKernelSets()) {
        const ScopedKernelSet chosen(set);
        for (int k = 0; k < 3; ++k) {
            // Starts at 1 where the expected pixels started at 0, so a pixel that neither side
            // writes shows as a difference.
            std::vector<int32_t> got(n, 1);
            fast[k](frame.data(), length, w, h, got.data());
            check(got == want[k]);
        }
        Bytes gray(static_cast<size_t>(cw) * ch, 1);
        convertCropToGray(frame.data(), length, w, h, cx, cy, cw, ch, gray.data());
        check(gray == wantGray);
    }
}

// --- Plane rows --------------------------------------------------------------------------------

void planeRows(FuzzInput& in) {
    const int n = in.range(1, 200);
    const int threshold = in.range(-5, 260), stretch = in.range(1, 254);
    const float ratio = number(in, 0.5f, 3.0f);
    // Three rows of n + 2 columns (columns -1 .. n) and a fourth for the ratio's second reference.
    const Bytes rows = plane(in, n + 2, 4, in.flag());
    // Starting one byte in makes column -1 readable, and the pad at the end makes column n
    // readable. With n = 10 the rows are 12 bytes long, up starts at offset 1 and mid at 13.
    const unsigned char* up = rows.data() + 1;
    const unsigned char* mid = up + n + 2;
    const unsigned char* down = mid + n + 2;
    const unsigned char* other = down + n + 2;
    HighPassMap map;
    buildHighPassMap(stretch, map);
    RatioTable table;
    buildRatioTable(ratio, table);
    const PlaneKernels& portable = planeKernels(KernelSet::Portable);
    auto run = [&](const PlaneKernels& k) {
        // The edge loop fills slots 5 to 7 and each other slot belongs to one call; a kernel added
        // here needs a larger count.
        std::vector<Bytes> out(11, Bytes(static_cast<size_t>(n), 7));
        k.negative(mid, out[0].data(), n);
        k.binarize(mid, out[1].data(), n, threshold);
        k.highPass(mid, out[2].data(), n, map);
        k.gaussian(up, mid, down, out[3].data(), n);
        k.gaussianHighPass(up, mid, down, out[4].data(), n, map);
        for (int e = 0; e < 3; ++e) k.edge[e](up, mid, down, out[5 + e].data(), n);
        k.prewittAbove64(up, mid, down, out[8].data(), n);
        k.ratio(mid, up, other, out[9].data(), n, table);
        // In place, as the point kernels allow.
        out[10].assign(mid, mid + n);
        k.binarize(out[10].data(), out[10].data(), n, threshold);
        return out;
    };
    const std::vector<Bytes> want = run(portable);
    for (KernelSet set : availableKernelSets()) check(run(planeKernels(set)) == want);
}

// --- Tile kernels ------------------------------------------------------------------------------

void tiles(FuzzInput& in) {
    const int64_t n = in.range(0, 9000);
    const int words = in.range(0, kTileWords);
    const int odd = in.range(-1, 64 * kTileHeight - 1);  // a byte neither 0 nor 255, or none
    Bytes data = in.bytes(static_cast<size_t>(2 * n + 2 * 64 * kTileHeight));
    // The layout is a and b of n bytes each, then two tiles of 6144. Because n is arbitrary, b and
    // the tiles begin at addresses of no particular alignment.
    const unsigned char* a = data.data();
    const unsigned char* b = a + n;
    unsigned char* tileA = data.data() + 2 * n;
    unsigned char* tileB = tileA + 64 * kTileHeight;
    for (int i = 0; i < 64 * kTileHeight; ++i) {
        tileA[i] = (tileA[i] & 1) ? 255 : 0;
        tileB[i] = (tileB[i] & 1) ? 255 : 0;
    }
    // Planted after the loop above, which would otherwise turn it into 0 or 255. The value lies in
    // 1 to 254: position 253 gives 254 and position 254 gives 1.
    if (odd >= 0) tileB[odd] = static_cast<unsigned char>(1 + odd % 254);
    struct Result {
        uint64_t absDiff, sum;
        int64_t above;
        bool packedA, packedB;
        uint64_t bitsA[kTileWords], bitsB[kTileWords];
        int differing;
    };
    auto run = [&](const TileKernels& k) {
        Result r{};
        r.absDiff = k.absDiffSum(a, b, n);
        r.sum = k.byteSum(a, n);
        r.above = k.countAbove128(b, n);
        r.packedA = k.packTile(tileA, r.bitsA);
        r.packedB = k.packTile(tileB, r.bitsB);
        // The packed words can be compared only when both tiles packed; otherwise a fixed -1 is
        // stored, so the sets still compare equal.
        r.differing = r.packedA && r.packedB ? k.differingBits(r.bitsA, r.bitsB, words) : -1;
        if (!r.packedB) std::memset(r.bitsB, 0, sizeof r.bitsB);  // meaningless then
        return r;
    };
    const Result want = run(tileKernels(KernelSet::Portable));
    for (KernelSet set : availableKernelSets()) {
        const Result got = run(tileKernels(set));
        // Compared member by member, not with one memcmp over the struct, because padding bytes
        // may differ and packed bits count only where packing succeeded.
        check(got.absDiff == want.absDiff && got.sum == want.sum && got.above == want.above);
        check(got.packedA == want.packedA && got.packedB == want.packedB && got.differing == want.differing);
        if (want.packedA) check(std::memcmp(got.bitsA, want.bitsA, sizeof want.bitsA) == 0);
        if (want.packedB) check(std::memcmp(got.bitsB, want.bitsB, sizeof want.bitsB) == 0);
    }
}

// --- Reader: faces -----------------------------------------------------------------------------

void faces(FuzzInput& in) {
    const int w = in.range(1, 160), h = in.range(1, 160);
    FaceBox face;
    // The box can start up to 20 pixels outside the plane, have no width or height, or run past
    // the far edge, so the samplers also meet positions without pixels.
    face.x0 = number(in, -20.0f, static_cast<float>(w));
    face.x1 = face.x0 + number(in, 0.0f, 140.0f);
    face.y0 = number(in, -20.0f, static_cast<float>(h));
    face.y1 = face.y0 + number(in, 0.0f, 160.0f);
    const FaceTurn turn = static_cast<FaceTurn>(in.range(0, 2));
    const float scales[] = {1.0f, 0.94f, 1.06f};
    const int pick = in.range(0, 3);
    const float scale = pick < 3 ? scales[pick] : number(in, 0.3f, 2.5f);
    const int margin = in.range(0, kFaceMargin);
    const bool structured = in.flag();
    const int dx = in.range(-kFaceShift, kFaceShift), dy = in.range(-kFaceShift, kFaceShift);
    const Bytes p = plane(in, w, h, structured);
    const size_t windowSize = static_cast<size_t>(kFaceWidth + 2 * margin) * (kFaceHeight + 2 * margin);
    Bytes want(windowSize);
    reference::sampleFace(p.data(), w, h, face, turn, scale, margin, want.data());
    // Normalising works in place, so the sampled window is copied first: want checks the sampler
    // and wantNormal the normaliser.
    Bytes wantNormal = want;
    reference::normaliseFace(wantNormal.data(), margin);
    // A template from the face of the same plane at the full margin, to measure distances against.
    const size_t fullSize = static_cast<size_t>(kFaceWidth + 2 * kFaceMargin) * (kFaceHeight + 2 * kFaceMargin);
    Bytes hand(fullSize), canonical(static_cast<size_t>(kFaceWidth) * kFaceHeight);
    reference::sampleFace(p.data(), w, h, face, turn, scale, kFaceMargin, hand.data());
    reference::normaliseFace(hand.data(), kFaceMargin);
    for (int y = 0; y < kFaceHeight; ++y) {
        for (int x = 0; x < kFaceWidth; ++x) {
            // The face one pixel off and mirrored, so that it differs from the hand.
            const int sx = std::min(kFaceWidth - 1, kFaceWidth - 1 - x + 1);
            // Columns 0 and 1 both read the hand's last face column and the last column reads
            // column 1, so the hand's face column 0 is never used. The added kFaceMargin skips the
            // border around the face.
            canonical[static_cast<size_t>(y) * kFaceWidth + x] =
                hand[static_cast<size_t>(y + kFaceMargin) * (kFaceWidth + 2 * kFaceMargin) + sx + kFaceMargin];
        }
    }
    const FaceTemplate tmpl = reference::makeTemplate(canonical.data());
    float wantGain = 0;
    const float wantDistance = reference::faceDistance(hand.data(), tmpl, dx, dy, &wantGain);
    for (KernelSet set : availableKernelSets()) {
        Bytes got(windowSize, 3);
        sampleFace(set, p.data(), w, h, face, turn, scale, margin, got.data());
        check(got == want);
        // Runs on the window just found equal to the reference, so a mismatch after it belongs to
        // normaliseFace alone.
        normaliseFace(set, got.data(), margin);
        check(got == wantNormal);
        float gain = 0;
        const float distance = faceDistance(set, hand.data(), tmpl, dx, dy, &gain);
        check(sameBits(distance, wantDistance) && sameBits(gain, wantGain));
    }
}

// --- Reader: rows ------------------------------------------------------------------------------

void slants(FuzzInput& in) {
    const int nTop = in.range(0, 300), nBottom = in.range(0, 300);
    const float slant = number(in, -8.0f, 8.0f), spread = number(in, 0.0f, 6.0f);
    const float centre = number(in, -4.0f, 4.0f), range = number(in, -0.5f, 6.0f), step = number(in, -0.1f, 1.0f);
    const bool row = in.flag();
    const float t = std::tan(slant * 3.14159265f / 180);
    auto points = [&](int n, float y0) {
        std::vector<EdgePoint> v(static_cast<size_t>(n));
        for (EdgePoint& e : v) {
            e.x = number(in, -40.0f, 900.0f);
            // In row mode the points follow a line of the drawn slant, with up to about spread
            // rows of noise, and are floored to whole rows; otherwise they scatter freely. x is
            // drawn first because y depends on it.
            e.y = row ? std::floor(y0 + e.x * t + number(in, 0.0f, spread)) : number(in, -40.0f, 700.0f);
        }
        return v;
    };
    const std::vector<EdgePoint> top = points(nTop, 100.0f), bottom = points(nBottom, 160.0f);
    // Slant counts of the reader's size (steps of 0.05 over 4 degrees) at most.
    if (step > 0 && range > 0 && range / step > 200) return;
    // A step or range of zero or below gets past the limit above, so the sets have to agree with
    // the reference for those too.
    const float want = reference::findSlant(top, bottom, centre, range, step);
    for (KernelSet set : availableKernelSets()) check(sameBits(findSlant(set, top, bottom, centre, range, step), want));
}

void strips(FuzzInput& in) {
    const int w = in.range(1, 300), h = in.range(1, 120);
    StripFrame f;
    // Mostly the reader's shallow slants, where the sixteen-column blends apply.
    f.angleDeg = in.flag() ? number(in, -4.0f, 4.0f) : number(in, -180.0f, 180.0f);
    f.cosA = std::cos(f.angleDeg * 3.14159265f / 180);
    f.sinA = std::sin(f.angleDeg * 3.14159265f / 180);
    f.u0 = number(in, -30.0f, static_cast<float>(w));
    f.v0 = number(in, -30.0f, static_cast<float>(h));
    f.width = in.range(1, 320);
    f.height = in.range(1, 40);
    const unsigned char outside = static_cast<unsigned char>(in.range(0, 255));
    const bool structured = in.flag();
    const Bytes a = plane(in, w, h, structured);
    Bytes b = a;
    // Gives a second plane that differs from the first in every pixel, so swapped planes would
    // show. The result wraps modulo 256: 100 becomes 703, stored as 191.
    for (unsigned char& v : b) v = static_cast<unsigned char>(v * 7 + 3);
    const size_t n = static_cast<size_t>(f.width) * f.height;
    Bytes wantA(n), wantB(n), wantSingle(n);
    reference::sampleStrips(a.data(), b.data(), w, h, f, outside, wantA.data(), wantB.data());
    reference::sampleStrip(a.data(), w, h, f, outside, wantSingle.data());
    for (KernelSet set : availableKernelSets()) {
        Bytes gotA(n, 1), gotB(n, 2), gotSingle(n, 3);
        sampleStrips(set, a.data(), b.data(), w, h, f, outside, gotA.data(), gotB.data());
        // A null second plane with a null target asks for one strip only, which must match the
        // one-plane reference.
        sampleStrips(set, a.data(), nullptr, w, h, f, outside, gotSingle.data(), nullptr);
        check(gotA == wantA && gotB == wantB && gotSingle == wantSingle);
    }
}

// Labels, edge points and column extents of a mask.
void masks(FuzzInput& in) {
    const int w = in.range(1, 200), h = in.range(1, 120);
    const int density = in.range(0, 255);
    Bytes mask = plane(in, w, h, in.flag());
    // Density 0 gives an empty mask and 255 leaves out only pixels of value 255. On a structured
    // plane anything from 16 to 192 sets just the dark patches.
    for (unsigned char& v : mask) v = v < density ? 255 : 0;
    std::vector<int> wantLabels;
    std::vector<Region> wantRegions;
    const int want = reference::labelRegions(mask.data(), w, h, wantLabels, wantRegions);
    ColumnExtents wantExtents;
    reference::columnExtents(mask.data(), w, h, wantExtents);
    for (KernelSet set : availableKernelSets()) {
        std::vector<int> labels;
        std::vector<Region> regions;
        check(labelRegions(set, mask.data(), w, h, labels, regions) == want && labels == wantLabels);
        check(regions.size() == wantRegions.size());
        ColumnExtents extents;
        columnExtents(set, mask.data(), w, h, extents);
        check(extents.count == wantExtents.count && extents.top == wantExtents.top &&
              extents.bottom == wantExtents.bottom);
    }
    // The edge points of the first few regions.
    for (size_t r = 0; r < wantRegions.size() && r < 4; ++r) {
        std::vector<EdgePoint> wantTop, wantBottom;
        reference::regionEdgePoints(wantLabels, w, wantRegions[r], wantTop, wantBottom);
        for (KernelSet set : availableKernelSets()) {
            std::vector<EdgePoint> top, bottom;
            regionEdgePoints(set, wantLabels, w, wantRegions[r], top, bottom);
            // Checked first, since the loops below index the expected points by the number of
            // found ones.
            check(top.size() == wantTop.size() && bottom.size() == wantBottom.size());
            for (size_t i = 0; i < top.size(); ++i) check(sameBits(top[i].x, wantTop[i].x) && sameBits(top[i].y, wantTop[i].y));
            for (size_t i = 0; i < bottom.size(); ++i)
                check(sameBits(bottom[i].x, wantBottom[i].x) && sameBits(bottom[i].y, wantBottom[i].y));
        }
    }
}

void gaps(FuzzInput& in) {
    const int w = in.range(1, 260), h = in.range(1, 90);
    // level runs past both ends of the byte range, so it can lie below or above every pixel; reach
    // can exceed the strip's own size.
    const int reach = in.range(0, 12), level = in.range(-3, 258), minCount = in.range(0, 40);
    const Bytes strip = plane(in, w, h, in.flag());
    std::vector<float> wantColumns, wantRows;
    reference::columnGapProfile(strip.data(), w, h, reach, level, minCount, wantColumns);
    reference::rowGapProfile(strip.data(), w, h, reach, level, minCount, wantRows);
    for (KernelSet set : availableKernelSets()) {
        // Both start with leftover contents, which the functions have to replace; sameBits
        // compares the length as well.
        std::vector<float> columns(3, 1.0f), rows(5, 2.0f);
        columnGapProfile(set, strip.data(), w, h, reach, level, minCount, columns);
        rowGapProfile(set, strip.data(), w, h, reach, level, minCount, rows);
        check(sameBits(columns, wantColumns) && sameBits(rows, wantRows));
    }
}

// The mat estimate and the plane steps, against the portable set (whose references are tested).
void mats(FuzzInput& in) {
    const int w = in.range(1, 240), h = in.range(1, 160);
    const int cell = in.range(1, 48), level = in.range(-3, 258);
    const Bytes gray = plane(in, w, h, in.flag());
    const size_t n = static_cast<size_t>(w) * h;
    // Halved dimensions round down, so 5 x 3 gives 2 x 1, and a plane one pixel wide or high gives
    // no pixels at all.
    const size_t halfN = static_cast<size_t>(w / 2) * (h / 2);
    auto run = [&](KernelSet set) {
        std::vector<Bytes> out = {Bytes(n, 1), Bytes(n, 2), Bytes(n, 3), Bytes(halfN, 4)};
        // Each step feeds the next: the mat is subtracted from the gray plane and that result is
        // thresholded, so an early deviation is caught in its own plane and may also carry into
        // later ones.
        estimateMat(set, gray.data(), w, h, cell, out[0].data());
        subtractMat(set, gray.data(), out[0].data(), w, h, out[1].data());
        thresholdPlane(set, out[1].data(), w, h, level, out[2].data());
        // Halving needs at least one full 2 x 2 block; without one the output is empty and equal
        // for all sets.
        if (w >= 2 && h >= 2) halvePlane(set, gray.data(), w, h, out[3].data());
        return out;
    };
    const std::vector<Bytes> want = run(KernelSet::Portable);
    for (KernelSet set : availableKernelSets()) check(run(set) == want);
}

}  // namespace

// The first byte modulo 9 picks the family, 13 giving slants, and what follows it feeds that
// family. The range and the cases have to grow together, as the default branch takes the last
// number.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    switch (in.range(0, 8)) {
        case 0: nv21(in); break;
        case 1: planeRows(in); break;
        case 2: tiles(in); break;
        case 3: faces(in); break;
        case 4: slants(in); break;
        case 5: strips(in); break;
        case 6: masks(in); break;
        case 7: gaps(in); break;
        default: mats(in); break;
    }
    return 0;
}

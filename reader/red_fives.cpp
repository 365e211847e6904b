// The ink colour of a face in the NV21 frame's chroma.
#include "reader/red_fives.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <vector>


namespace {

// Share of the box left out on each side: a slanted face's box holds mat and tile edge in its
// corners, and the face's rim is paper anyway.
constexpr float kRedInset = 0.15f;
// The paper level: this percentile of the blocks' luma (the brightest blocks may be glare).
constexpr int kPaperPercent = 80;
// Blocks at least this bright (percentile) are paper: their median chroma is the paper's.
constexpr int kPaperBlocksPercent = 70;
// A block is ink when it lies this share of the paper level below it: a blurred red stroke is
// only a little darker than the paper (red is the lightest ink), and the blocks that are
// shading or JPEG ringing weigh little in the slope, which weights each block by its darkness.
constexpr float kInkDepth = 0.08f;
// Fewer ink blocks decide nothing (a blank face, a face mostly outside the frame).
constexpr int kLeastInkBlocks = 6;

int percentile(std::vector<int> values, int percent) {
    size_t i = std::min(values.size() - 1, values.size() * static_cast<size_t>(percent) / 100);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i), values.end());
    return values[i];
}

// The value at sorted position i of the values counted in histogram (bins wide).
int kthCounted(const uint32_t* histogram, int bins, size_t i) {
    size_t seen = 0;
    for (int v = 0; v < bins; ++v) {
        seen += histogram[v];
        if (seen > i) return v;
    }
    return bins - 1;
}

// The position percentile() takes of n values.
size_t percentilePosition(size_t n, int percent) { return std::min(n - 1, n * static_cast<size_t>(percent) / 100); }

// The blocks' sums of four luma pixels lie in 0 .. kLumaBins - 1.
constexpr int kLumaBins = 4 * 255 + 1;

// The slopes from the ink blocks' sums (out.inkBlocks counted): measured and red when enough
// blocks are ink.
void finishSlopes(double dd, double dv, double du, InkColour& out) {
    if (out.inkBlocks < kLeastInkBlocks) return;
    out.measured = true;
    out.slopeV = static_cast<float>(dv / dd);
    out.slopeU = static_cast<float>(du / dd);
    out.red = out.slopeV >= kRedInkSlope && std::fabs(out.slopeU) <= kRedInkBlueShare * out.slopeV;
}

// The ink's chroma slopes over the n blocks (luma sums of four pixels, the blocks' V and U)
// against the paper's level and median chroma, each ink block weighted by its darkness; sets
// `out` measured and red when enough blocks are ink.
template <typename Luma, typename Chroma>
void inkSlopes(const Luma* luma, const Chroma* vs, const Chroma* us, size_t n, int paper, int v0, int u0,
               InkColour& out) {
    double dd = 0, dv = 0, du = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = (paper - luma[i]) / 4.0;
        if (!(d > kInkDepth * paper / 4.0)) continue;
        dd += d * d;
        dv += d * (vs[i] - v0);
        du += d * (us[i] - u0);
        ++out.inkBlocks;
    }
    finishSlopes(dd, dv, du, out);
}

}  // namespace

namespace reference {

InkColour measureInkColour(const unsigned char* frame, int64_t frameLength, int width, int height, int x, int y, int w,
                           int h) {
    InkColour out;
    if (!frame || width < 2 || height < 2 || w <= 0 || h <= 0) return out;
    const int64_t lumaSize = static_cast<int64_t>(width) * height;
    if (frameLength < lumaSize) return out;
    const int insetX = static_cast<int>(kRedInset * w), insetY = static_cast<int>(kRedInset * h);
    const int x0 = std::max(0, x + insetX), x1 = std::min(width, x + w - insetX);
    const int y0 = std::max(0, y + insetY), y1 = std::min(height, y + h - insetY);
    // Chroma blocks whose four luma pixels lie inside the inner box.
    std::vector<int> luma, vs, us;
    for (int by = (y0 + 1) / 2; 2 * by + 1 < y1; ++by) {
        for (int bx = (x0 + 1) / 2; 2 * bx + 1 < x1; ++bx) {
            const int64_t c = lumaSize + static_cast<int64_t>(by) * width + 2 * bx;
            if (c + 1 >= frameLength) continue;
            const unsigned char* p = frame + static_cast<int64_t>(2 * by) * width + 2 * bx;
            luma.push_back(p[0] + p[1] + p[width] + p[width + 1]);
            vs.push_back(frame[c]);
            us.push_back(frame[c + 1]);
        }
    }
    if (luma.size() < static_cast<size_t>(kLeastInkBlocks)) return out;
    const int paper = percentile(luma, kPaperPercent);
    const int paperBlocks = percentile(luma, kPaperBlocksPercent);
    std::vector<int> paperV, paperU;
    for (size_t i = 0; i < luma.size(); ++i) {
        if (luma[i] >= paperBlocks) {
            paperV.push_back(vs[i]);
            paperU.push_back(us[i]);
        }
    }
    const int v0 = percentile(paperV, 50), u0 = percentile(paperU, 50);
    inkSlopes(luma.data(), vs.data(), us.data(), luma.size(), paper, v0, u0, out);
    return out;
}

}  // namespace reference

// As reference::measureInkColour, with the percentiles read from histograms of the blocks'
// luma and paper chroma instead of partial sorts (the same order statistics): the luma ones
// counted down from the brightest block (they lie near the top), the chroma medians up from the
// least paper chroma; the blocks gathered row by row up to where the frame's chroma ends, and
// the ink blocks told by an integer cut on their luma (the reference's depth test exactly).
InkColour measureInkColour(const unsigned char* frame, int64_t frameLength, int width, int height, int x, int y, int w,
                           int h) {
    InkColour out;
    if (!frame || width < 2 || height < 2 || w <= 0 || h <= 0) return out;
    const int64_t lumaSize = static_cast<int64_t>(width) * height;
    if (frameLength < lumaSize) return out;
    const int insetX = static_cast<int>(kRedInset * w), insetY = static_cast<int>(kRedInset * h);
    const int x0 = std::max(0, x + insetX), x1 = std::min(width, x + w - insetX);
    const int y0 = std::max(0, y + insetY), y1 = std::min(height, y + h - insetY);
    // Chroma blocks whose four luma pixels lie inside the inner box.
    const int bx0 = (x0 + 1) / 2, by0 = (y0 + 1) / 2;
    const int bx1 = std::max(bx0, x1 / 2), by1 = std::max(by0, y1 / 2);  // first block with 2 b + 1 >= end
    const size_t most = static_cast<size_t>(bx1 - bx0) * static_cast<size_t>(by1 - by0);
    std::vector<uint16_t> luma(most);
    std::vector<unsigned char> chroma(2 * most);  // V and U of each block
    uint32_t lumaCounts[kLumaBins] = {};
    size_t n = 0;
    int brightest = 0;
    for (int by = by0; by < by1; ++by) {
        const unsigned char* p = frame + static_cast<int64_t>(2 * by) * width;
        const int64_t c = lumaSize + static_cast<int64_t>(by) * width;
        // Blocks with c + 2 bx + 1 < frameLength (bx >= 0).
        const int64_t avail = frameLength - c - 1;
        const int end = avail <= 0 ? bx0 : static_cast<int>(std::min<int64_t>(bx1, (avail + 1) / 2));
        const unsigned char* q = frame + c;
        for (int bx = bx0; bx < end; ++bx, ++n) {
            const int l = p[2 * bx] + p[2 * bx + 1] + p[width + 2 * bx] + p[width + 2 * bx + 1];
            luma[n] = static_cast<uint16_t>(l);
            ++lumaCounts[l];
            brightest = std::max(brightest, l);
            chroma[2 * n] = q[2 * bx];
            chroma[2 * n + 1] = q[2 * bx + 1];
        }
    }
    if (n < static_cast<size_t>(kLeastInkBlocks)) return out;
    // The value at sorted position i, counted down from the brightest block.
    auto lumaAt = [&](size_t i) {
        const size_t above = n - 1 - i;
        size_t seen = 0;
        for (int v = brightest; v > 0; --v) {
            seen += lumaCounts[v];
            if (seen > above) return v;
        }
        return 0;
    };
    const int paper = lumaAt(percentilePosition(n, kPaperPercent));
    const int paperBlocks = lumaAt(percentilePosition(n, kPaperBlocksPercent));
    uint32_t vCounts[256] = {}, uCounts[256] = {};
    size_t paperCount = 0;
    int leastV = 255, leastU = 255;
    for (size_t i = 0; i < n; ++i) {
        if (luma[i] >= paperBlocks) {
            const int v = chroma[2 * i], u = chroma[2 * i + 1];
            ++vCounts[v];
            ++uCounts[u];
            leastV = std::min(leastV, v);
            leastU = std::min(leastU, u);
            ++paperCount;
        }
    }
    const size_t middle = percentilePosition(paperCount, 50);
    const int v0 = kthCounted(vCounts + leastV, 256 - leastV, middle) + leastV;
    const int u0 = kthCounted(uCounts + leastU, 256 - leastU, middle) + leastU;
    // A block is ink when (paper - luma) / 4 > kInkDepth paper / 4, that is when the integer
    // paper - luma exceeds the float kInkDepth paper, or its floor.
    const int cut = paper - static_cast<int>(std::floor(static_cast<double>(kInkDepth * paper)));
    double dd = 0, dv = 0, du = 0;
    for (size_t i = 0; i < n; ++i) {
        if (luma[i] >= cut) continue;
        const double d = (paper - luma[i]) / 4.0;
        dd += d * d;
        dv += d * (chroma[2 * i] - v0);
        du += d * (chroma[2 * i + 1] - u0);
        ++out.inkBlocks;
    }
    finishSlopes(dd, dv, du, out);
    return out;
}

bool judgeRedFive(const InkColour& ink, const ReaderFiveInk& normal, const ReaderFiveInk* spareRed) {
    if (!ink.measured) return false;
    if (normal.kind < 0) return ink.red;
    float margin = kRedOverNormalSlope;
    // A red five on the sheet that is less red than the margin above its normal five: the
    // threshold lies halfway between the two.
    if (spareRed && spareRed->kind == normal.kind && spareRed->slopeV > normal.slopeV) {
        margin = std::min(margin, 0.5f * (spareRed->slopeV - normal.slopeV));
    }
    // Redder than the normal five, and red itself: a normal five printed in blue or green has
    // its U far from a red five's, so U is held against the ink's own V, not the normal five's.
    return ink.slopeV - normal.slopeV >= margin && std::fabs(ink.slopeU) <= kRedInkBlueShare * ink.slopeV;
}

namespace {

// The distance of a face's ink to a kind's ink on the sheet (V and U slopes).
float inkDistance(const InkColour& ink, const ReaderFiveInk& kind) {
    return std::hypot(ink.slopeV - kind.slopeV, ink.slopeU - kind.slopeU);
}

}  // namespace

bool inkDisagrees(const InkColour& ink, int kind, int runnerUp, const ReaderTemplates& t, bool otherSuitOnly) {
    if (!ink.measured || kind < 0 || kind >= kReaderKinds || t.kindInks[kind].kind != kind) return false;
    const float own = inkDistance(ink, t.kindInks[kind]);
    if (own > kKindInkTolerance && !otherSuitOnly) return true;
    // Clearly nearer another kind whose ink on the sheet lies well apart from this one's.
    auto nearer = [&](int other, float apartAtLeast, float margin) {
        if (other < 0 || other >= kReaderKinds || other == kind) return false;
        const ReaderFiveInk& o = t.kindInks[other];
        if (o.kind != other) return false;
        const float apart = std::hypot(o.slopeV - t.kindInks[kind].slopeV, o.slopeU - t.kindInks[kind].slopeU);
        return apart >= apartAtLeast && own - inkDistance(ink, o) > margin;
    };
    if (!otherSuitOnly && kind >= kFirstHonour && runnerUp >= kFirstHonour &&
        nearer(runnerUp, kHonoursApart, kOtherSuitMargin)) {
        return true;
    }
    if (kind < kFirstBamboo || kind >= kFirstBamboo + 2 * kSuitKinds) return false;
    return nearer(kind < kFirstBamboo + kSuitKinds ? kind + kSuitKinds : kind - kSuitKinds, kSuitsApart, kOtherSuitMargin);
}

bool redFiveInkOnAnotherKind(const InkColour& ink, int kind, const ReaderTemplates& t) {
    if (!ink.measured || kind < 0 || kind >= kFirstHonour || t.kindInks[kind].kind != kind) return false;
    const int five = kReaderFiveKinds[kind / kSuitKinds];
    if (kind == five || ink.slopeV - t.kindInks[kind].slopeV < kRedOverKind) return false;
    const ReaderFiveInk* spare = nullptr;
    for (const ReaderFiveInk& s : t.spareFives) {
        if (s.kind == five) spare = &s;
    }
    return judgeRedFive(ink, t.normalFives[kind / kSuitKinds], spare);
}

bool inkWashedGray(const InkColour& ink, int kind) {
    return ink.measured && kind >= kFirstBamboo && kind < kFirstBamboo + 2 * kSuitKinds &&
           std::hypot(ink.slopeV, ink.slopeU) < kGrayInk;
}

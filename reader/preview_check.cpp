// The live preview's check: rows on a halved crop, focus, exposure and the frame signature.
#include "reader/preview_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hand_bands.h"
#include "reader/byte_plane.h"
#include "reader/locate_tiles.h"

namespace {

// Luma differences over 4 pixels below this are texture or noise, not edges, and take no part
// in the focus measure (sensor noise alone gives differences of a few levels).
constexpr int kEdgeFloor = 16;
// The focus measure reads every this many crop rows: blur is the same all over the picture.
constexpr int kFocusRowStep = 4;
constexpr unsigned char kMagic[4] = {'T', 'V', 'P', 'S'};
constexpr uint32_t kSignatureVersion = 1;
constexpr size_t kHeaderBytes = 32;  // magic, version, width, height, cropX, cropY, cropW, cropH

void putU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t getU32(const unsigned char* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The crop's luma halved: each pixel the rounded mean of a 2 x 2 block (an odd last column or
// row is left out).
void halveLuma(const unsigned char* luma, int stride, int cropX, int cropY, int mw, int mh, unsigned char* out) {
    for (int y = 0; y < mh; ++y) {
        const unsigned char* a = luma + static_cast<size_t>(cropY + 2 * y) * stride + cropX;
        const unsigned char* b = a + stride;
        unsigned char* o = out + static_cast<size_t>(y) * mw;
        for (int x = 0; x < mw; ++x) {
            o[x] = static_cast<unsigned char>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
        }
    }
}

// The row and column brightness profiles of a plane (means, rounded).
void profiles(const unsigned char* plane, int w, int h, std::vector<unsigned char>& columns,
              std::vector<unsigned char>& rows) {
    if (w <= 0 || h <= 0) {  // a guide of one pixel's width or height has no halved plane
        columns.assign(std::max(0, w), 0);
        rows.assign(std::max(0, h), 0);
        return;
    }
    std::vector<uint32_t> colSum(w, 0);
    rows.assign(h, 0);
    for (int y = 0; y < h; ++y) {
        const unsigned char* p = plane + static_cast<size_t>(y) * w;
        uint32_t rowSum = 0;
        for (int x = 0; x < w; ++x) {
            colSum[x] += p[x];
            rowSum += p[x];
        }
        rows[y] = static_cast<unsigned char>((rowSum + w / 2) / w);
    }
    columns.resize(w);
    for (int x = 0; x < w; ++x) columns[x] = static_cast<unsigned char>((colSum[x] + h / 2) / h);
}

// The shift s (b[i + s] shows a[i]) of the two profiles within +-search under which their
// mean-free values differ least on average, refined to a fraction by a parabola through the
// neighbours; `change` receives that least mean difference, `atLimit` whether the best lies
// on the search's end.
float profileShift(const unsigned char* a, const unsigned char* b, int n, int search, float& change, bool& atLimit) {
    change = 0;
    atLimit = false;
    if (n <= 0) return 0;
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    const float offset = static_cast<float>((mb - ma) / n);
    search = std::min(search, n / 2);
    std::vector<float> cost(2 * search + 1);
    int best = -search;
    for (int s = -search; s <= search; ++s) {
        const int i0 = std::max(0, -s), i1 = std::min(n, n - s);
        float sum = 0;
        for (int i = i0; i < i1; ++i) sum += std::fabs(static_cast<float>(b[i + s]) - a[i] - offset);
        cost[s + search] = i1 > i0 ? sum / (i1 - i0) : 1e9f;
        if (cost[s + search] < cost[best + search]) best = s;
    }
    change = cost[best + search];
    atLimit = best == -search || best == search;
    if (atLimit) return static_cast<float>(best);
    const float l = cost[best + search - 1], c = cost[best + search], r = cost[best + search + 1];
    const float curve = l - 2 * c + r;
    float fraction = curve > 0 ? 0.5f * (l - r) / curve : 0.0f;
    return best + std::max(-0.5f, std::min(0.5f, fraction));
}

// Appends the signature of the frame: header, then the column and row profiles of the halved crop.
std::vector<unsigned char> makeSignature(int width, int height, int cropX, int cropY, int cropW, int cropH,
                                         const std::vector<unsigned char>& columns,
                                         const std::vector<unsigned char>& rows) {
    std::vector<unsigned char> s(kHeaderBytes + columns.size() + rows.size());
    std::memcpy(s.data(), kMagic, 4);
    const uint32_t fields[7] = {kSignatureVersion, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                static_cast<uint32_t>(cropX), static_cast<uint32_t>(cropY),
                                static_cast<uint32_t>(cropW), static_cast<uint32_t>(cropH)};
    for (int i = 0; i < 7; ++i) putU32(s.data() + 4 + 4 * i, fields[i]);
    std::copy(columns.begin(), columns.end(), s.begin() + kHeaderBytes);
    std::copy(rows.begin(), rows.end(), s.begin() + kHeaderBytes + columns.size());
    return s;
}

// Parses a signature: false with a reason when the bytes are no signature.
bool parseSignature(const unsigned char* s, size_t size, uint32_t fields[7], std::string& error) {
    if (size < kHeaderBytes || std::memcmp(s, kMagic, 4) != 0) {
        error = "the previous signature is not a preview signature";
        return false;
    }
    for (int i = 0; i < 7; ++i) fields[i] = getU32(s + 4 + 4 * i);
    if (fields[0] != kSignatureVersion) {
        error = "the previous signature has version " + std::to_string(fields[0]) + ", not " +
                std::to_string(kSignatureVersion);
        return false;
    }
    const uint64_t expected = kHeaderBytes + static_cast<uint64_t>(fields[5] / 2) + fields[6] / 2;
    if (size != expected) {
        error = "the previous signature holds " + std::to_string(size) + " bytes, " + std::to_string(expected) +
                " expected for its crop";
        return false;
    }
    return true;
}

}  // namespace

float previewFocus(const unsigned char* plane, int stride, int width, int height, int rowStep) {
    int64_t sum1 = 0, sum4 = 0;
    for (int y = 0; y + 4 < height; y += rowStep) {
        const unsigned char* p = plane + static_cast<size_t>(y) * stride;
        const unsigned char* q1 = p + stride;
        const unsigned char* q4 = p + 4 * static_cast<size_t>(stride);
        int32_t row1 = 0, row4 = 0;
        for (int x = 0; x + 4 < width; ++x) {
            const int h1 = p[x + 1] - p[x], h4 = p[x + 4] - p[x];
            const int v1 = q1[x] - p[x], v4 = q4[x] - p[x];
            const bool hEdge = h4 >= kEdgeFloor || h4 <= -kEdgeFloor;
            const bool vEdge = v4 >= kEdgeFloor || v4 <= -kEdgeFloor;
            row1 += (hEdge ? h1 * h1 : 0) + (vEdge ? v1 * v1 : 0);
            row4 += (hEdge ? h4 * h4 : 0) + (vEdge ? v4 * v4 : 0);
        }
        sum1 += row1;
        sum4 += row4;
    }
    return sum4 > 0 ? static_cast<float>(4.0 * static_cast<double>(sum1) / static_cast<double>(sum4)) : 0.0f;
}

namespace {

// The rows the reader finds on the halved crop, each put into the band its centre lies in (or
// nearest to), with its tile count, vertical extent in crop pixels and whether it is cut off.
void previewRows(const BytePlane& half, int mw, int mh, int cropH, PreviewCheck& c) {
    if (mw < 16 || mh < 16) return;
    const SceneMask scene = analyseScene(half.data(), mw, mh);
    std::vector<LocatedRow> rows = locateHandRows(half.data(), mw, mh, scene, TileShape());
    const HandBands bands = handBands(cropH);
    const int bandH = bands.guideY;
    const int tops[3] = {bands.doraY, bands.tehaiY, bands.nakiY};
    int y0[3] = {0, 0, 0}, y1[3] = {0, 0, 0};
    for (const LocatedRow& row : rows) {
        if (row.tiles.empty()) continue;
        const float centre = 2 * row.centreY + 0.5f;
        int band = 0;
        float bestDistance = 1e30f;
        for (int b = 0; b < 3; ++b) {
            const float top = static_cast<float>(tops[b]), bottom = top + bandH;
            const float d = centre < top ? top - centre : (centre >= bottom ? centre - bottom + 1 : 0);
            if (d < bestDistance) {
                bestDistance = d;
                band = b;
            }
        }
        PreviewRow& out = c.rows[band];
        for (const LocatedTile& t : row.tiles) {
            const int top = std::max(0, 2 * t.y), bottom = std::min(cropH, 2 * (t.y + t.h));
            if (!out.found || top < y0[band]) y0[band] = top;
            if (!out.found || bottom > y1[band]) y1[band] = bottom;
            out.found = true;
        }
        out.tiles += static_cast<int>(row.tiles.size());
        out.cutOff = out.cutOff || row.cutOff;
    }
    for (int b = 0; b < 3; ++b) {
        c.rows[b].y = y0[b];
        c.rows[b].h = std::max(0, y1[b] - y0[b]);
    }
}

// Exposure from the halved crop's histogram: mean level, the level of the brightest share,
// the clipped share and the two verdicts.
void previewExposure(const BytePlane& half, PreviewCheck& c) {
    uint32_t histogram[256] = {};
    for (unsigned char v : half) ++histogram[v];
    const uint64_t count = std::max<size_t>(1, half.size());
    uint64_t total = 0, clipped = 0;
    for (int v = 0; v < 256; ++v) {
        total += static_cast<uint64_t>(v) * histogram[v];
        if (v >= kPreviewClipLevel) clipped += histogram[v];
    }
    c.meanLevel = static_cast<int>((total + count / 2) / count);
    c.clipped = static_cast<float>(static_cast<double>(clipped) / count);
    const uint64_t brightCount = std::max<uint64_t>(1, static_cast<uint64_t>(kPreviewBrightShare * count));
    uint64_t seen = 0;
    for (int v = 255; v >= 0; --v) {
        seen += histogram[v];
        if (seen >= brightCount) {
            c.brightLevel = v;
            break;
        }
    }
    c.tooBright = c.clipped > kPreviewMaxClipped;
    c.tooDark = c.brightLevel < kPreviewMinBrightLevel;
}

// This frame's signature, and its stillness against the previous frame's profiles when that
// signature came from the same frame and guide sizes (`before`: its header words).
void previewStillness(const BytePlane& half, int mw, int mh, int width, int height, int cropX, int cropY, int cropW,
                      int cropH, const unsigned char* previous, const uint32_t* before, PreviewCheck& c) {
    std::vector<unsigned char> columns, rowProfile;
    profiles(half.data(), mw, mh, columns, rowProfile);
    c.signature = makeSignature(width, height, cropX, cropY, cropW, cropH, columns, rowProfile);
    const uint32_t now[7] = {kSignatureVersion,           static_cast<uint32_t>(width),
                             static_cast<uint32_t>(height), static_cast<uint32_t>(cropX),
                             static_cast<uint32_t>(cropY),  static_cast<uint32_t>(cropW),
                             static_cast<uint32_t>(cropH)};
    c.compared = previous && std::equal(now, now + 7, before);
    if (!c.compared) return;
    const unsigned char* oldColumns = previous + kHeaderBytes;
    const unsigned char* oldRows = oldColumns + mw;
    float changeX = 0, changeY = 0;
    bool limitX = false, limitY = false;
    const int search = kPreviewShiftSearch / 2;
    c.shiftX = 2 * profileShift(oldColumns, columns.data(), mw, search, changeX, limitX);
    c.shiftY = 2 * profileShift(oldRows, rowProfile.data(), mh, search, changeY, limitY);
    c.profileChange = std::max(changeX, changeY);
    c.still = !limitX && !limitY && std::fabs(c.shiftX) <= kPreviewMaxShift &&
              std::fabs(c.shiftY) <= kPreviewMaxShift && c.profileChange <= kPreviewMaxProfileChange;
}

// The reasons the frame is not ready, in a fixed order; ready when there are none.
void previewVerdict(PreviewCheck& c) {
    if (!c.rows[1].found) c.reasons.push_back("no_hand_row");
    bool cut = false;
    for (const PreviewRow& r : c.rows) cut = cut || (r.found && r.cutOff);
    if (cut) c.reasons.push_back("cut_off");
    if (!c.sharp) c.reasons.push_back("blurred");
    if (c.tooDark) c.reasons.push_back("too_dark");
    if (c.tooBright) c.reasons.push_back("too_bright");
    if (!c.compared) {
        c.reasons.push_back("no_previous");
    } else if (!c.still) {
        c.reasons.push_back("moving");
    }
    c.ready = c.reasons.empty();
}

}  // namespace

PreviewOutcome readerPreviewCheckNv21(const unsigned char* frame, int64_t frameLength, int width, int height,
                                      int cropX, int cropY, int cropW, int cropH, const unsigned char* previous,
                                      size_t previousSize) {
    PreviewOutcome outcome;
    uint32_t before[7] = {};
    if (previous) {
        if (!parseSignature(previous, previousSize, before, outcome.failure)) return outcome;
    }
    if (!frame || width <= 0 || height <= 0 || cropW <= 0 || cropH <= 0 || cropX < 0 || cropY < 0 ||
        static_cast<int64_t>(cropX) + cropW > width || static_cast<int64_t>(cropY) + cropH > height ||
        frameLength < static_cast<int64_t>(width) * height) {
        outcome.failure = "the crop does not lie inside the frame";
        return outcome;
    }
    PreviewCheck& c = outcome.check;
    const int mw = cropW / 2, mh = cropH / 2;
    BytePlane half(static_cast<size_t>(mw) * mh);
    halveLuma(frame, width, cropX, cropY, mw, mh, half.data());

    previewRows(half, mw, mh, cropH, c);
    // Focus on the full-resolution luma.
    c.focus = previewFocus(frame + static_cast<size_t>(cropY) * width + cropX, width, cropW, cropH, kFocusRowStep);
    c.sharp = c.focus >= kPreviewMinFocus;
    previewExposure(half, c);
    previewStillness(half, mw, mh, width, height, cropX, cropY, cropW, cropH, previous, before, c);
    previewVerdict(c);
    outcome.ok = true;
    return outcome;
}

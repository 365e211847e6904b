// Shear of faces under perspective and its removal; see face_rectify.h.
#include "reader/face_rectify.h"

#include <algorithm>
#include <cmath>

namespace {

// Faces narrower or shorter than this (pixels) give no edge line worth fitting.
constexpr float kLeastEdgeFace = 8.0f;
// The face's rows left out at its top and bottom (share of its height): the rounded corners.
constexpr float kEdgeRowsInset = 0.12f;
// The search for an edge reaches this share of the face's width and height either way of the
// located edge (the shear of a 12 degree tilt moves a corner by 6 % of the height), plus a pixel.
constexpr float kEdgeReachWidth = 0.08f, kEdgeReachHeight = 0.06f;
// A row's edge counts when the gray rises (or falls) by at least this much over two pixels:
// less is noise on the paper or a shadowed gap too blurred to place.
constexpr int kLeastEdgeStep = 10;
// Every this many rows of a face gives an edge point (a straight edge needs few; the search
// is the larger part of the rectification's cost).
constexpr int kEdgeRowStep = 2;
// Edge points further than this (pixels) off the first line are dropped before the second fit.
constexpr float kEdgeOutlier = 1.5f;
// An edge line needs this share of the face's rows searched as inliers, and at least
// kLeastEdgeRows.
constexpr float kEdgeInlierShare = 0.6f;
constexpr int kLeastEdgeRows = 5;
// The two edges of a face agree when their shears differ by less than this; else the
// straighter one is taken.
constexpr float kEdgesAgree = 0.04f;
// Row fit: faces whose shear lies further than this off the line are dropped before the refit
// (a print stroke taken for an edge); a line needs kLeastLineFaces faces, else the median.
constexpr float kRowOutlier = 0.025f;
constexpr int kLeastLineFaces = 4;
// No photograph the reader is meant for shears a face by more than this (a 20 degree tilt).
constexpr float kMostShear = 0.3f;
// A shear that moves the face's corner by less than this (pixels) is left alone: the face of a
// picture taken from straight above keeps its exact sampling.
constexpr float kLeastCornerShift = 0.75f;
// A row whose end and middle faces are sheared by less than this at their corners (pixels,
// half the least shift applied) is taken as unsheared without measuring the rest.
constexpr float kFlatProbeShift = 0.5f * kLeastCornerShift;
// The patch's margin around the face: this share of the face's larger side, plus two pixels
// (the matcher's window margin is 5 / 40 of the width, at scales up to 1.06).
constexpr float kPatchMargin = 0.2f;

struct EdgeLine {
    bool ok = false;
    float shear = 0, rms = 0;
};

// The line x = c + shear (y - yc) through points (y, x), fitted twice (outliers dropped).
EdgeLine fitEdge(const std::vector<float>& ys, const std::vector<float>& xs, int rows) {
    EdgeLine out;
    std::vector<char> keep(ys.size(), 1);
    float c = 0, s = 0;
    for (int pass = 0; pass < 2; ++pass) {
        double n = 0, sy = 0, sx = 0, syy = 0, sxy = 0;
        for (size_t i = 0; i < ys.size(); ++i) {
            if (!keep[i]) continue;
            n += 1;
            sy += ys[i];
            sx += xs[i];
            syy += static_cast<double>(ys[i]) * ys[i];
            sxy += static_cast<double>(ys[i]) * xs[i];
        }
        if (n < kLeastEdgeRows) return out;
        const double det = n * syy - sy * sy;
        if (det <= 0) return out;
        s = static_cast<float>((n * sxy - sy * sx) / det);
        c = static_cast<float>((sx - s * sy) / n);
        if (pass == 0) {
            for (size_t i = 0; i < ys.size(); ++i) keep[i] = std::fabs(xs[i] - (c + s * ys[i])) <= kEdgeOutlier;
        }
    }
    int inliers = 0;
    double e = 0;
    for (size_t i = 0; i < ys.size(); ++i) {
        if (!keep[i]) continue;
        ++inliers;
        const double r = xs[i] - (c + s * ys[i]);
        e += r * r;
    }
    if (inliers < kLeastEdgeRows || inliers < kEdgeInlierShare * rows) return out;
    out.ok = true;
    out.shear = s;
    out.rms = static_cast<float>(std::sqrt(e / inliers));
    return out;
}

// The edge near column `at` on the rows of the face: rising (dark to bright) when `rising`.
EdgeLine edgeLine(const unsigned char* strip, int w, int h, const FaceBox& face, float at, bool rising) {
    const float fw = face.x1 - face.x0, fh = face.y1 - face.y0;
    const int reach = static_cast<int>(kEdgeReachWidth * fw + kEdgeReachHeight * fh) + 1;
    const int y0 = std::max(0, static_cast<int>(face.y0 + kEdgeRowsInset * fh));
    const int y1 = std::min(h, static_cast<int>(face.y1 - kEdgeRowsInset * fh));
    const int centre = static_cast<int>(std::lround(at));
    const int x0 = std::max(1, centre - reach), x1 = std::min(w - 2, centre + reach);
    std::vector<float> ys, xs;
    if (x1 <= x0) return EdgeLine{};
    const float yc = 0.5f * (face.y0 + face.y1 - 1);
    for (int y = y0; y < y1; y += kEdgeRowStep) {
        const unsigned char* r = strip + static_cast<size_t>(y) * w;
        int best = -1, bestStep = kLeastEdgeStep - 1;
        for (int x = x0; x <= x1; ++x) {
            const int step = rising ? r[x + 1] - r[x - 1] : r[x - 1] - r[x + 1];
            if (step > bestStep) {
                bestStep = step;
                best = x;
            }
        }
        if (best < 0) continue;
        // Sub-pixel: the vertex of the parabola through the steps beside the best.
        float offset = 0;
        if (best > 1 && best < w - 2) {
            const int a = rising ? r[best] - r[best - 2] : r[best - 2] - r[best];
            const int c = rising ? r[best + 2] - r[best] : r[best] - r[best + 2];
            const int d = a - 2 * bestStep + c;
            if (d < 0) offset = std::clamp(0.5f * static_cast<float>(a - c) / static_cast<float>(d), -0.5f, 0.5f);
        }
        ys.push_back(static_cast<float>(y) - yc);
        xs.push_back(static_cast<float>(best) + offset);
    }
    return fitEdge(ys, xs, (y1 - y0 + kEdgeRowStep - 1) / kEdgeRowStep);
}

}  // namespace

EdgeSlant measureEdgeSlant(const unsigned char* strip, int w, int h, const FaceBox& face) {
    EdgeSlant out;
    if (!strip || w < 4 || h < 4) return out;
    if (face.x1 - face.x0 < kLeastEdgeFace || face.y1 - face.y0 < kLeastEdgeFace) return out;
    const EdgeLine left = edgeLine(strip, w, h, face, face.x0 - 0.5f, true);
    const EdgeLine right = edgeLine(strip, w, h, face, face.x1 - 0.5f, false);
    if (!left.ok && !right.ok) return out;
    out.ok = true;
    if (left.ok && right.ok) {
        out.shear = std::fabs(left.shear - right.shear) < kEdgesAgree ? 0.5f * (left.shear + right.shear)
                                                                      : (left.rms <= right.rms ? left.shear : right.shear);
    } else {
        out.shear = left.ok ? left.shear : right.shear;
    }
    return out;
}

std::vector<float> rowShears(const unsigned char* strip, int w, int h, const std::vector<FaceBox>& faces,
                             const std::vector<bool>& use) {
    std::vector<float> out(faces.size(), 0.0f);
    std::vector<float> us, ss;
    auto measure = [&](size_t i) {
        if (i < use.size() && !use[i]) return;
        const EdgeSlant e = measureEdgeSlant(strip, w, h, faces[i]);
        if (!e.ok || !(std::fabs(e.shear) <= kMostShear)) return;
        us.push_back(0.5f * (faces[i].x0 + faces[i].x1));
        ss.push_back(e.shear);
    };
    // The row's two ends and its middle first: the shear changes linearly along a row, so when
    // all three are well below what would be applied, no face of the row is sheared (a picture
    // taken from straight above costs three measurements a row).
    const size_t n = faces.size();
    if (n >= kLeastLineFaces) {
        const size_t probes[3] = {0, n / 2, n - 1};
        for (size_t i : probes) measure(i);
        bool flat = ss.size() == 3;
        for (size_t k = 0; k < ss.size() && flat; ++k) {
            const size_t i = probes[k];
            flat = 0.5f * std::fabs(ss[k]) * (faces[i].y1 - faces[i].y0) < kFlatProbeShift;
        }
        if (flat) return out;
        us.clear();
        ss.clear();
    }
    for (size_t i = 0; i < n; ++i) measure(i);
    if (ss.empty()) return out;
    // The median first: the line is fitted about it, faces far from it dropped.
    std::vector<float> sorted = ss;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const float median = sorted[sorted.size() / 2];
    float a = median, b = 0, uc = 0;
    if (static_cast<int>(ss.size()) >= kLeastLineFaces) {
        for (float u : us) uc += u;
        uc /= static_cast<float>(us.size());
        std::vector<char> keep(ss.size(), 1);
        for (int pass = 0; pass < 2; ++pass) {
            double n = 0, su = 0, sv = 0, suu = 0, suv = 0;
            for (size_t i = 0; i < ss.size(); ++i) {
                if (!keep[i]) continue;
                const double u = us[i] - uc;
                n += 1;
                su += u;
                sv += ss[i];
                suu += u * u;
                suv += u * ss[i];
            }
            const double det = n * suu - su * su;
            if (n < kLeastLineFaces || det <= 0) {
                a = median;
                b = 0;
                break;
            }
            b = static_cast<float>((n * suv - su * sv) / det);
            a = static_cast<float>((sv - b * su) / n);
            for (size_t i = 0; i < ss.size(); ++i) keep[i] = std::fabs(ss[i] - (a + b * (us[i] - uc))) <= kRowOutlier;
        }
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        const float u = 0.5f * (faces[i].x0 + faces[i].x1);
        const float s = std::clamp(a + b * (u - uc), -kMostShear, kMostShear);
        const float corner = 0.5f * std::fabs(s) * (faces[i].y1 - faces[i].y0);
        out[i] = corner < kLeastCornerShift ? 0.0f : s;
    }
    return out;
}

FacePatch rectifyFace(const unsigned char* strip, int w, int h, const FaceBox& face, float shear) {
    FacePatch p;
    const float fw = face.x1 - face.x0, fh = face.y1 - face.y0;
    if (!strip || w <= 0 || h <= 0 || !(fw > 0) || !(fh > 0) || !std::isfinite(shear)) return p;
    const int margin = static_cast<int>(kPatchMargin * std::max(fw, fh)) + 2;
    p.x0 = static_cast<int>(std::floor(face.x0)) - margin;
    p.y0 = static_cast<int>(std::floor(face.y0)) - margin;
    p.width = static_cast<int>(std::ceil(face.x1)) + margin - p.x0;
    p.height = static_cast<int>(std::ceil(face.y1)) + margin - p.y0;
    p.gray.assign(static_cast<size_t>(p.width) * p.height, 0);
    const float yc = 0.5f * (face.y0 + face.y1 - 1);
    for (int j = 0; j < p.height; ++j) {
        const int y = p.y0 + j;
        if (y < 0 || y >= h) continue;
        const unsigned char* r = strip + static_cast<size_t>(y) * w;
        unsigned char* o = p.gray.data() + static_cast<size_t>(j) * p.width;
        const float off = shear * (static_cast<float>(y) - yc);
        const float fl = std::floor(off);
        const int whole = static_cast<int>(fl);
        const float f = off - fl;
        for (int i = 0; i < p.width; ++i) {
            const int x = p.x0 + i + whole;
            if (x < 0 || x >= w) continue;
            if (f == 0.0f || x + 1 >= w) {
                o[i] = r[x];
            } else {
                o[i] = static_cast<unsigned char>(std::lround(r[x] * (1 - f) + r[x + 1] * f));
            }
        }
    }
    p.face = face;
    p.face.x0 -= static_cast<float>(p.x0);
    p.face.x1 -= static_cast<float>(p.x0);
    p.face.y0 -= static_cast<float>(p.y0);
    p.face.y1 -= static_cast<float>(p.y0);
    p.face.bottom -= static_cast<float>(p.y0);
    return p;
}

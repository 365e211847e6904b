// The portable row geometry kernels: the bodies compiled for the baseline target, and the strip
// blends in plain code (weights and blends in vectorisable loops).
#include "reader/row_geometry_kernel_bodies.h"

namespace rowgeometry {
namespace {

void laneRange(const float* nx, const float* py, size_t n, const float* c, const float* s, int m, float* lo,
               float* hi) {
    laneRangeBody(nx, py, n, c, s, m, lo, hi);
}
void splatLanes(const float* nx, const float* py, size_t n, const float* c, const float* s, const float* lo, int m,
                LaneChunk& chunk, float* bins) {
    splatLanesBody(nx, py, n, c, s, lo, m, chunk, bins);
}
void laneSquares(float* bins, size_t count, double* sums) { laneSquaresBody(bins, count, sums); }
void edgeRows(const int* labels, int width, int x0, int n, int y0, int y1, int label, int* first, int* last) {
    edgeRowsBody(labels, width, x0, n, y0, y1, label, first, last);
}

// blend with both neighbours on the plane, from p = the upper left pixel in rows w apart.
inline unsigned char blendInner(const unsigned char* p, size_t w, int fx, int fy) {
    const int top = p[0] * 256 + (p[1] - p[0]) * fx;
    const int bottom = p[w] * 256 + (p[w + 1] - p[w]) * fx;
    return static_cast<unsigned char>((top * 256 + (bottom - top) * fy + 32768) >> 16);
}

// count points from (x, y) that all have a right and a lower neighbour on the plane.
template <bool kTwo>
void innerRunScalar(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count,
                    unsigned char* outA, unsigned char* outB) {
    const unsigned char* const planeA = src.a;
    const unsigned char* const planeB = src.b;
    const size_t w = static_cast<size_t>(src.width);
    for (int i = 0; i < count; ++i, x += sx, y += sy) {
        const size_t r0 = static_cast<size_t>(y >> 16) * w + static_cast<size_t>(x >> 16);
        const int fx = static_cast<int>((x >> 8) & 255), fy = static_cast<int>((y >> 8) & 255);
        outA[i] = blendInner(planeA + r0, w, fx, fy);
        if (kTwo) outB[i] = blendInner(planeB + r0, w, fx, fy);
    }
}

constexpr int kBlendChunk = 64;

// The blends of len points from their pixel pairs (left | right << 8) in the upper and the
// lower row, in 16-bit arithmetic the compiler vectorises: with T and B the two rows'
// horizontal blends (at most 65280) split into bytes, T * (256 - fy) + B * fy + 32768 =
// 256 * (H + 128) + L for H, L the blends of the high and the low bytes.
void blendPairs(const uint16_t* upper, const uint16_t* lower, const uint16_t* fxs, const uint16_t* fys, int len,
                unsigned char* out) {
    for (int i = 0; i < len; ++i) {
        const uint16_t fx = fxs[i], fy = fys[i];
        const uint16_t gx = static_cast<uint16_t>(256 - fx), gy = static_cast<uint16_t>(256 - fy);
        const uint16_t t = static_cast<uint16_t>((upper[i] & 255) * gx + (upper[i] >> 8) * fx);
        const uint16_t b = static_cast<uint16_t>((lower[i] & 255) * gx + (lower[i] >> 8) * fx);
        const uint16_t h = static_cast<uint16_t>((t >> 8) * gy + (b >> 8) * fy);
        const uint16_t l = static_cast<uint16_t>((t & 255) * gy + (b & 255) * fy);
        out[i] = static_cast<unsigned char>((h + 128 + (l >> 8)) >> 8);
    }
}

// innerRunScalar for planes of at most 32768 x 32768 pixels, in chunks: weights and blends in
// vectorisable loops, only the pixel reads one point at a time.
template <bool kTwo>
void innerRunChunked(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count,
                     unsigned char* outA, unsigned char* outB) {
    const unsigned char* const planeA = src.a;
    const unsigned char* const planeB = src.b;
    const size_t w = static_cast<size_t>(src.width);
    const int32_t sx32 = static_cast<int32_t>(sx), sy32 = static_cast<int32_t>(sy);
    const int32_t w32 = src.width;
    uint16_t fxs[kBlendChunk], fys[kBlendChunk], upperA[kBlendChunk], lowerA[kBlendChunk], upperB[kBlendChunk],
        lowerB[kBlendChunk];
    int32_t at[kBlendChunk];
    for (int i0 = 0; i0 < count; i0 += kBlendChunk) {
        const int len = std::min(kBlendChunk, count - i0);
        // Every position of the run lies on the plane, so none overflows 32 bits.
        const int32_t x0 = static_cast<int32_t>(x + i0 * sx), y0 = static_cast<int32_t>(y + i0 * sy);
        // Pixel offsets relative to the row of the first point (a plane offset may not fit 32 bits).
        const int32_t row0 = y0 >> 16;
        for (int i = 0; i < len; ++i) {
            const int32_t px = x0 + i * sx32, py = y0 + i * sy32;
            fxs[i] = static_cast<uint16_t>((px >> 8) & 255);
            fys[i] = static_cast<uint16_t>((py >> 8) & 255);
            at[i] = ((py >> 16) - row0) * w32 + (px >> 16);
        }
        const unsigned char* const baseA = planeA + static_cast<size_t>(row0) * w;
        for (int i = 0; i < len; ++i) {
            const unsigned char* a = baseA + at[i];
            upperA[i] = static_cast<uint16_t>(a[0] | a[1] << 8);
            lowerA[i] = static_cast<uint16_t>(a[w] | a[w + 1] << 8);
            if (kTwo) {
                const unsigned char* b = planeB + (a - planeA);
                upperB[i] = static_cast<uint16_t>(b[0] | b[1] << 8);
                lowerB[i] = static_cast<uint16_t>(b[w] | b[w + 1] << 8);
            }
        }
        blendPairs(upperA, lowerA, fxs, fys, len, outA + i0);
        if (kTwo) blendPairs(upperB, lowerB, fxs, fys, len, outB + i0);
    }
}

void innerRun(const StripSource& src, int64_t x, int64_t y, int64_t sx, int64_t sy, int count, unsigned char* outA,
              unsigned char* outB) {
    // (Short runs do not repay the chunked form's set-up.)
    if (count < 16 || src.width > 32768 || src.height > 32768) {
        if (outB) {
            innerRunScalar<true>(src, x, y, sx, sy, count, outA, outB);
        } else {
            innerRunScalar<false>(src, x, y, sx, sy, count, outA, outB);
        }
    } else if (outB) {
        innerRunChunked<true>(src, x, y, sx, sy, count, outA, outB);
    } else {
        innerRunChunked<false>(src, x, y, sx, sy, count, outA, outB);
    }
}

}  // namespace

const GeometryKernels kPortable = {laneRange, splatLanes, laneSquares, innerRun, edgeRows};

const GeometryKernels& geometryKernels(KernelSet set) {
    return kernelTable<GeometryKernels>(set, kPortable, nullptr, TAVREL_X86_TABLE(kAvx2), TAVREL_ARM_TABLE(kNeon));
}

}  // namespace rowgeometry

// Connected-region labelling over runs of mask pixels, with a union-find over their labels.
//
// The fast version finds a row's runs from a bit per pixel (64 pixels per word: from AVX2 byte
// compares, or eight bytes at a time in plain integer arithmetic) instead of testing every
// pixel.
#include "reader/regions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/cpu.h"
#include "reader/kernel_target.h"

namespace {

int findRoot(std::vector<int>& parent, int a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

void unite(std::vector<int>& parent, int a, int b) {
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a == b) return;
    // The smaller provisional label stays the root, so roots keep scan order.
    if (a < b) parent[b] = a; else parent[a] = b;
}

struct Span {
    int x0, x1, y, label;  // columns x0 .. x1 inclusive
};

// Numbers the regions of the runs 1 .. n in the order of their roots (the first pixel of each
// region), writes each run's label into the zero-filled label plane and measures the regions.
int numberRegions(const std::vector<Span>& spans, std::vector<int>& parent, int width, int height,
                  std::vector<int>& labels, std::vector<Region>& regions) {
    std::vector<int> final(parent.size(), 0);
    int n = 0;
    for (size_t p = 1; p < parent.size(); ++p) {
        if (findRoot(parent, static_cast<int>(p)) == static_cast<int>(p)) final[p] = ++n;
    }
    regions.resize(n);
    for (int r = 0; r < n; ++r) {
        regions[r].label = r + 1;
        regions[r].x0 = width;
        regions[r].y0 = height;
        regions[r].x1 = -1;
        regions[r].y1 = -1;
    }
    int* plane = labels.data();
    for (const Span& run : spans) {
        const int l = final[findRoot(parent, run.label)];
        std::fill_n(plane + static_cast<int64_t>(run.y) * width + run.x0, run.x1 - run.x0 + 1, l);
        Region& r = regions[l - 1];
        r.area += run.x1 - run.x0 + 1;
        r.x0 = std::min(r.x0, run.x0);
        r.x1 = std::max(r.x1, run.x1);
        r.y0 = std::min(r.y0, run.y);
        r.y1 = std::max(r.y1, run.y);
    }
    return n;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Bit k set when byte k of w is nonzero.
inline uint64_t nonzeroByteBits(uint64_t w) {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
    // Gathers the high bit of byte k into bit 56 + k.
    constexpr uint64_t kGather = 0x0102040810204080ull;
    const uint64_t high = (((w & kLow7) + kLow7) | w) & kHigh;
    return ((high >> 7) * kGather) >> 56;
}
#endif

// Bit x % 64 of words[x / 64] set when row[x] is nonzero (bits past the row end clear).
void rowBitsPortable(const unsigned char* row, int width, uint64_t* words) {
    int base = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; base + 64 <= width; base += 64) {
        uint64_t w[8];
        std::memcpy(w, row + base, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
            words[base / 64] = 0;
            continue;
        }
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= nonzeroByteBits(w[k]) << (8 * k);
        words[base / 64] = bits;
    }
#endif
    for (; base < width; base += 64) {
        uint64_t bits = 0;
        for (int k = 0; k < 64 && base + k < width; ++k) bits |= static_cast<uint64_t>(row[base + k] != 0) << k;
        words[base / 64] = bits;
    }
}

#if TAVREL_KERNELS_X86

// The nonzero bytes of the 32 at p as bits 0 .. 31.
__attribute__((target("avx2"))) inline uint64_t nonzero32(const unsigned char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// rowBitsPortable from byte compares, 32 bytes at a time.
__attribute__((target("avx2"))) void rowBitsAvx2(const unsigned char* row, int width, uint64_t* words) {
    int base = 0;
    for (; base + 64 <= width; base += 64) words[base / 64] = nonzero32(row + base) | nonzero32(row + base + 32) << 32;
    if (base < width) {
        uint64_t bits = 0;
        int k = 0;
        if (base + 32 <= width) {
            bits = nonzero32(row + base);
            k = 32;
        }
        for (; base + k < width; ++k) bits |= static_cast<uint64_t>(row[base + k] != 0) << k;
        words[base / 64] = bits;
    }
}
#endif

// labelRegions for width, height > 0 with the given row bits; inlined into a plain and an AVX2
// entry point, whose vectoriser then picks the instructions of the label fills.
template <void (*rowBits)(const unsigned char*, int, uint64_t*)>
inline __attribute__((always_inline)) int labelRegionsBody(const unsigned char* mask, int width, int height,
                                                           std::vector<int>& labels, std::vector<Region>& regions) {
    std::vector<uint64_t> words((static_cast<size_t>(width) + 63) / 64);
    // Runs of mask pixels row by row; a run joins every run of the row above that touches it
    // (8-connected: the columns overlap or meet at a corner).
    std::vector<Span> spans;
    spans.reserve(static_cast<size_t>(height) * std::min(16, width / 2 + 1));
    std::vector<int> parent(1, 0);
    size_t above = 0, aboveEnd = 0;
    for (int y = 0; y < height; ++y) {
        rowBits(mask + static_cast<int64_t>(y) * width, width, words.data());
        const size_t rowStart = spans.size();
        size_t k = above;
        auto addRun = [&](int x0, int x1) {
            int label = 0;
            while (k < aboveEnd && spans[k].x1 < x0 - 1) ++k;
            for (size_t j = k; j < aboveEnd && spans[j].x0 <= x1 + 1; ++j) {
                if (!label) label = spans[j].label; else unite(parent, label, spans[j].label);
            }
            if (!label) {
                label = static_cast<int>(parent.size());
                parent.push_back(label);
            }
            spans.push_back(Span{x0, x1, y, label});
        };
        // From the current column on, `edges` holds the pixels unlike the current state (in a
        // run or not): its lowest set bit is where the row turns next.
        bool inRun = false;
        int start = 0;
        for (int base = 0; base < width; base += 64) {
            const uint64_t bits = words[base / 64];
            uint64_t edges = inRun ? ~bits : bits;
            while (edges) {
                const int t = __builtin_ctzll(edges);
                if (inRun) addRun(start, base + t - 1); else start = base + t;
                inRun = !inRun;
                edges = ~edges & (~0ull << t);
            }
        }
        if (inRun) addRun(start, width - 1);
        above = rowStart;
        aboveEnd = spans.size();
    }
    // (A resize from empty zero-fills at memset speed.)
    labels.clear();
    labels.resize(static_cast<size_t>(width) * height);
    return numberRegions(spans, parent, width, height, labels, regions);
}

int labelRegionsPortable(const unsigned char* mask, int width, int height, std::vector<int>& labels,
                         std::vector<Region>& regions) {
    return labelRegionsBody<rowBitsPortable>(mask, width, height, labels, regions);
}

#if TAVREL_KERNELS_X86
__attribute__((target("avx2"))) int labelRegionsAvx2(const unsigned char* mask, int width, int height,
                                                      std::vector<int>& labels, std::vector<Region>& regions) {
    return labelRegionsBody<rowBitsAvx2>(mask, width, height, labels, regions);
}
#endif

int labelRegionsWith(KernelSet set, const unsigned char* mask, int width, int height, std::vector<int>& labels,
                     std::vector<Region>& regions) {
    const bool avx2 = set == KernelSet::Avx2 && kernelSetAvailable(set);
    regions.clear();
    if (width <= 0 || height <= 0) {
        labels.assign(static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0);
        return 0;
    }
#if TAVREL_KERNELS_X86
    if (avx2) return labelRegionsAvx2(mask, width, height, labels, regions);
#else
    (void)avx2;
#endif
    return labelRegionsPortable(mask, width, height, labels, regions);
}

}  // namespace

int labelRegions(const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions) {
    return labelRegionsWith(activeKernelSet(), mask, width, height, labels, regions);
}

int labelRegions(KernelSet set, const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions) {
    return labelRegionsWith(set, mask, width, height, labels, regions);
}

namespace reference {

int labelRegions(const unsigned char* mask, int width, int height, std::vector<int>& labels,
                 std::vector<Region>& regions) {
    regions.clear();
    labels.assign(static_cast<size_t>(std::max(0, width)) * std::max(0, height), 0);
    if (width <= 0 || height <= 0) return 0;
    // Runs of mask pixels row by row; a run joins every run of the row above that touches it
    // (8-connected: the columns overlap or meet at a corner).
    std::vector<Span> spans;
    std::vector<int> parent(1, 0);
    size_t above = 0, aboveEnd = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = mask + static_cast<int64_t>(y) * width;
        size_t rowStart = spans.size();
        size_t k = above;
        for (int x = 0; x < width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            int x0 = x;
            while (x < width && row[x]) ++x;
            Span run{x0, x - 1, y, 0};
            while (k < aboveEnd && spans[k].x1 < x0 - 1) ++k;
            for (size_t j = k; j < aboveEnd && spans[j].x0 <= run.x1 + 1; ++j) {
                if (!run.label) run.label = spans[j].label; else unite(parent, run.label, spans[j].label);
            }
            if (!run.label) {
                run.label = static_cast<int>(parent.size());
                parent.push_back(run.label);
            }
            spans.push_back(run);
        }
        above = rowStart;
        aboveEnd = spans.size();
    }
    return numberRegions(spans, parent, width, height, labels, regions);
}

}  // namespace reference

// NV21 decoders and the crop conversion: fast path, reference and libyuv's NV21ToARGB on the
// same frames (640 x 480 and 1280 x 720).
#include <benchmark/benchmark.h>

#include "bench/kernel_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "jni/boundary.h"
#include "nv21/nv21.h"

#ifdef TAVREL_HAVE_LIBYUV
#include <libyuv/convert_argb.h>
#endif

namespace {

struct Frame {
    // The members are filled by position in the two functions below, so their order must not
    // change without changing those.
    int w, h;
    std::vector<unsigned char> bytes;
    std::vector<int32_t> argb;
};

// Random bytes for luma and chroma alike. The seed is fixed, so each benchmark that asks for a
// given size gets the same frame.
Frame makeFrame(int w, int h) {
    Frame f{w, h, std::vector<unsigned char>(static_cast<size_t>(nv21Length(w, h))), std::vector<int32_t>(w * h)};
    std::mt19937 rng(5);
    for (auto& b : f.bytes) b = static_cast<unsigned char>(rng());
    return f;
}

// A camera-like frame: smooth luma from dark to bright with sensor noise, and low, slowly varying
// chroma (the uniformly random frames above make nearly every pixel clamp a channel).
Frame makeCameraFrame(int w, int h) {
    Frame f{w, h, std::vector<unsigned char>(static_cast<size_t>(nv21Length(w, h))), std::vector<int32_t>(w * h)};
    std::mt19937 rng(6);
    // Adds noise of -spread to spread: for a spread of 4 the remainder is 0 to 8, less 4. It is
    // cast to int first so that the difference can be negative, and the sum is clamped before it
    // is narrowed to a byte.
    auto noisy = [&](double v, int spread) {
        return static_cast<unsigned char>(std::clamp(static_cast<int>(v) + static_cast<int>(rng() % (2 * spread + 1)) - spread, 0, 255));
    };
    // The luma swings 95 around 120, so it runs from 25 to 215, and from 21 to 219 with the noise.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) f.bytes[static_cast<size_t>(r) * w + c] = noisy(120 + 95 * std::sin(c / 97.0) * std::cos(r / 61.0), 4);
    // The chroma has half as many rows, rounded up so that an odd last luma row still has one.
    for (int r = 0; r < (h + 1) / 2; ++r) {
        // Steps over byte pairs; c + 1 < w keeps the second byte of a pair inside its row when the
        // width is odd.
        for (int c = 0; c + 1 < w; c += 2) {
            // The chroma follows the width * height luma bytes, in rows as long as the luma's. At
            // 640 x 480, row 1 and column 2 give 307200 + 640 + 2 = 307842.
            const size_t at = static_cast<size_t>(w) * h + static_cast<size_t>(r) * w + c;
            f.bytes[at] = noisy(128 + 20 * std::sin(c / 150.0 + r / 45.0), 2);
            f.bytes[at + 1] = noisy(128 + 16 * std::cos(c / 120.0 - r / 35.0), 2);
        }
    }
    return f;
}

using Decoder = void (*)(const unsigned char*, int64_t, int, int, int32_t*);

// The frame is built before the timed loop. The camera flag changes just the content, not the
// size, so the difference between both runs shows how far a decoder's time depends on the pixels.
void runDecoder(benchmark::State& state, Decoder fn, bool camera = false) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Frame f = camera ? makeCameraFrame(w, h) : makeFrame(w, h);
    for (auto _ : state) {
        fn(f.bytes.data(), f.bytes.size(), f.w, f.h, f.argb.data());
        benchmark::DoNotOptimize(f.argb.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * f.w * f.h);
}

void BM_decodeRgb(benchmark::State& s) { runDecoder(s, decodeNv21ToRgb); }
void BM_decodeRgb_reference(benchmark::State& s) { runDecoder(s, reference::decodeNv21ToRgb); }
void BM_decodeGray(benchmark::State& s) { runDecoder(s, decodeNv21ToGray); }
void BM_decodeGray_reference(benchmark::State& s) { runDecoder(s, reference::decodeNv21ToGray); }
void BM_decodeBin(benchmark::State& s) { runDecoder(s, decodeNv21ToBin); }
void BM_decodeBin_reference(benchmark::State& s) { runDecoder(s, reference::decodeNv21ToBin); }
// The camera frame is used with the gray and bin decoders alone; the RGB decoder has the random
// frame only.
void BM_decodeGray_camera(benchmark::State& s) { runDecoder(s, decodeNv21ToGray, true); }
void BM_decodeBin_camera(benchmark::State& s) { runDecoder(s, decodeNv21ToBin, true); }

void runCrop(benchmark::State& state, bool fast) {
    Frame f = makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The crop is 80 smaller than the frame each way and starts at (41, 40), an odd column. For
    // 640 x 480 it is 560 x 400 and ends at column 601 and row 440, inside the frame.
    int cw = f.w - 80, ch = f.h - 80;
    std::vector<unsigned char> gray(static_cast<size_t>(cw) * ch);
    for (auto _ : state) {
        (fast ? convertCropToGray : reference::convertCropToGray)(f.bytes.data(), f.bytes.size(), f.w, f.h, 41, 40, cw,
                                                                   ch, gray.data());
        benchmark::DoNotOptimize(gray.data());
        benchmark::ClobberMemory();
    }
    // Counts the pixels of the crop, 224000 for a 640 x 480 frame, so the rate does not compare
    // with the decoders' time per frame.
    state.SetItemsProcessed(state.iterations() * cw * ch);
}
void BM_cropToGray(benchmark::State& s) { runCrop(s, true); }
void BM_cropToGray_reference(benchmark::State& s) { runCrop(s, false); }

#define TAVREL_FRAME_SIZES ->Args({640, 480})->Args({1280, 720})
BENCHMARK(BM_decodeRgb) TAVREL_FRAME_SIZES;
BENCHMARK(BM_decodeRgb_reference) TAVREL_FRAME_SIZES;
BENCHMARK(BM_decodeGray) TAVREL_FRAME_SIZES;
BENCHMARK(BM_decodeGray_reference) TAVREL_FRAME_SIZES;
BENCHMARK(BM_decodeBin) TAVREL_FRAME_SIZES;
BENCHMARK(BM_decodeBin_reference) TAVREL_FRAME_SIZES;
BENCHMARK(BM_decodeGray_camera) TAVREL_FRAME_SIZES;
BENCHMARK(BM_decodeBin_camera) TAVREL_FRAME_SIZES;
BENCHMARK(BM_cropToGray) TAVREL_FRAME_SIZES;
BENCHMARK(BM_cropToGray_reference) TAVREL_FRAME_SIZES;

#ifdef TAVREL_HAVE_LIBYUV
// The second plane pointer is the start of the chroma, w * h bytes in. Both source strides are w;
// the output stride is in bytes, hence w * 4 for 4-byte pixels.
void BM_libyuv_NV21ToARGB(benchmark::State& state) {
    Frame f = makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        libyuv::NV21ToARGB(f.bytes.data(), f.w, f.bytes.data() + f.w * f.h, f.w,
                           reinterpret_cast<uint8_t*>(f.argb.data()), f.w * 4, f.w, f.h);
        benchmark::DoNotOptimize(f.argb.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * f.w * f.h);
}
BENCHMARK(BM_libyuv_NV21ToARGB) TAVREL_FRAME_SIZES;
#endif

// Copies as many bytes as a decoder reads and as many as it writes, as a yardstick for pure memory
// traffic. The output part is 4 bytes per pixel, 1228800 for 640 x 480. It sets no item count, so
// compare times and not rates.
void BM_memcpy_same_bytes(benchmark::State& state) {
    Frame f = makeFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<unsigned char> in2(f.bytes.size());
    std::vector<int32_t> out2(f.argb.size());
    for (auto _ : state) {
        std::copy(f.bytes.begin(), f.bytes.end(), in2.begin());
        std::copy(f.argb.begin(), f.argb.end(), out2.begin());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy_same_bytes) TAVREL_FRAME_SIZES;

}  // namespace

// The fast paths once per kernel set.
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_decodeRgb, TAVREL_FRAME_SIZES);
// Both the random and the camera frames are run per kernel set; the references, libyuv and the
// plain copy are not in this list.
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_decodeGray, TAVREL_FRAME_SIZES);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_decodeBin, TAVREL_FRAME_SIZES);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_decodeGray_camera, TAVREL_FRAME_SIZES);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_decodeBin_camera, TAVREL_FRAME_SIZES);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_cropToGray, TAVREL_FRAME_SIZES);

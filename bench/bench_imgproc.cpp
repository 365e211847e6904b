// Image processing: both pipelines on a 1200 x 160 band and a 1200 x 600 crop, and the filters,
// ratio detectors and point operations on the 1200 x 600 crop, each beside its reference. The
// planes look like a photo of tiles: bright faces with darker marks, 2 pixels apart on a dark
// mat, with some noise (deterministic).
#include <benchmark/benchmark.h>

#include "bench/kernel_sets.h"

#include <random>
#include <vector>

#include "imgproc/filters.h"
#include "imgproc/pipelines.h"
#include "imgproc/plane_ops.h"
#include "imgproc/ratio_edges.h"
#include "testsupport/tile_plane.h"

namespace {

using Plane = std::vector<unsigned char>;

// The leading :: is needed: inside this namespace the plain name finds this two-argument function
// first, and the call with three arguments would not compile. The 17 is the same as in
// bench_baselines.cpp, so times for equal sizes in the two files come from the same planes and can
// be set side by side.
Plane tilePlane(int w, int h) { return ::tilePlane(w, h, 17); }

using PlaneFn = void (*)(unsigned char* src, unsigned char* dst, int w, int h);

// Shared by the benchmarks of this file, so that a fast path and its reference differ in nothing
// but the function called. The sizes come from the registration: range(0) is the width, range(1)
// the height.
void runPlane(benchmark::State& state, PlaneFn fn) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // Both buffers are made before the loop, so allocation and drawing the tiles are not timed.
    // The source is not redrawn between iterations; a function that wrote to src would hand its
    // own changes to the next round.
    Plane src = tilePlane(w, h), dst(src.size());
    for (auto _ : state) {
        fn(src.data(), dst.data(), w, h);
        // The pointer escapes here and the clobber below makes the compiler treat the plane as
        // read, so the stores cannot be dropped as dead although nothing looks at the result.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // One item is one pixel, so rates of different sizes compare directly: 1200 x 600 adds 720000
    // items per iteration. The iteration count comes first in the product, which keeps it in 64
    // bits.
    state.SetItemsProcessed(state.iterations() * w * h);
}

// The argument orders of the pipelines and the fixed parameters of the filters, as the
// pipelines use them.
void localisation(unsigned char* s, unsigned char* d, int w, int h) { preImageProcess(w, h, s, d); }
// The pipelines take the sizes before the planes, the filters after them. These wrappers bring
// both to the one PlaneFn order; source and destination have the same type, so swapping them would
// still compile.
void localisationRef(unsigned char* s, unsigned char* d, int w, int h) { reference::preImageProcess(w, h, s, d); }
void matching(unsigned char* s, unsigned char* d, int w, int h) { preImageProcessForMathing(w, h, s, d); }
void matchingRef(unsigned char* s, unsigned char* d, int w, int h) { reference::preImageProcessForMathing(w, h, s, d); }
// The last argument must stay equal in a wrapper and its Ref twin, here 2 and 2, or the pair would
// time different work.
void gaussian(unsigned char* s, unsigned char* d, int w, int h) { filterGaussian(s, d, w, h, 2); }
void gaussianRef(unsigned char* s, unsigned char* d, int w, int h) { reference::filterGaussian(s, d, w, h, 2); }
// Prewitt and Sobel are the same function, told apart by the last argument alone: 2 here, 1 for
// Sobel below.
void prewitt(unsigned char* s, unsigned char* d, int w, int h) { filterEdge(s, d, w, h, 2); }
void prewittRef(unsigned char* s, unsigned char* d, int w, int h) { reference::filterEdge(s, d, w, h, 2); }
void sobel(unsigned char* s, unsigned char* d, int w, int h) { filterEdge(s, d, w, h, 1); }
void sobelRef(unsigned char* s, unsigned char* d, int w, int h) { reference::filterEdge(s, d, w, h, 1); }
void highPass(unsigned char* s, unsigned char* d, int w, int h) { filterHighPass(s, d, w, h, 96); }
void highPassRef(unsigned char* s, unsigned char* d, int w, int h) { reference::filterHighPass(s, d, w, h, 96); }
void binarize(unsigned char* s, unsigned char* d, int w, int h) { binarizeImage(s, d, w, h, 64); }
void binarizeRef(unsigned char* s, unsigned char* d, int w, int h) { reference::binarizeImage(s, d, w, h, 64); }
// The X and Y detectors get the same three parameters (1.05f, 3, 0), so their times differ by
// direction and not by setting.
void edgeX(unsigned char* s, unsigned char* d, int w, int h) { differentialEdgeX(s, d, w, h, 1.05f, 3, 0); }
void edgeXRef(unsigned char* s, unsigned char* d, int w, int h) { reference::differentialEdgeX(s, d, w, h, 1.05f, 3, 0); }
void edgeY(unsigned char* s, unsigned char* d, int w, int h) { differentialEdgeY(s, d, w, h, 1.05f, 3, 0); }
void edgeYRef(unsigned char* s, unsigned char* d, int w, int h) { reference::differentialEdgeY(s, d, w, h, 1.05f, 3, 0); }

void BM_preImageProcess(benchmark::State& s) { runPlane(s, localisation); }
void BM_preImageProcess_reference(benchmark::State& s) { runPlane(s, localisationRef); }
void BM_preImageProcessForMathing(benchmark::State& s) { runPlane(s, matching); }
void BM_preImageProcessForMathing_reference(benchmark::State& s) { runPlane(s, matchingRef); }
void BM_filterGaussian(benchmark::State& s) { runPlane(s, gaussian); }
void BM_filterGaussian_reference(benchmark::State& s) { runPlane(s, gaussianRef); }
void BM_filterEdge_prewitt(benchmark::State& s) { runPlane(s, prewitt); }
void BM_filterEdge_prewitt_reference(benchmark::State& s) { runPlane(s, prewittRef); }
void BM_filterEdge_sobel(benchmark::State& s) { runPlane(s, sobel); }
void BM_filterEdge_sobel_reference(benchmark::State& s) { runPlane(s, sobelRef); }
void BM_filterHighPass(benchmark::State& s) { runPlane(s, highPass); }
void BM_filterHighPass_reference(benchmark::State& s) { runPlane(s, highPassRef); }
void BM_binarizeImage(benchmark::State& s) { runPlane(s, binarize); }
void BM_binarizeImage_reference(benchmark::State& s) { runPlane(s, binarizeRef); }
// filterNegative has no parameter to fix and already has the PlaneFn order, so it is passed
// without a wrapper.
void BM_filterNegative(benchmark::State& s) { runPlane(s, filterNegative); }
void BM_filterNegative_reference(benchmark::State& s) { runPlane(s, reference::filterNegative); }
void BM_differentialEdgeX(benchmark::State& s) { runPlane(s, edgeX); }
void BM_differentialEdgeX_reference(benchmark::State& s) { runPlane(s, edgeXRef); }
void BM_differentialEdgeY(benchmark::State& s) { runPlane(s, edgeY); }
void BM_differentialEdgeY_reference(benchmark::State& s) { runPlane(s, edgeYRef); }

// The macro text starts with -> because it is pasted behind BENCHMARK(...) and continues that
// expression; the semicolon is left to the place of use. The pipelines also get the 160-row band,
// the filters just the crop.
#define TAVREL_PIPELINE_SIZES ->Args({1200, 160})->Args({1200, 600})
#define TAVREL_CROP_SIZE ->Args({1200, 600})
BENCHMARK(BM_preImageProcess) TAVREL_PIPELINE_SIZES;
BENCHMARK(BM_preImageProcess_reference) TAVREL_PIPELINE_SIZES;
BENCHMARK(BM_preImageProcessForMathing) TAVREL_PIPELINE_SIZES;
BENCHMARK(BM_preImageProcessForMathing_reference) TAVREL_PIPELINE_SIZES;
BENCHMARK(BM_filterGaussian) TAVREL_CROP_SIZE;
BENCHMARK(BM_filterGaussian_reference) TAVREL_CROP_SIZE;
BENCHMARK(BM_filterEdge_prewitt) TAVREL_CROP_SIZE;
BENCHMARK(BM_filterEdge_prewitt_reference) TAVREL_CROP_SIZE;
BENCHMARK(BM_filterEdge_sobel) TAVREL_CROP_SIZE;
BENCHMARK(BM_filterEdge_sobel_reference) TAVREL_CROP_SIZE;
BENCHMARK(BM_filterHighPass) TAVREL_CROP_SIZE;
BENCHMARK(BM_filterHighPass_reference) TAVREL_CROP_SIZE;
BENCHMARK(BM_binarizeImage) TAVREL_CROP_SIZE;
BENCHMARK(BM_binarizeImage_reference) TAVREL_CROP_SIZE;
BENCHMARK(BM_filterNegative) TAVREL_CROP_SIZE;
BENCHMARK(BM_filterNegative_reference) TAVREL_CROP_SIZE;
BENCHMARK(BM_differentialEdgeX) TAVREL_CROP_SIZE;
BENCHMARK(BM_differentialEdgeX_reference) TAVREL_CROP_SIZE;
BENCHMARK(BM_differentialEdgeY) TAVREL_CROP_SIZE;
BENCHMARK(BM_differentialEdgeY_reference) TAVREL_CROP_SIZE;

}  // namespace

// The fast paths once per kernel set.
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_preImageProcess, TAVREL_PIPELINE_SIZES);
// The size macros are handed on as an argument, so these runs use the same sizes as the plain
// registrations above. Sobel, binarize, negative and the Y detector are not in this list and have
// their plain registration alone.
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_preImageProcessForMathing, TAVREL_PIPELINE_SIZES);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_filterGaussian, TAVREL_CROP_SIZE);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_filterEdge_prewitt, TAVREL_CROP_SIZE);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_filterHighPass, TAVREL_CROP_SIZE);
TAVREL_BENCHMARK_PER_KERNEL_SET(BM_differentialEdgeX, TAVREL_CROP_SIZE);

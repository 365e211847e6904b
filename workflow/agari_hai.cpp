// The winning-hand record, agariMain (the band workflow on the gray crop) and the C++ part of
// the winning-hand detection entry.
//
// The fast agariMain reads a band that lies wholly inside the crop in place and copies only a
// band reaching outside it; one band plane serves the three walks in turn as their edge plane and
// then the three bands in turn as their processed plane, made only when their tiles are cut, and
// the pipelines keep only a few rows of their own. The fast entry makes one scratch block per
// call, sized from the crop: the gray crop (with rows of 0 below it, so that the called-tile band
// is read in place too), then the band workflow's scratch, whose room the preview's rows take
// over. The preview is made row by row into the caller's output, and the tile images are cut
// straight into theirs; only when an output is too short for what was found (the call is then
// refused) do the tile images get a block of their own.
#include "workflow/agari_hai.h"
#include "workflow/workflow_steps.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imgproc/pipelines.h"
#include "nv21/nv21.h"
#include "locate/hand_row.h"
#include "locate/normalise.h"
#include "core/tavrel_log.h"

namespace {

constexpr int kTehaiCapacity = 14;
constexpr int kDoraCapacity = 12;
constexpr int kNakiCapacity = 16;

void logEntries(const HiStatus* list, int count) {
    for (int i = 0; i < count; ++i) {
        const HiStatus& s = list[i];
        LOGV("pos (%d %d) size (%d %d) signal=%d naki =%d", s.x, s.y, s.w, s.h, s.signal, s.naki);
    }
}

// Copies crop row r to band row r - top when the band covers it.
void cutRow(const unsigned char* gray, int w, int r, int top, int rows, unsigned char* band) {
    if (r >= top && r < top + rows) {
        std::memcpy(band + static_cast<long>(r - top) * w, gray + static_cast<long>(r) * w, static_cast<size_t>(w));
    }
}

void logBanner(int w, int h, int doraY, int tehaiY, int nakiY, int guideY) {
    LOGV("agari main... %d %d  doraY=%d tehaiY=%d nakiY=%d %d WAKU_%d\n", w, h, doraY, tehaiY, nakiY, guideY, guideY);
}

// Whether a band of `rows` rows from `top` lies wholly inside a crop of h rows, so that the
// crop's own rows serve as its plane.
bool bandInside(int h, int top, int rows) { return top >= 0 && static_cast<long>(top) + rows <= h; }

// One band of the gray plane (`h` readable rows: the crop's, then any rows of 0 below it) as a
// plane of w x rows: those rows themselves when the band lies inside them, else `copy` (room for
// w x rows bytes) filled with the band, its rows outside them 0.
unsigned char* bandPlane(unsigned char* gray, int w, int h, int top, int rows, unsigned char* copy) {
    if (bandInside(h, top, rows)) return gray + static_cast<long>(top) * w;
    for (int r = 0; r < rows; ++r) {
        const int src = top + r;
        unsigned char* row = copy + static_cast<long>(r) * w;
        if (src >= 0 && src < h) {
            std::memcpy(row, gray + static_cast<long>(src) * w, static_cast<size_t>(w));
        } else {
            std::memset(row, 0, static_cast<size_t>(w));
        }
    }
    return copy;
}

}  // namespace

AgariHai::AgariHai() : doraHai{}, tehaiHai{}, nakiHai{}, doraNum(0), tehaiNum(0), nakiNum(0) {
    for (int i = 0; i < 17; ++i) {
        haiCodes1[i] = kCodeListEnd;
        haiCodes2[i] = kCodeListEnd;
    }
}

void AgariHai::showHaiStatus() {
    LOGV("FOUND! Dora =%d TEHAI =%d NAKI =%d\n", doraNum, tehaiNum, nakiNum);
    LOGV("----   DORA ---- \n");
    logEntries(doraHai, doraNum);
    LOGV("----   TEHAI -----\n");
    logEntries(tehaiHai, tehaiNum);
    LOGV("----   NAKI -----\n");
    logEntries(nakiHai, nakiNum);
}

namespace {

// The scratch bytes of the fast band workflow beside a gray plane of h readable rows: a copy of
// each band that reaches outside those rows, the one band plane that the three walks take in
// turn for their edge planes and then the three bands for their processed planes, and the
// matching pipeline's rows.
uint64_t bandScratchBytes(int h, int w, int doraY, int tehaiY, int nakiY, int guideY) {
    const int planes = 1 + !bandInside(h, tehaiY, guideY) + !bandInside(h, doraY, guideY) + !bandInside(h, nakiY, guideY);
    const uint64_t band = w > 0 && guideY > 0 ? static_cast<uint64_t>(w) * guideY : 0;
    return planes * band + static_cast<uint64_t>(preImageProcessForMathingScratchBytes(w));
}

// The fast band workflow on `scratch`, room for bandScratchBytes(readable, ...); `gray` holds
// the h crop rows and below them rows of 0, `readable` in all.
// `storeFor(band, count)` gives the store of a band (0 hand, 1 dora, 2 called) once its count
// is known: room for `count` tile images and at least one, the image the dump hook is handed.
//
// Every band's processed plane is made only when its tiles are cut, in the plane its walk used:
// the matching pipeline logs nothing but its first line, which stands where the straightforward
// workflow runs it, and the processed planes feed nothing but the cutting.
template <class StoreFor>
int agariBands(int w, int h, int readable, unsigned char* gray, AgariHai& record, int doraY, int tehaiY, int nakiY,
               int guideY, unsigned char* scratch, StoreFor storeFor) {
    const long bandSize = w > 0 && guideY > 0 ? static_cast<long>(w) * guideY : 0;
    logBanner(w, h, doraY, tehaiY, nakiY, guideY);

    unsigned char* copies = scratch;
    auto band = [&](int top) {
        unsigned char* plane = bandPlane(gray, w, readable, top, guideY, copies);
        if (plane == copies) copies += bandSize;
        return plane;
    };
    unsigned char* const tehai = bandSize > 0 ? band(tehaiY) : nullptr;
    unsigned char* const dora = bandSize > 0 ? band(doraY) : nullptr;
    unsigned char* const naki = bandSize > 0 ? band(nakiY) : nullptr;
    unsigned char* const plane = copies;  // each walk's edge plane, then each processed band
    unsigned char* const rows = plane + bandSize;

    for (int k = 0; k < 3; ++k) logPipelineStart(w, guideY);

    int firstHeight = 0;  // not used here
    record.tehaiNum = extractAgariHaiInto(w, guideY, tehai, record.tehaiHai, 0, firstHeight, plane);
    LOGV("FOUND TEHAIHAI %d\n", record.tehaiNum);
    record.doraNum = extractAgariHaiInto(w, guideY, dora, record.doraHai, 1, firstHeight, plane);
    LOGV("FOUND DORA %d\n", record.doraNum);
    record.nakiNum = extractAgariHaiInto(w, guideY, naki, record.nakiHai, 2, firstHeight, plane);
    LOGV("FOUND NAKI %d\n", record.nakiNum);

    const int size = static_cast<int>(bandSize);
    u_wtfile(tehai, "tehai.raw", size);
    u_wtfile(dora, "dora.raw", size);
    u_wtfile(naki, "naki.raw", size);

    unsigned char* tehaiStore = storeFor(0, record.tehaiNum);
    unsigned char* doraStore = storeFor(1, record.doraNum);
    unsigned char* nakiStore = storeFor(2, record.nakiNum);
    auto arrange = [&](unsigned char* source, int count, unsigned char* store, HiStatus* list) {
        PlaneRows processed(plane, w);  // every byte written by the matching pipeline
        preImageProcessForMathingRows(w, guideY, source, rows, processed);
        arrangeHai(w, guideY, plane, count, store, list);
    };
    arrange(tehai, record.tehaiNum, tehaiStore, record.tehaiHai);
    arrange(dora, record.doraNum, doraStore, record.doraHai);
    arrange(naki, record.nakiNum, nakiStore, record.nakiHai);

    u_wtfile(tehaiStore, "tehaihai1st.raw", kTileBytes);
    u_wtfile(nakiStore, "naki1st.raw", kTileBytes);
    u_wtfile(doraStore, "dora1st.raw", kTileBytes);

    return record.doraNum + record.tehaiNum + record.nakiNum;
}

// a + b, or std::bad_alloc when the sum does not fit a size_t.
size_t addSize(size_t a, uint64_t b) {
    if (b > SIZE_MAX - a) throw std::bad_alloc();
    return a + static_cast<size_t>(b);
}

}  // namespace

int agariMain(int w, int h, unsigned char* gray, AgariHai& record, int doraY, int tehaiY, int nakiY, int guideY,
              unsigned char* tehaiStore, unsigned char* doraStore, unsigned char* nakiStore) {
    const std::unique_ptr<unsigned char[]> block(
        new unsigned char[addSize(0, bandScratchBytes(h, w, doraY, tehaiY, nakiY, guideY))]);
    unsigned char* const stores[3] = {tehaiStore, doraStore, nakiStore};
    return agariBands(w, h, h, gray, record, doraY, tehaiY, nakiY, guideY, block.get(),
                      [&stores](int band, int) { return stores[band]; });
}

void HandDetection::preview(PlaneRowSink& out) const {
    preImageProcessRows(cropW, cropH, gray, previewRows, out);
}

HandDetection detectWinningHandInScratch(const unsigned char* frame, int64_t frameLength, int width, int height,
                                         int cropX, int cropY, int cropW, int cropH, AgariHai& record,
                                         const HandOutputs* outputs) {
    const size_t area = cropW > 0 && cropH > 0 ? static_cast<size_t>(cropW) * cropH : 0;
    const HandBands b = handBands(cropH);
    // The planes' block: the gray crop and below it rows of 0 down to the lowest band's last row,
    // so that every band starting inside the crop is read in place; then the band workflow's
    // scratch, whose room the preview's rows take over once the bands are done.
    int lowest = cropH;
    for (int top : {b.doraY, b.tehaiY, b.nakiY}) {
        if (top >= 0 && top + b.guideY > lowest) lowest = top + b.guideY;
    }
    const size_t below = cropW > 0 && cropH > 0 ? static_cast<size_t>(cropW) * (lowest - cropH) : 0;
    const uint64_t bands = bandScratchBytes(lowest, cropW, b.doraY, b.tehaiY, b.nakiY, b.guideY);
    const uint64_t previewBytes = static_cast<uint64_t>(preImageProcessScratchBytes(cropW));
    const size_t region = addSize(0, bands > previewBytes ? bands : previewBytes);

    HandDetection d;
    d.block.reset(new unsigned char[addSize(addSize(area, below), region)]);
    unsigned char* const gray = d.block.get();  // the crop all written by the crop conversion
    std::memset(gray + area, 0, below);
    unsigned char* const scratch = gray + area + below;

    LOGV("******   START AGARI MAIN ********\n");
    FastWorkflowSteps::crop(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray);
    LOGV("doraY=%d tehaiY=%d nakiY=%d,guideY=%d\n", b.doraY, b.tehaiY, b.nakiY, b.guideY);
    // The stores are asked for once the three counts are known (after the last walk): the
    // outputs when they hold them all, else a block of their own with each band's images and
    // room for one where none was found.
    d.result = agariBands(cropW, cropH, lowest, gray, record, b.doraY, b.tehaiY, b.nakiY, b.guideY, scratch,
                          [&d, &record, outputs](int band, int) -> unsigned char* {
                              const int counts[3] = {record.tehaiNum, record.doraNum, record.nakiNum};
                              if (band == 0 && outputs != nullptr) {
                                  bool fit = outputs->rectangles >= static_cast<int64_t>(counts[0]) + counts[1] + counts[2];
                                  for (int k = 0; k < 3; ++k)
                                      fit = fit && outputs->imageBytes[k] >= static_cast<int64_t>(counts[k]) * kTileBytes;
                                  d.storesAreOutputs = fit;
                              }
                              if (d.storesAreOutputs) {
                                  d.stores[band] = outputs->images[band];
                                  return outputs->images[band];
                              }
                              size_t images[3];
                              for (int k = 0; k < 3; ++k) images[k] = static_cast<size_t>(counts[k] > 1 ? counts[k] : 1);
                              if (!d.storeBlock) {
                                  d.storeBlock.reset(new unsigned char[(images[0] + images[1] + images[2]) * kTileBytes]);
                              }
                              unsigned char* store = d.storeBlock.get();
                              for (int k = 0; k < band; ++k) store += images[k] * kTileBytes;
                              d.stores[band] = store;
                              return store;
                          });
    LOGV("Agari result is %d\n", d.result);
    record.showHaiStatus();
    // The preview's log line stands here; its rows are made by preview(), which allocates nothing.
    logPipelineStart(cropW, cropH);
    d.gray = gray;
    d.previewRows = scratch;
    d.cropW = cropW;
    d.cropH = cropH;
    return d;
}

int detectWinningHand(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                      int cropW, int cropH, AgariHai& record, std::vector<unsigned char>& tehaiStore,
                      std::vector<unsigned char>& doraStore, std::vector<unsigned char>& nakiStore,
                      std::vector<unsigned char>& processed) {
    HandDetection d = detectWinningHandInScratch(frame, frameLength, width, height, cropX, cropY, cropW, cropH, record);
    // The stores first, each block freed as soon as it is copied out.
    std::vector<unsigned char>* const stores[3] = {&tehaiStore, &doraStore, &nakiStore};
    const int counts[3] = {record.tehaiNum, record.doraNum, record.nakiNum};
    for (int k = 0; k < 3; ++k) {
        stores[k]->assign(static_cast<size_t>(counts[k] > 1 ? counts[k] : 1) * kTileBytes, 0);
        std::memcpy(stores[k]->data(), d.stores[k], static_cast<size_t>(counts[k]) * kTileBytes);
    }
    d.storeBlock.reset();
    const size_t area = cropW > 0 && cropH > 0 ? static_cast<size_t>(cropW) * cropH : 0;
    processed.assign(area, 0);
    PlaneRows rows(processed.data(), cropW);
    d.preview(rows);
    return d.result;
}

namespace {

// The reference entry's work, on the straightforward functions all the way down.
struct ReferenceWorkflow : ReferenceWorkflowSteps {
    // Stores for as many tile images as each band can hold, as the entry's scratch.
    static int agari(int w, int h, unsigned char* gray, AgariHai& record, const HandBands& b,
                     std::vector<unsigned char>& tehai, std::vector<unsigned char>& dora,
                     std::vector<unsigned char>& naki) {
        tehai.assign(static_cast<size_t>(kTehaiCapacity) * kTileBytes, 0);
        dora.assign(static_cast<size_t>(kDoraCapacity) * kTileBytes, 0);
        naki.assign(static_cast<size_t>(kNakiCapacity) * kTileBytes, 0);
        return reference::agariMain(w, h, gray, record, b.doraY, b.tehaiY, b.nakiY, b.guideY, tehai.data(),
                                    dora.data(), naki.data());
    }
};

template <class Steps>
int handWorkflow(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                 int cropW, int cropH, AgariHai& record, std::vector<unsigned char>& tehaiStore,
                 std::vector<unsigned char>& doraStore, std::vector<unsigned char>& nakiStore,
                 std::vector<unsigned char>& processed) {
    const size_t area = cropW > 0 && cropH > 0 ? static_cast<size_t>(cropW) * cropH : 0;
    const std::unique_ptr<unsigned char[]> gray(new unsigned char[area]);  // all written by the crop conversion

    LOGV("******   START AGARI MAIN ********\n");
    Steps::crop(frame, frameLength, width, height, cropX, cropY, cropW, cropH, gray.get());
    const HandBands bands = handBands(cropH);
    LOGV("doraY=%d tehaiY=%d nakiY=%d,guideY=%d\n", bands.doraY, bands.tehaiY, bands.nakiY, bands.guideY);

    const int result = Steps::agari(cropW, cropH, gray.get(), record, bands, tehaiStore, doraStore, nakiStore);
    LOGV("Agari result is %d\n", result);
    record.showHaiStatus();
    processed.assign(area, 0);
    Steps::preview(cropW, cropH, gray.get(), processed.data());
    return result;
}

}  // namespace

namespace reference {

int agariMain(int w, int h, unsigned char* gray, AgariHai& record, int doraY, int tehaiY, int nakiY, int guideY,
              unsigned char* tehaiStore, unsigned char* doraStore, unsigned char* nakiStore) {
    const long bandSize = w > 0 && guideY > 0 ? static_cast<long>(w) * guideY : 0;
    std::vector<unsigned char> tehai(static_cast<size_t>(bandSize));
    std::vector<unsigned char> dora(static_cast<size_t>(bandSize));
    std::vector<unsigned char> naki(static_cast<size_t>(bandSize));
    std::vector<unsigned char> processedTehai(static_cast<size_t>(bandSize));
    std::vector<unsigned char> processedDora(static_cast<size_t>(bandSize));
    std::vector<unsigned char> processedNaki(static_cast<size_t>(bandSize));

    logBanner(w, h, doraY, tehaiY, nakiY, guideY);

    // One pass over the crop; a row may belong to two bands, and band rows outside the crop
    // keep their 0.
    for (int r = 0; r < h && bandSize > 0; ++r) {
        cutRow(gray, w, r, tehaiY, guideY, tehai.data());
        cutRow(gray, w, r, doraY, guideY, dora.data());
        cutRow(gray, w, r, nakiY, guideY, naki.data());
    }

    reference::preImageProcessForMathing(w, guideY, tehai.data(), processedTehai.data());
    reference::preImageProcessForMathing(w, guideY, dora.data(), processedDora.data());
    reference::preImageProcessForMathing(w, guideY, naki.data(), processedNaki.data());

    int firstHeight = 0;  // not used here
    record.tehaiNum = reference::extractAgariHai(w, guideY, tehai.data(), record.tehaiHai, 0, firstHeight);
    LOGV("FOUND TEHAIHAI %d\n", record.tehaiNum);
    record.doraNum = reference::extractAgariHai(w, guideY, dora.data(), record.doraHai, 1, firstHeight);
    LOGV("FOUND DORA %d\n", record.doraNum);
    record.nakiNum = reference::extractAgariHai(w, guideY, naki.data(), record.nakiHai, 2, firstHeight);
    LOGV("FOUND NAKI %d\n", record.nakiNum);

    const int size = static_cast<int>(bandSize);
    u_wtfile(tehai.data(), "tehai.raw", size);
    u_wtfile(dora.data(), "dora.raw", size);
    u_wtfile(naki.data(), "naki.raw", size);
    u_wtfile(processedTehai.data(), "processedTehai.raw", size);
    u_wtfile(processedDora.data(), "processedDora.raw", size);
    u_wtfile(processedNaki.data(), "processedNaki.raw", size);

    reference::arrangeHai(w, guideY, processedTehai.data(), record.tehaiNum, tehaiStore, record.tehaiHai);
    reference::arrangeHai(w, guideY, processedDora.data(), record.doraNum, doraStore, record.doraHai);
    reference::arrangeHai(w, guideY, processedNaki.data(), record.nakiNum, nakiStore, record.nakiHai);

    u_wtfile(tehaiStore, "tehaihai1st.raw", kTileBytes);
    u_wtfile(nakiStore, "naki1st.raw", kTileBytes);
    u_wtfile(doraStore, "dora1st.raw", kTileBytes);

    return record.doraNum + record.tehaiNum + record.nakiNum;
}

int detectWinningHand(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                      int cropW, int cropH, AgariHai& record, std::vector<unsigned char>& tehaiStore,
                      std::vector<unsigned char>& doraStore, std::vector<unsigned char>& nakiStore,
                      std::vector<unsigned char>& processed) {
    return handWorkflow<ReferenceWorkflow>(frame, frameLength, width, height, cropX, cropY, cropW, cropH, record,
                                           tehaiStore, doraStore, nakiStore, processed);
}

}  // namespace reference

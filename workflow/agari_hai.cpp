// The winning-hand record, agariMain (the band workflow on the gray crop) and the C++ part of
// the winning-hand detection entry.
//
// The fast agariMain reads a band that lies wholly inside the crop in place and copies only a
// band reaching outside it; everything else it allocates lives only as long as it is needed.
#include "workflow/agari_hai.h"
#include "workflow/workflow_steps.h"

#include <cstring>
#include <memory>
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

// One band of the crop as a plane of w x rows: the crop's own rows when the band lies inside
// it, else a copy whose rows outside the crop are 0.
class Band {
public:
    Band(unsigned char* gray, int w, int h, int top, int rows, long size) {
        if (size <= 0) return;
        if (top >= 0 && static_cast<long>(top) + rows <= h) {
            data_ = gray + static_cast<long>(top) * w;
            return;
        }
        copy_.assign(static_cast<size_t>(size), 0);
        for (int r = top < 0 ? 0 : top; r < h && r < top + rows; ++r) cutRow(gray, w, r, top, rows, copy_.data());
        data_ = copy_.data();
    }
    unsigned char* data() const { return data_; }

private:
    std::vector<unsigned char> copy_;
    unsigned char* data_ = nullptr;
};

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

// The fast band workflow. `storeFor(band, count)` gives the store of a band (0 hand, 1 dora,
// 2 called) once its count is known: room for `count` tile images and at least one, the image
// the dump hook is handed.
template <class StoreFor>
int agariBands(int w, int h, unsigned char* gray, AgariHai& record, int doraY, int tehaiY, int nakiY, int guideY,
               StoreFor storeFor) {
    const long bandSize = w > 0 && guideY > 0 ? static_cast<long>(w) * guideY : 0;
    logBanner(w, h, doraY, tehaiY, nakiY, guideY);

    const Band tehai(gray, w, h, tehaiY, guideY, bandSize);
    const Band dora(gray, w, h, doraY, guideY, bandSize);
    const Band naki(gray, w, h, nakiY, guideY, bandSize);
    // Every byte of these is written by the matching pipeline.
    const std::unique_ptr<unsigned char[]> processedTehai(new unsigned char[static_cast<size_t>(bandSize)]);
    const std::unique_ptr<unsigned char[]> processedDora(new unsigned char[static_cast<size_t>(bandSize)]);
    const std::unique_ptr<unsigned char[]> processedNaki(new unsigned char[static_cast<size_t>(bandSize)]);

    preImageProcessForMathing(w, guideY, tehai.data(), processedTehai.get());
    preImageProcessForMathing(w, guideY, dora.data(), processedDora.get());
    preImageProcessForMathing(w, guideY, naki.data(), processedNaki.get());

    int firstHeight = 0;  // not used here
    record.tehaiNum = extractAgariHai(w, guideY, tehai.data(), record.tehaiHai, 0, firstHeight);
    LOGV("FOUND TEHAIHAI %d\n", record.tehaiNum);
    record.doraNum = extractAgariHai(w, guideY, dora.data(), record.doraHai, 1, firstHeight);
    LOGV("FOUND DORA %d\n", record.doraNum);
    record.nakiNum = extractAgariHai(w, guideY, naki.data(), record.nakiHai, 2, firstHeight);
    LOGV("FOUND NAKI %d\n", record.nakiNum);

    const int size = static_cast<int>(bandSize);
    u_wtfile(tehai.data(), "tehai.raw", size);
    u_wtfile(dora.data(), "dora.raw", size);
    u_wtfile(naki.data(), "naki.raw", size);
    u_wtfile(processedTehai.get(), "processedTehai.raw", size);
    u_wtfile(processedDora.get(), "processedDora.raw", size);
    u_wtfile(processedNaki.get(), "processedNaki.raw", size);

    unsigned char* tehaiStore = storeFor(0, record.tehaiNum);
    unsigned char* doraStore = storeFor(1, record.doraNum);
    unsigned char* nakiStore = storeFor(2, record.nakiNum);
    arrangeHai(w, guideY, processedTehai.get(), record.tehaiNum, tehaiStore, record.tehaiHai);
    arrangeHai(w, guideY, processedDora.get(), record.doraNum, doraStore, record.doraHai);
    arrangeHai(w, guideY, processedNaki.get(), record.nakiNum, nakiStore, record.nakiHai);

    u_wtfile(tehaiStore, "tehaihai1st.raw", kTileBytes);
    u_wtfile(nakiStore, "naki1st.raw", kTileBytes);
    u_wtfile(doraStore, "dora1st.raw", kTileBytes);

    return record.doraNum + record.tehaiNum + record.nakiNum;
}

}  // namespace

int agariMain(int w, int h, unsigned char* gray, AgariHai& record, int doraY, int tehaiY, int nakiY, int guideY,
              unsigned char* tehaiStore, unsigned char* doraStore, unsigned char* nakiStore) {
    unsigned char* const stores[3] = {tehaiStore, doraStore, nakiStore};
    return agariBands(w, h, gray, record, doraY, tehaiY, nakiY, guideY,
                      [&stores](int band, int) { return stores[band]; });
}

namespace {

// The two versions of the entry's work differ only in the functions they call.
struct FastWorkflow : FastWorkflowSteps {
    // Each store sized for what its band found, and made only then.
    static int agari(int w, int h, unsigned char* gray, AgariHai& record, const HandBands& b,
                     std::vector<unsigned char>& tehai, std::vector<unsigned char>& dora,
                     std::vector<unsigned char>& naki) {
        std::vector<unsigned char>* const stores[3] = {&tehai, &dora, &naki};
        return agariBands(w, h, gray, record, b.doraY, b.tehaiY, b.nakiY, b.guideY, [&stores](int band, int count) {
            stores[band]->assign(static_cast<size_t>(count > 1 ? count : 1) * kTileBytes, 0);
            return stores[band]->data();
        });
    }
};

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
    // Made only now, so that it never lives beside the band planes.
    processed.assign(area, 0);
    Steps::preview(cropW, cropH, gray.get(), processed.data());
    return result;
}

}  // namespace

int detectWinningHand(const unsigned char* frame, int64_t frameLength, int width, int height, int cropX, int cropY,
                      int cropW, int cropH, AgariHai& record, std::vector<unsigned char>& tehaiStore,
                      std::vector<unsigned char>& doraStore, std::vector<unsigned char>& nakiStore,
                      std::vector<unsigned char>& processed) {
    return handWorkflow<FastWorkflow>(frame, frameLength, width, height, cropX, cropY, cropW, cropH, record,
                                      tehaiStore, doraStore, nakiStore, processed);
}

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

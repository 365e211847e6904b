// The winning-hand record and agariMain, the band workflow on the gray crop.
#include "jni/agari_hai.h"

#include <cstring>
#include <vector>

#include "imgproc/pipelines.h"
#include "locate/hand_row.h"
#include "locate/normalise.h"
#include "tavrel_log.h"

namespace {

// count is the only loop bound, so it must not exceed the list it goes with: 12 dora, 14 tehai or
// 16 naki entries.
void logEntries(const HiStatus* list, int count) {
    for (int i = 0; i < count; ++i) {
        const HiStatus& s = list[i];
        LOGV("pos (%d %d) size (%d %d) signal=%d naki =%d", s.x, s.y, s.w, s.h, s.signal, s.naki);
    }
}

// Copies crop row r to band row r - top when the band covers it.
void cutRow(const unsigned char* gray, int w, int r, int top, int rows, unsigned char* band) {
    // With top 100 and rows 40, crop row 120 lands in band row 20 and crop row 140 is skipped. A
    // negative top works too: with top -5, crop row 0 lands in band row 5.
    if (r >= top && r < top + rows) {
        std::memcpy(band + static_cast<long>(r - top) * w, gray + static_cast<long>(r) * w, static_cast<size_t>(w));
    }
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

// The three stores are handed to u_wtfile with kTileBytes at the end even when a band's count is
// 0, so each must be at least that long. gray is read as h rows of w bytes with no padding.
int agariMain(int w, int h, unsigned char* gray, AgariHai& record, int doraY, int tehaiY, int nakiY, int guideY,
              unsigned char* tehaiStore, unsigned char* doraStore, unsigned char* nakiStore) {
    // A non-positive w or guideY gives 0, which keeps a negative size from turning into a huge
    // size_t; the vectors are then empty and the copy loop is skipped. For w 640 and guideY 80
    // each band takes 51200 bytes.
    const long bandSize = w > 0 && guideY > 0 ? static_cast<long>(w) * guideY : 0;
    // The six buffers are allocated before the record or a store is touched, so a bad_alloc here
    // leaves the outputs as they were.
    std::vector<unsigned char> tehai(static_cast<size_t>(bandSize));
    std::vector<unsigned char> dora(static_cast<size_t>(bandSize));
    std::vector<unsigned char> naki(static_cast<size_t>(bandSize));
    std::vector<unsigned char> processedTehai(static_cast<size_t>(bandSize));
    std::vector<unsigned char> processedDora(static_cast<size_t>(bandSize));
    std::vector<unsigned char> processedNaki(static_cast<size_t>(bandSize));

    LOGV("agari main... %d %d  doraY=%d tehaiY=%d nakiY=%d %d WAKU_%d\n", w, h, doraY, tehaiY, nakiY, guideY, guideY);

    // One pass over the crop; a row may belong to two bands, and band rows outside the crop
    // keep their 0.
    for (int r = 0; r < h && bandSize > 0; ++r) {
        cutRow(gray, w, r, tehaiY, guideY, tehai.data());
        cutRow(gray, w, r, doraY, guideY, dora.data());
        cutRow(gray, w, r, nakiY, guideY, naki.data());
    }

    // Each processed band has the same w x guideY layout as its raw band, so tile positions found
    // in one hold in the other.
    preImageProcessForMathing(w, guideY, tehai.data(), processedTehai.data());
    preImageProcessForMathing(w, guideY, dora.data(), processedDora.data());
    preImageProcessForMathing(w, guideY, naki.data(), processedNaki.data());

    int firstHeight = 0;  // not used here
    // Each count and list must be filled before the arrangeHai calls below, which take both. The
    // number after the list differs per band: 0 tehai, 1 dora, 2 naki.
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
    u_wtfile(processedTehai.data(), "processedTehai.raw", size);
    u_wtfile(processedDora.data(), "processedDora.raw", size);
    u_wtfile(processedNaki.data(), "processedNaki.raw", size);

    // From here on the pixels come from the processed bands, while the positions are those found
    // on the raw ones.
    arrangeHai(w, guideY, processedTehai.data(), record.tehaiNum, tehaiStore, record.tehaiHai);
    arrangeHai(w, guideY, processedDora.data(), record.doraNum, doraStore, record.doraHai);
    arrangeHai(w, guideY, processedNaki.data(), record.nakiNum, nakiStore, record.nakiHai);

    u_wtfile(tehaiStore, "tehaihai1st.raw", kTileBytes);
    u_wtfile(nakiStore, "naki1st.raw", kTileBytes);
    u_wtfile(doraStore, "dora1st.raw", kTileBytes);

    return record.doraNum + record.tehaiNum + record.nakiNum;
}

// Sample sheet extraction: slot by slot, row by row, over the sheet's edge plane.
//
// The walk is written once and run on two sets of steps: the fast pipeline and search for the
// exported function, the straightforward ones for reference::extractSampleHai.
#include "locate/sample_sheet.h"

#include <cstddef>
#include <memory>

#include "imgproc/pipelines.h"
#include "locate/rect_search.h"
#include "locate/row_frame.h"
#include "locate/walk_steps.h"
#include "core/tavrel_log.h"

namespace {

constexpr int kRows = 4;
constexpr int kColumns = 9;
constexpr int kRowStartWindow = 10;
constexpr int kSlotWindow = 3;
constexpr int kSlotMinPower = 80;  // a slot needs more than this

// The walk on `edge`, room for the sheet's edge plane (every byte written by the pipeline).
template <class Steps>
int walkSheetOn(int width, int height, unsigned char* gray, HiStatus* list, unsigned char* edge) {
    Steps::edges(width, height, gray, edge);

    HiStatus frame{};
    forkSystemMain(gray, width, height, frame);
    const int firstW = frame.w / kColumns;
    const int firstH = frame.h / kRows;
    LOGV("*****Welcome to Extracttion Hai\n");
    LOGV("FirstHai (%d %d) (%d %d) =%d\n", 255, frame.x, frame.y, firstW, firstH);
    LOGV("-----Caliculation -----------n");

    int x = frame.x, y = frame.y, w = firstW, h = firstH;
    int count = 0;
    bool failed = false;
    for (int j = 0; j < kRows && !failed; ++j) {
        HiStatus rowFirst{};
        for (int i = 0; i < kColumns; ++i) {
            if (x < 0 || y < 0 || x + w >= width || y + h >= height) {
                count += i;
                LOGV("Error Extract Hai (%d %d)= (%d %d ) : (%d  %d)\n", i, j, x, y, w, h);
                failed = true;
                break;
            }
            LOGV("j=%d i=%d ", i, j);
            const int window = i == 0 ? kRowStartWindow : kSlotWindow;
            const HiStatus found = Steps::position(edge, width, height, x, y, w, h, window);
            if (found.signal <= kSlotMinPower) {
                count += i;
                LOGV("The signal is lower Threshold %d \n", found.signal);
                failed = true;
                break;
            }
            list[kColumns * j + i] = found;
            if (i == 0) rowFirst = found;
            x = found.x + found.w;
            y = found.y;
            w = found.w;
            h = found.h;
        }
        if (failed) break;
        count += kColumns;
        // The next row starts below this row's first slot, not its last.
        x = rowFirst.x;
        y = rowFirst.y + rowFirst.h;
        w = rowFirst.w;
        h = rowFirst.h;
        LOGV(" Extract Hai = (%d %d ) : (%d  %d)\n", rowFirst.x, y, rowFirst.w, rowFirst.h);
    }

    LOGV("SUCCESS!valid_count=%d;", count);
    for (int k = 0; k < count; ++k) {
        ChangeView(edge, width, height, list[k].x, list[k].y, list[k].w, list[k].h, 1);
    }
    u_wtfile(edge, "judgeImgResult.raw", width * height);
    LOGV(" prgram end\n");
    return count;
}

template <class Steps>
int walkSheet(int width, int height, unsigned char* gray, HiStatus* list) {
    const long size = width > 0 && height > 0 ? static_cast<long>(width) * height : 0;
    const std::unique_ptr<unsigned char[]> edge(new unsigned char[static_cast<size_t>(size)]);
    return walkSheetOn<Steps>(width, height, gray, list, edge.get());
}

}  // namespace

int extractSampleHai(int width, int height, unsigned char* gray, HiStatus* list) {
    return walkSheet<FastWalkSteps>(width, height, gray, list);
}

int extractSampleHaiInto(int width, int height, unsigned char* gray, HiStatus* list, unsigned char* edge) {
    return walkSheetOn<FastWalkSteps>(width, height, gray, list, edge);
}

namespace reference {

int extractSampleHai(int width, int height, unsigned char* gray, HiStatus* list) {
    return walkSheet<ReferenceWalkSteps>(width, height, gray, list);
}

}  // namespace reference

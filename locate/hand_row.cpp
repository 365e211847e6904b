// Hand row extraction: row frame, first tile, then a walk from tile to tile along the band.
//
// The walk is written once and run on two sets of steps: the fast pipeline and searches for the
// exported function, the straightforward ones for reference::extractAgariHai.
#include "locate/hand_row.h"

#include <cstddef>
#include <memory>

#include "imgproc/pipelines.h"
#include "locate/existence.h"
#include "locate/rect_search.h"
#include "locate/row_frame.h"
#include "locate/walk_steps.h"
#include "core/tavrel_log.h"

namespace {

constexpr int kFirstWindow = 10;
constexpr int kStandingWindow = 5;
constexpr int kSidewaysWindow = 3;
constexpr int kFirstMinPower = 99;  // the first tile needs more than this
constexpr int kTileMinPower = 70;   // every later tile needs more than this
constexpr int kOutlineMinPower = 100;

// Most tiles stored for a mode, or 0 for a mode without a limit.
int modeLimit(int mode) {
    switch (mode) {
        case 0: return 14;
        case 1: return 12;
        case 2: return 16;
        default: return 0;
    }
}

const char* modeBanner(int mode) {
    switch (mode) {
        case 0: return "------TEHAI----\n";
        case 1: return "-------DORA----\n";
        case 2: return "------NAKI-----\n";
        default: return "mode Error\n";
    }
}

// The walk on `edge`, room for the band's edge plane (every byte written by the pipeline).
template <class Steps>
int walkBandOn(int width, int height, unsigned char* gray, HiStatus* list, int mode, int& firstHeight,
               unsigned char* edge) {
    LOGV("%s", modeBanner(mode));
    Steps::edges(width, height, gray, edge);
    LOGV("*****Welcome to Extracttion Hai...%d %d\n", width, height);

    HiStatus frame{};
    forkSystemMain(gray, width, height, frame);
    if (!(height / 2 <= frame.h && frame.h < height && frame.x <= width / 5)) {
        LOGV("ForkSystemError size over height= %d or invalid position pos.x =%d \n", frame.h, frame.x);
        return 0;
    }

    const int guessW = static_cast<int>(frame.h * 0.75);
    HiStatus first = Steps::first(edge, width, height, frame.x, frame.y, guessW, frame.h, kFirstWindow);
    LOGV("detect Hai No. (%d %d ) : (%d  %d) =max =%d\n", first.x, first.y, first.w, first.h, first.signal);
    firstHeight = first.h;
    if (first.signal <= kFirstMinPower) {
        LOGV("(%d %d) (%d %d) =%d\n", first.signal, first.x, first.y, first.w, first.h);
        return 0;
    }
    LOGV("***************************\n\n");

    int x = first.x, y = first.y, w = first.w, h = first.h;
    int count = 0;
    int used = 0;  // widths of the tiles stored before the current one
    int nakiTop = 0;
    const int limit = modeLimit(mode);
    for (;;) {
        if (x < 0 || y < 0 || x + w >= width || y + h >= height) {
            LOGV("Error Extract Hai No.%d (%d %d ) : (%d  %d)\n", count, x, y, w, h);
            break;
        }
        const int code = judgeExistence(edge, width, height, x, y, w, h, nakiTop);
        if (code == 1) {
            LOGV("no eisit Hai\n");
            break;
        }
        HiStatus found{};
        int naki = 0;
        if (code == 2) {
            LOGV("exist normalHai\n");
        } else {
            LOGV("exist NakiHai\n");
        }
        if (code == 3 && mode == 2) {
            LOGV("HERE Extract Hai No.%d (%d %d ) : (%d  %d)\n", count, x, y, w, h);
            // The tile lies on its side: width and height exchanged, from the called-tile top.
            found = Steps::position(edge, width, height, x, nakiTop, h, w, kSidewaysWindow);
            naki = 1;
        } else {
            found = Steps::position(edge, width, height, x, y, w, h, kStandingWindow);
        }
        if (found.signal <= kTileMinPower) {
            LOGV("HAI DETECT END count=%d\n", count);
            break;
        }
        list[count] = HiStatus{found.x, found.y, found.w, found.h, found.signal, naki, 0};
        ++count;
        if (used > frame.w) {
            LOGV("HAI TOTAL LENGTH END %d\n", used);
            break;
        }
        if (limit > 0) {
            if (count == limit) break;
        } else {
            LOGV("Error\n");
        }
        x = found.x + found.w;
        y = found.y;
        w = found.w;
        h = found.h;
        used += found.w;
    }

    LOGV("SUCCESS!valid_count=%d;", count);
    for (int i = 0; i < count; ++i) {
        if (list[i].signal > kOutlineMinPower) {
            ChangeView(edge, width, height, list[i].x, list[i].y, list[i].w, list[i].h, 1);
        }
    }
    u_wtfile(edge, "judgeImgResult.raw", width * height);
    LOGV(" prgram end\n");
    return count;
}

template <class Steps>
int walkBand(int width, int height, unsigned char* gray, HiStatus* list, int mode, int& firstHeight) {
    const long size = width > 0 && height > 0 ? static_cast<long>(width) * height : 0;
    const std::unique_ptr<unsigned char[]> edge(new unsigned char[static_cast<size_t>(size)]);
    return walkBandOn<Steps>(width, height, gray, list, mode, firstHeight, edge.get());
}

}  // namespace

int extractAgariHai(int width, int height, unsigned char* gray, HiStatus* list, int mode, int& firstHeight) {
    return walkBand<FastWalkSteps>(width, height, gray, list, mode, firstHeight);
}

int extractAgariHaiInto(int width, int height, unsigned char* gray, HiStatus* list, int mode, int& firstHeight,
                        unsigned char* edge) {
    return walkBandOn<FastWalkSteps>(width, height, gray, list, mode, firstHeight, edge);
}

namespace reference {

int extractAgariHai(int width, int height, unsigned char* gray, HiStatus* list, int mode, int& firstHeight) {
    return walkBand<ReferenceWalkSteps>(width, height, gray, list, mode, firstHeight);
}

}  // namespace reference

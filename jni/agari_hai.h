// The winning-hand record and the workflow on the gray crop that fills it: three bands cut at
// fixed rows, each band's tiles located and normalised. No JNI here: the command-line tool
// calls agariMain directly.
#pragma once

#include "tavrel_types.h"

// The tiles of one winning hand, in band coordinates, with their counts.
class AgariHai {
public:
    // Zeroes the three lists and counts and sets every element of both code arrays to 37.
    AgariHai();
    // Logs the counts, then a header and one line per used entry for dora, tehai and naki.
    void showHaiStatus();

    HiStatus doraHai[12];
    HiStatus tehaiHai[14];
    HiStatus nakiHai[16];
    int doraNum;
    int tehaiNum;
    int nakiNum;
    int haiCodes1[17];  // initialised to 37, otherwise unused
    int haiCodes2[17];  // initialised to 37, otherwise unused
};

// Bands of guideY rows (0 outside the crop); tiles found on raw bands, cut from processed ones. Returns the total.
int agariMain(int w, int h, unsigned char* gray, AgariHai& record, int doraY, int tehaiY, int nakiY, int guideY,
              unsigned char* tehaiStore, unsigned char* doraStore, unsigned char* nakiStore);

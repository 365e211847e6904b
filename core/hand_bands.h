// The three bands of a winning hand's crop, as the camera guide draws them: dora indicators at
// the top, the hand tiles in the middle, the called tiles at the bottom.
#pragma once

// Top rows and height of the three bands of a crop.
struct HandBands {
    int doraY;   // top row of the dora indicators' band
    int tehaiY;  // top row of the hand tiles' band
    int nakiY;   // top row of the called tiles' band
    int guideY;  // the height of every band (the name agariMain gives it)
};

// Bands of a crop cropH rows high: 0, (2 * cropH) / 5 - 10, (4 * cropH) / 5 - 10, each cropH / 4 + 10 rows.
HandBands handBands(int cropH);

// Thin straight line detection along rows and columns.
#pragma once

// Count of pixels > threshold along row y over columns x - h .. x + h (0 outside the row).
int getVerticalFeatureDetector(unsigned char* plane, int x, int y, int width, int height, int h, int threshold);
// Count of pixels > threshold along column x over rows y - h .. y + h (0 outside the column).
int getHorizonFeatureDetector(unsigned char* plane, int x, int y, int width, int height, int h, int threshold);
// Run-count plane (low 8 bits): along rows for selector 640, along columns otherwise. Returns 0.
int getLineFeatureImg(unsigned char* src, unsigned char* dst, int width, int height, int h, int threshold,
                      int selector);
// Binary map of runs with more than 2h - margin bright pixels and a run under h pixels one or
// two rows (columns) beside them, rows first, then columns. Returns 0.
int LineDetecotor(unsigned char* src, unsigned char* dst, int width, int height, int h, int threshold, int margin);

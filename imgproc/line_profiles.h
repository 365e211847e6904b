// Line profiles, the darkest-line decision, gap measurement and rotation.
#pragma once

// Plain copy of column x: line[i] = plane[x + i * width], i < n.
void getVerticalLine(unsigned char* plane, unsigned char* line, int x, int width, int n);
// Plain copy of row y: line[i] = plane[y * width + i], i < width.
void getHorizonLine(unsigned char* plane, unsigned char* line, int y, int width, int height);
// Per-row mean of columns first .. first + c - 1, read through getImageCheck (0 and a log line
// per position outside); c = 0 logs "Error:width is 0\n" and exits(0).
void getVerticalLine(unsigned char* plane, unsigned char* line, int width, int height, int first, int c);
// Per-column mean of rows first .. first + c - 1, read through getImageCheck (0 and a log line
// per position outside); c = 0 logs "Error:width is 0\n" and exits(0).
void getHorizonLine(unsigned char* plane, unsigned char* line, int width, int height, int first, int c);
// Darkest column (selector == height) or row of start .. end - 1, the first of equal means;
// copies its profile to best. Returns 0 and leaves best alone when the range is empty.
int getDecisionForHaiLength(unsigned char* plane, unsigned char* best, int width, int height, int start, int end,
                            int selector);
// Largest distance between consecutive non-zero entries of start .. end - 1, the first measured from 0.
int getHaiLength(unsigned char* line, int unused1, int unused2, int start, int end);
// Logs each entry divided by its local mean, positions outside the line counting 255; h = 0 logs
// "Error:no meaning\n" and exits(0).
void changePsrLne(unsigned char* line, int n, int h);
// Logs the entries of a line between "----show the line\n" and "----end\n".
void showLine(unsigned char* line, int n);
// Rotates a square of side s by `angle` degrees (clockwise for positive angles) about (s / 2, s / 2):
// each destination pixel takes the source at the truncated back-rotated position, 0 where that
// lies outside. Degrees are converted with the factor 0.0174532925.
void kaiten(unsigned char* src, unsigned char* dst, int s, float angle);
// Rotates a plane no taller than wide, set vertically centred on a black square; width < height exits(0).
void RotateImg(unsigned char* src, unsigned char* dst, int width, int height, float angle);

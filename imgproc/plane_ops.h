// Gray-plane access and point operations.
//
// filterNegative, binarizeImage and filterHighPass run the row kernels of plane_rows.h; the
// namespace `reference` holds their straightforward versions, which they match byte for byte.
//
// Whole-plane operations take (source, destination, width, height), visit the
// width * height elements in index order and do nothing when width * height <= 0.
// Point operations read only the element of the same index, so source and destination
// may be the same plane. Floating-point results stored as pixels are truncated.
#pragma once

// Pixel (x, y), or 0 outside the plane; never logs.
int getElement(unsigned char* plane, int x, int y, int width, int height);
// Pixel (x, y), or `outside` outside the plane, logging "Error %d %d\n" with x and y per miss.
int getImageCheck(unsigned char* plane, int x, int y, int width, int height, int outside);
// Copies width * height bytes from src to dst.
void CopyArray(unsigned char* src, unsigned char* dst, int width, int height);
// Sets the first n bytes to 0.
void InitialArray(unsigned char* plane, int n);
// Zeroes a frame n pixels wide around the plane (a frame wider than half the plane clears it all).
void CleanEdge(unsigned char* plane, int width, int height, int n);
// 255 - v.
void filterNegative(unsigned char* src, unsigned char* dst, int width, int height);
// 255 where v > threshold (strictly), else 0.
void binarizeImage(unsigned char* src, unsigned char* dst, int width, int height, int threshold);
// Stretches [t, 255] onto [0, 255] in double precision; t = 0 or 255 logs and writes nothing.
void filterHighPass(unsigned char* src, unsigned char* dst, int width, int height, int threshold);
// Stretches [low, high] onto [0, 255] in double precision; below low 0, above high 255, and a
// pixel on equal bounds 0.
void filterBandPass(unsigned char* src, unsigned char* dst, int width, int height, int low, int high);
// int sum of the first count bytes; 0 for count <= 0.
int getSum(unsigned char* buffer, int count);
// getSum converted to float, divided in single precision by the count; count must be positive.
float getAverage(unsigned char* buffer, int count);

namespace reference {
// Element-by-element versions of the point operations above.
void filterNegative(unsigned char* src, unsigned char* dst, int width, int height);
void binarizeImage(unsigned char* src, unsigned char* dst, int width, int height, int threshold);
void filterHighPass(unsigned char* src, unsigned char* dst, int width, int height, int threshold);
}  // namespace reference

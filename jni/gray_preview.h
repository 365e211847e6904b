// The preview the detection methods hand back: their processed gray crop as ARGB pixels.
#pragma once

#include <jni.h>

#include <cstddef>

// Writes `count` gray pixels as opaque ARGB, the gray level in each of red, green and blue.
inline void writeGrayPreview(const unsigned char* gray, size_t count, jint* argb) {
    for (size_t i = 0; i < count; ++i) argb[i] = static_cast<jint>(0xFF000000u + gray[i] * 0x010101u);
}

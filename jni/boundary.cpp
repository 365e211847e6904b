// Shared marshalling and boundary checks of the native methods; see boundary.h.
#include "jni/boundary.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/tavrel_log.h"

// The method pointer is kept, not copied, so the string must outlive the call object; a literal
// does.
JniCall::JniCall(JNIEnv* env, const char* method) : env_(env), method_(method) {}

// Runs for refused calls as well. Mode 0 copies the elements back when the VM handed out a copy
// and then frees that copy, so whatever was written to a pinned array reaches Java. Entries whose
// pin failed have null elements and are skipped, as there is nothing to release.
JniCall::~JniCall() {
    for (int i = 0; i < pinCount_; ++i) {
        Pin& p = pins_[i];
        if (p.elements == nullptr) continue;
        switch (p.kind) {
            case kBytes:
                env_->ReleaseByteArrayElements(static_cast<jbyteArray>(p.array), static_cast<jbyte*>(p.elements), 0);
                break;
            case kInts:
                env_->ReleaseIntArrayElements(static_cast<jintArray>(p.array), static_cast<jint*>(p.elements), 0);
                break;
            case kFlags:
                env_->ReleaseBooleanArrayElements(static_cast<jbooleanArray>(p.array),
                                                  static_cast<jboolean*>(p.elements), 0);
                break;
        }
    }
}

// ok_ is not consulted here, so arrays after a refused one are still pinned and later released;
// refuse keeps the log to the first failure.
void* JniCall::pinArray(jarray array, Kind kind, const char* name) {
    if (pinCount_ == kMaxPins) {
        refuse("%s: too many arrays\n", name);
        return nullptr;
    }
    // The slot is taken before the null test, with null elements and length -1, so a failed pin
    // still has an entry that the destructor skips and lengthOf answers with -1. The name pointer
    // is stored as it is and must stay valid as long as this object.
    Pin& p = pins_[pinCount_++];
    p = Pin{array, nullptr, kind, name, -1};
    if (array == nullptr) {
        refuse("%s is null\n", name);
        return nullptr;
    }
    p.length = env_->GetArrayLength(array);
    jboolean isCopy = JNI_FALSE;
    switch (kind) {
        case kBytes: p.elements = env_->GetByteArrayElements(static_cast<jbyteArray>(array), &isCopy); break;
        case kInts: p.elements = env_->GetIntArrayElements(static_cast<jintArray>(array), &isCopy); break;
        case kFlags: p.elements = env_->GetBooleanArrayElements(static_cast<jbooleanArray>(array), &isCopy); break;
    }
    if (p.elements == nullptr) {
        // A failed pin leaves an OutOfMemoryError pending; the call must not return into Java
        // with it set by us, so it is cleared and reported in the log instead.
        if (env_->ExceptionCheck()) env_->ExceptionClear();
        refuse("%s could not be pinned\n", name);
    }
    return p.elements;
}

unsigned char* JniCall::pinBytes(jbyteArray array, const char* name) {
    return static_cast<unsigned char*>(pinArray(array, kBytes, name));
}

jint* JniCall::pinInts(jintArray array, const char* name) { return static_cast<jint*>(pinArray(array, kInts, name)); }

jboolean* JniCall::pinFlags(jbooleanArray array, const char* name) {
    return static_cast<jboolean*>(pinArray(array, kFlags, name));
}

// Names are compared by content and the first match wins, so two arrays pinned under one name
// would both be answered with the first one's length.
int64_t JniCall::lengthOf(const char* name) const {
    for (int i = 0; i < pinCount_; ++i) {
        if (std::strcmp(pins_[i].name, name) == 0) return pins_[i].elements != nullptr ? pins_[i].length : -1;
    }
    return -1;
}

// Returns false in every case, so a check can end with "return refuse(...)". Once ok_ is false the
// message is dropped, which leaves the first cause in the log.
bool JniCall::refuse(const char* fmt, ...) {
    if (!ok_) return false;
    ok_ = false;
    // Formatted without operator new, so that a refusal cannot throw; longer messages than the
    // stack buffer (none today) are formatted on the C heap, or cut when even that fails.
    char small[512];
    va_list args;
    va_start(args, fmt);
    va_list probe;
    // vsnprintf uses up the va_list it is given, so the first attempt runs on a copy and args
    // stays fresh for a second pass.
    va_copy(probe, args);
    int n = std::vsnprintf(small, sizeof small, fmt, probe);
    va_end(probe);
    char* text = small;
    // n leaves out the terminating zero: a message of 511 characters fits the 512-byte buffer,
    // while one of 512 takes a heap block of 513.
    if (n >= static_cast<int>(sizeof small)) {
        char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (big != nullptr) {
            std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, args);
            text = big;
        }
    } else if (n < 0) {
        // After a formatting error the buffer's contents can't be relied on, so an empty text is
        // logged after the method name.
        small[0] = '\0';
    }
    va_end(args);
    LOGV("%s: %s", method_, text);
    if (text != small) std::free(text);
    return false;
}

// Unlike refuse, this logs even if a check has already failed. outOfMemory is tested first because
// guarded passes the bad_alloc object along with it.
void JniCall::failed(const std::exception* error, bool outOfMemory) {
    if (outOfMemory) {
        LOGV("%s: out of memory, nothing written\n", method_);
    } else if (error != nullptr) {
        LOGV("%s: internal error (%s), nothing written\n", method_, error->what());
    } else {
        LOGV("%s: internal error, nothing written\n", method_);
    }
    ok_ = false;
}

bool JniCall::needLength(const char* name, int64_t needed) {
    if (!ok_) return false;
    // A name that was never pinned gives -1, which fails even when needed is 0; the message then
    // keeps the general unit "elements".
    int64_t have = lengthOf(name);
    if (have >= needed) return true;
    const char* unit = "elements";
    for (int i = 0; i < pinCount_; ++i) {
        if (std::strcmp(pins_[i].name, name) == 0) {
            unit = pins_[i].kind == kBytes ? "bytes" : pins_[i].kind == kInts ? "ints" : "booleans";
        }
    }
    return refuse("%s holds %lld %s, %lld needed\n", name, static_cast<long long>(have), unit,
                  static_cast<long long>(needed));
}

bool JniCall::needPositive(const char* name, int value) {
    if (!ok_) return false;
    if (value > 0) return true;
    return refuse("%s is %d, must be positive\n", name, value);
}

bool JniCall::needRange(const char* name, int value, int lo, int hi) {
    if (!ok_) return false;
    if (value >= lo && value <= hi) return true;
    return refuse("%s is %d, must be %d to %d\n", name, value, lo, hi);
}

bool JniCall::needProduct(const char* nameA, int a, const char* nameB, int b, int& product) {
    if (!ok_) return false;
    // The product of two ints fits in 64 bits, so the comparison is exact: 50000 x 50000 =
    // 2500000000 is above INT_MAX and refused. Only the upper limit is tested, hence the need for
    // non-negative factors. product is left unwritten on refusal.
    int64_t p = static_cast<int64_t>(a) * b;
    if (p <= INT_MAX) {
        product = static_cast<int>(p);
        return true;
    }
    return refuse("%s %d x %s %d = %lld overflows int\n", nameA, a, nameB, b, static_cast<long long>(p));
}

bool JniCall::needFrame(const char* name, int width, int height) {
    if (!ok_) return false;
    // For 640 x 480 this is 307200 luma bytes plus 640 x 240 = 153600 chroma bytes, 460800 in all.
    // The int limit is tested before the array length, so an oversized frame is reported as such
    // and not as a short array.
    int64_t least = nv21Length(width, height);
    if (least > INT_MAX) {
        return refuse("a %dx%d frame needs %lld bytes, which overflows int\n", width, height,
                      static_cast<long long>(least));
    }
    return needLength(name, least);
}

bool JniCall::needCropInside(int width, int height, int cropX, int cropY, int cropW, int cropH) {
    if (!ok_) return false;
    // The sizes must be checked first, because rectInside looks only at the origin and the far
    // edges and would accept a negative width.
    if (!needPositive("cropW", cropW) || !needPositive("cropH", cropH)) return false;
    // The far edge may touch the frame's: in a 640-wide frame cropX 600 with cropW 40 passes, and
    // cropW 41 is refused.
    if (!rectInside(width, height, cropX, cropY, cropW, cropH)) {
        return refuse("crop (%d, %d) %dx%d does not lie inside the %dx%d frame\n", cropX, cropY, cropW, cropH, width,
                      height);
    }
    // Only the verdict matters; the area itself is discarded.
    int area = 0;
    return needProduct("cropW", cropW, "cropH", cropH, area);
}

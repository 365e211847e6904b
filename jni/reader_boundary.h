// The boundary of TavrelReader's native methods: bad arguments and failures become Java
// exceptions, never log lines or neutral results. TavrelScore's methods throw theirs through
// the same JavaFailure, throwFailure and failureOfCurrentException.
//
// A method checks its scalars, pins its arrays (PinnedBytes, released exactly once with mode 0
// when it goes out of scope, as the other native methods release theirs), works on the pinned
// bytes and records any refusal as a JavaFailure. Only after every pin is released does it
// throw the failure or build its result: JNI allows no other call while an exception is
// pending. Any C++ exception is caught inside the method and turned into a JavaFailure.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

// A Java exception to be thrown: its class and message (kNone: nothing to throw).
struct JavaFailure {
    enum Kind { kNone, kNullPointer, kIllegalArgument, kOutOfMemory, kIllegalState };
    Kind kind = kNone;
    std::string message;
    explicit operator bool() const { return kind != kNone; }
};

// The failure for the exception in flight inside a catch block: OutOfMemoryError for
// std::bad_alloc, IllegalStateException (with what()) for anything else.
JavaFailure failureOfCurrentException(const char* method);

// Throws the failure unless a Java exception is already pending (a failed pin or allocation
// left one: that one is kept).
void throwFailure(JNIEnv* env, const JavaFailure& failure);

// One byte[] pinned for the length of a scope; null (with the failure set) for a null array or
// a failed pin. An optional array may be null: data() is then null and nothing fails. Nothing
// is pinned once the failure is set.
class PinnedBytes {
public:
    PinnedBytes(JNIEnv* env, jbyteArray array, const char* name, JavaFailure& failure, bool optional = false);
    ~PinnedBytes();
    PinnedBytes(const PinnedBytes&) = delete;
    PinnedBytes& operator=(const PinnedBytes&) = delete;
    const unsigned char* data() const { return elements_; }
    int64_t length() const { return length_; }

private:
    JNIEnv* env_;
    jbyteArray array_;
    unsigned char* elements_ = nullptr;
    int64_t length_ = 0;
};

// Argument checks: each returns true when the argument is fine, else sets the failure
// (IllegalArgumentException, naming the argument and what was needed) and returns false.
bool needPositiveArg(const char* name, int value, JavaFailure& failure);
// The array is not null (NullPointerException naming it otherwise).
bool needArray(jarray array, const char* name, JavaFailure& failure);
// The byte[] holds an NV21 frame of width x height (both positive, its least length fits int).
bool needNv21(JNIEnv* env, jbyteArray frame, int width, int height, JavaFailure& failure);
// The guide rectangle has a positive size and lies wholly inside the width x height frame.
bool needGuideInside(int width, int height, int x, int y, int w, int h, JavaFailure& failure);

// The packed result the Java side turns into its result objects: numbers, reals, texts and
// optional bytes, returned as Object[] {int[], float[], String[], byte[] or null}.
struct PackedResult {
    std::vector<jint> ints;
    std::vector<jfloat> floats;
    std::vector<std::string> texts;
    bool hasBytes = false;
    std::vector<unsigned char> bytes;
};

// Builds the Object[] of a packed result; null with a Java exception pending when the JVM
// ran out of memory. Texts are passed as ASCII (other bytes become '?').
jobjectArray packResult(JNIEnv* env, const PackedResult& result);

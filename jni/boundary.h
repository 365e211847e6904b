// The marshalling every native method shares, and the checks it makes before any work.
//
// A JniCall pins the method's arrays in parameter order (one pin* call per array, in that
// order) and releases each pinned array exactly once with mode 0, in the same order, when it
// goes out of scope; declare it before any scratch so the scratch is freed first.
//
// The checks guard every access the workflow will make: a null array, a failed pin, an array
// shorter than what the call reads or writes, a non-positive size, a crop outside the frame,
// a count outside its range, a product that overflows int. The first failed check logs one line
// "<method>: <what> ..." and makes ok() false; later checks then do nothing and log nothing.
//
// guarded() runs a method's body so that no C++ exception leaves the method (see below).
#pragma once

#include <jni.h>

#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>

class JniCall {
public:
    JniCall(JNIEnv* env, const char* method);
    ~JniCall();
    JniCall(const JniCall&) = delete;
    JniCall& operator=(const JniCall&) = delete;

    // Pins an array; returns null (and refuses the call) for a null array or a failed pin.
    unsigned char* pinBytes(jbyteArray array, const char* name);
    jint* pinInts(jintArray array, const char* name);
    jboolean* pinFlags(jbooleanArray array, const char* name);

    // True while no check has failed.
    bool ok() const { return ok_; }

    // The array (already pinned under `name`) holds at least `needed` elements.
    bool needLength(const char* name, int64_t needed);
    // value > 0.
    bool needPositive(const char* name, int value);
    // lo <= value <= hi.
    bool needRange(const char* name, int value, int lo, int hi);
    // a * b fits in a Java int (a, b >= 0); writes the product.
    bool needProduct(const char* nameA, int a, const char* nameB, int b, int& product);
    // The NV21 frame of width x height (both positive): its least length fits an int and the
    // array holds it.
    bool needFrame(const char* name, int width, int height);
    // The crop lies wholly inside the width x height frame and cropW * cropH fits an int.
    bool needCropInside(int width, int height, int cropX, int cropY, int cropW, int cropH);
    // Refuses the call with a message of its own.
    bool refuse(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Element count of a pinned array, or -1 when no array was pinned under that name.
    int64_t lengthOf(const char* name) const;

    // Logs the one line of a call that ended in an exception ("<method>: out of memory, nothing
    // written" for std::bad_alloc) and refuses the call. Allocates nothing.
    void failed(const std::exception* error, bool outOfMemory);

private:
    enum Kind { kBytes, kInts, kFlags };
    struct Pin {
        jarray array;
        void* elements;
        Kind kind;
        const char* name;
        int64_t length;
    };
    void* pinArray(jarray array, Kind kind, const char* name);

    static constexpr int kMaxPins = 16;
    JNIEnv* env_;
    const char* method_;
    Pin pins_[kMaxPins];
    int pinCount_ = 0;
    bool ok_ = true;
};

// Least length of an NV21 frame: width * height luma bytes and one chroma row of width bytes
// for every two luma rows (rounded up).
inline int64_t nv21Length(int width, int height) {
    return static_cast<int64_t>(width) * height + static_cast<int64_t>(width) * ((static_cast<int64_t>(height) + 1) / 2);
}

// The w x h rectangle at (x, y) lies wholly inside the width x height frame (no int overflow).
inline bool rectInside(int width, int height, int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && static_cast<int64_t>(x) + w <= width && static_cast<int64_t>(y) + h <= height;
}

// Runs `body` (a native method's work: its pins, checks, workflow and the writing of its
// outputs) and keeps every C++ exception inside the method: an exception logs one line naming
// the method (failed() above) and the method returns 0 (nothing for a void method). The
// JniCall lives outside the body, so scratch made inside it is freed first and every pinned
// array is still released once, in parameter order, when the method returns. A body must make
// its last allocation before it writes its first output, so that a failed call writes nothing.
//
//   JniCall call(env, "TavrelDetector");
//   return guarded(call, [&]() -> jint { ...; return result; });
template <typename Body>
auto guarded(JniCall& call, Body&& body) noexcept -> decltype(body()) {
    using Result = decltype(body());
    try {
        return body();
    } catch (const std::bad_alloc& e) {
        call.failed(&e, true);
    } catch (const std::exception& e) {
        call.failed(&e, false);
    } catch (...) {
        call.failed(nullptr, false);
    }
    if constexpr (!std::is_void_v<Result>) return Result{};
}

// The boundary of TavrelReader's native methods; see reader_boundary.h.
#include "jni/reader_boundary.h"

#include <climits>
#include <exception>
#include <new>

#include "jni/boundary.h"

namespace {

JavaFailure argumentFailure(std::string message) {
    return JavaFailure{JavaFailure::kIllegalArgument, std::move(message)};
}

// Deletes a local reference when the scope ends (loops and early returns keep the JVM's
// local reference table small).
struct LocalRef {
    JNIEnv* env;
    jobject ref;
    ~LocalRef() {
        // A null ref is skipped, which lets packResult keep its result by clearing the field. JNI
        // permits DeleteLocalRef while an exception is pending, so this may run on the early
        // returns after a failed call.
        if (ref) env->DeleteLocalRef(ref);
    }
};

}  // namespace

// Call this only from inside a catch block: the bare throw rethrows the exception being handled,
// and with none it would end the process.
JavaFailure failureOfCurrentException(const char* method) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler has to come first or running
        // out of memory would be reported as an illegal state.
        return JavaFailure{JavaFailure::kOutOfMemory, std::string(method) + ": out of native memory"};
    } catch (const std::exception& e) {
        return JavaFailure{JavaFailure::kIllegalState, std::string(method) + ": " + e.what()};
    } catch (...) {
        return JavaFailure{JavaFailure::kIllegalState, std::string(method) + ": unexpected native failure"};
    }
}

// Does nothing when no failure is set. An exception already pending wins over the recorded
// failure, and FindClass and ThrowNew must not be called while one is pending.
void throwFailure(JNIEnv* env, const JavaFailure& failure) {
    if (!failure || env->ExceptionCheck()) return;
    // Also the name for kIllegalState, which reaches the default branch.
    const char* name = "java/lang/IllegalStateException";
    switch (failure.kind) {
        case JavaFailure::kNullPointer: name = "java/lang/NullPointerException"; break;
        case JavaFailure::kIllegalArgument: name = "java/lang/IllegalArgumentException"; break;
        case JavaFailure::kOutOfMemory: name = "java/lang/OutOfMemoryError"; break;
        default: break;
    }
    jclass type = env->FindClass(name);
    if (type == nullptr) return;  // FindClass left its own error pending
    env->ThrowNew(type, failure.message.c_str());
    env->DeleteLocalRef(type);
}

// The failure is shared by a run of pins and checks: once it is set, later pins do nothing, so the
// first problem is the one reported. A null array is accepted without a failure only when it is
// optional.
PinnedBytes::PinnedBytes(JNIEnv* env, jbyteArray array, const char* name, JavaFailure& failure, bool optional)
    : env_(env), array_(array) {
    if (failure || (array == nullptr && optional)) return;
    if (array == nullptr) {
        failure = JavaFailure{JavaFailure::kNullPointer, std::string(name) + " is null"};
        return;
    }
    length_ = env->GetArrayLength(array);
    jboolean isCopy = JNI_FALSE;
    elements_ = reinterpret_cast<unsigned char*>(env->GetByteArrayElements(array, &isCopy));
    if (elements_ == nullptr) {
        // The JVM left an OutOfMemoryError pending; throwFailure keeps it.
        failure = JavaFailure{JavaFailure::kOutOfMemory, std::string(name) + " could not be pinned"};
    }
}

PinnedBytes::~PinnedBytes() {
    // Mode 0 copies changes back to the Java array, if the JVM handed out a copy, and frees the
    // buffer. Writes through the pinned pointer therefore reach Java when this object is
    // destroyed.
    if (elements_) env_->ReleaseByteArrayElements(array_, reinterpret_cast<jbyte*>(elements_), 0);
}

// Returns false without a new message if a failure is already set, so checks can be chained and
// the first one stands.
bool needPositiveArg(const char* name, int value, JavaFailure& failure) {
    if (failure) return false;
    if (value > 0) return true;
    failure = argumentFailure(std::string(name) + " is " + std::to_string(value) + ", must be positive");
    return false;
}

bool needArray(jarray array, const char* name, JavaFailure& failure) {
    if (failure) return false;
    if (array != nullptr) return true;
    failure = JavaFailure{JavaFailure::kNullPointer, std::string(name) + " is null"};
    return false;
}

// The checks run in order: the array must be non-null before its length is read, and both sizes
// positive before the needed length is worked out.
bool needNv21(JNIEnv* env, jbyteArray frame, int width, int height, JavaFailure& failure) {
    if (!needArray(frame, "frame", failure) || !needPositiveArg("width", width, failure) ||
        !needPositiveArg("height", height, failure)) {
        return false;
    }
    // Kept in 64 bits because the need can exceed an int: at one and a half bytes per pixel,
    // 40000x40000 takes 2,400,000,000 bytes, above INT_MAX. Such a size gets its own message, as
    // no array could satisfy it.
    const int64_t least = nv21Length(width, height);
    if (least > INT_MAX) {
        failure = argumentFailure("a " + std::to_string(width) + "x" + std::to_string(height) +
                                  " NV21 frame needs more bytes than a Java array holds");
        return false;
    }
    const int64_t have = env->GetArrayLength(frame);
    // A longer frame is accepted; only a shorter one is refused.
    if (have < least) {
        failure = argumentFailure("frame holds " + std::to_string(have) + " bytes, " + std::to_string(least) +
                                  " needed for a " + std::to_string(width) + "x" + std::to_string(height) +
                                  " NV21 frame");
        return false;
    }
    return true;
}

// Checks the guide's own size first, then its place in the frame. The frame's width and height are
// not validated here; needNv21 does that.
bool needGuideInside(int width, int height, int x, int y, int w, int h, JavaFailure& failure) {
    if (!needPositiveArg("guide width", w, failure) || !needPositiveArg("guide height", h, failure)) return false;
    if (rectInside(width, height, x, y, w, h)) return true;
    failure = argumentFailure("guide rectangle (" + std::to_string(x) + ", " + std::to_string(y) + ") " +
                              std::to_string(w) + "x" + std::to_string(h) + " does not lie inside the " +
                              std::to_string(width) + "x" + std::to_string(height) + " frame");
    return false;
}

// Builds an Object[4]: ints, floats, texts, bytes. A null return means a JNI call failed and left
// its Java exception pending, so the caller should return without further JNI work.
jobjectArray packResult(JNIEnv* env, const PackedResult& result) {
    LocalRef objectType{env, env->FindClass("java/lang/Object")};
    if (objectType.ref == nullptr) return nullptr;
    LocalRef stringType{env, env->FindClass("java/lang/String")};
    if (stringType.ref == nullptr) return nullptr;
    // The element type is Object because the slots hold arrays of different types. All slots start
    // null, and slot 3 stays so when there are no bytes.
    jobjectArray out = env->NewObjectArray(4, static_cast<jclass>(objectType.ref), nullptr);
    if (out == nullptr) return nullptr;
    LocalRef outRef{env, out};

    LocalRef ints{env, env->NewIntArray(static_cast<jsize>(result.ints.size()))};
    if (ints.ref == nullptr) return nullptr;
    env->SetIntArrayRegion(static_cast<jintArray>(ints.ref), 0, static_cast<jsize>(result.ints.size()),
                           result.ints.data());
    env->SetObjectArrayElement(out, 0, ints.ref);
    // Storing an element can raise an exception, and most JNI functions must not be called with
    // one pending, so each store is checked before going on.
    if (env->ExceptionCheck()) return nullptr;

    LocalRef floats{env, env->NewFloatArray(static_cast<jsize>(result.floats.size()))};
    if (floats.ref == nullptr) return nullptr;
    env->SetFloatArrayRegion(static_cast<jfloatArray>(floats.ref), 0, static_cast<jsize>(result.floats.size()),
                             result.floats.data());
    env->SetObjectArrayElement(out, 1, floats.ref);
    if (env->ExceptionCheck()) return nullptr;

    LocalRef texts{env, env->NewObjectArray(static_cast<jsize>(result.texts.size()),
                                            static_cast<jclass>(stringType.ref), nullptr)};
    if (texts.ref == nullptr) return nullptr;
    for (size_t i = 0; i < result.texts.size(); ++i) {
        std::string ascii = result.texts[i];
        for (char& c : ascii) {
            if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') c = '?';
        }
        // Released at the end of each pass, so the number of live local references does not grow
        // with the number of texts.
        LocalRef text{env, env->NewStringUTF(ascii.c_str())};
        if (text.ref == nullptr) return nullptr;
        env->SetObjectArrayElement(static_cast<jobjectArray>(texts.ref), static_cast<jsize>(i), text.ref);
        if (env->ExceptionCheck()) return nullptr;
    }
    env->SetObjectArrayElement(out, 2, texts.ref);
    if (env->ExceptionCheck()) return nullptr;

    // hasBytes tells an empty byte array, stored with length 0, from none at all, left null.
    if (result.hasBytes) {
        LocalRef bytes{env, env->NewByteArray(static_cast<jsize>(result.bytes.size()))};
        if (bytes.ref == nullptr) return nullptr;
        env->SetByteArrayRegion(static_cast<jbyteArray>(bytes.ref), 0, static_cast<jsize>(result.bytes.size()),
                                reinterpret_cast<const jbyte*>(result.bytes.data()));
        env->SetObjectArrayElement(out, 3, bytes.ref);
        if (env->ExceptionCheck()) return nullptr;
    }
    // Without this the destructor of outRef would delete the reference being returned.
    outRef.ref = nullptr;  // handed to the caller
    return out;
}

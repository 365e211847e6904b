// A JNIEnv whose array pinning works as a virtual machine that never pins in place does: every
// Get<Type>ArrayElements mallocs a copy of the elements, every release with mode 0 copies it
// back and frees it. It records nothing, so a benchmark sees the cost of a native method with
// the marshalling a JVM gives it and no bookkeeping of its own.
#pragma once

#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

class CopyingJni {
public:
    CopyingJni() {
        std::memset(&table_, 0, sizeof table_);
        table_.reserved0 = this;
        table_.GetArrayLength = [](JNIEnv*, jarray a) -> jsize { return get(a)->length; };
        table_.GetByteArrayElements = [](JNIEnv*, jbyteArray a, jboolean* c) { return static_cast<jbyte*>(pin(a, c)); };
        table_.GetIntArrayElements = [](JNIEnv*, jintArray a, jboolean* c) { return static_cast<jint*>(pin(a, c)); };
        table_.GetBooleanArrayElements = [](JNIEnv*, jbooleanArray a, jboolean* c) {
            return static_cast<jboolean*>(pin(a, c));
        };
        table_.ReleaseByteArrayElements = [](JNIEnv*, jbyteArray a, jbyte* p, jint m) { release(a, p, m); };
        table_.ReleaseIntArrayElements = [](JNIEnv*, jintArray a, jint* p, jint m) { release(a, p, m); };
        table_.ReleaseBooleanArrayElements = [](JNIEnv*, jbooleanArray a, jboolean* p, jint m) { release(a, p, m); };
        table_.ExceptionCheck = [](JNIEnv*) -> jboolean { return JNI_FALSE; };
        table_.ExceptionClear = [](JNIEnv*) {};
        env_.functions = &table_;
    }
    CopyingJni(const CopyingJni&) = delete;
    CopyingJni& operator=(const CopyingJni&) = delete;

    JNIEnv* env() { return &env_; }

    jbyteArray bytes(const std::vector<unsigned char>& v) { return reinterpret_cast<jbyteArray>(make(v.data(), v.size())); }
    jintArray ints(const std::vector<jint>& v) {
        return reinterpret_cast<jintArray>(make(v.data(), v.size() * sizeof(jint), static_cast<int>(v.size())));
    }
    jbooleanArray flags(const std::vector<jboolean>& v) {
        return reinterpret_cast<jbooleanArray>(make(v.data(), v.size()));
    }
    // The elements of an int array as they are now.
    std::vector<jint> intsOf(jintArray a) {
        const Array* x = get(a);
        std::vector<jint> v(x->data.size() / sizeof(jint));
        if (!v.empty()) std::memcpy(v.data(), x->data.data(), x->data.size());
        return v;
    }

private:
    struct Array {
        std::vector<char> data;
        int length;
    };
    static Array* get(jarray a) { return reinterpret_cast<Array*>(a); }
    Array* make(const void* src, size_t bytes, int length = -1) {
        auto a = std::make_unique<Array>();
        a->data.resize(bytes);
        a->length = length < 0 ? static_cast<int>(bytes) : length;
        if (bytes) std::memcpy(a->data.data(), src, bytes);
        arrays_.push_back(std::move(a));
        return arrays_.back().get();
    }
    static void* pin(jarray ja, jboolean* isCopy) {
        Array* a = get(ja);
        void* copy = std::malloc(a->data.empty() ? 1 : a->data.size());
        if (copy != nullptr && !a->data.empty()) std::memcpy(copy, a->data.data(), a->data.size());
        if (isCopy) *isCopy = JNI_TRUE;
        return copy;
    }
    static void release(jarray ja, void* p, jint mode) {
        Array* a = get(ja);
        if (mode != JNI_ABORT && !a->data.empty()) std::memcpy(a->data.data(), p, a->data.size());
        if (mode != JNI_COMMIT) std::free(p);
    }

    JNINativeInterface_ table_;
    JNIEnv env_;
    std::vector<std::unique_ptr<Array>> arrays_;
};

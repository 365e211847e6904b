// A JNIEnv whose array functions are backed by plain C++ buffers and record every pin and
// release, so tests can check the marshalling: every array pinned once in parameter order and
// released once with mode 0 in the same order, on every path. Pinning hands out a copy, as a
// virtual machine may; release with mode 0 copies it back.
#pragma once

#include <jni.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class FakeJni {
public:
    struct Array {
        char kind;                // 'B' byte, 'I' int, 'Z' boolean
        std::vector<char> data;   // the Java array's elements
        int length;
        std::unique_ptr<char[]> pinned;  // the copy handed out while pinned
        int pins = 0, releases = 0;
    };
    struct Event {
        bool pin;
        const Array* array;
        int mode;
    };

    FakeJni() {
        std::memset(&table_, 0, sizeof table_);
        table_.reserved0 = this;
        table_.GetArrayLength = [](JNIEnv* e, jarray a) -> jsize { return self(e)->get(a)->length; };
        table_.GetByteArrayElements = [](JNIEnv* e, jbyteArray a, jboolean* c) {
            return reinterpret_cast<jbyte*>(self(e)->pin(a, c));
        };
        table_.GetIntArrayElements = [](JNIEnv* e, jintArray a, jboolean* c) {
            return reinterpret_cast<jint*>(self(e)->pin(a, c));
        };
        table_.GetBooleanArrayElements = [](JNIEnv* e, jbooleanArray a, jboolean* c) {
            return reinterpret_cast<jboolean*>(self(e)->pin(a, c));
        };
        table_.ReleaseByteArrayElements = [](JNIEnv* e, jbyteArray a, jbyte* p, jint m) { self(e)->release(a, p, m); };
        table_.ReleaseIntArrayElements = [](JNIEnv* e, jintArray a, jint* p, jint m) { self(e)->release(a, p, m); };
        table_.ReleaseBooleanArrayElements = [](JNIEnv* e, jbooleanArray a, jboolean* p, jint m) {
            self(e)->release(a, p, m);
        };
        table_.ExceptionCheck = [](JNIEnv*) -> jboolean { return JNI_FALSE; };
        table_.ExceptionClear = [](JNIEnv*) {};
        env_.functions = &table_;
    }
    FakeJni(const FakeJni&) = delete;
    FakeJni& operator=(const FakeJni&) = delete;

    JNIEnv* env() { return &env_; }

    jbyteArray bytes(std::vector<unsigned char> v) { return reinterpret_cast<jbyteArray>(make('B', v.data(), v.size(), 1)); }
    jintArray ints(std::vector<jint> v) { return reinterpret_cast<jintArray>(make('I', v.data(), v.size(), 4)); }
    jbooleanArray flags(std::vector<jboolean> v) { return reinterpret_cast<jbooleanArray>(make('Z', v.data(), v.size(), 1)); }

    // The elements of a Java array as they are now (what Java would see after the call).
    std::vector<unsigned char> bytesOf(jbyteArray a) { return as<unsigned char>(a); }
    std::vector<jint> intsOf(jintArray a) { return as<jint>(a); }
    std::vector<jboolean> flagsOf(jbooleanArray a) { return as<jboolean>(a); }

    const std::vector<Event>& events() const { return events_; }

    // Empty when the arrays, given in parameter order (null ones skipped by the caller), were
    // each pinned once in that order and then released once with mode 0 in that order, and
    // nothing else was pinned or released; otherwise what went wrong.
    std::string checkMarshalling(std::vector<const void*> order) const {
        std::vector<const Array*> expected;
        for (const void* a : order) expected.push_back(static_cast<const Array*>(a));
        size_t n = expected.size();
        if (events_.size() != 2 * n) return "expected " + std::to_string(2 * n) + " events, got " + std::to_string(events_.size());
        for (size_t i = 0; i < n; ++i) {
            if (!events_[i].pin || events_[i].array != expected[i]) return "pin " + std::to_string(i) + " out of order";
            const Event& r = events_[n + i];
            if (r.pin || r.array != expected[i]) return "release " + std::to_string(i) + " out of order";
            if (r.mode != 0) return "release " + std::to_string(i) + " with mode " + std::to_string(r.mode);
        }
        for (const auto& a : arrays_) {
            if (a->pins != a->releases) return "an array pinned " + std::to_string(a->pins) + " times was released " + std::to_string(a->releases) + " times";
        }
        return "";
    }

private:
    static FakeJni* self(JNIEnv* e) { return static_cast<FakeJni*>(const_cast<void*>(e->functions->reserved0)); }
    Array* get(jarray a) { return reinterpret_cast<Array*>(a); }
    static size_t unit(char kind) { return kind == 'I' ? 4 : 1; }

    Array* make(char kind, const void* src, size_t count, size_t size) {
        auto a = std::make_unique<Array>();
        a->kind = kind;
        a->length = static_cast<int>(count);
        a->data.resize(count * size);
        if (count) std::memcpy(a->data.data(), src, count * size);
        arrays_.push_back(std::move(a));
        return arrays_.back().get();
    }
    void* pin(jarray ja, jboolean* isCopy) {
        Array* a = get(ja);
        events_.push_back({true, a, 0});
        ++a->pins;
        a->pinned.reset(new char[a->data.size() + 1]);
        if (!a->data.empty()) std::memcpy(a->pinned.get(), a->data.data(), a->data.size());
        if (isCopy) *isCopy = JNI_TRUE;
        return a->pinned.get();
    }
    void release(jarray ja, void* p, jint mode) {
        Array* a = get(ja);
        events_.push_back({false, a, mode});
        ++a->releases;
        if (p == a->pinned.get() && mode != JNI_ABORT && !a->data.empty()) std::memcpy(a->data.data(), p, a->data.size());
    }
    template <typename T>
    std::vector<T> as(void* ja) {
        Array* a = static_cast<Array*>(ja);
        std::vector<T> v(a->data.size() / sizeof(T));
        if (!v.empty()) std::memcpy(v.data(), a->data.data(), a->data.size());
        return v;
    }

    JNINativeInterface_ table_;
    JNIEnv env_;
    std::vector<std::unique_ptr<Array>> arrays_;
    std::vector<Event> events_;
};

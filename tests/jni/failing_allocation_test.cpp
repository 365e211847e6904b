// Every native method under allocations that fail on demand: this binary replaces the global
// operator new with one that, when armed on the calling thread, throws std::bad_alloc at the
// N-th allocation. Each method runs with N = 0, 1, 2, ... until it completes; each failed call
// must let no exception out, release every array once in parameter order, leave every array as
// it was, log what a complete call logs up to the failure and then the one line
// "<method>: out of memory, nothing written", and return 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/tavrel_types.h"
#include "jni/boundary.h"
#include "jni/native_methods.h"
#include "locate/normalise.h"
#include "platform/hostlog.h"
#include "testsupport/fake_jni.h"
#include "testsupport/exact_scenes.h"

namespace {

// Allocations on this thread while armed, and how many may still succeed; the recording
// JNIEnv and the log capture suspend the count, since neither belongs to the library.
thread_local bool t_armed = false;
// Signed because it runs below zero: a refused allocation leaves it at -1 or less, and run() reads
// that sign to tell whether the call completed.
thread_local long long t_left = 0;
// Counts refused requests as well as granted ones, so a run without failures gives the number of
// points at which the call can be made to fail.
thread_local long t_counted = 0;
// A depth rather than a flag, so that a log line received inside a suspended array call does not
// resume counting too early.
thread_local int t_suspended = 0;

// Scope guard: counting resumes when the scope ends, also when it is left by an exception.
struct Suspend {
    Suspend() { ++t_suspended; }
    ~Suspend() { --t_suspended; }
};

void* allocate(std::size_t n) {
    if (t_armed && t_suspended == 0) {
        ++t_counted;
        // With t_left = 2 the first two requests pass and the third finds 0 and throws. The
        // counter only falls, so every later counted request in the same call fails too: cleanup
        // or logging after the first failure cannot allocate either.
        if (t_left-- <= 0) throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhaustion; asking for one byte keeps null
    // meaning failure.
    void* p = std::malloc(n ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

// Replacements of the global operators must be defined in the global namespace, which is why the
// unnamed namespace is closed around them. They serve the whole binary, gtest included, so
// counting has to be off except around the call under test.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// The nothrow forms must report failure as null; an exception leaving a noexcept function would
// end the program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
// Every replaced form of new takes its memory from malloc, so every form of delete, sized and
// nothrow included, must end in free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<unsigned char>;
using Ints = std::vector<jint>;
using Lines = std::vector<std::string>;

// A FakeJni whose array calls run with the failing allocator suspended, and the log lines.
class Harness {
public:
    // Copies the fake's function table and wraps the six calls that fetch or release arrays. The
    // other entries stay as the fake set them, and the fake's own table is left untouched.
    Harness() {
        table_ = *jni.env()->functions;
        // The wrappers are plain function pointers and cannot capture anything, so the original
        // table travels in this reserved slot, where real() finds it through the JNIEnv.
        table_.reserved1 = const_cast<JNINativeInterface_*>(jni.env()->functions);
        table_.GetByteArrayElements = [](JNIEnv* e, jbyteArray a, jboolean* c) {
            Suspend s;
            return real(e)->GetByteArrayElements(e, a, c);
        };
        table_.GetIntArrayElements = [](JNIEnv* e, jintArray a, jboolean* c) {
            Suspend s;
            return real(e)->GetIntArrayElements(e, a, c);
        };
        table_.GetBooleanArrayElements = [](JNIEnv* e, jbooleanArray a, jboolean* c) {
            Suspend s;
            return real(e)->GetBooleanArrayElements(e, a, c);
        };
        table_.ReleaseByteArrayElements = [](JNIEnv* e, jbyteArray a, jbyte* p, jint m) {
            Suspend s;
            real(e)->ReleaseByteArrayElements(e, a, p, m);
        };
        table_.ReleaseIntArrayElements = [](JNIEnv* e, jintArray a, jint* p, jint m) {
            Suspend s;
            real(e)->ReleaseIntArrayElements(e, a, p, m);
        };
        table_.ReleaseBooleanArrayElements = [](JNIEnv* e, jbooleanArray a, jboolean* p, jint m) {
            Suspend s;
            real(e)->ReleaseBooleanArrayElements(e, a, p, m);
        };
        // env_ points into this very object, as does the log handler's user pointer, so a copied
        // Harness would refer back to the original; copying is therefore deleted.
        env_.functions = &table_;
        lines_.reserve(4096);
        hostlog_set_handler(&Harness::receive, this);
    }
    // The handler holds a pointer to this object and must be gone before the object is.
    ~Harness() { hostlog_clear_handler(); }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Native methods have to be called with this environment. Through jni.env() the fake's own
    // allocations would be counted and made to fail.
    JNIEnv* env() { return &env_; }
    const Lines& lines() const { return lines_; }
    // Every array's elements as bytes.
    std::vector<Bytes> contents(const std::vector<jarray>& arrays) {
        // The cast only serves to read the elements as raw bytes whatever their type. This
        // allocates, so it belongs before arming or after disarming.
        std::vector<Bytes> out;
        for (jarray a : arrays) out.push_back(jni.bytesOf(reinterpret_cast<jbyteArray>(a)));
        return out;
    }

    FakeJni jni;

private:
    static const JNINativeInterface_* real(JNIEnv* e) {
        return static_cast<const JNINativeInterface_*>(e->functions->reserved1);
    }
    static void receive(int, const char*, const char* message, void* user) {
        // Storing the line allocates. Unsuspended, that would use up the call's allowance, and
        // after a failure the out-of-memory line itself could not be recorded.
        Suspend s;
        static_cast<Harness*>(user)->lines_.emplace_back(message);
    }
    JNINativeInterface_ table_;
    JNIEnv env_;
    Lines lines_;
};

// One native method: makes its arrays (in parameter order) in the harness and returns them
// with the function that calls the method on them.
struct Entry {
    // Also the prefix of the log line expected after a failure.
    const char* method;
    // Two stages, so that building the arrays and the closure happens unarmed and only the
    // returned function runs under the failing allocator.
    std::function<std::function<int()>(Harness&, std::vector<jarray>&)> prepare;
};

struct Outcome {
    int result = 0;
    long allocations = 0;
    // True when no allocation was refused, whatever the method returned.
    bool completed = false;
    Lines log;
    std::vector<Bytes> before, after;
    std::string marshalling;
};

// Runs the entry with allocation `failAt` failing (-1: none fails).
Outcome run(const Entry& e, long failAt) {
    // Each run gets its own arrays, log and fake, so nothing a failed call left behind reaches the
    // next one.
    Harness h;
    std::vector<jarray> arrays;
    std::function<int()> call = e.prepare(h, arrays);
    Outcome o;
    o.before = h.contents(arrays);
    t_counted = 0;
    // The large allowance is never used up in practice, yet the allocations are still counted.
    t_left = failAt < 0 ? (1LL << 62) : failAt;
    // Armed last, once the counters are set, so that the first counted request is the method's
    // own.
    t_armed = true;
    try {
        o.result = call();
    } catch (...) {
        // Disarmed before reporting, since building the failure message allocates.
        t_armed = false;
        ADD_FAILURE() << e.method << ": an exception left the method at allocation " << failAt;
    }
    // Must come before the copies below, which allocate as well.
    t_armed = false;
    o.allocations = t_counted;
    // A call that makes exactly failAt allocations ends with 0 left and counts as complete; one
    // more request would have left -1.
    o.completed = t_left >= 0;
    o.log = h.lines();
    o.after = h.contents(arrays);
    // The arrays were added in parameter order, which is the order the releases are checked
    // against.
    std::vector<const void*> order(arrays.begin(), arrays.end());
    o.marshalling = h.jni.checkMarshalling(order);
    return o;
}

// The order of the add calls is part of the test: it must follow the native method's parameters,
// since the release check uses it.
template <typename T>
jarray add(std::vector<jarray>& arrays, T array) {
    arrays.push_back(array);
    return array;
}

std::vector<Entry> entries() {
    std::vector<Entry> list;
    using Decoder = void (*)(JNIEnv*, jobject, jbyteArray, jint, jint, jintArray);
    const std::pair<const char*, Decoder> decoders[] = {
        {"decodeYUV2RGB", Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2RGB},
        {"decodeYUV2GRAY", Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2GRAY},
        {"decodeYUV2BIN", Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2BIN},
    };
    for (const auto& d : decoders) {
        Decoder fn = d.second;
        // fn is copied into the closure because the decoders array is gone by the time the entry
        // runs.
        list.push_back({d.first, [fn](Harness& h, std::vector<jarray>& a) -> std::function<int()> {
                            // A 6 by 4 frame at 12 bits per pixel takes 36 bytes and decodes to 24
                            // pixels. Output arrays start with a filler such as -7, so that a
                            // stray write shows up.
                            auto yuv = static_cast<jbyteArray>(add(a, h.jni.bytes(Bytes(6 * 4 * 3 / 2, 150))));
                            auto argb = static_cast<jintArray>(add(a, h.jni.ints(Ints(24, -7))));
                            JNIEnv* env = h.env();
                            // Captures the handles by value, since the locals of prepare are gone
                            // when this is called. The env pointer leads into the Harness, which
                            // run() keeps alive throughout.
                            return [=] {
                                fn(env, nullptr, yuv, 6, 4, argb);
                                // The decoders return nothing; 0 stands in so that the result
                                // check applies to every entry alike.
                                return 0;
                            };
                        }});
    }
    list.push_back({"TavrelDetector", [](Harness& h, std::vector<jarray>& a) -> std::function<int()> {
                        // Built once, on the first run, while the allocator is still unarmed, and
                        // then shared by the hundreds of runs that follow.
                        static const Plane s = sheetScene();
                        auto frame = static_cast<jbyteArray>(add(a, h.jni.bytes(frameWith(s, 640, 480, 20, 30))));
                        jintArray r[4];
                        for (jintArray& x : r) x = static_cast<jintArray>(add(a, h.jni.ints(Ints(36, -7))));
                        auto samples = static_cast<jbyteArray>(add(a, h.jni.bytes(Bytes(kSampleSetBytes, 0xAB))));
                        auto preview = static_cast<jintArray>(add(a, h.jni.ints(Ints(static_cast<size_t>(s.width) * s.height, -7))));
                        JNIEnv* env = h.env();
                        const int w = s.width, hh = s.height;
                        return [=] {
                            return Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(
                                env, nullptr, frame, 640, 480, 20, 30, w, hh, r[0], r[1], r[2], r[3], samples, preview);
                        };
                    }});
    list.push_back({"TavrelResultDetector", [](Harness& h, std::vector<jarray>& a) -> std::function<int()> {
                        static const Plane s = handScene();
                        auto frame = static_cast<jbyteArray>(add(a, h.jni.bytes(frameWith(s, 1240, 440, 20, 30))));
                        // Repeats the frame size and offset given to frameWith, followed by the
                        // scene's size; the two lines have to agree.
                        auto params = static_cast<jintArray>(add(a, h.jni.ints({1240, 440, 20, 30, s.width, s.height})));
                        jintArray r[4];
                        for (jintArray& x : r) x = static_cast<jintArray>(add(a, h.jni.ints(Ints(42, -7))));
                        // Spare parameters are registered too, because they are held to the same
                        // release order and must stay unchanged.
                        auto spareBytes = static_cast<jbyteArray>(add(a, h.jni.bytes({1, 2, 3})));
                        auto spareFlags = static_cast<jbooleanArray>(add(a, h.jni.flags({JNI_TRUE, JNI_FALSE})));
                        auto counts = static_cast<jintArray>(add(a, h.jni.ints(Ints(3, -7))));
                        auto tehai = static_cast<jbyteArray>(add(a, h.jni.bytes(Bytes(14 * kTileBytes, 0xAB))));
                        auto dora = static_cast<jbyteArray>(add(a, h.jni.bytes(Bytes(12 * kTileBytes, 0xAB))));
                        auto naki = static_cast<jbyteArray>(add(a, h.jni.bytes(Bytes(16 * kTileBytes, 0xAB))));
                        auto preview = static_cast<jintArray>(add(a, h.jni.ints(Ints(static_cast<size_t>(s.width) * s.height, -7))));
                        JNIEnv* env = h.env();
                        return [=] {
                            return Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultDetector(
                                env, nullptr, frame, params, r[0], r[1], r[2], r[3], spareBytes, spareFlags, counts, tehai,
                                dora, naki, preview);
                        };
                    }});
    list.push_back({"TavrelResultMatching", [](Harness& h, std::vector<jarray>& a) -> std::function<int()> {
                        Bytes samples(kSampleSetBytes), tiles(14 * kTileBytes);
                        // A fixed arithmetic pattern, so that each run sees the same input and its
                        // log can be compared with that of the complete run.
                        for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 7919 % 13) < 5 ? 255 : 0;
                        for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = (i * 104729 % 11) < 4 ? 255 : 0;
                        auto sampleSet = static_cast<jbyteArray>(add(a, h.jni.bytes(samples)));
                        auto tehaiCodes = static_cast<jbyteArray>(add(a, h.jni.bytes(Bytes(12, 99))));
                        auto doraCodes = static_cast<jbyteArray>(add(a, h.jni.bytes(Bytes(3, 99))));
                        auto nakiCodes = static_cast<jbyteArray>(add(a, h.jni.bytes(Bytes(4, 99))));
                        auto flag = static_cast<jbooleanArray>(add(a, h.jni.flags({JNI_FALSE})));
                        // The 14 matches the 14 tile images in tehai, while the zeros go with dora
                        // and naki arrays of a single byte.
                        auto counts = static_cast<jintArray>(add(a, h.jni.ints({14, 0, 0})));
                        auto tehai = static_cast<jbyteArray>(add(a, h.jni.bytes(tiles)));
                        auto dora = static_cast<jbyteArray>(add(a, h.jni.bytes({5})));
                        auto naki = static_cast<jbyteArray>(add(a, h.jni.bytes({6})));
                        auto spare = static_cast<jintArray>(add(a, h.jni.ints({7, 8})));
                        JNIEnv* env = h.env();
                        return [=] {
                            return Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultMatching(
                                env, nullptr, sampleSet, tehaiCodes, doraCodes, nakiCodes, flag, counts, tehai, dora, naki,
                                spare);
                        };
                    }});
    list.push_back({"TavrelComputeResult", [](Harness& h, std::vector<jarray>& a) -> std::function<int()> {
                        auto f1 = static_cast<jbooleanArray>(add(a, h.jni.flags({JNI_TRUE})));
                        auto c1 = static_cast<jbyteArray>(add(a, h.jni.bytes({1})));
                        auto c2 = static_cast<jbyteArray>(add(a, h.jni.bytes({2})));
                        auto c3 = static_cast<jbyteArray>(add(a, h.jni.bytes({3})));
                        auto f2 = static_cast<jbooleanArray>(add(a, h.jni.flags({JNI_FALSE})));
                        auto v = static_cast<jintArray>(add(a, h.jni.ints({9})));
                        JNIEnv* env = h.env();
                        return [=] {
                            Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelComputeResult(env, nullptr, f1, c1, c2, c3, f2, v);
                            return 0;
                        };
                    }});
    return list;
}

// The allocations to fail out of `total`: every one when there are few; otherwise the first
// and last 150 and 300 spread evenly between (the same code paths repeat in between).
std::vector<long> failurePoints(long total) {
    std::vector<long> points;
    const long kEach = 600, kEnds = 150, kSpread = 300;
    if (total <= kEach) {
        for (long n = 0; n < total; ++n) points.push_back(n);
        return points;
    }
    for (long n = 0; n < kEnds; ++n) points.push_back(n);
    // Dividing by kSpread + 1 keeps these points strictly between the two ends. For a total of 601
    // the middle gives 151 to 450 and the tail starts at 451, so nothing repeats and only 150 is
    // left out.
    for (long k = 1; k <= kSpread; ++k) points.push_back(kEnds + (total - 2 * kEnds) * k / (kSpread + 1));
    for (long n = total - kEnds; n < total; ++n) points.push_back(n);
    return points;
}

TEST(FailingAllocation, EveryMethodFailsCleanlyAtEveryAllocation) {
    for (const Entry& e : entries()) {
        SCOPED_TRACE(e.method);
        // The run without failures supplies both the number of allocations to try and the log that
        // failed runs are compared with.
        const Outcome full = run(e, -1);
        ASSERT_TRUE(full.completed);
        ASSERT_EQ(full.marshalling, "");
        const std::string failLine = std::string(e.method) + ": out of memory, nothing written\n";
        for (long n : failurePoints(full.allocations)) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(full.allocations) + " fails");
            const Outcome o = run(e, n);
            // Also confirms that the call is repeatable: it must reach allocation n again for the
            // failure to happen.
            ASSERT_FALSE(o.completed);
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.marshalling, "");
            // Comparing inside ASSERT_TRUE keeps gtest from printing whole image arrays when they
            // differ.
            ASSERT_TRUE(o.after == o.before) << "an array changed";
            ASSERT_FALSE(o.log.empty());
            EXPECT_EQ(o.log.back(), failLine);
            const Lines before(o.log.begin(), o.log.end() - 1);
            // std::equal below reads as many lines from full.log as before holds, so the length
            // has to be checked first.
            ASSERT_LE(before.size(), full.log.size());
            EXPECT_TRUE(std::equal(before.begin(), before.end(), full.log.begin())) << "the log before the failure differs";
            // Stops at the first bad point, as later ones would mostly repeat the same report.
            if (::testing::Test::HasFailure()) return;
        }
        // One allocation more than the call makes fails nothing: the same outputs and log.
        const Outcome again = run(e, full.allocations);
        // The allowance equals the need exactly, which checks the boundary of the count. For a
        // method that allocates nothing the loop above is empty, and this run shows that it
        // completes with no allowance at all.
        EXPECT_TRUE(again.completed);
        EXPECT_EQ(again.result, full.result);
        EXPECT_TRUE(again.after == full.after);
        EXPECT_EQ(again.log, full.log);
    }
}

// The detectors cut their tile images straight into the output arrays once the call has made
// its last allocation, so cutting must allocate nothing, for rectangles inside the plane, partly
// outside it or degenerate alike.
TEST(FailingAllocation, CuttingTileImagesAllocatesNothing) {
    const int pw = 120, ph = 100;
    std::vector<unsigned char> plane(static_cast<size_t>(pw) * ph, 255);
    // Read as left, top, width and height in the 120 by 100 plane: one inside, one past the top
    // left corner, one past the bottom right (100 + 40 and 70 + 50), one of zero and one of
    // negative width, and a one-pixel column ending exactly at the bottom edge, 4 + 96 = 100.
    std::vector<HiStatus> list = {
        {10, 5, 56, 80, 200, 0, 0}, {-5, -3, 30, 40, 0, 0, 0}, {100, 70, 40, 50, 0, 0, 0},
        {20, 20, 0, 30, 0, 0, 0},   {20, 20, -4, 30, 0, 0, 0}, {3, 4, 1, 96, 0, 0, 0},
    };
    // Allocated before arming, like the plane and the list, so that only arrangeHai itself is
    // measured.
    std::vector<unsigned char> store(list.size() * kTileBytes);
    t_counted = 0;
    t_left = 0;
    t_armed = true;
    bool threw = false;
    try {
        arrangeHai(pw, ph, plane.data(), static_cast<int>(list.size()), store.data(), list.data());
    } catch (...) {
        // Only a flag is set here; gtest's reporting may allocate and has to wait until the
        // allocator is disarmed.
        threw = true;
    }
    t_armed = false;
    EXPECT_FALSE(threw);
    // Catches what the flag cannot: a request that failed and was handled inside the call still
    // raises the count.
    EXPECT_EQ(t_counted, 0);
}

}  // namespace

// The NV21 decoders and the crop conversion: sizes, crop and frame bytes from the input. Checks
// that nothing reads or writes outside the buffers (the sanitizers), that the fast paths equal
// the reference byte for byte, and that the JNI decoders refuse what does not fit their arrays.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jni/native_methods.h"
#include "fuzz/fuzz_input.h"
#include "jni/boundary.h"
#include "nv21/nv21.h"
#include "testsupport/fake_jni.h"


namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Draws a frame and a crop that are valid by construction, so the decoders get no excuse to
// refuse, and compares each fast path with its reference on the same bytes.
void directCalls(FuzzInput& in) {
    int w = in.range(1, 96), h = in.range(1, 24);
    // One byte beyond nv21Length on some inputs, so that both the exact and a longer frame length
    // are tried.
    bool extraU = in.flag();
    int cx = in.range(0, w - 1), cy = in.range(0, h - 1);
    // The crop's size is bounded by what its origin leaves: with w = 10 and cx = 7, cw is 1 to 3,
    // so cx + cw never passes w.
    int cw = in.range(1, w - cx), ch = in.range(1, h - cy);
    std::vector<unsigned char> frame = in.bytes(static_cast<size_t>(nv21Length(w, h) + (extraU ? 1 : 0)));
    using Fn = void (*)(const unsigned char*, int64_t, int, int, int32_t*);
    // The two tables are paired by index, so an entry added or moved in one must change likewise
    // in the other.
    const Fn fast[] = {decodeNv21ToRgb, decodeNv21ToGray, decodeNv21ToBin};
    const Fn ref[] = {reference::decodeNv21ToRgb, reference::decodeNv21ToGray, reference::decodeNv21ToBin};
    for (int k = 0; k < 3; ++k) {
        // Each output holds exactly w * h pixels, which lets the sanitizers catch a write even one
        // pixel too far.
        std::vector<int32_t> a(static_cast<size_t>(w) * h), b(static_cast<size_t>(w) * h);
        fast[k](frame.data(), frame.size(), w, h, a.data());
        ref[k](frame.data(), frame.size(), w, h, b.data());
        check(a == b);
    }
    std::vector<unsigned char> a(static_cast<size_t>(cw) * ch), b(static_cast<size_t>(cw) * ch);
    convertCropToGray(frame.data(), frame.size(), w, h, cx, cy, cw, ch, a.data());
    reference::convertCropToGray(frame.data(), frame.size(), w, h, cx, cy, cw, ch, b.data());
    check(a == b);
}

// Calls one decoder through its JNI entry point with sizes and array lengths drawn independently,
// so most calls do not fit.
void throughTheBoundary(FuzzInput& in) {
    using Native = void (*)(JNIEnv*, jobject, jbyteArray, jint, jint, jintArray);
    const Native natives[] = {Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2RGB,
                              Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2GRAY,
                              Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_decodeYUV2BIN};
    Native native = natives[in.range(0, 2)];
    int w = in.range(-4, 80), h = in.range(-4, 20);
    // About one draw in 16; a width of 1 << 30 with a height of 4 already gives 1 << 32 pixels,
    // beyond a 32-bit int.
    if (in.range(0, 15) == 0) w = in.range(0, 1 << 30);  // sizes whose products overflow int
    int yuvLen = in.range(0, 4000), argbLen = in.range(0, 2000);
    bool nullYuv = in.range(0, 31) == 0, nullArgb = in.range(0, 31) == 0;
    FakeJni jni;
    jbyteArray yuv = nullYuv ? nullptr : jni.bytes(in.bytes(static_cast<size_t>(yuvLen)));
    jintArray argb = nullArgb ? nullptr : jni.ints(std::vector<jint>(static_cast<size_t>(argbLen), 7));
    native(jni.env(), nullptr, yuv, w, h, argb);
    // Arrays are listed in parameter order, yuv before argb, and a null one is left out.
    std::vector<const void*> order;
    if (yuv) order.push_back(yuv);
    if (argb) order.push_back(argb);
    check(jni.checkMarshalling(order).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    if (in.flag()) {
        directCalls(in);
    } else {
        throughTheBoundary(in);
    }
    return 0;
}

// The three analysis methods through their JNI boundary, on a recording JNIEnv: TavrelDetector,
// TavrelResultDetector and TavrelResultMatching with frames drawn from the input (tile rows or
// rectangles), crops, counts and array lengths from it (mostly fitting, sometimes not). Every
// call must pin and release each array once in parameter order, leave the pinned-only arrays
// as they were, write no output when it returns 0 with nothing found, and keep its results in
// range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/tavrel_types.h"
#include "fuzz/scene_input.h"
#include "jni/boundary.h"
#include "jni/native_methods.h"
#include "testsupport/fake_jni.h"

namespace {

// Each input runs one entry: sheet, hand or matching builds its arrays in a fresh FakeJni, calls
// the native method and then reads arrays back. Output arrays start out filled with fixed marks,
// so an unwanted write can be seen as a changed value. Many lengths pass through lengthNear, which
// can make an array a little too short or too long for its entry. The order of the draws from
// FuzzInput decides what each input byte means, so moving one changes what a saved input
// exercises.
constexpr jint kUntouched = 0x5A5A5A5A;

void check(bool ok) {
    if (!ok) std::abort();
}

// A length that mostly fits: `needed` (also when the input is used up), or now and then a
// little short or long.
int lengthNear(FuzzInput& in, int64_t needed) {
    // Of the 16 values, 1 shortens and 2 lengthens by 1 to 8, and the other 14 keep the exact
    // length: 36 can become anything from 28 to 44. Used-up input reads 0, hence exact.
    int bend = in.range(0, 15);
    int64_t n = bend == 1 ? needed - in.range(1, 8) : bend == 2 ? needed + in.range(1, 8) : needed;
    return static_cast<int>(n < 0 ? 0 : n);
}

// An NV21 frame of fw x fh whose luma is a drawn plane and whose chroma is neutral.
std::vector<unsigned char> frameOf(FuzzInput& in, int fw, int fh, int length) {
    std::vector<unsigned char> luma = in.flag() ? fuzzTileRows(in, fw, fh) : fuzzPlane(in, fw, fh);
    std::vector<unsigned char> frame(static_cast<size_t>(length), 128);
    // Bytes after the luma keep 128, the neutral chroma; a frame shorter than its luma loses the
    // tail of it, hence both bounds.
    for (size_t i = 0; i < luma.size() && i < frame.size(); ++i) frame[i] = luma[i];
    return frame;
}

void crop(FuzzInput& in, int fw, int fh, int& cx, int& cy, int& cw, int& ch) {
    cx = in.range(0, fw - 1), cy = in.range(0, fh - 1);
    cw = in.range(1, fw - cx), ch = in.range(1, fh - cy);
    // Only the horizontal pair can leave the frame; cw can then be zero or negative, which the
    // callers allow for when they size the preview.
    if (in.range(0, 31) == 0) cx = in.range(-4, fw + 4), cw = in.range(-4, fw + 4);  // outside now and then
}

void sheet(FuzzInput& in) {
    int fw = in.range(1, 240), fh = in.range(1, 180), cx, cy, cw, ch;
    crop(in, fw, fh, cx, cy, cw, ch);
    FakeJni jni;
    jbyteArray frame = jni.bytes(frameOf(in, fw, fh, lengthNear(in, nv21Length(fw, fh))));
    std::vector<jint> rects(static_cast<size_t>(lengthNear(in, 36)), kUntouched);
    jintArray xs = jni.ints(rects), ys = jni.ints(rects), ws = jni.ints(rects), hs = jni.ints(rects);
    jbyteArray samples = jni.bytes(std::vector<unsigned char>(static_cast<size_t>(lengthNear(in, kSampleSetBytes)), 0x5A));
    // Multiplied in 64 bits, and 0 for a crop without area, so the preview's length is never
    // derived from a negative product.
    int64_t area = cw > 0 && ch > 0 ? static_cast<int64_t>(cw) * ch : 0;
    jintArray preview = jni.ints(std::vector<jint>(static_cast<size_t>(lengthNear(in, area)), kUntouched));
    jint found = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelDetector(jni.env(), nullptr, frame, fw, fh, cx, cy, cw, ch,
                                                                              xs, ys, ws, hs, samples, preview);
    check(jni.checkMarshalling({frame, xs, ys, ws, hs, samples, preview}).empty());
    check(found >= 0 && found <= 36);
    // With nothing found, the rectangle arrays read here must still hold the mark and every sample
    // byte must still be 0x5A.
    if (found == 0) {
        check(jni.intsOf(xs) == rects && jni.intsOf(hs) == rects);
        check(jni.bytesOf(samples) == std::vector<unsigned char>(jni.bytesOf(samples).size(), 0x5A));
    }
}

void hand(FuzzInput& in) {
    int fw = in.range(1, 320), fh = in.range(1, 240), cx, cy, cw, ch;
    crop(in, fw, fh, cx, cy, cw, ch);
    FakeJni jni;
    jbyteArray frame = jni.bytes(frameOf(in, fw, fh, lengthNear(in, nv21Length(fw, fh))));
    jintArray params = jni.ints(std::vector<jint>{fw, fh, cx, cy, cw, ch});
    // 42 is the room for all three lists together: 14 hand tiles, 12 dora and 16 called tiles.
    std::vector<jint> rects(static_cast<size_t>(lengthNear(in, 42)), kUntouched);
    jintArray xs = jni.ints(rects), ys = jni.ints(rects), ws = jni.ints(rects), hs = jni.ints(rects);
    const std::vector<unsigned char> spare(7, 0x33);
    const std::vector<jboolean> spareFlagValues(3, JNI_TRUE);
    jbyteArray spareBytes = jni.bytes(spare);
    jbooleanArray spareFlags = jni.flags(spareFlagValues);
    const std::vector<jint> countsBefore(3, kUntouched);
    jintArray counts = jni.ints(countsBefore);
    jbyteArray tehai = jni.bytes(std::vector<unsigned char>(static_cast<size_t>(lengthNear(in, 14 * kTileBytes)), 0x5A));
    jbyteArray dora = jni.bytes(std::vector<unsigned char>(static_cast<size_t>(lengthNear(in, 12 * kTileBytes)), 0x5A));
    jbyteArray naki = jni.bytes(std::vector<unsigned char>(static_cast<size_t>(lengthNear(in, 16 * kTileBytes)), 0x5A));
    int64_t area = cw > 0 && ch > 0 ? static_cast<int64_t>(cw) * ch : 0;
    jintArray preview = jni.ints(std::vector<jint>(static_cast<size_t>(lengthNear(in, area)), kUntouched));
    jint total = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultDetector(
        jni.env(), nullptr, frame, params, xs, ys, ws, hs, spareBytes, spareFlags, counts, tehai, dora, naki, preview);
    check(jni.checkMarshalling({frame, params, xs, ys, ws, hs, spareBytes, spareFlags, counts, tehai, dora, naki,
                                preview})
              .empty());
    check(jni.bytesOf(spareBytes) == spare && jni.flagsOf(spareFlags) == spareFlagValues);
    check(total >= 0 && total <= 42);
    std::vector<jint> c = jni.intsOf(counts);
    // counts was made with exactly three elements, so the indexing is in range; their sum has to
    // match the returned total.
    if (total > 0) check(c[0] + c[1] + c[2] == total);
    if (total == 0) check(jni.intsOf(xs) == rects);
}

void matching(FuzzInput& in) {
    FakeJni jni;
    int tehaiNum = in.range(-2, 16);
    bool drawnTiles = in.flag();
    // bytes takes all the input that is left, so the tile count and the choice of two-level tiles
    // are drawn before it. A negative count is sized as 0.
    std::vector<unsigned char> tiles = in.bytes(static_cast<size_t>(lengthNear(in, static_cast<int64_t>(tehaiNum > 0 ? tehaiNum : 0) * kTileBytes)));
    if (drawnTiles) {
        // A byte whose low four bits are zero turns 255, one value in sixteen: 0x30 gives 255,
        // 0x31 gives 0.
        for (unsigned char& b : tiles) b = (b & 0x0F) == 0 ? 255 : 0;  // two-level, as the pipelines make them
    }
    std::vector<unsigned char> sampleBytes(static_cast<size_t>(lengthNear(in, kSampleSetBytes)));
    // The samples repeat the hand's own bytes with every 251st inverted, so they stay close to the
    // tiles without being equal. 6144 is not a multiple of 251, so the inverted positions differ
    // from kind to kind. Without tiles all bytes are 0, which also avoids a modulo by zero.
    for (size_t i = 0; i < sampleBytes.size(); ++i) sampleBytes[i] = tiles.empty() ? 0 : tiles[i % tiles.size()] ^ static_cast<unsigned char>(i % 251 == 0 ? 255 : 0);
    jbyteArray samples = jni.bytes(sampleBytes);
    jbyteArray tehaiCodes = jni.bytes(std::vector<unsigned char>(static_cast<size_t>(lengthNear(in, 12)), 99));
    jbyteArray doraCodes = jni.bytes(std::vector<unsigned char>(static_cast<size_t>(lengthNear(in, 3)), 99));
    jbyteArray nakiCodes = jni.bytes(std::vector<unsigned char>(static_cast<size_t>(lengthNear(in, 4)), 99));
    jbooleanArray flag = jni.flags(std::vector<jboolean>(static_cast<size_t>(lengthNear(in, 1)), JNI_FALSE));
    jintArray counts = jni.ints(std::vector<jint>{tehaiNum, in.range(0, 16), in.range(0, 12)});
    jbyteArray tehai = jni.bytes(tiles);
    jbyteArray dora = jni.bytes({1, 2, 3}), naki = jni.bytes({4});
    jintArray spare = jni.ints({7, 8});
    jint r = Java_jp_quindar_belsin_tavrelUtil_TavrelUtil_TavrelResultMatching(jni.env(), nullptr, samples, tehaiCodes, doraCodes,
                                                                               nakiCodes, flag, counts, tehai, dora, naki, spare);
    // The result must be 0 for every input, negative tile counts included.
    check(r == 0);
    check(jni.checkMarshalling({samples, tehaiCodes, doraCodes, nakiCodes, flag, counts, tehai, dora, naki, spare}).empty());
    check(jni.bytesOf(dora) == std::vector<unsigned char>{1, 2, 3} && jni.intsOf(spare) == std::vector<jint>{7, 8});
}

}  // namespace

// The first byte modulo 3 picks the entry, 4 giving hand. An empty input draws zeros, so it runs
// sheet with a 1 x 1 frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    switch (in.range(0, 2)) {
        case 0: sheet(in); break;
        case 1: hand(in); break;
        default: matching(in); break;
    }
    return 0;
}

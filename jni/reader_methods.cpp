// TavrelReader's native methods: sheet registration, hand reading and the preview check on an
// NV21 frame's guide rectangle, through the robust reader.
#include <jni.h>

#include <cmath>
#include <string>

#include "jni/reader_boundary.h"
#include "jni/reader_methods.h"
#include "reader/face_match.h"
#include "reader/preview_check.h"
#include "reader/reader.h"

namespace {

// The frame and guide rectangle checks every method starts with.
bool needFrameAndGuide(JNIEnv* env, jbyteArray frame, int width, int height, int cropX, int cropY, int cropW,
                       int cropH, JavaFailure& failure) {
    // The frame goes first and && stops at the first refusal, so the failure names one argument
    // only and the guide rectangle is compared with a width and height already known to be
    // positive.
    return needNv21(env, frame, width, height, failure) &&
           needGuideInside(width, height, cropX, cropY, cropW, cropH, failure);
}

// Loads the templates; the loader refuses what no sample sheet gives (face size, shape ranges).
bool loadTemplates(const PinnedBytes& bytes, ReaderTemplates& templates, JavaFailure& failure) {
    std::string error;
    // The loader reports a refusal as text in error, which becomes the message of an
    // IllegalArgumentException. On false the caller must skip the reading, as the templates were
    // not accepted.
    if (!readerLoadTemplates(bytes.data(), static_cast<size_t>(bytes.length()), templates, error)) {
        failure = JavaFailure{JavaFailure::kIllegalArgument, "templates: " + error};
        return false;
    }
    return true;
}

// Throws the failure, or else returns the packed result.
jobjectArray finish(JNIEnv* env, const JavaFailure& failure, const PackedResult& result, const char* method) {
    // Callers get here after their pin scopes have closed, so throwing is allowed. The failure is
    // tested before the result because out may be half filled when an exception cut the packing
    // short; it is then ignored.
    if (failure) {
        throwFailure(env, failure);
        return nullptr;
    }
    // The callers' own try blocks have already ended, so an exception from building the Java
    // arrays has to be caught here or it would cross into the JVM.
    try {
        return packResult(env, result);
    } catch (...) {
        throwFailure(env, failureOfCurrentException(method));
        return nullptr;
    }
}

}  // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelReader_nativeRegisterSheet(
    JNIEnv* env, jclass, jbyteArray frame, jint width, jint height, jint cropX, jint cropY, jint cropW,
    jint cropH) {
    const char* method = "registerSheet";
    JavaFailure failure;
    PackedResult out;
    try {
        if (needFrameAndGuide(env, frame, width, height, cropX, cropY, cropW, cropH, failure)) {
            ReaderSheet sheet;
            {
                // The pin has its own scope so that the frame is released before the packing below
                // starts. sheet is declared outside it to outlive the pin.
                PinnedBytes bytes(env, frame, "frame", failure);
                if (!failure) {
                    sheet = readerRegisterSheetNv21(bytes.data(), bytes.length(), width, height, cropX, cropY,
                                                    cropW, cropH);
                }
            }
            if (!failure) {
                out.ints = {sheet.ok ? 1 : 0, sheet.found};
                // Slots are relative to the guide rectangle and the crop corner is added to get
                // frame pixels. A slot without a size was not found and stays all zero instead of
                // turning into the crop corner: with the crop at (100, 50), a slot at (12, 8)
                // becomes (112, 58), an unfound one 0, 0, 0, 0.
                for (const ReaderRect& s : sheet.slots) {
                    const bool found = s.w > 0 && s.h > 0;
                    out.ints.insert(out.ints.end(), {found ? s.x + cropX : 0, found ? s.y + cropY : 0,
                                                     found ? s.w : 0, found ? s.h : 0});
                }
                out.floats = {sheet.angleDeg};
                out.texts = {sheet.failure};
                // A sheet that was not accepted is still a normal result, not an exception: ok is
                // 0, the failure text says why and no templates are attached.
                out.hasBytes = sheet.ok;
                if (sheet.ok) out.bytes = readerSaveTemplates(sheet.templates);
            }
        }
    } catch (...) {
        failure = failureOfCurrentException(method);
    }
    return finish(env, failure, out, method);
}

JNIEXPORT jobjectArray JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelReader_nativeReadHand(
    JNIEnv* env, jclass, jbyteArray frame, jint width, jint height, jint cropX, jint cropY, jint cropW, jint cropH,
    jbyteArray templates) {
    const char* method = "readHand";
    JavaFailure failure;
    PackedResult out;
    try {
        // The null check on the templates runs only after the frame and guide have passed, so a
        // bad frame is reported first when both are wrong.
        if (needFrameAndGuide(env, frame, width, height, cropX, cropY, cropW, cropH, failure) &&
            needArray(templates, "templates", failure)) {
            ReaderHand hand;
            {
                PinnedBytes bytes(env, frame, "frame", failure);
                // If the frame pin failed, this one does nothing and the first failure is kept.
                // Both are released at the end of the scope, in reverse order.
                PinnedBytes templateBytes(env, templates, "templates", failure);
                ReaderTemplates loaded;
                // A failed load sets failure and leaves hand at its defaults; the test after the
                // scope then skips the packing.
                if (!failure && loadTemplates(templateBytes, loaded, failure)) {
                    hand = readerReadHandNv21(bytes.data(), bytes.length(), width, height, cropX, cropY, cropW,
                                              cropH, &loaded);
                }
            }
            if (!failure) {
                // The lists have no fixed length, so the receiver must walk them by each row's
                // tile count. Rows of 13 and 0 tiles give 2 + (4 + 130) + 4 + 1 = 141 ints, 14 + 1
                // = 15 floats and 27 + 1 = 28 texts, plus two texts per check.
                out.ints = {hand.cropWidth, hand.cropHeight};
                for (const ReaderRow& row : hand.rows) {
                    out.ints.insert(out.ints.end(), {row.bandY + cropY, row.bandHeight, row.cutOff ? 1 : 0,
                                                     static_cast<jint>(row.tiles.size())});
                    out.floats.push_back(row.angleDeg);
                    out.texts.push_back(row.name);
                    for (const ReaderTile& t : row.tiles) {
                        // Ten ints per tile, in an order the receiver depends on; only x and y
                        // move by the crop corner, as sizes are the same in both frames of
                        // reference.
                        out.ints.insert(out.ints.end(),
                                        {t.x + cropX, t.y + cropY, t.w, t.h, t.sideways ? 1 : 0, t.kind,
                                         t.uncertain ? 1 : 0, t.runnerUp, t.partial ? 1 : 0, t.red ? 1 : 0});
                        out.floats.push_back(t.confidence);
                        out.texts.push_back(t.name);
                        out.texts.push_back(t.runnerUpName);
                    }
                }
                // Checks add only texts, so their count closes the ints and tells how many code
                // and message pairs follow the tile names.
                out.ints.push_back(static_cast<jint>(hand.checks.size()));
                for (const ReaderCheck& c : hand.checks) {
                    out.texts.push_back(c.code);
                    out.texts.push_back(c.message);
                }
            }
        }
    } catch (...) {
        failure = failureOfCurrentException(method);
    }
    return finish(env, failure, out, method);
}

JNIEXPORT jobjectArray JNICALL Java_jp_quindar_belsin_tavrelUtil_TavrelReader_nativeCheckPreview(
    JNIEnv* env, jclass, jbyteArray frame, jint width, jint height, jint cropX, jint cropY, jint cropW, jint cropH,
    jbyteArray previous) {
    const char* method = "checkPreview";
    JavaFailure failure;
    PackedResult out;
    try {
        if (needFrameAndGuide(env, frame, width, height, cropX, cropY, cropW, cropH, failure)) {
            PreviewOutcome outcome;
            {
                PinnedBytes bytes(env, frame, "frame", failure);
                // A null previous signature is allowed: the first frame has none.
                PinnedBytes before(env, previous, "previous", failure, true);
                if (!failure) {
                    outcome = readerPreviewCheckNv21(bytes.data(), bytes.length(), width, height, cropX, cropY,
                                                     cropW, cropH, before.data(),
                                                     static_cast<size_t>(before.length()));
                    // A refusal by the check itself is treated as a bad argument. It is only
                    // recorded here, while both arrays are still pinned, and thrown by finish.
                    if (!outcome.ok) failure = JavaFailure{JavaFailure::kIllegalArgument, outcome.failure};
                }
            }
            if (!failure) {
                const PreviewCheck& c = outcome.check;
                out.ints = {c.ready ? 1 : 0};
                // As with the sheet slots, y is moved into the frame only for a row that was
                // found; otherwise it is sent as 0.
                for (const PreviewRow& r : c.rows) {
                    out.ints.insert(out.ints.end(),
                                    {r.found ? 1 : 0, r.tiles, r.cutOff ? 1 : 0, r.found ? r.y + cropY : 0, r.h});
                }
                out.ints.insert(out.ints.end(), {c.sharp ? 1 : 0, c.meanLevel, c.brightLevel, c.tooDark ? 1 : 0,
                                                 c.tooBright ? 1 : 0, c.compared ? 1 : 0, c.still ? 1 : 0,
                                                 static_cast<jint>(c.reasons.size())});
                out.floats = {c.focus, c.clipped, c.shiftX, c.shiftY, c.profileChange};
                out.texts = c.reasons;
                // The signature goes back whether or not the preview is ready, so the caller can
                // pass it as previous with the next frame.
                out.hasBytes = true;
                out.bytes = c.signature;
            }
        }
    } catch (...) {
        failure = failureOfCurrentException(method);
    }
    return finish(env, failure, out, method);
}

}  // extern "C"

// The reader's template file: "TAVRELRT", then little-endian 32-bit fields (version, face
// width, face height, kinds, pitch ratio, face aspect, strip ratio as IEEE floats, sheet tile
// height), then the faces; version 2 then holds the five inks (three normal fives, two spare
// slots: int32 kind or -1, V slope, U slope), version 3 then every kind's ink in the same form;
// version 1 ends with the faces.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reader/face_match.h"
#include "reader/reader.h"

namespace {

// Turns ReaderTemplates into a byte image and back, and keeps that image on disk. Saving emits the
// newest version and goes through a temporary file that is renamed onto the target. Loading checks
// magic, version, dimensions and total length before it takes any field, fills a local struct, has
// readerTemplatesProblem judge it, and only then assigns the caller's struct, so a failed load
// leaves that struct as it was. The spread between kinds is computed from the faces on each load.
constexpr char kMagic[8] = {'T', 'A', 'V', 'R', 'E', 'L', 'R', 'T'};
constexpr uint32_t kVersion = 3;
constexpr uint32_t kVersionWithFiveInks = 2;  // still read: no kind's ink to check a reading by
constexpr uint32_t kVersionWithoutInk = 1;  // still read: its fives are judged by the fixed threshold
// The magic and eight words: 8 + 32 = 40, the offset at which the faces start.
constexpr size_t kHeaderBytes = 8 + 8 * 4;
constexpr int kInkEntries = 5;               // three normal fives, two spare slots
// An entry is three words (kind, V slope, U slope), so the five take 5 * 3 * 4 = 60 bytes.
constexpr size_t kInkBytes = kInkEntries * 3 * 4;
constexpr size_t kKindInkBytes = kReaderKinds * 3 * 4;

void putWord(std::vector<unsigned char>& out, uint32_t v) {
    // The low byte goes first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

uint32_t getWord(const unsigned char* p) {
    // Each byte is widened to unsigned before its shift, as a promoted int shifted by 24 could run
    // into the sign bit. Reading by bytes also lets p be unaligned.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint32_t floatBits(float f) {
    uint32_t v;
    // Copies the bit pattern, where a cast would convert the value: 1.0f gives 0x3F800000, not 1.
    // The round trip through bitsFloat is therefore exact.
    std::memcpy(&v, &f, sizeof v);
    return v;
}

float bitsFloat(uint32_t v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Empty when lo <= value <= hi (which a NaN never is), else the reason.
std::string fieldProblem(const char* name, float value, float lo, float hi) {
    // Kept as the accepting test on purpose: turned into value < lo || value > hi, it would let a
    // NaN through.
    if (value >= lo && value <= hi) return std::string();
    char text[160];
    std::snprintf(text, sizeof text, "%s is %g, must be %g to %g", name, static_cast<double>(value),
                  static_cast<double>(lo), static_cast<double>(hi));
    return text;
}

bool isFiveKind(int kind) {
    return kind == kReaderFiveKinds[0] || kind == kReaderFiveKinds[1] || kind == kReaderFiveKinds[2];
}

// Empty when the ink entry is unmeasured (kind -1, slopes 0) or of an allowed kind with finite
// slopes in range, else the reason; `which` names the entry.
std::string inkProblem(const std::string& which, const ReaderFiveInk& ink, bool allowed) {
    // Comes before the test of `allowed`, because callers work that out by comparing kinds and so
    // pass false for an unmeasured entry.
    if (ink.kind == -1) {
        if (ink.slopeV == 0 && ink.slopeU == 0) return std::string();
        return which + " is not measured but holds ink slopes";
    }
    if (!allowed) return which + " holds kind " + std::to_string(ink.kind) + ", which is not its five";
    const float most = kReaderMaxInkSlope;
    std::string problem = fieldProblem((which + "'s V slope").c_str(), ink.slopeV, -most, most);
    if (problem.empty()) problem = fieldProblem((which + "'s U slope").c_str(), ink.slopeU, -most, most);
    return problem;
}

// Writes all of `bytes` to the descriptor; false on any error.
bool writeAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        // A signal that arrives before any byte is written is no failure; the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // write may take fewer bytes than asked, so the loop goes on from the first byte not yet
        // taken.
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

namespace {

// Shifts tried between two sheet faces: the matcher's first search, -2, 0 and 2 pixels either
// way (a face photographed off centre still lies within two pixels of its neighbour kind).
constexpr int kSpreadShiftStep = 2, kSpreadShift = 2;

}  // namespace

// The median, over the kinds, of a face's distance to its nearest other kind. Each face plays the
// photographed tile and is matched against the templates of the other kinds at nine shifts (-2, 0,
// 2 each way), keeping the smallest distance. Returns -1 when the buffer does not hold exactly
// kReaderKinds faces.
float readerKindSpread(const std::vector<unsigned char>& faces) {
    const size_t faceBytes = static_cast<size_t>(kFaceWidth) * kFaceHeight;
    if (faces.size() != faceBytes * kReaderKinds) return -1;
    std::vector<FaceTemplate> templates;
    for (int k = 0; k < kReaderKinds; ++k) templates.push_back(makeTemplate(faces.data() + k * faceBytes));
    // Each face in a matcher window: its edge pixels repeated over the margin.
    const int ww = kFaceWidth + 2 * kFaceMargin, wh = kFaceHeight + 2 * kFaceMargin;
    // One buffer serves all faces; every pixel of it is overwritten for each face.
    std::vector<unsigned char> window(static_cast<size_t>(ww) * wh);
    std::vector<float> nearest(kReaderKinds, std::numeric_limits<float>::infinity());
    for (int a = 0; a < kReaderKinds; ++a) {
        const unsigned char* face = faces.data() + a * faceBytes;
        for (int y = 0; y < wh; ++y) {
            // Window row kFaceMargin shows face row 0. Rows above it clamp to 0 and rows past the
            // face to kFaceHeight - 1, so a shifted match still reads face pixels.
            const int sy = std::min(std::max(y - kFaceMargin, 0), kFaceHeight - 1);
            for (int x = 0; x < ww; ++x) {
                const int sx = std::min(std::max(x - kFaceMargin, 0), kFaceWidth - 1);
                window[static_cast<size_t>(y) * ww + x] = face[sy * kFaceWidth + sx];
            }
        }
        for (int b = 0; b < kReaderKinds; ++b) {
            // Compared with its own template, a face would measure itself and not its closest
            // rival.
            if (b == a) continue;
            for (int dy = -kSpreadShift; dy <= kSpreadShift; dy += kSpreadShiftStep) {
                for (int dx = -kSpreadShift; dx <= kSpreadShift; dx += kSpreadShiftStep) {
                    // Set afresh for each trial, so that nothing a call leaves in it reaches the
                    // next; the value is not used afterwards.
                    float gain = 1;
                    nearest[a] = std::min(nearest[a], faceDistance(window.data(), templates[b], dx, dy, &gain));
                }
            }
        }
    }
    // This reorders the distances, so an index no longer names a kind from here on. For an even
    // number of kinds the upper of the two middle values is taken.
    std::nth_element(nearest.begin(), nearest.begin() + kReaderKinds / 2, nearest.end());
    return nearest[kReaderKinds / 2];
}

// Returns the first problem found, or an empty string. Every later check runs only while `problem`
// is still empty, so a message is never overwritten by the next one.
std::string readerTemplatesProblem(const ReaderTemplates& t) {
    if (t.faceWidth != kFaceWidth || t.faceHeight != kFaceHeight) {
        return "faces of " + std::to_string(t.faceWidth) + " x " + std::to_string(t.faceHeight) +
               " pixels, the reader uses " + std::to_string(kFaceWidth) + " x " + std::to_string(kFaceHeight);
    }
    if (t.faces.size() != static_cast<size_t>(kReaderKinds) * kFaceWidth * kFaceHeight) {
        return "the faces hold " + std::to_string(t.faces.size()) + " bytes, " +
               std::to_string(kReaderKinds * kFaceWidth * kFaceHeight) + " needed";
    }
    std::string problem = fieldProblem("the pitch ratio", t.pitchRatio, kReaderMinPitchRatio, kReaderMaxPitchRatio);
    if (problem.empty()) problem = fieldProblem("the face aspect", t.faceAspect, kReaderMinFaceAspect, kReaderMaxFaceAspect);
    if (problem.empty()) problem = fieldProblem("the strip ratio", t.stripRatio, kReaderMinStripRatio, kReaderMaxStripRatio);
    if (problem.empty() && (t.sheetTileHeight < kReaderMinSheetTileHeight || t.sheetTileHeight > kReaderMaxSheetTileHeight)) {
        problem = "the sheet tile height is " + std::to_string(t.sheetTileHeight) + ", must be " +
                  std::to_string(kReaderMinSheetTileHeight) + " to " + std::to_string(kReaderMaxSheetTileHeight);
    }
    for (int i = 0; i < 3 && problem.empty(); ++i) {
        const ReaderFiveInk& ink = t.normalFives[i];
        // A normal slot may hold only its own five. Slots are counted from 1 in the message, kinds
        // further down from 0.
        problem = inkProblem("the ink of sheet slot " + std::to_string(kReaderFiveKinds[i] + 1), ink,
                             ink.kind == kReaderFiveKinds[i]);
    }
    for (int i = 0; i < 2 && problem.empty(); ++i) {
        const ReaderFiveInk& ink = t.spareFives[i];
        // A spare slot may hold any of the three fives, since which one was printed there is not
        // fixed by the slot.
        problem = inkProblem("the ink of sheet slot " + std::to_string(kReaderSpareSlots[i] + 1), ink, isFiveKind(ink.kind));
    }
    for (int k = 0; k < kReaderKinds && problem.empty(); ++k) {
        const ReaderFiveInk& ink = t.kindInks[k];
        // The entry's index is its kind, so a table whose entries were swapped is refused.
        problem = inkProblem("the ink of kind " + std::to_string(k), ink, ink.kind == k);
    }
    return problem;
}

std::vector<unsigned char> readerSaveTemplates(const ReaderTemplates& t) {
    std::vector<unsigned char> out(kMagic, kMagic + 8);
    putWord(out, kVersion);
    putWord(out, static_cast<uint32_t>(t.faceWidth));
    putWord(out, static_cast<uint32_t>(t.faceHeight));
    putWord(out, static_cast<uint32_t>(kReaderKinds));
    putWord(out, floatBits(t.pitchRatio));
    putWord(out, floatBits(t.faceAspect));
    putWord(out, floatBits(t.stripRatio));
    putWord(out, static_cast<uint32_t>(t.sheetTileHeight));
    // No length is stored: the loader derives it from the width, height and kinds above and
    // demands exactly that many bytes.
    out.insert(out.end(), t.faces.begin(), t.faces.end());
    // This order is part of the format; readerLoadTemplates lists the same five in the same order.
    const ReaderFiveInk* inks[kInkEntries] = {&t.normalFives[0], &t.normalFives[1], &t.normalFives[2],
                                              &t.spareFives[0], &t.spareFives[1]};
    for (const ReaderFiveInk* ink : inks) {
        // An unmeasured kind, -1, is stored as 0xFFFFFFFF.
        putWord(out, static_cast<uint32_t>(ink->kind));
        putWord(out, floatBits(ink->slopeV));
        putWord(out, floatBits(ink->slopeU));
    }
    for (const ReaderFiveInk& ink : t.kindInks) {
        putWord(out, static_cast<uint32_t>(ink.kind));
        putWord(out, floatBits(ink.slopeV));
        putWord(out, floatBits(ink.slopeU));
    }
    return out;
}

bool readerLoadTemplates(const unsigned char* data, size_t size, ReaderTemplates& t, std::string& error) {
    // The size is tested first, so memcmp never reads past a short buffer and an empty one is not
    // touched at all.
    if (size < kHeaderBytes || std::memcmp(data, kMagic, 8) != 0) {
        error = "not a reader template file";
        return false;
    }
    const unsigned char* p = data + 8;
    uint32_t version = getWord(p);
    if (version != kVersion && version != kVersionWithFiveInks && version != kVersionWithoutInk) {
        error = "unsupported template file version " + std::to_string(version);
        return false;
    }
    uint32_t fw = getWord(p + 4), fh = getWord(p + 8), kinds = getWord(p + 12);
    if (kinds != static_cast<uint32_t>(kReaderKinds)) {
        error = "template file with " + std::to_string(kinds) + " kinds, " + std::to_string(kReaderKinds) + " needed";
        return false;
    }
    if (fw != static_cast<uint32_t>(kFaceWidth) || fh != static_cast<uint32_t>(kFaceHeight)) {
        error = "template file with faces of " + std::to_string(fw) + " x " + std::to_string(fh) +
                " pixels, the reader uses " + std::to_string(kFaceWidth) + " x " + std::to_string(kFaceHeight);
        return false;
    }
    // The three factors have just been matched with the reader's own constants, so arbitrary
    // values from the file cannot make this product overflow.
    const size_t faceBytes = static_cast<size_t>(fw) * fh * kinds;
    const size_t needed = kHeaderBytes + faceBytes + (version != kVersionWithoutInk ? kInkBytes : 0) +
                          (version == kVersion ? kKindInkBytes : 0);
    // Trailing bytes are refused as well as missing ones. Past this point every fixed offset used
    // below lies inside the data.
    if (size != needed) {
        error = "template file of the wrong length: " + std::to_string(size) + " bytes, " + std::to_string(needed) +
                " needed";
        return false;
    }
    ReaderTemplates loaded;
    loaded.faceWidth = static_cast<int>(fw);
    loaded.faceHeight = static_cast<int>(fh);
    loaded.pitchRatio = bitsFloat(getWord(p + 16));
    loaded.faceAspect = bitsFloat(getWord(p + 20));
    loaded.stripRatio = bitsFloat(getWord(p + 24));
    const uint32_t tileHeight = getWord(p + 28);
    // Compared while still unsigned, as a large word might not fit an int; such a word becomes -1
    // and is left to the range check in readerTemplatesProblem.
    loaded.sheetTileHeight = tileHeight > static_cast<uint32_t>(kReaderMaxSheetTileHeight) ? -1 : static_cast<int>(tileHeight);
    loaded.faces.assign(data + kHeaderBytes, data + kHeaderBytes + faceBytes);
    // For the older versions, the entries their files lack keep the defaults of ReaderTemplates.
    if (version != kVersionWithoutInk) {
        ReaderFiveInk* inks[kInkEntries] = {&loaded.normalFives[0], &loaded.normalFives[1], &loaded.normalFives[2],
                                            &loaded.spareFives[0], &loaded.spareFives[1]};
        const unsigned char* q = data + kHeaderBytes + faceBytes;
        for (ReaderFiveInk* ink : inks) {
            ink->kind = static_cast<int32_t>(getWord(q));  // two's complement: -1 is unmeasured
            ink->slopeV = bitsFloat(getWord(q + 4));
            ink->slopeU = bitsFloat(getWord(q + 8));
            q += 12;
        }
        // q already stands behind the five inks here. The version test in the condition keeps a
        // version 2 file, which ends there, from being read further.
        for (int k = 0; k < kReaderKinds && version == kVersion; ++k) {
            ReaderFiveInk& ink = loaded.kindInks[k];
            ink.kind = static_cast<int32_t>(getWord(q));
            ink.slopeV = bitsFloat(getWord(q + 4));
            ink.slopeU = bitsFloat(getWord(q + 8));
            q += 12;
        }
    }
    std::string problem = readerTemplatesProblem(loaded);
    if (!problem.empty()) {
        error = "template file that no sample sheet gives: " + problem;
        return false;
    }
    // Runs after the check above, which guarantees the face buffer's size, so the -1 for a wrong
    // size cannot come back here.
    loaded.kindSpread = readerKindSpread(loaded.faces);  // measured again: nothing of it is read from the file
    t = std::move(loaded);
    return true;
}

bool readerWriteTemplatesFile(const ReaderTemplates& t, const std::string& path, std::string& error) {
    struct stat existing;
    // The rename would put a regular file in place of a device or pipe of that name. A target that
    // does not exist yet makes stat fail and is accepted.
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = "cannot write " + path + ": not a regular file";
        return false;
    }
    const std::vector<unsigned char> bytes = readerSaveTemplates(t);
    // A new file beside the target (same folder, so the rename is atomic), named after it and
    // this process; an earlier leftover of the same name is replaced.
    const std::string temporary = path + ".tmp" + std::to_string(static_cast<long>(::getpid()));
    ::unlink(temporary.c_str());
    // O_EXCL makes the open fail if the name has reappeared since the unlink, so bytes never go
    // into a file that this call did not create.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool written = writeAll(fd, bytes.data(), bytes.size());
    // Saved at once, because the close and unlink below may change errno.
    int writeErrno = errno;
    // close can report a write error that came late. It counts only if the writing had succeeded,
    // so the first error is the one reported.
    if (::close(fd) != 0 && written) {
        written = false;
        writeErrno = errno;
    }
    // The rename is tried only after a complete write and close; until it succeeds, the target
    // keeps its old content.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // `written` still true here means that the rename failed, so errno is now the rename's.
        if (written) writeErrno = errno;
        ::unlink(temporary.c_str());
        error = "cannot write " + path + ": " + std::strerror(writeErrno);
        return false;
    }
    return true;
}

bool readerReadTemplatesFile(const std::string& path, ReaderTemplates& t, std::string& error) {
    // The deleter closes the file on every return; it is not called for the null pointer of a
    // failed open.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    // The file is gathered in chunks until fread gives nothing more. An empty file leaves an empty
    // vector, which the loader refuses by its size.
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    if (!readerLoadTemplates(bytes.data(), bytes.size(), t, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

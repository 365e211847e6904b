// Text and JSON forms of a hand read and of a registration.
#include <string>

#include "core/json_writer.h"
#include "reader/reader.h"

namespace {

// Confidences and distances: four decimals.
constexpr int kReportDecimals = 4;

}  // namespace

// Writes one line per row: its name, the tile count in parentheses, then the tiles. A tile's marks
// nest from the inside out, "(red)" first, then "?", then brackets for sideways, so an uncertain
// red sideways tile named N prints as [N(red)?].
std::string readerHandText(const ReaderHand& hand) {
    std::string out;
    for (const ReaderRow& row : hand.rows) {
        out += row.name + " (" + std::to_string(row.tiles.size()) + "):";
        for (const ReaderTile& t : row.tiles) {
            // A negative kind is printed as the word TILE in place of its name, and still takes
            // the marks below.
            std::string name = t.kind >= 0 ? t.name : std::string("TILE");
            if (t.red) name += "(red)";
            if (t.uncertain) name += "?";
            out += " " + (t.sideways ? "[" + name + "]" : name);
        }
        out += "\n";
    }
    // An empty list of checks counts as success, so the text ends with check lines in either case.
    if (hand.checks.empty()) {
        out += "checks: all passed\n";
    } else {
        for (const ReaderCheck& c : hand.checks) out += "check " + c.code + ": " + c.message + "\n";
    }
    return out;
}

// Adding the offsets moves positions out of crop coordinates: with offsetX 100, a tile at x 7 is
// written at 107. Widths and heights go out unchanged. The writer is fed in output order, so each
// begin call must meet its end call before the next sibling starts.
std::string readerHandJson(const ReaderHand& hand, int offsetX, int offsetY) {
    JsonWriter w;
    w.beginObject().key("version").value(kTavrelJsonVersion);
    w.key("crop").beginObject().rect(offsetX, offsetY, hand.cropWidth, hand.cropHeight).endObject();
    w.key("rows").beginArray();
    int total = 0;
    for (const ReaderRow& row : hand.rows) {
        // Summed while the rows are written, since the total is emitted after the rows array has
        // closed.
        total += static_cast<int>(row.tiles.size());
        w.beginObject().key("name").value(row.name);
        // The band covers the full crop width; the row supplies just its top and height.
        w.key("band").beginObject().rect(offsetX, row.bandY + offsetY, hand.cropWidth, row.bandHeight).endObject();
        w.key("count").value(static_cast<int>(row.tiles.size()));
        w.key("angle").fixed(row.angleDeg, kReportDecimals).key("cut_off").value(row.cutOff);
        w.key("tiles").beginArray();
        for (const ReaderTile& t : row.tiles) {
            w.beginObject().rect(t.x + offsetX, t.y + offsetY, t.w, t.h).key("sideways").value(t.sideways);
            w.key("kind").value(t.kind).key("name").value(t.name);
            w.key("confidence").fixed(t.confidence, kReportDecimals).key("uncertain").value(t.uncertain);
            w.key("runner_up").value(t.runnerUp).key("runner_up_name").value(t.runnerUpName);
            w.key("distance").fixed(t.distance, kReportDecimals);
            w.key("runner_up_distance").fixed(t.runnerUpDistance, kReportDecimals);
            w.key("partial").value(t.partial).key("red").value(t.red).endObject();
        }
        w.endArray().endObject();
    }
    w.endArray().key("total").value(total).key("checks").beginArray();
    for (const ReaderCheck& c : hand.checks) {
        w.beginObject().key("code").value(c.code).key("message").value(c.message).endObject();
    }
    w.endArray().endObject();
    return w.text();
}

std::string readerSheetJson(const ReaderSheet& sheet, int offsetX, int offsetY) {
    JsonWriter w;
    w.beginObject().key("version").value(kTavrelJsonVersion);
    w.key("ok").value(sheet.ok).key("failure").value(sheet.failure).key("found").value(sheet.found);
    w.key("angle").fixed(sheet.angleDeg, kReportDecimals).key("slots").beginArray();
    for (int k = 0; k < kReaderSheetSlots; ++k) {
        const ReaderRect& s = sheet.slots[k];
        // A slot lacking width or height counts as not found. Its position is then written as 0, 0
        // without the offset, so that it doesn't look like a place in the image, and the entry
        // stays in the array to keep slot numbers equal to array positions.
        const bool found = s.w > 0 && s.h > 0;
        w.beginObject().key("slot").value(k);
        w.rect(found ? s.x + offsetX : 0, found ? s.y + offsetY : 0, s.w, s.h).key("found").value(found).endObject();
    }
    w.endArray().endObject();
    return w.text();
}

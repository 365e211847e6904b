// Text and JSON forms of a hand read and of a registration.
#include <cstdio>
#include <string>

#include "reader/reader.h"

namespace {

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string number(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    return buffer;
}

std::string rect(int x, int y, int w, int h) {
    return "\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + ", \"w\": " + std::to_string(w) +
           ", \"h\": " + std::to_string(h);
}

}  // namespace

std::string readerHandText(const ReaderHand& hand) {
    std::string out;
    for (const ReaderRow& row : hand.rows) {
        out += row.name + " (" + std::to_string(row.tiles.size()) + "):";
        for (const ReaderTile& t : row.tiles) {
            std::string name = t.kind >= 0 ? t.name : std::string("TILE");
            if (t.uncertain) name += "?";
            out += " " + (t.sideways ? "[" + name + "]" : name);
        }
        out += "\n";
    }
    if (hand.checks.empty()) {
        out += "checks: all passed\n";
    } else {
        for (const ReaderCheck& c : hand.checks) out += "check " + c.code + ": " + c.message + "\n";
    }
    return out;
}

std::string readerHandJson(const ReaderHand& hand, int offsetX, int offsetY) {
    std::string out = "{\"crop\": {\"w\": " + std::to_string(hand.cropWidth) + ", \"h\": " +
                      std::to_string(hand.cropHeight) + "}, \"rows\": [";
    for (int r = 0; r < 3; ++r) {
        const ReaderRow& row = hand.rows[r];
        if (r) out += ", ";
        out += "{\"name\": " + quoted(row.name) + ", \"band_y\": " + std::to_string(row.bandY) +
               ", \"band_h\": " + std::to_string(row.bandHeight) + ", \"angle\": " + number(row.angleDeg) +
               ", \"cut_off\": " + (row.cutOff ? "true" : "false") + ", \"tiles\": [";
        for (size_t i = 0; i < row.tiles.size(); ++i) {
            const ReaderTile& t = row.tiles[i];
            if (i) out += ", ";
            out += "{" + rect(t.x + offsetX, t.y + offsetY, t.w, t.h) + ", \"sideways\": " +
                   (t.sideways ? "true" : "false") + ", \"kind\": " + std::to_string(t.kind) +
                   ", \"name\": " + quoted(t.name) + ", \"confidence\": " + number(t.confidence) +
                   ", \"uncertain\": " + (t.uncertain ? "true" : "false") +
                   ", \"runner_up\": " + std::to_string(t.runnerUp) + ", \"runner_up_name\": " +
                   quoted(t.runnerUpName) + ", \"distance\": " + number(t.distance) +
                   ", \"runner_up_distance\": " + number(t.runnerUpDistance) +
                   ", \"partial\": " + (t.partial ? "true" : "false") + "}";
        }
        out += "]}";
    }
    out += "], \"checks\": [";
    for (size_t i = 0; i < hand.checks.size(); ++i) {
        if (i) out += ", ";
        out += "{\"code\": " + quoted(hand.checks[i].code) + ", \"message\": " + quoted(hand.checks[i].message) + "}";
    }
    return out + "]}";
}

std::string readerSheetJson(const ReaderSheet& sheet, int offsetX, int offsetY) {
    std::string out = std::string("{\"ok\": ") + (sheet.ok ? "true" : "false") + ", \"failure\": " +
                      quoted(sheet.failure) + ", \"found\": " + std::to_string(sheet.found) +
                      ", \"angle\": " + number(sheet.angleDeg) + ", \"slots\": [";
    for (int k = 0; k < kReaderSheetSlots; ++k) {
        const ReaderRect& s = sheet.slots[k];
        if (k) out += ", ";
        bool found = s.w > 0 && s.h > 0;
        out += "{\"slot\": " + std::to_string(k) + ", " +
               rect(found ? s.x + offsetX : 0, found ? s.y + offsetY : 0, s.w, s.h) + "}";
    }
    return out + "]}";
}

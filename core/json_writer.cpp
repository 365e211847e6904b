// The JSON writer: escaping, and commas from a stack of open containers.
#include "core/json_writer.h"

#include <cmath>
#include <cstdio>

// Appends JSON to one string, with commas decided by a stack that holds one flag per open
// container. Scalars go through raw, which calls separate before it copies the text; begin calls
// push a flag and end calls pop it, so the two have to balance. Strings are escaped byte by byte,
// each byte read as unsigned so that UTF-8 bytes from 0x80 up do not pass for control characters.
std::string jsonQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writing 1 and 2 into an array clears the flag at 1 and puts a comma before 2. A value after its
// key returns early, because key has already placed the comma.
void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ", ";
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    out_ += '}';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_ += ']';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(const std::string& name) {
    separate();
    out_ += jsonQuoted(name) + ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(const std::string& text) { return raw(jsonQuoted(text)); }

JsonWriter& JsonWriter::value(const char* text) { return raw(jsonQuoted(text ? text : "")); }

JsonWriter& JsonWriter::value(int number) { return raw(std::to_string(number)); }

JsonWriter& JsonWriter::value(long long number) { return raw(std::to_string(number)); }

JsonWriter& JsonWriter::value(bool flag) { return raw(flag ? "true" : "false"); }

JsonWriter& JsonWriter::fixed(double number, int decimals) {
    if (!std::isfinite(number)) return raw("null");
    // The first call only measures: 2.5 with two decimals gives 4, the buffer gets 5 bytes for the
    // closing zero, and pop_back drops that zero again.
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, number);
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%.*f", decimals, number);
    text.pop_back();
    return raw(text);
}

JsonWriter& JsonWriter::members(const std::string& objectText) {
    // Text not wrapped in braces is dropped silently, and "{}" returns before separate, so it
    // leaves no stray comma.
    if (objectText.size() < 2 || objectText.front() != '{' || objectText.back() != '}') return *this;
    const std::string inner = objectText.substr(1, objectText.size() - 2);
    if (inner.empty()) return *this;
    separate();
    out_ += inner;
    return *this;
}

JsonWriter& JsonWriter::raw(const std::string& valueText) {
    separate();
    out_ += valueText;
    return *this;
}

JsonWriter& JsonWriter::rect(int x, int y, int w, int h) {
    return key("x").value(x).key("y").value(y).key("w").value(w).key("h").value(h);
}

// A small JSON writer for the reports of the reader and of the tavrel tool: one compact line,
// members separated by ", " and keys by ": ", numbers with a fixed count of decimals so the
// text does not depend on the locale or the platform's float printing.
#pragma once

#include <string>
#include <vector>

// The version of the JSON reports the reader and the tool write (docs/json.md); 2: every
// rectangle in the picture's coordinates, the crop with its position.
constexpr int kTavrelJsonVersion = 2;

// A JSON string literal of the text: quotes and backslashes escaped, control characters as
// \u00XX; other bytes (UTF-8 included) are copied as they are.
std::string jsonQuoted(const std::string& text);

// Builds one JSON value. Keys and values are appended in order; the writer puts the commas.
// Misuse (a value without a key inside an object, unbalanced ends) is not detected.
class JsonWriter {
public:
    // Open and close an object or an array.
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The key of the next member of the current object.
    JsonWriter& key(const std::string& name);
    // A string (quoted; a null pointer as ""), a number or true / false.
    JsonWriter& value(const std::string& text);
    JsonWriter& value(const char* text);
    JsonWriter& value(int number);
    JsonWriter& value(long long number);
    JsonWriter& value(bool flag);
    // A number with exactly `decimals` digits after the point (printf's %.*f); null for NaN and
    // infinities, which JSON cannot write.
    JsonWriter& fixed(double number, int decimals);
    // The members of an object written elsewhere ("{...}"), added to the current object.
    JsonWriter& members(const std::string& objectText);
    // A value written elsewhere, copied as it is.
    JsonWriter& raw(const std::string& valueText);
    // "x", "y", "w", "h" members.
    JsonWriter& rect(int x, int y, int w, int h);

    // The JSON written so far.
    const std::string& text() const { return out_; }

private:
    void separate();
    std::string out_;
    std::vector<bool> first_;  // per open object or array: no member written yet
    bool afterKey_ = false;
};

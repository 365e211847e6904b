// A small JSON reader for the synthesizer's ground-truth files in the reader's end-to-end
// tests: objects, arrays, numbers, strings, true, false, null. Throws std::runtime_error on
// malformed text.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// One struct serves for each JSON type: kind tells which member was filled, and the others keep
// their defaults.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;

    // Looks up with find, so a missing key throws instead of inserting an empty value as
    // std::map's own operator[] would.
    const JsonValue& operator[](const std::string& key) const {
        auto it = fields.find(key);
        if (it == fields.end()) throw std::runtime_error("missing key " + key);
        return it->second;
    }
    const JsonValue& operator[](size_t i) const { return items.at(i); }
    // Truncates toward zero, so 12.9 gives 12; a value that is not a number gives 0.
    int asInt() const { return static_cast<int>(number); }
};

// Recursive descent over one text: value() reads one value of whatever type, calls itself for
// nested ones and leaves i_ just past what it read.
class JsonParser {
public:
    explicit JsonParser(const std::string& text) : s_(text) {}
    JsonValue parse() {
        JsonValue v = value();
        space();
        if (i_ != s_.size()) throw std::runtime_error("trailing text");
        return v;
    }

private:
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    // Skips white space but does not consume the character it returns; callers advance i_
    // themselves or through expect.
    char peek() {
        space();
        if (i_ >= s_.size()) throw std::runtime_error("unexpected end");
        return s_[i_];
    }
    void expect(char c) {
        if (peek() != c) throw std::runtime_error(std::string("expected ") + c);
        ++i_;
    }
    std::string string() {
        expect('"');
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] == '\\') {
                ++i_;
                if (i_ >= s_.size()) break;
                char e = s_[i_];
                if (e == 'u') {
                    out += '?';  // the truth files hold ASCII; any escape becomes a placeholder
                    i_ += 4;
                } else {
                    out += e == 'n' ? '\n' : (e == 't' ? '\t' : e);
                }
                ++i_;
            } else {
                out += s_[i_++];
            }
        }
        // The loop stops at a quote or at the end of the text; in the latter case peek throws
        // here.
        expect('"');
        return out;
    }
    JsonValue value() {
        JsonValue v;
        char c = peek();
        if (c == '{') {
            v.kind = JsonValue::Object;
            ++i_;
            // Empty objects are handled before the loop, which demands a key on each pass; that is
            // also why a comma before the closing brace throws.
            if (peek() == '}') {
                ++i_;
                return v;
            }
            for (;;) {
                std::string key = string();
                expect(':');
                // A repeated key overwrites the earlier value, so the last one wins.
                v.fields[key] = value();
                if (peek() == ',') {
                    ++i_;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Array;
            ++i_;
            if (peek() == ']') {
                ++i_;
                return v;
            }
            for (;;) {
                v.items.push_back(value());
                if (peek() == ',') {
                    ++i_;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = JsonValue::String;
            v.text = string();
            return v;
        }
        if (s_.compare(i_, 4, "true") == 0 || s_.compare(i_, 5, "false") == 0) {
            v.kind = JsonValue::Bool;
            v.boolean = s_[i_] == 't';
            i_ += v.boolean ? 4 : 5;
            return v;
        }
        // No kind is set because a fresh JsonValue is already Null.
        if (s_.compare(i_, 4, "null") == 0) {
            i_ += 4;
            return v;
        }
        char* end = nullptr;
        v.kind = JsonValue::Number;
        v.number = std::strtod(s_.c_str() + i_, &end);
        // If strtod consumed nothing, this is no number; without the check, stray text would come
        // back as 0.
        if (end == s_.c_str() + i_) throw std::runtime_error("bad value");
        i_ = static_cast<size_t>(end - s_.c_str());
        return v;
    }

    // A reference, not a copy: the string must outlive the parser.
    const std::string& s_;
    size_t i_ = 0;
};

// The JSON writer the reader's reports and the tool share.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json_writer.h"

namespace {

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(jsonQuoted("plain"), "\"plain\"");
    EXPECT_EQ(jsonQuoted("a \"b\" \\ c"), "\"a \\\"b\\\" \\\\ c\"");
    // The explicit length takes exactly these four characters. Newline and tab also come out in
    // the four-digit form, not as the short escapes.
    EXPECT_EQ(jsonQuoted(std::string("\n\t\x01\x1f", 4)), "\"\\u000a\\u0009\\u0001\\u001f\"");
    EXPECT_EQ(jsonQuoted("\xc3\xa9"), "\"\xc3\xa9\"");  // UTF-8 passes as it is
}

TEST(JsonWriter, CommasBetweenMembersAndElementsAtEveryDepth) {
    JsonWriter w;
    w.beginObject().key("version").value(kTavrelJsonVersion).key("ok").value(true).key("name").value("x");
    // rect adds x, y, w and h as four members of the object that is open, so the caller opens and
    // closes that object itself.
    w.key("box").beginObject().rect(1, 2, 3, 4).endObject();
    w.key("list").beginArray().value(1).value(2).beginObject().key("k").fixed(0.5, 3).endObject().endArray();
    w.key("empty").beginArray().endArray();
    // members splices the inside of a finished object text into the open object. An empty object
    // adds neither text nor a comma, so "last" still follows after a single comma.
    w.members("{\"a\": 1, \"b\": [2]}").members("{}").key("last").value(-7LL).endObject();
    EXPECT_EQ(w.text(),
              "{\"version\": 2, \"ok\": true, \"name\": \"x\", \"box\": {\"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4}, "
              "\"list\": [1, 2, {\"k\": 0.500}], \"empty\": [], \"a\": 1, \"b\": [2], \"last\": -7}");
}

TEST(JsonWriter, FixedNumbersStayJson) {
    JsonWriter w;
    // JSON has no NaN or infinity, so both become null. -0.25 is exact in binary and lies halfway
    // between two one-digit results; it rounds to the even digit, giving -0.2.
    w.beginArray().fixed(std::numeric_limits<double>::quiet_NaN(), 2).fixed(-std::numeric_limits<double>::infinity(), 2).fixed(-1e300, 1).fixed(-0.25, 1).endArray();
    // -1e300 has 301 digits before the point: all of them, not a cut-off prefix.
    const std::string& t = w.text();
    ASSERT_EQ(t.rfind("[null, null, -1", 0), 0u) << t;
    // The opening text is 14 characters long, so with all 301 digits written the first point
    // stands at index 315.
    EXPECT_EQ(t.find('.'), std::string("[null, null, -").size() + 301) << t;
    EXPECT_EQ(t.substr(t.size() - 9), ".0, -0.2]") << t;
}

}  // namespace

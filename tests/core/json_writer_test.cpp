// The JSON writer the reader's reports and the tool share.
#include <gtest/gtest.h>

#include <string>

#include "core/json_writer.h"

namespace {

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(jsonQuoted("plain"), "\"plain\"");
    EXPECT_EQ(jsonQuoted("a \"b\" \\ c"), "\"a \\\"b\\\" \\\\ c\"");
    EXPECT_EQ(jsonQuoted(std::string("\n\t\x01\x1f", 4)), "\"\\u000a\\u0009\\u0001\\u001f\"");
    EXPECT_EQ(jsonQuoted("\xc3\xa9"), "\"\xc3\xa9\"");  // UTF-8 passes as it is
}

TEST(JsonWriter, CommasBetweenMembersAndElementsAtEveryDepth) {
    JsonWriter w;
    w.beginObject().key("version").value(kTavrelJsonVersion).key("ok").value(true).key("name").value("x");
    w.key("box").beginObject().rect(1, 2, 3, 4).endObject();
    w.key("list").beginArray().value(1).value(2).beginObject().key("k").fixed(0.5, 3).endObject().endArray();
    w.key("empty").beginArray().endArray();
    w.members("{\"a\": 1, \"b\": [2]}").members("{}").key("last").value(-7LL).endObject();
    EXPECT_EQ(w.text(),
              "{\"version\": 2, \"ok\": true, \"name\": \"x\", \"box\": {\"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4}, "
              "\"list\": [1, 2, {\"k\": 0.500}], \"empty\": [], \"a\": 1, \"b\": [2], \"last\": -7}");
}

}  // namespace

/*
 * Checks JsonWriter by comparing the complete text it has built with an expected literal. The
 * calls chain, each test begins with a fresh writer, and text() is read once the outermost value
 * is finished. A misplaced comma, a wrong escape or a lost digit therefore shows up as a plain
 * string difference.
 */
#include "core/json/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace velk {
namespace {

TEST(JsonWriter, NestsObjectsAndArraysWithCommasOnlyBetweenMembers) {
  JsonWriter json;
  json.beginObject()
      .key("a")
      .integer(1)
      .key("list")
      .beginArray()
      .integer(-2)
      .beginObject()
      .endObject()
      .beginArray()
      .endArray()
      .null()
      .boolean(true)
      .endArray()
      .key("b")
      .boolean(false)
      .endObject();
  EXPECT_EQ(json.text(), R"({"a":1,"list":[-2,{},[],null,true],"b":false})");
}

TEST(JsonWriter, WritesTheWholeIntegerRange) {
  JsonWriter json;
  json.beginArray()
      .integer(std::numeric_limits<std::int64_t>::min())
      .integer(std::numeric_limits<std::int64_t>::max())
      .endArray();
  EXPECT_EQ(json.text(), "[-9223372036854775808,9223372036854775807]");
}

TEST(JsonWriter, EscapesStringsAndReplacesBytesThatAreNotUtf8) {
  struct Case {
    const char* name;
    // A std::string rather than a pointer, so that a case can hold a NUL; that case passes its
    // length of 3, since a bare literal would end at the NUL.
    std::string text;
    std::string written;
  };
  // Bad UTF-8 gives one EF BF BD (U+FFFD) per rejected byte, not per sequence: the two bytes E2 82
  // give two replacements, the four bytes F4 90 80 80 give four.
  const Case cases[] = {
      {"plain", "A1B2", R"("A1B2")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\n\r\t", R"("\n\r\t")"},
      {"other controls", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"NUL inside", std::string("a\0b", 3), R"("a\u0000b")"},
      {"slash stays", "a/b", R"("a/b")"},
      {"two-byte UTF-8", "\xC3\xA9", "\"\xC3\xA9\""},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"lone continuation", "a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"truncated sequence", "\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonWriter json;
    json.string(c.text);
    EXPECT_EQ(json.text(), c.written);
  }
}

TEST(JsonWriter, EscapesKeysLikeStrings) {
  JsonWriter json;
  json.beginObject().key("a\"b").integer(0).endObject();
  EXPECT_EQ(json.text(), R"({"a\"b":0})");
}

}  // namespace
}  // namespace velk

/*
 * Checks the JSON reader mainly through parse_json, and directly where the stopping offset or
 * skipping matters. Error cases compare the whole text with line and column, so they also fix how
 * many bytes are consumed before each failure. Accepted numbers are checked by stored type and by
 * the text the compact writer gives back. The last test follows reader errors into WikiError.
 */
#include "core/records/json/json_reader.h"

#include <gtest/gtest.h>

#include "core/records/json/json_writer.h"

namespace core::records::json {
namespace {

// Success becomes "ok", so an input that is wrongly accepted shows up as a plain text mismatch.
std::string parse_error(std::string_view text) {
  auto r = parse_json(text);
  return r ? "ok" : r.error().to_string();
}

TEST(JsonReaderTest, SyntaxErrorsWithPositions) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"{\n\"a\":\n", "EOF while parsing a value at line 3 column 0"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
}

TEST(JsonReaderTest, NestingLimit) {
  EXPECT_TRUE(parse_json(std::string(127, '[') + std::string(127, ']')));
  EXPECT_EQ(parse_error(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  // Each opening is five bytes, so 127 of them take 635 and the next brace is byte 636. The limit
  // is met there, before the missing end of the text can be noticed.
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
  // Depth is released when a container closes.
  std::string siblings =
      "[" + std::string(126, '[') + std::string(126, ']') + "," + std::string(126, '[') + std::string(126, ']') + "]";
  // Both inner groups reach depth 127 with the outer array. If closing did not lower the depth,
  // the second group would start at the limit and fail.
  EXPECT_TRUE(parse_json(siblings));
}

TEST(JsonReaderTest, NumberKinds) {
  struct Case {
    const char* text;
    JsonValue::Type type;
    const char* written;
  };
  // Pairs of neighbours mark the edges of the integer types: 18446744073709551615 stays UInt and
  // one more becomes Float, and the same happens one below the smallest int64_t.
  const Case cases[] = {
      {"0", JsonValue::Type::UInt, "0"},
      {"18446744073709551615", JsonValue::Type::UInt, "18446744073709551615"},
      {"18446744073709551616", JsonValue::Type::Float, "1.8446744073709552e+19"},
      {"-1", JsonValue::Type::Int, "-1"},
      {"-9223372036854775808", JsonValue::Type::Int, "-9223372036854775808"},
      {"-9223372036854775809", JsonValue::Type::Float, "-9.223372036854776e+18"},
      {"-0", JsonValue::Type::Float, "-0.0"},
      {"1.0", JsonValue::Type::Float, "1.0"},
      {"1E2", JsonValue::Type::Float, "100.0"},
      {"2.5e-7", JsonValue::Type::Float, "2.5e-7"},
      {"1e-400", JsonValue::Type::Float, "0.0"},
      {"1e99999999999", JsonValue::Type::Float, ""},
      {"0e99999999999", JsonValue::Type::Float, "0.0"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    // An empty written text marks an input that must be refused; its type entry is then not
    // compared.
    if (std::string(c.written).empty()) {
      EXPECT_FALSE(v) << c.text;
      continue;
    }
    ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(v->type(), c.type) << c.text;
    EXPECT_EQ(to_json_text(*v, JsonStyle::Compact), c.written) << c.text;
  }
}

TEST(JsonReaderTest, StringsAndDuplicateKeys) {
  // A raw string literal, so the backslashes reach the reader and are decoded there, not by the
  // C++ compiler.
  auto v = parse_json(R"({"s": "a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "k": 1, "k": 2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find("s")->as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(*v->find("k"), JsonValue(2));
  // The repeated "k" leaves one member, so with "s" there are two.
  EXPECT_EQ(v->as_object().size(), 2u);
  EXPECT_TRUE(parse_json(" \t\r\n null \n"));
  // A form feed is not JSON whitespace, so it is taken as the start of a value.
  EXPECT_EQ(parse_error("\f1"), "expected value at line 1 column 1");
}

TEST(JsonReaderTest, SkipValueChecksWellFormedness) {
  JsonReader ok(R"([{"a": [1, {"b": null}]}, "x"] 7)");
  EXPECT_TRUE(ok.skip_value());
  // The array ends at byte 30. The space and the 7 stay unread, since only finish() looks at what
  // follows a value.
  EXPECT_EQ(ok.offset(), 30u);
  JsonReader bad(R"({"a": [1, }]})");
  auto r = bad.skip_value();
  ASSERT_FALSE(r);
  // After the comma, next_element looks for ']' alone, so the brace at byte 11 is taken as the
  // start of an element and refused there. The fault is found although the value is being thrown
  // away.
  EXPECT_EQ(r.error().to_string(), "expected value at line 1 column 11");
}

TEST(JsonErrorTest, FromJsonError) {
  auto parsed = parse_json("{\"a\":");
  ASSERT_FALSE(parsed);
  base::WikiError e = to_wiki_error(parsed.error());
  EXPECT_EQ(e.kind, base::WikiError::Kind::Other);
  EXPECT_EQ(e.message(), "other: json: EOF while parsing a value at line 1 column 5");
  EXPECT_TRUE(e.causes().empty());
  // An error built without a position keeps none, so no line and column are added.
  EXPECT_EQ(to_wiki_error(json_missing_field("id")).message(), "other: json: missing field `id`");
}

}  // namespace
}  // namespace core::records::json

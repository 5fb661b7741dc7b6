/*
 * Checks float conversion and the shared text-list routines by feeding the same JSON to the text
 * reader and to the value tree and comparing values or exact error messages. A second float test
 * sends SQL literals through a one-row table and RowReader, to show that database numbers round
 * the same way as JSON ones. Each test builds its own readers and tables, so none depends on
 * another having run.
 */
#include "core/records/json/json_codec.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"
#include "core/records/row_reader.h"

namespace core::records::json {
namespace {

// 2^60 + 2^36 + 1: the nearest 32-bit float is 2^60 + 2^37, but rounding to
// 64 bits first gives 2^60 + 2^36, a tie that then rounds down to 2^60.
constexpr uint64_t kTwiceRounded = (uint64_t{1} << 60) + (uint64_t{1} << 36) + 1;
// This is 2^60 + 2^37, the next float after 2^60. Getting 2^60 instead would mean the integer went
// through a double on its way.
constexpr float kNearest = 0x1.000002p60f;

TEST(JsonCodecTest, Float32FromEveryNumberKind) {
  struct Case {
    const char* text;
    float value;
  };
  // 18446744073709551615 is 2^64 - 1 and rounds up to 2^64. Both 3.4028235e38 and 3.40282356e38
  // are slightly above the largest float yet still round down to it, while 1e39 and -1e300
  // overflow to infinities of their own sign.
  const Case cases[] = {
      {"1", 1.0f},
      {"-3", -3.0f},
      {"0.1", 0.1f},
      {"2.5e-1", 0.25f},
      {"1152921573326323713", kNearest},
      {"18446744073709551615", 0x1p64f},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"3.40282356e38", std::numeric_limits<float>::max()},
      {"1e39", std::numeric_limits<float>::infinity()},
      {"-1e300", -std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : cases) {
    auto from_text = read_json_text<float>(c.text);
    ASSERT_TRUE(from_text) << c.text;
    EXPECT_EQ(*from_text, c.value) << c.text;
    // The parse result is dereferenced unchecked, so every text in the table must be valid JSON.
    auto from_tree = from_json_value<float>(*parse_json(c.text));
    ASSERT_TRUE(from_tree) << c.text;
    EXPECT_EQ(*from_tree, c.value) << c.text;
  }
  // Ties the decimal literal used in the tables to the constant, so the two cannot drift apart
  // unnoticed.
  EXPECT_EQ(std::to_string(kTwiceRounded), "1152921573326323713");
  // Numbers in quotes are not converted. Column 5 is the closing quote, because the string is read
  // before it is rejected.
  EXPECT_EQ(testing::text_outcome<float>("\"0.5\""), "invalid type: string \"0.5\", expected f32 at line 1 column 5");
  EXPECT_EQ(testing::tree_outcome<float>("null"), "invalid type: null, expected f32");
  EXPECT_EQ(testing::tree_outcome<double>("[]"), "invalid type: sequence, expected f64");
  EXPECT_EQ(read_json_text<double>("-7"), -7.0);
}

TEST(JsonCodecTest, Float32FromRows) {
  testing::OneRowTable table("confidence");
  const std::pair<const char*, std::optional<float>> cases[] = {
      {"NULL", std::nullopt},
      {"1", 1.0f},
      {"1152921573326323713", kNearest},
      {"0.1", 0.1f},
      {"1e300", std::numeric_limits<float>::infinity()},
  };
  for (const auto& [literal, expected] : cases) {
    // Starts from a value that no case expects, so the NULL row proves that the reader clears the
    // field instead of leaving it alone.
    std::optional<float> value = 0.5f;
    auto row = table.row(literal);
    RowReader reader(row);
    reader.optional_f32("confidence", value);
    ASSERT_FALSE(reader.error()) << literal;
    EXPECT_EQ(value, expected) << literal;
  }
  // A text that looks like a number and a blob must both fail instead of being coerced.
  for (const char* failing : {"'0.5'", "x'00'"}) {
    std::optional<float> value;
    auto row = table.row(failing);
    RowReader reader(row);
    reader.optional_f32("confidence", value);
    ASSERT_TRUE(reader.error()) << failing;
    EXPECT_EQ(reader.error()->kind, base::WikiError::Kind::Sql) << failing;
  }
  // A column name the row does not have is an error, not an absent value.
  std::optional<float> value;
  auto row = table.row("1");
  RowReader reader(row);
  reader.optional_f32("other", value);
  ASSERT_TRUE(reader.error());
  EXPECT_EQ(reader.error()->kind, base::WikiError::Kind::Sql);
}

TEST(JsonCodecTest, SharedTextRoutines) {
  EXPECT_EQ(string_to_json_value("a\"b"), JsonValue("a\"b"));
  EXPECT_EQ(optional_string_to_json_value(std::nullopt), JsonValue());
  EXPECT_EQ(optional_string_to_json_value(std::string("x")), JsonValue("x"));

  // The spaces around the array are accepted, and the escape must come out as the two UTF-8 bytes
  // of the character.
  JsonReader list_text(R"( ["a", "\u00e9"] )");
  auto list = string_list_from_json_array(list_text);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"a", "\xc3\xa9"}));
  // One bad element fails the whole list; the "a" before it is not returned.
  auto bad_list = string_list_from_json_array(*parse_json(R"(["a",null])"));
  ASSERT_FALSE(bad_list);
  EXPECT_EQ(bad_list.error().to_string(), "invalid type: null, expected a string");

  // Text-pair lists: from text and from a value tree.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {R"([["k","v"],["k2",""]])", "ok", "ok"},
      {"[]", "ok", "ok"},
      {R"([["k"]])", "invalid length 1, expected a tuple of size 2 at line 1 column 6",
       "invalid length 1, expected a tuple of size 2"},
      {R"([[]])", "invalid length 0, expected a tuple of size 2 at line 1 column 3",
       "invalid length 0, expected a tuple of size 2"},
      {R"([["k","v","w"]])", "trailing characters at line 1 column 11",
       "invalid length 3, expected fewer elements in array"},
      {R"([{"k":"v"}])", "invalid type: map, expected a tuple of size 2 at line 1 column 1",
       "invalid type: map, expected a tuple of size 2"},
      {R"(["k"])", "invalid type: string \"k\", expected a tuple of size 2 at line 1 column 4",
       "invalid type: string \"k\", expected a tuple of size 2"},
      {R"([["k",1]])", "invalid type: integer `1`, expected a string at line 1 column 7",
       "invalid type: integer `1`, expected a string"},
      {R"({"k":"v"})", "invalid type: map, expected a sequence at line 1 column 0",
       "invalid type: map, expected a sequence"},
  };
  // The routes differ in more than the position: a third element is trailing characters in text
  // but a length error in the tree. A map is rejected before it is consumed, hence column 0 for
  // one at the very start.
  for (const auto& [text, from_text, from_tree] : cases) {
    JsonReader r(text);
    auto read = string_pair_list_from_json_array(r);
    EXPECT_EQ(read ? "ok" : read.error().to_string(), from_text) << text;
    auto tree = string_pair_list_from_json_array(*parse_json(text));
    EXPECT_EQ(tree ? "ok" : tree.error().to_string(), from_tree) << text;
  }
  // The table above compares only "ok" for good input, so this checks the contents and that key
  // and value keep their order.
  JsonReader pairs(R"([["status","open"]])");
  EXPECT_EQ(string_pair_list_from_json_array(pairs), (std::vector<StringPair>{{"status", "open"}}));
}

}  // namespace
}  // namespace core::records::json

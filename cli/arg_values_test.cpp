/*
 * Runs the value readers over tables of accepted and refused texts. The loops add the text to the
 * failure message, since all cases of a table share one expectation.
 */
#include "cli/arg_values.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace cli {
namespace {

// 4294967295 is the largest value that fits, and one more must fail. The long row of nines would
// wrap a 64-bit sum if read to its end; the reader stops at the first value above the limit.
TEST(ArgValuesTest, ParseU32) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"0", 0u},
      {"7", 7u},
      {"+5", 5u},
      {"-0", 0u},
      {"-000", 0u},
      {"0042", 42u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
  };
  for (const Case& c : cases) EXPECT_EQ(parse_u32(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ArgValuesTest, ParseF32Accepts) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string_view text;
    float expected;
  };
  // 1e50 is above the largest float, about 3.4e38, and 1e-50 below the smallest, about 1.4e-45, so
  // these rows cover the rounding to infinity and zero.
  const Case cases[] = {
      {"0.2", 0.2f},  {"+1.5", 1.5f},  {"-1", -1.0f},   {"2", 2.0f},     {".5", 0.5f},
      {"1.", 1.0f},   {"1e-3", 1e-3f}, {"2E+1", 20.0f}, {"inf", inf},    {"+Infinity", inf},
      {"-INF", -inf}, {"1e50", inf},   {"-1e50", -inf}, {"1e-50", 0.0f},
  };
  for (const Case& c : cases) {
    const auto value = parse_f32(c.text);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(*value, c.expected) << c.text;
  }
  // Kept apart from the table because NaN is not equal to itself, so EXPECT_EQ could not pass.
  for (std::string_view text : {"nan", "NaN", "+nan", "-nan"}) {
    const auto value = parse_f32(text);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_TRUE(std::isnan(*value)) << text;
  }
}

// "1e", "1,5" and "1.2.3" begin with a valid number; they fail because parsing must reach the end
// of the text.
TEST(ArgValuesTest, ParseF32Refuses) {
  for (std::string_view text :
       {"", "+", "-", "++1", "+-1", " 1", "1 ", "abc", "0x10", "1e", "1,5", "nan(1)", "infinit", "1.2.3", "e5"}) {
    EXPECT_EQ(parse_f32(text), std::nullopt) << "'" << text << "'";
  }
}

// "k=" has an empty value while a text without "=" has none, and the comparison tells the two
// apart.
TEST(ArgValuesTest, SplitProperty) {
  struct Case {
    std::string_view text;
    PropertyArg expected;
  };
  const Case cases[] = {
      {"status=done", {"status", "done"}},
      {"  my key  =  my value  ", {"my key", "my value"}},
      {"a=b=c", {"a", "b=c"}},
      {"  lonely key ", {"lonely key", std::nullopt}},
      {"=v", {"", "v"}},
      {"k=", {"k", ""}},
      {"=", {"", ""}},
      {"", {"", std::nullopt}},
      {"\t\xc2\xa0k\xe3\x80\x80=\xe2\x80\x83v\xc2\x85", {"k", "v"}},  // tab, U+00A0, U+3000, U+2003, U+0085
      {"k\xe2\x80\x8b=v", {"k\xe2\x80\x8b", "v"}},                    // U+200B is not white space
  };
  for (const Case& c : cases) EXPECT_EQ(split_property(c.text), c.expected) << "'" << c.text << "'";
}

// The empty text counts as valid, so an empty text value passes the matcher's check.
TEST(ArgValuesTest, Utf8Validity) {
  for (std::string_view text : {"", "plain", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xef\xbf\xbd"}) {
    EXPECT_TRUE(is_valid_utf8(text)) << text;
  }
  for (std::string_view text : {
           "a\xff",
           "\xc0\xaf",          // overlong "/"
           "\xed\xa0\x80",      // surrogate
           "\xf4\x90\x80\x80",  // above U+10FFFF
           "x\xe2\x82",         // truncated
       }) {
    EXPECT_FALSE(is_valid_utf8(text)) << text;
  }
}

}  // namespace
}  // namespace cli

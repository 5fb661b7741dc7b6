/*
 * Pins the exact text produced for floats, strings and whole trees, and the narrowing of doubles
 * to 32 bits. Expected results are literal strings, so a change in digits, spacing, escapes or key
 * order shows up as a failure. The two tree rendering tests share one sample, which lets the
 * pretty and compact forms be compared directly.
 */
#include "core/records/json/json_writer.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/records/json/json_codec.h"
#include "core/records/json/json_value.h"

namespace core::records::json {
namespace {

// The cases sit on both sides of each notation switch: 0.00001 and 1e15 are still plain, while
// 0.000001 and 1e16 take an exponent.
TEST(JsonWriterTest, Float64Layout) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {250.0, "250.0"},
      {-3.25, "-3.25"},
      {12.5, "12.5"},
      {0.5, "0.5"},
      {0.0123, "0.0123"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {123456789012345680.0, "1.2345678901234568e+17"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {static_cast<double>(0.9f), "0.8999999761581421"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  // Comparing text rather than numbers tells -0.0 from 0.0 and lets NaN be checked at all, since
  // NaN never equals itself.
  for (const auto& [value, text] : cases) EXPECT_EQ(format_json_f64(value), text) << text;
}

// The 32-bit limits differ from the 64-bit ones: 0.000001f and 1e12f stay plain, and one decade
// further out the exponent form begins.
TEST(JsonWriterTest, Float32Layout) {
  const std::pair<float, const char*> cases[] = {
      {0.9f, "0.9"},
      {0.8f, "0.8"},
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {FLT_MAX, "3.4028235e+38"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_json_f32(value), text) << text;
}

// Converting a double beyond the float range with a plain cast is undefined in C++, so the results
// at and past that edge are spelled out here.
TEST(JsonWriterTest, NarrowingSaturatesWithoutOverflow) {
  EXPECT_EQ(narrow_to_f32(0.1), 0.1f);
  EXPECT_EQ(narrow_to_f32(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_f32(-1e39), -std::numeric_limits<float>::infinity());
  // Just above FLT_MAX but below the rounding midpoint: still FLT_MAX.
  EXPECT_EQ(narrow_to_f32(static_cast<double>(FLT_MAX) * (1 + 1e-9)), FLT_MAX);
  // This is exactly halfway between FLT_MAX and 2^128; the tie rounds to even, which means up to
  // infinity.
  EXPECT_EQ(narrow_to_f32(0x1.ffffffp127), std::numeric_limits<float>::infinity());
}

TEST(JsonWriterTest, TextEscapes) {
  std::string out;
  append_json_string(out, std::string("a\tb\nc\x01\"\\/\xc3\xa9\x1b\x7f\b\f\r", 16));
  EXPECT_EQ(out, "\"a\\tb\\nc\\u0001\\\"\\\\/\xc3\xa9\\u001b\x7f\\b\\f\\r\"");
  out.clear();
  // The explicit length is needed because a string built from the bare literal would end at the
  // NUL and be empty.
  append_json_string(out, std::string("\0", 1));
  EXPECT_EQ(out, "\"\\u0000\"");
}

// Keys are inserted out of order on purpose, so the renderings also prove the sorting. The members
// cover empty and nested containers, null, and each number kind.
JsonValue sample_tree() {
  JsonValue tree = JsonValue::object();
  tree.set("tags", JsonValue(JsonValue::Array{JsonValue("attention")}));
  tree.set("id", JsonValue("imported-source"));
  tree.set("children", JsonValue::array());
  tree.set("meta", JsonValue());
  tree.set("empty", JsonValue::object());
  tree.set("pairs", JsonValue(JsonValue::Array{JsonValue(JsonValue::Array{JsonValue("k"), JsonValue("v")})}));
  tree.set("n", JsonValue(JsonValue::Array{JsonValue(-3), JsonValue(uint64_t{7}), JsonValue(2.0), JsonValue(true)}));
  return tree;
}

TEST(JsonWriterTest, PrettyRendering) {
  EXPECT_EQ(to_json_text(sample_tree(), JsonStyle::Pretty),
            "{\n"
            "  \"children\": [],\n"
            "  \"empty\": {},\n"
            "  \"id\": \"imported-source\",\n"
            "  \"meta\": null,\n"
            "  \"n\": [\n"
            "    -3,\n"
            "    7,\n"
            "    2.0,\n"
            "    true\n"
            "  ],\n"
            "  \"pairs\": [\n"
            "    [\n"
            "      \"k\",\n"
            "      \"v\"\n"
            "    ]\n"
            "  ],\n"
            "  \"tags\": [\n"
            "    \"attention\"\n"
            "  ]\n"
            "}");
}

TEST(JsonWriterTest, CompactRendering) {
  EXPECT_EQ(to_json_text(sample_tree(), JsonStyle::Compact),
            "{\"children\":[],\"empty\":{},\"id\":\"imported-source\",\"meta\":null,\"n\":[-3,7,2.0,true],"
            "\"pairs\":[[\"k\",\"v\"]],\"tags\":[\"attention\"]}");
  // An empty container gets no inner line break even in pretty style, and a lone scalar gets no
  // trailing one.
  EXPECT_EQ(to_json_text(JsonValue::array(), JsonStyle::Pretty), "[]");
  EXPECT_EQ(to_json_text(JsonValue("x"), JsonStyle::Pretty), "\"x\"");
}

// Byte order puts 'Z' (0x5a) before '_' (0x5f) and 'a' (0x61), and a prefix before its extension.
// The key starting with 0xc3 comes last, which holds only when bytes compare as unsigned.
TEST(JsonWriterTest, TreeKeysSortedBytewise) {
  JsonValue tree = JsonValue::object();
  for (const char* key : {"b", "_", "ab", "a", "Z", "\xc3\xa9"}) tree.set(key, JsonValue(1));
  EXPECT_EQ(to_json_text(tree, JsonStyle::Compact), "{\"Z\":1,\"_\":1,\"a\":1,\"ab\":1,\"b\":1,\"\xc3\xa9\":1}");
}

}  // namespace
}  // namespace core::records::json

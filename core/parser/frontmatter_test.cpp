/*
 * Pins down which YAML texts turn into which JSON values and where a page is cut into frontmatter
 * and body. Most checks run over tables of cases and print the input text on failure, so a new
 * rule usually needs only a new row. The remaining tests cover key handling, allowed nesting and
 * the limit on alias expansion.
 */
#include "core/parser/frontmatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace core::parser {
namespace {

using records::json::JsonValue;

// Lets the tables write an expected object as a braced list of members.
JsonValue object(JsonValue::Object members) { return JsonValue(std::move(members)); }

// Each row wraps its scalar in a one-member mapping. Among the edges are the largest uint64_t and
// the smallest int64_t, which stay integers, and 99999999999999999999, which no longer fits and
// becomes the float 1e20.
TEST(YamlToJsonTest, ResolvesScalarsByTheCoreSchema) {
  struct Case {
    std::string yaml;
    JsonValue value;  // of the member "a"
  };
  const Case cases[] = {
      {"a: 1", JsonValue(1)},
      {"a: -5", JsonValue(int64_t{-5})},
      {"a: +2", JsonValue(2)},
      {"a: 017", JsonValue(17)},
      {"a: 0x1F", JsonValue(31)},
      {"a: 0o17", JsonValue(15)},
      {"a: 18446744073709551615", JsonValue(std::numeric_limits<uint64_t>::max())},
      {"a: -9223372036854775808", JsonValue(std::numeric_limits<int64_t>::min())},
      {"a: 99999999999999999999", JsonValue(1e20)},
      {"a: 1.5", JsonValue(1.5)},
      {"a: 1e3", JsonValue(1000.0)},
      {"a: .5", JsonValue(0.5)},
      {"a: -2.", JsonValue(-2.0)},
      {"a: 1e-999", JsonValue(0.0)},
      {"a: 1e999", JsonValue(nullptr)},
      {"a: .inf", JsonValue(nullptr)},
      {"a: -.Inf", JsonValue(nullptr)},
      {"a: .NaN", JsonValue(nullptr)},
      {"a: true", JsonValue(true)},
      {"a: FALSE", JsonValue(false)},
      {"a: True", JsonValue(true)},
      {"a: tRue", JsonValue("tRue")},
      {"a: yes", JsonValue("yes")},
      {"a: on", JsonValue("on")},
      {"a: 2024-01-02", JsonValue("2024-01-02")},
      {"a: 1_000", JsonValue("1_000")},
      {"a:", JsonValue(nullptr)},
      {"a: ~", JsonValue(nullptr)},
      {"a: NULL", JsonValue(nullptr)},
      {"a: '~'", JsonValue("~")},
      {"a: \"1\"", JsonValue("1")},
      {"a: !!str 12", JsonValue("12")},
      {"a: !!int 12", JsonValue(12)},
      {"a: !!float 1", JsonValue(1.0)},
      {"a: !!bool true", JsonValue(true)},
      {"a: [1, two, {b: null}]",
       JsonValue(JsonValue::Array{JsonValue(1), JsonValue("two"), object({{"b", JsonValue(nullptr)}})})},
      {"a: &x [1]\nb: *x", JsonValue(JsonValue::Array{JsonValue(1)})},
  };
  for (const auto& c : cases) {
    JsonValue value = yaml_to_json_value(c.yaml);
    ASSERT_TRUE(value.is_object()) << c.yaml;
    // Only "a" is compared. In the alias row the member "b" just has to convert, since a failure
    // there would make the whole document null.
    const JsonValue* a = value.find("a");
    ASSERT_NE(a, nullptr) << c.yaml;
    EXPECT_EQ(*a, c.value) << c.yaml;
  }
}

// One bad part is enough to lose the whole document: no row expects the readable members to
// survive. The last row nests 200 sequences, past the limit of 128.
TEST(YamlToJsonTest, DocumentsWithoutAJsonFormGiveNull) {
  const std::string cases[] = {
      "",
      "# only a comment",
      "a: [1\n",                                      // not valid YAML
      "? [k]\n: v",                                   // a key that is not a scalar
      "~: v",                                         // a null key
      "a: 1\na: 2",                                   // a repeated key
      "a: !custom x",                                 // a tag outside the core schema
      "a: !!int x",                                   // a core tag whose text does not fit it
      "a: 1\n---\nb: 2",                              // two documents
      "&a [*a]",                                      // an alias cycle
      std::string(200, '[') + std::string(200, ']'),  // deeper than the cap
  };
  for (const auto& yaml : cases) {
    EXPECT_TRUE(yaml_to_json_value(yaml).is_null()) << yaml;
  }
}

TEST(YamlToJsonTest, KeepsKeysSortedAndScalarKeysAsText) {
  // The keys 1 and true would resolve to a number and a boolean as values, but as keys they keep
  // their text.
  EXPECT_EQ(yaml_to_json_value("b: 1\na: x\n1: y\ntrue: z"),
            object({{"1", JsonValue("y")}, {"a", JsonValue("x")}, {"b", JsonValue(1)}, {"true", JsonValue("z")}}));
  // A document need not be a mapping: a bare scalar converts as well.
  EXPECT_EQ(yaml_to_json_value("just text"), JsonValue("just text"));
  // Counterpart to the 200 levels that are refused: 100 levels stay below the limit and must
  // convert.
  std::string nested = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(yaml_to_json_value(nested).is_array());
}

// Each list from "b" to "j" names the one before it ten times, so "j" alone would expand to 10^10
// scalars from a text of a few hundred bytes. Expanded, "a" takes 11 nodes, "b" 111, "c" 1111 and
// "d" 11111; "e" would need 111111, so the limit of 100000 nodes stops the conversion inside it.
TEST(YamlToJsonTest, AliasExpansionIsBounded) {
  std::string yaml = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  for (char name = 'b'; name <= 'j'; ++name, ++prev) {
    yaml += std::string(1, name) + ": &" + name + " [";
    // Produces lines such as "b: &b [*a, *a, ...]", with no comma before the first alias.
    for (int i = 0; i < 10; ++i) yaml += std::string(i ? ", *" : "*") + prev;
    yaml += "]\n";
  }
  EXPECT_TRUE(yaml_to_json_value(yaml).is_null());
}

// The rows cover CRLF line ends, blanks around a fence, a closing fence without a line break, an
// empty block and unreadable YAML, which is still cut off. Four dashes neither open nor close a
// block, and without both fences the text comes back whole with offset 0.
TEST(SplitFrontmatterTest, FindsTheFences) {
  struct Case {
    std::string text;
    JsonValue frontmatter;
    std::string body;
    uint32_t line_offset;
  };
  const Case cases[] = {
      {"---\ntitle: x\n---\nbody", object({{"title", JsonValue("x")}}), "body", 3},
      {"---\r\ntitle: x\r\n --- \r\nbody\r\n", object({{"title", JsonValue("x")}}), "body\r\n", 3},
      {" --- \nx: 1\n---", object({{"x", JsonValue(1)}}), "", 3},
      {"---\n---\n\n# H", JsonValue(nullptr), "\n# H", 2},
      {"---\na: [\n---\nbody", JsonValue(nullptr), "body", 3},
      {"---\ntitle: x\n----\nbody", JsonValue(nullptr), "---\ntitle: x\n----\nbody", 0},
      {"----\na: 1\n---\n", JsonValue(nullptr), "----\na: 1\n---\n", 0},
      {"---", JsonValue(nullptr), "---", 0},
      {"text\n---\n", JsonValue(nullptr), "text\n---\n", 0},
  };
  // The body is a view into the text of the case, so that text has to outlive the split; binding
  // by reference keeps it in the table.
  for (const auto& c : cases) {
    FrontmatterSplit split = split_frontmatter(c.text);
    EXPECT_EQ(split.frontmatter, c.frontmatter) << c.text;
    EXPECT_EQ(split.body, c.body) << c.text;
    EXPECT_EQ(split.line_offset, c.line_offset) << c.text;
  }
}

}  // namespace
}  // namespace core::parser

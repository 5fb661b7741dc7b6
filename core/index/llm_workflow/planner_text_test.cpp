/*
 * Pins the text helpers with tables of inputs and expected results, one test for each helper
 * covered. The tables concentrate on boundaries: limits met exactly or exceeded by one, inputs
 * that clean down to nothing, and braces or quotes that must not count as structure. The helpers
 * need no fixture, so a new case is just another row.
 */
#include "core/index/llm_workflow/planner_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace core::index::llm_workflow {
namespace {

TEST(TruncateTextTest, LimitsCountCharactersAndTheMarkerIsAppended) {
  struct Case {
    std::string text;
    size_t limit;
    std::string expected;
  };
  // Each character takes 3 bytes, so a limit counted in bytes would already cut at limit 10, where
  // the text must come back whole.
  const std::string ten_wide = "日本語日本語日本語日";  // 10 characters, 30 bytes
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\n\n[truncated]"},
      {"abc", 0, "\n\n[truncated]"},
      {"", 0, ""},
      {ten_wide, 10, ten_wide},
      {ten_wide, 9, "日本語日本語日本語\n\n[truncated]"},
      {"äb", 1, "ä\n\n[truncated]"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_text(c.text, c.limit), c.expected) << c.text << " " << c.limit;
}

TEST(NormalizeTagsTest, TrimsLowerCasesAsciiAndKeepsDistinctTags) {
  struct Case {
    std::vector<std::string> tags;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"#Graph", "graph", " #GRAPH "}, {"graph"}},
      {{"x++"}, {"x"}},
      {{"Q&A"}, {"q-a"}},
      {{"machine learning"}, {"machine-learning"}},
      {{"a  b"}, {"a--b"}},
      {{"a/b_c"}, {"a/b_c"}},
      {{"Ünïcode"}, {"Ünïcode"}},
      {{"#", " ", "---"}, {}},
      {{"##日本語", "٣", "Ⅻ"}, {"日本語", "٣", "Ⅻ"}},  // letters and numbers of other scripts stay
  };
  // The failure message reads the first tag, so every row needs at least one.
  for (const Case& c : cases) EXPECT_EQ(normalize_tags(c.tags), c.expected) << c.tags.front();

  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("t" + std::to_string(i));
  std::vector<std::string> first12(twenty.begin(), twenty.begin() + 12);
  // All twenty tags are distinct and valid, so only the cap can drop any: t0 to t11 stay.
  EXPECT_EQ(normalize_tags(twenty), first12);
}

TEST(CollectTrimmedStringsTest, DropsBlanksBeforeCountingToTheLimit) {
  EXPECT_EQ(collect_trimmed_strings({" c1 ", "", "c2"}, 1), (std::vector<std::string>{"c1"}));
  EXPECT_EQ(collect_trimmed_strings({" c1 ", "", "c2"}, 5), (std::vector<std::string>{"c1", "c2"}));
  // U+3000 is a white space outside ASCII; an element made only of it counts as blank.
  EXPECT_EQ(collect_trimmed_strings({"\u3000", "\t c3\n"}, 5), (std::vector<std::string>{"c3"}));
}

TEST(FindJsonObjectTest, FirstBalancedObjectOutsideStrings) {
  // In the lone-quote row, the quote before "hi" opens a string that swallows the brace; the quote
  // before a closes it and the one after a opens another, so the final "}" lies inside a string
  // and nothing is found. In the row with one "}" too few, the depth ends at 1.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"(Here you go: {"a":1} thanks)", R"({"a":1})"},
      {"```json\n{\"answer\":\"x\"}\n```", R"({"answer":"x"})"},
      {R"(} stray {"a":{"b":2}} tail)", R"({"a":{"b":2}})"},
      {R"({"a":"} { \" }"})", R"({"a":"} { \" }"})"},
      {R"({"a":1} {"b":2})", R"({"a":1})"},
      {R"({"a":{"b":1})", std::nullopt},
      {"no braces", std::nullopt},
      {"", std::nullopt},
      // A lone quote in the prose opens a string up to the next quote.
      {R"(say "hi {"a":1})", std::nullopt},
      {R"(x \{"a":"\u00e9"})", R"({"a":"\u00e9"})"},
  };
  for (const auto& [text, expected] : cases) {
    auto found = find_json_object(text);
    // The found view is copied into a string so that a hit and a miss compare with the expected
    // optional in one expression.
    EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, expected) << text;
  }
}

}  // namespace
}  // namespace core::index::llm_workflow

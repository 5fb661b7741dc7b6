/*
 * Checks how the enumerations are written to JSON and read back, both from text and from a parsed
 * value tree. The two helpers turn a read into one string, the variant's text or the error
 * message, so that tables can list good and bad inputs side by side. The tests then go from full
 * round trips to exact messages, the object form, optional values, the nesting limit and the
 * diagnostic names. Messages from text end in a line and column; those from a tree have no
 * position.
 */
#include "core/records/enum_json.h"

#include <gtest/gtest.h>

namespace core::records {
namespace {

// A good read gives the variant's text and a failed one the message with its position, so one
// expected string covers either outcome.
template <typename E>
std::string text_error(std::string_view text) {
  auto r = records::json::read_json_text<E>(text);
  return r ? std::string(to_text(*r)) : r.error().to_string();
}

// Malformed JSON comes back as "bad test input", which keeps a mistake in a test literal apart
// from an error of the enumeration's own reader.
template <typename E>
std::string tree_error(std::string_view text) {
  auto tree = json::parse_json(text);
  if (!tree) return "bad test input";
  auto r = from_json_value<E>(*tree);
  return r ? std::string(to_text(*r)) : r.error().to_string();
}

// Casts each index of kTexts to E, which works because the enumerators count up from 0 without
// gaps. An enumerator added without a text would not be visited here.
template <typename E>
void expect_round_trip() {
  for (size_t i = 0; i < EnumTexts<E>::kTexts.size(); ++i) {
    auto v = static_cast<E>(i);
    std::string text = to_json_string(v, json::JsonStyle::Pretty);
    EXPECT_EQ(text, "\"" + std::string(to_text(v)) + "\"");
    // A plain string has no inner layout, so both styles must give the same bytes.
    EXPECT_EQ(to_json_string(v, json::JsonStyle::Compact), text);
    EXPECT_EQ(records::json::read_json_text<E>(text), v);
    EXPECT_EQ(records::json::from_json_value<E>(records::json::to_json_value(v)), v);
    // The other accepted spelling is an object whose single key is the variant and whose value is
    // null, as in {"tag": null}.
    EXPECT_EQ(records::json::read_json_text<E>("{\"" + std::string(to_text(v)) + "\": null}"), v);
  }
}

// The enumerations are listed by hand; a new one is covered only once it has its own call here.
TEST(EnumJsonTest, EveryVariantRoundTrips) {
  expect_round_trip<RefKind>();
  expect_round_trip<PageKind>();
  expect_round_trip<BlockKind>();
  expect_round_trip<Provenance>();
  expect_round_trip<VerificationStatus>();
  expect_round_trip<WikiWorkflowKind>();
  expect_round_trip<WikiWorkflowStatus>();
  expect_round_trip<WikiWorkflowStepStatus>();
}

// For a rejected name the column is that of the closing quote: "Flagged" with its quotes is 9
// bytes, "cancelled" is 11. Two variants are joined with "or", while longer lists start with "one
// of".
TEST(EnumJsonTest, UnknownVariantMessages) {
  EXPECT_EQ(text_error<VerificationStatus>("\"Flagged\""),
            "unknown variant `Flagged`, expected one of `unreviewed`, `approved`, `rejected`, `flagged` at line 1 "
            "column 9");
  EXPECT_EQ(tree_error<VerificationStatus>("\"Flagged\""),
            "unknown variant `Flagged`, expected one of `unreviewed`, `approved`, `rejected`, `flagged`");
  EXPECT_EQ(verification_status_from_str("Flagged"), std::nullopt);
  EXPECT_EQ(tree_error<WikiWorkflowKind>("\"manual\""), "unknown variant `manual`, expected `ingest` or `maintenance`");
  EXPECT_EQ(
      text_error<WikiWorkflowStepStatus>("\"cancelled\""),
      "unknown variant `cancelled`, expected one of `pending`, `applied`, `skipped`, `failed` at line 1 column 11");
  // The name is reported unescaped.
  EXPECT_EQ(tree_error<WikiWorkflowKind>(R"("a\"b")"), "unknown variant `a\"b`, expected `ingest` or `maintenance`");
  // Matching neither folds case nor trims blanks, so a near miss gives none.
  for (const char* name : {"Heading", " tag", "tag "}) {
    EXPECT_EQ(ref_kind_from_str(name), std::nullopt) << name;
    EXPECT_FALSE(ref_kind_variant_visitor(name)) << name;
  }
  EXPECT_EQ(wiki_workflow_kind_variant_seed("ingest"), WikiWorkflowKind::Ingest);
}

// The key is looked up before the value is checked: {"nope": 1} reports the unknown variant, not
// the integer. An empty object and one with two keys share one message.
TEST(EnumJsonTest, ObjectFormFromTree) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"tag": null})", "tag"},
      {R"({"tag": 1})", "invalid type: integer `1`, expected unit"},
      {R"({"tag": null, "x": null})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"nope": 1})",
       "unknown variant `nope`, expected one of `block_ref`, `page_link`, `embed`, `tag`, "
       "`heading`, `media`"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[\"tag\"]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& [text, result] : cases) EXPECT_EQ(tree_error<RefKind>(text), result) << text;
}

// The text reader meets the bytes in order, so some inputs fail differently than from a tree. With
// a second key it stops after the first null, at column 12, and a bare 3 is "expected value"
// instead of a type error. A scalar of the wrong type is reported at its last byte: in {"tag":
// "x"} the string ends at column 11.
TEST(EnumJsonTest, ObjectFormFromText) {
  const std::pair<const char*, const char*> cases[] = {
      {R"( { "tag" : null } )", "tag"},
      {R"({"tag": 1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"tag": "x"})", "invalid type: string \"x\", expected unit at line 1 column 11"},
      {R"({"tag": [1]})", "invalid type: sequence, expected unit at line 1 column 8"},
      {R"({"tag": null, "x": null})", "expected value at line 1 column 12"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({1: null})", "key must be a string at line 1 column 2"},
      {R"({"tag" null})", "expected `:` at line 1 column 8"},
      {R"({"tag": nul)", "EOF while parsing a value at line 1 column 11"},
      {R"({"tag": null)", "EOF while parsing an object at line 1 column 12"},
      {R"({"tag":)", "EOF while parsing an object at line 1 column 7"},
      {R"({)", "EOF while parsing an object at line 1 column 1"},
      {"3", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\"tag\" 1", "trailing characters at line 1 column 7"},
  };
  for (const auto& [text, result] : cases) EXPECT_EQ(text_error<RefKind>(text), result) << text;
  EXPECT_EQ(text_error<BlockKind>("3"), "expected value at line 1 column 1");
  EXPECT_EQ(tree_error<BlockKind>("3"), "invalid type: integer `3`, expected string or map");
}

// Only null gives none. A misspelt variant stays an error and is not turned into an absent value.
TEST(EnumJsonTest, OptionalEnumeration) {
  auto null_text = records::json::read_json_text<std::optional<PageKind>>(" null");
  ASSERT_TRUE(null_text);
  EXPECT_EQ(*null_text, std::nullopt);
  auto null_tree = from_json_value<std::optional<PageKind>>(json::JsonValue());
  ASSERT_TRUE(null_tree);
  EXPECT_EQ(*null_tree, std::nullopt);
  auto capital = records::json::read_json_text<std::optional<PageKind>>("\"Concept\"");
  ASSERT_FALSE(capital);
  EXPECT_EQ(capital.error().message,
            "unknown variant `Concept`, expected one of `daily`, `concept`, `source`, `page`, `raw`");
  EXPECT_EQ(to_json_string(std::optional<PageKind>(), json::JsonStyle::Compact), "null");
}

TEST(EnumJsonTest, EnumNestingCountsTowardLimit) {
  std::string text = std::string(127, '[') + "{\"tag\":null}";
  json::JsonReader r(text);
  // Takes the reader into 127 arrays, so the object form of the enumeration would be level 128.
  // Its brace is byte 128 of the text, the column in the message.
  for (int i = 0; i < 127; ++i) ASSERT_TRUE(r.enter());
  // Reads through the codec directly, because the reader must already be nested when the
  // enumeration starts.
  auto kind = json::JsonCodec<RefKind>::read(r);
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().to_string(), "recursion limit exceeded at line 1 column 128");
}

TEST(EnumJsonTest, DiagnosticForms) {
  EXPECT_EQ(diagnostic_option(std::optional<RefKind>()), "None");
  EXPECT_EQ(diagnostic_option(std::optional<RefKind>(RefKind::PageLink)), "Some(PageLink)");
  EXPECT_EQ(diagnostic_option(std::optional<VerificationStatus>(VerificationStatus::Flagged)), "Some(Flagged)");
  EXPECT_EQ(diagnostic_name(RefKind::BlockRef), "BlockRef");
}

}  // namespace
}  // namespace core::records

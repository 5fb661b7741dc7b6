/*
 * Checks how block provenance and its updates are written, parsed and read from database rows. The
 * JSON tests cover text and tree paths, because floats, key order and error messages differ
 * between them. Lists of cases pair an input with the exact message or "ok"; the row test builds
 * single rows from SQL fragments and looks at fallbacks, narrowing and Sql failures.
 */
#include "core/records/block_meta.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

namespace core::records {
namespace {

using testing::OneRowTable;
// Parses text and gives "ok" or the error message, with line and column.
constexpr auto meta_text = testing::text_outcome<BlockMeta>;
// The tree counterpart; its messages carry no position.
constexpr auto update_tree = testing::tree_outcome<BlockMetaUpdate>;

// Sets just the four required fields, so it is the value a minimal object must parse to, and its
// optionals are written as null.
BlockMeta required_only() {
  BlockMeta meta;
  meta.block_id = "b-1";
  meta.source = Provenance::LlmGenerated;
  meta.verification = VerificationStatus::Flagged;
  meta.created_at = 5;
  return meta;
}

TEST(BlockMetaJsonTest, WritesEveryKeyAndConfidenceRules) {
  BlockMeta meta = required_only();
  EXPECT_EQ(to_json_string(meta, json::JsonStyle::Compact),
            R"({"block_id":"b-1","source":"llm_generated","source_doc":null,"source_locator":null,"model_id":null,)"
            R"("confidence":null,"verification":"flagged","agent_session_id":null,"reviewed_by":null,)"
            R"("reviewed_at":null,"created_at":5})");
  // Columns are the value, its text from the 32-bit float and its text by way of the tree, which
  // holds a 64-bit float. 0.8f prints as 0.8 directly but widens to 0.800000011920929; 0.5 and 1.0
  // are exact in binary, so both columns agree.
  const std::tuple<float, const char*, const char*> cases[] = {
      {0.8f, "0.8", "0.800000011920929"},
      {0.1f, "0.1", "0.10000000149011612"},
      {0.9f, "0.9", "0.8999999761581421"},
      {0.5f, "0.5", "0.5"},
      {1.0f, "1.0", "1.0"},
      {NAN, "null", "null"},
      {INFINITY, "null", "null"},
  };
  for (const auto& [confidence, direct, tree] : cases) {
    meta.confidence = confidence;
    json::JsonWriter w(json::JsonStyle::Compact);
    w.f32(*meta.confidence);
    EXPECT_EQ(w.output(), direct);
    EXPECT_NE(to_json_string(meta, json::JsonStyle::Pretty).find(std::string("\"confidence\": ") + direct),
              std::string::npos);
    EXPECT_EQ(json::to_json_text(*block_meta_to_json_value(meta).find("confidence"), json::JsonStyle::Compact), tree);
  }
  meta.confidence = 0.25f;
  // A negative time is accepted and must survive both round trips.
  meta.reviewed_at = -1;
  EXPECT_EQ(records::json::read_json_text<BlockMeta>(to_json_string(meta, json::JsonStyle::Pretty)), meta);
  EXPECT_EQ(deserialize_block_meta(block_meta_to_json_value(meta)), meta);
  // Tree members come out in alphabetical key order, unlike the table order of direct output.
  EXPECT_EQ(json::to_json_text(block_meta_to_json_value(meta), json::JsonStyle::Compact),
            R"({"agent_session_id":null,"block_id":"b-1","confidence":0.25,"created_at":5,"model_id":null,)"
            R"("reviewed_at":-1,"reviewed_by":null,"source":"llm_generated","source_doc":null,"source_locator":null,)"
            R"("verification":"flagged"})");
}

TEST(BlockMetaJsonTest, ReadingRules) {
  auto minimal = records::json::read_json_text<BlockMeta>(
      R"({"block_id":"b-1","source":"llm_generated","verification":"flagged","created_at":5})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, required_only());
  // Columns count from 1. In the first case the closing brace is byte 41, and source is reported
  // although created_at is missing too, because it comes first in the table. A duplicate key fails
  // at the end of its second name, byte 26, before its value is reached.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"block_id":"b","verification":"flagged"})", "missing field `source` at line 1 column 41"},
      {R"({"block_id":"b","block_id":"c"})", "duplicate field `block_id` at line 1 column 26"},
      {R"({"confidence":"0.9"})", "invalid type: string \"0.9\", expected f32 at line 1 column 19"},
      {R"({"reviewed_at":"x"})", "invalid type: string \"x\", expected i64 at line 1 column 18"},
      {R"({"source_doc":1})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"(["b","user_created",null,null,null,null,"approved",null,null,null])",
       "invalid length 10, expected struct BlockMeta with 11 elements at line 1 column 66"},
      {R"(["b","user_created",null,null,null,1,"approved",null,null,null,0])", "ok"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(meta_text(text), message) << text;
  // The integer 1 is accepted for a float field and is written back as 1.0.
  auto one =
      records::json::read_json_text<BlockMeta>(R"({"block_id":"b","source":"user_created","verification":"approved",)"
                                               R"("created_at":1,"confidence":1})");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->confidence, 1.0f);
  EXPECT_EQ(to_json_string(*one->confidence, json::JsonStyle::Compact), "1.0");
}

TEST(BlockMetaJsonTest, OptionalForm) {
  json::JsonReader null_text("  null");
  auto none = deserialize_optional_block_meta(null_text);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto none_tree = deserialize_optional_block_meta(json::JsonValue());
  ASSERT_TRUE(none_tree);
  EXPECT_FALSE(*none_tree);
  // An empty object counts as a BlockMeta with nothing in it, so the first required field is
  // reported at the closing brace, column 2.
  json::JsonReader empty("{}");
  auto missing = deserialize_optional_block_meta(empty);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "missing field `block_id` at line 1 column 2");
}

TEST(BlockMetaUpdateJsonTest, DefaultsAndForms) {
  // No field of an update is required, so an empty object gives the default update.
  auto empty = deserialize_block_meta_update(json::JsonValue::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, BlockMetaUpdate());
  EXPECT_EQ(json::to_json_text(block_meta_update_to_json_value(*empty), json::JsonStyle::Compact),
            R"({"agent_session_id":null,"clear_review_note":false,"confidence":null,"model_id":null,)"
            R"("review_note":null,"reviewed_at":null,"reviewed_by":null,"source":null,"source_doc":null,)"
            R"("source_locator":null,"verification":null})");
  BlockMetaUpdate full;
  full.source = Provenance::DirectExtract;
  full.confidence = 0.9f;
  full.verification = VerificationStatus::Approved;
  full.review_note = "ok";
  full.clear_review_note = true;
  auto back = deserialize_block_meta_update(block_meta_update_to_json_value(full));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);

  // There are eleven slots and the last two may be missing, so nine elements pass, eight are too
  // few and twelve too many. Eleven nulls fail because the last slot is a bool.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"clear_review_note":null})", "invalid type: null, expected a boolean"},
      {R"({"verification":null})", "ok"},
      {R"({"verification":"Approved"})",
       "unknown variant `Approved`, expected one of `unreviewed`, `approved`, `rejected`, `flagged`"},
      {"[null,null,null,null,null,null,null,null,null]", "ok"},
      {"[null,null,null,null,null,null,null,null,null,\"n\",true]", "ok"},
      {"[null,null,null,null,null,null,null,null,null,null,null]", "invalid type: null, expected a boolean"},
      {"[null,null,null,null,null,null,null,null]",
       "invalid length 8, expected struct BlockMetaUpdate with 11 elements"},
      {"[null,null,null,null,null,null,null,null,null,null,false,1]",
       "invalid length 12, expected fewer elements in array"},
      {"\"x\"", "invalid type: string \"x\", expected struct BlockMetaUpdate"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(update_tree(text), message) << text;
  // The 7 lands in the ninth slot, reviewed_at; the two slots after it keep their defaults.
  auto nine = deserialize_block_meta_update(*json::parse_json("[null,null,null,null,null,null,null,null,7]"));
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->reviewed_at, 7);
  EXPECT_FALSE(nine->review_note);
  EXPECT_FALSE(nine->clear_review_note);
}

TEST(BlockMetaRowTest, FallbacksAndFailures) {
  OneRowTable table(
      "block_id, source, source_doc, source_locator, model_id, confidence, verification, agent_session_id, "
      "reviewed_by, reviewed_at, created_at");
  // Arguments are SQL fragments pasted into the row, so text needs its own single quotes, as in
  // 'x', and NULL is given bare.
  auto read = [&](const std::string& source, const std::string& confidence, const std::string& verification,
                  const std::string& reviewed_at = "NULL", const std::string& created_at = "9") {
    return block_meta_from_row(table.row("'b-1', " + source + ", 'doc', NULL, 'm', " + confidence + ", " +
                                         verification + ", NULL, 'me', " + reviewed_at + ", " + created_at));
  };
  // Matching is by exact case, so 'LLM_GENERATED' falls back like an unknown or empty text.
  const std::pair<const char*, Provenance> sources[] = {
      {"'llm_generated'", Provenance::LlmGenerated},
      {"'direct_extract'", Provenance::DirectExtract},
      {"'LLM_GENERATED'", Provenance::UserCreated},
      {"'imported'", Provenance::UserCreated},
      {"''", Provenance::UserCreated},
  };
  for (const auto& [text, want] : sources) {
    auto meta = read(text, "NULL", "'approved'");
    ASSERT_TRUE(meta) << text;
    EXPECT_EQ(meta->source, want) << text;
  }
  const std::pair<const char*, VerificationStatus> states[] = {
      {"'flagged'", VerificationStatus::Flagged},
      {"'pending'", VerificationStatus::Unreviewed},
      {"'Approved'", VerificationStatus::Unreviewed},
  };
  for (const auto& [text, want] : states) EXPECT_EQ(read("'user_created'", "NULL", text)->verification, want) << text;

  // Here 'x' is filler for source and verification: it falls back without an error, leaving the
  // other columns to be checked.
  auto integer = read("'x'", "1", "'x'", "4");
  ASSERT_TRUE(integer);
  EXPECT_EQ(integer->confidence, 1.0f);
  EXPECT_EQ(integer->reviewed_at, 4);
  EXPECT_EQ(integer->source_doc, "doc");
  EXPECT_EQ(integer->source_locator, std::nullopt);
  // The REAL 0.1 is narrowed to the nearest 32-bit float, so it equals 0.1f and prints as 0.1,
  // while the tree shows the widened digits.
  auto real = read("'x'", "0.1", "'x'");
  ASSERT_TRUE(real);
  EXPECT_EQ(real->confidence, 0.1f);
  EXPECT_EQ(to_json_string(*real->confidence, json::JsonStyle::Compact), "0.1");
  EXPECT_EQ(json::to_json_text(block_meta_to_json_value(*real).as_object().at("confidence"), json::JsonStyle::Compact),
            "0.10000000149011612");
  // 1e300 exceeds the largest 32-bit float, about 3.4e38, and narrows to infinity instead of
  // failing the read.
  auto huge = read("'x'", "1e300", "'x'");
  ASSERT_TRUE(huge);
  EXPECT_TRUE(std::isinf(*huge->confidence));
  EXPECT_EQ(read("'x'", "NULL", "'x'")->confidence, std::nullopt);

  // In order: created_at NULL, reviewed_at a fraction, confidence as text, source NULL, created_at
  // as text. A NULL source fails, since the fallback covers unknown text only.
  for (auto failing :
       {read("'x'", "NULL", "'x'", "NULL", "NULL"), read("'x'", "NULL", "'x'", "1.5"), read("'x'", "'0.5'", "'x'"),
        read("NULL", "NULL", "'x'"), read("'x'", "NULL", "'x'", "NULL", "'9'")}) {
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().kind, base::WikiError::Kind::Sql);
  }
}

}  // namespace
}  // namespace core::records

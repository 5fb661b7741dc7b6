/*
 * Checks both ways of obtaining a Ref, from JSON and from a table row, and where they differ in
 * strictness. JSON input is rejected for an unknown kind or an offset outside 32 bits, while a row
 * with the same values still reads, with a fallback kind or a wrapped offset. Rows fail only when
 * a column holds the wrong storage class or undecodable text.
 */
#include "core/records/ref.h"

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

namespace core::records {
namespace {

using testing::OneRowTable;
constexpr auto text_error = testing::text_outcome<Ref>;
constexpr auto tree_error = testing::tree_outcome<Ref>;

TEST(RefJsonTest, FormsAndKeyOrders) {
  Ref ref{"b-1", "attention", RefKind::PageLink, "[[Attention]]", 4, true};
  EXPECT_EQ(to_json_string(ref, json::JsonStyle::Compact),
            R"({"src_block":"b-1","target":"attention","kind":"page_link","raw_text":"[[Attention]]",)"
            R"("src_offset":4,"resolved":true})");
  // The tree sorts its keys, so `kind` comes first here, while direct writing above follows the
  // order of the field table.
  EXPECT_EQ(json::to_json_text(ref_to_json_value(ref), json::JsonStyle::Compact),
            R"({"kind":"page_link","raw_text":"[[Attention]]","resolved":true,"src_block":"b-1","src_offset":4,)"
            R"("target":"attention"})");
  EXPECT_EQ(records::json::read_json_text<Ref>(to_json_string(ref, json::JsonStyle::Pretty)), ref);
  EXPECT_EQ(deserialize_ref(ref_to_json_value(ref)), ref);
  // Covers the array form together with the second spelling of an enumeration value, an object
  // whose single key is the variant name and whose value is null.
  EXPECT_EQ(records::json::read_json_text<Ref>(R"(["b-1","attention",{"page_link":null},"[[Attention]]",4,true])"),
            ref);
  // The row id is no field: skipped on reading.
  EXPECT_EQ(records::json::read_json_text<Ref>(R"({"id":9,"src_block":"b-1","target":"attention","kind":"page_link",)"
                                               R"("raw_text":"[[Attention]]","src_offset":4,"resolved":true})"),
            ref);
  EXPECT_EQ(ref_field_visitor("resolved"), 5u);
  EXPECT_EQ(ref_field_visitor("id"), kIgnoreField);
}

TEST(RefJsonTest, ReadingErrors) {
  // This prefix is 59 characters long and `"src_offset":` takes 13 more, so the offset's value
  // starts at column 73. That is why `-1` fails at 74 and a ten-digit number at 82; changing the
  // prefix shifts every column below that builds on it.
  const std::string head = R"({"src_block":"b","target":"t","kind":"tag","raw_text":"#t",)";
  const std::pair<std::string, std::string> cases[] = {
      {head + R"("src_offset":1})", "missing field `resolved` at line 1 column 74"},
      {R"(["b","t","tag","#t",1])", "invalid length 5, expected struct Ref with 6 elements at line 1 column 22"},
      {head + R"("src_offset":-1,"resolved":true})", "invalid value: integer `-1`, expected u32 at line 1 column 74"},
      {head + R"("src_offset":4294967296,"resolved":true})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 82"},
      {head + R"("src_offset":5000000000,"resolved":true})",
       "invalid value: integer `5000000000`, expected u32 at line 1 column 82"},
      {head + R"("src_offset":1.5,"resolved":true})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 75"},
      {head + R"("src_offset":4294967295,"resolved":true})", "ok"},
      {R"("ref")", "invalid type: string \"ref\", expected struct Ref at line 1 column 5"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(text_error(text), message) << text;
  EXPECT_EQ(tree_error(R"(["b","t","tag","#t",1])"), "invalid length 5, expected struct Ref with 6 elements");
  EXPECT_EQ(tree_error(R"(["b","t","tag","#t",1,true,null])"), "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(tree_error(head + R"("src_offset":-1,"resolved":true})"), "invalid value: integer `-1`, expected u32");
}

TEST(RefJsonTest, ListStopsAtFirstBadElement) {
  auto refs =
      ref_list_from_json_array(*json::parse_json(R"([["b","t","tag","#t",1,false],["b","t","tag","#t",1,false]])"));
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->size(), 2u);
  // The first element is valid and the second is not, as variant names are case-sensitive. Column
  // 45 is the closing quote of `"Tag"`, counted over the whole text, including the space after the
  // first element.
  json::JsonReader r(R"([["b","t","tag","#t",1,false], ["b","t","Tag","#t",1,false]])");
  auto bad = ref_list_from_json_array(r);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(),
            "unknown variant `Tag`, expected one of `block_ref`, `page_link`, `embed`, `tag`, `heading`, `media` at "
            "line 1 column 45");
  EXPECT_EQ(testing::text_outcome<std::vector<Ref>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(RefRowTest, FallbacksAndFailures) {
  // Columns are found by name, so the extra `id` and an order unlike that of the reads in
  // ref_from_row do no harm.
  OneRowTable table("id, src_block, target, kind, raw_text, src_offset, resolved");
  struct Case {
    // These hold SQL literals pasted into the INSERT, so text values carry their own single
    // quotes.
    std::string kind, offset, resolved;
    RefKind want_kind;
    uint32_t want_offset;
    bool want_resolved;
  };
  // Offsets wrap modulo 2^32: 4294967296 becomes 0 and -1 becomes 4294967295. Any nonzero
  // `resolved` is true, as 7 and -1 show. A kind that differs only in case, or is empty, falls
  // back to BlockRef.
  const Case cases[] = {
      {"'page_link'", "3", "0", RefKind::PageLink, 3, false},
      {"'PAGE_LINK'", "4294967296", "1", RefKind::BlockRef, 0, true},
      {"'tags'", "4294967295", "7", RefKind::BlockRef, 4294967295u, true},
      {"''", "-1", "-1", RefKind::BlockRef, 4294967295u, true},
  };
  for (const auto& c : cases) {
    auto ref = ref_from_row(table.row("1, 'b-1', 't', " + c.kind + ", 'raw', " + c.offset + ", " + c.resolved));
    ASSERT_TRUE(ref) << c.kind;
    EXPECT_EQ(ref->kind, c.want_kind) << c.kind;
    EXPECT_EQ(ref->src_offset, c.want_offset) << c.offset;
    EXPECT_EQ(ref->resolved, c.want_resolved) << c.resolved;
    EXPECT_EQ(ref->src_block, "b-1");
  }
  // Each row spoils one column: a NULL kind, a text offset, a fractional `resolved`, an integer
  // target, and raw text whose byte 0xff is not valid UTF-8. The fallback to BlockRef therefore
  // covers unknown text, not NULL.
  for (const char* values :
       {"1, 'b', 't', NULL, 'r', 0, 0", "1, 'b', 't', 'tag', 'r', '0', 0", "1, 'b', 't', 'tag', 'r', 0, 0.5",
        "1, 'b', 7, 'tag', 'r', 0, 0", "1, 'b', 't', 'tag', CAST(x'ff' AS TEXT), 0, 0"}) {
    auto ref = ref_from_row(table.row(values));
    ASSERT_FALSE(ref) << values;
    EXPECT_EQ(ref.error().kind, base::WikiError::Kind::Sql) << values;
  }
}

}  // namespace
}  // namespace core::records

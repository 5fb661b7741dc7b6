/*
 * Checks the two ways a Page comes into being: from JSON, as text or as a value tree, and from a
 * database row. The JSON tests pin key order, round trips, the rules for missing and repeated
 * fields, and where text and tree reading disagree. The row tests build a single row from SQL
 * literals and show which odd column values fall back to none or null and which fail the read.
 * Rows are the more lenient side for `kind` and `frontmatter`, while JSON reports an unknown kind
 * as an error.
 */
#include "core/records/page.h"

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

namespace core::records {
namespace {

// The numbers sit where a wrong integer type would show: a negative time, and the largest unsigned
// 64-bit size, which neither a signed integer nor a double can hold exactly. `parse_error` stays
// absent, so tests that need it set it themselves.
Page sample_page() {
  Page page;
  page.id = "concepts/attention.md";
  page.title = "Attention";
  page.kind = PageKind::Concept;
  page.frontmatter = json::JsonValue::object();
  // `title` is set before `aliases`, but the expected outputs list `aliases` first, because a
  // value tree orders its keys.
  page.frontmatter.set("title", json::JsonValue("Attention"));
  page.frontmatter.set("aliases", json::JsonValue(json::JsonValue::Array{json::JsonValue("attn")}));
  page.mtime_ns = -5;
  page.size_bytes = 18446744073709551615ull;
  page.content_hash = "ab12";
  page.has_unanchored_blocks = true;
  page.indexed_at = 1700000000;
  return page;
}

using testing::OneRowTable;
// Both outcomes are "ok" or an error text. Errors from text carry a line and column; those from a
// tree have none, since the tree no longer knows where its values stood.
constexpr auto text_error = testing::text_outcome<Page>;
constexpr auto tree_error = testing::tree_outcome<Page>;

// Holds each required key and leaves out the two optional ones, `kind` and `parse_error`. It is
// 136 characters long, which is why the stray `x` appended after a blank is reported at column
// 138.
constexpr const char* kMinimal =
    R"({"id":"a.md","title":"A","frontmatter":null,"mtime_ns":1,"size_bytes":2,"content_hash":"h",)"
    R"("has_unanchored_blocks":false,"indexed_at":3})";

TEST(PageJsonTest, WritesKeysInDeclarationOrder) {
  // An almost empty page shows that absent values are written as null instead of being left out,
  // so the output has all ten keys.
  Page page;
  page.id = "a.md";
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_page(w, page);
  EXPECT_EQ(w.output(),
            "{\n"
            "  \"id\": \"a.md\",\n"
            "  \"title\": \"\",\n"
            "  \"kind\": null,\n"
            "  \"frontmatter\": null,\n"
            "  \"mtime_ns\": 0,\n"
            "  \"size_bytes\": 0,\n"
            "  \"content_hash\": \"\",\n"
            "  \"has_unanchored_blocks\": false,\n"
            "  \"parse_error\": null,\n"
            "  \"indexed_at\": 0\n"
            "}");
  // Two orders meet in one output: the record's keys follow the declaration, while those inside
  // `frontmatter` are sorted.
  EXPECT_EQ(to_json_string(sample_page(), json::JsonStyle::Compact),
            R"({"id":"concepts/attention.md","title":"Attention","kind":"concept",)"
            R"("frontmatter":{"aliases":["attn"],"title":"Attention"},"mtime_ns":-5,)"
            R"("size_bytes":18446744073709551615,"content_hash":"ab12","has_unanchored_blocks":true,)"
            R"("parse_error":null,"indexed_at":1700000000})");
}

TEST(PageJsonTest, ValueTreeHasSortedKeys) {
  // Turned into a tree, the record's own keys are sorted as well, so `content_hash` comes first
  // and `title` last.
  EXPECT_EQ(json::to_json_text(page_to_json_value(sample_page()), json::JsonStyle::Compact),
            R"({"content_hash":"ab12","frontmatter":{"aliases":["attn"],"title":"Attention"},)"
            R"("has_unanchored_blocks":true,"id":"concepts/attention.md","indexed_at":1700000000,"kind":"concept",)"
            R"("mtime_ns":-5,"parse_error":null,"size_bytes":18446744073709551615,"title":"Attention"})");
}

TEST(PageJsonTest, RoundTripsInEveryForm) {
  Page page = sample_page();
  // Gives the one optional member the sample leaves absent a value, so the round trip covers both
  // optional fields when present.
  page.parse_error = "bad yaml";
  for (auto style : {json::JsonStyle::Pretty, json::JsonStyle::Compact}) {
    EXPECT_EQ(records::json::read_json_text<Page>(to_json_string(page, style)), page);
  }
  EXPECT_EQ(deserialize_page(page_to_json_value(page)), page);
  // Array form, from text and from a tree.
  std::string array = R"(["a.md","A",null,{"x":1},-1,2,"h",true,null,3])";
  auto from_text = records::json::read_json_text<Page>(array);
  ASSERT_TRUE(from_text) << from_text.error().to_string();
  EXPECT_EQ(from_text->frontmatter, *json::parse_json(R"({"x":1})"));
  EXPECT_EQ(from_text->mtime_ns, -1);
  // Text and tree must agree on the same array, so the two results are compared with each other.
  EXPECT_EQ(deserialize_page(*json::parse_json(array)), from_text);
  // The readers for a single form refuse the other one, even where the general reader accepts the
  // same value.
  EXPECT_FALSE(page_from_json_object(*json::parse_json(array)));
  EXPECT_TRUE(page_from_json_array(*json::parse_json(array)));
}

TEST(PageJsonTest, ObjectFormRules) {
  // Optional keys may be missing; frontmatter may be null but not missing.
  auto minimal = records::json::read_json_text<Page>(kMinimal);
  ASSERT_TRUE(minimal) << minimal.error().to_string();
  EXPECT_EQ(minimal->kind, std::nullopt);
  EXPECT_EQ(minimal->parse_error, std::nullopt);
  EXPECT_TRUE(minimal->frontmatter.is_null());

  // `frontmatter` must be present although null is a valid value for it, so leaving the key out
  // fails. Unknown keys are skipped, but their values must still be well formed: `[1,}]` fails at
  // column 9. The repeated `id` is reported at column 16, the blank after the key, whose quote
  // closes at column 15. In array form even an optional field needs its element, and nine elements
  // give length 9 because the last field is missing.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":"a.md"})", "missing field `title` at line 1 column 13"},
      {R"({"id":"a","title":"t","mtime_ns":1,"size_bytes":2,"content_hash":"h","has_unanchored_blocks":true,)"
       R"("indexed_at":3})",
       "missing field `frontmatter` at line 1 column 113"},
      {R"({"id":"a","mtime_ns":1})", "missing field `title` at line 1 column 23"},
      {R"({"id":"a", "id" :"b"})", "duplicate field `id` at line 1 column 16"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":"a","size_bytes":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 25"},
      {R"({"id":"a","mtime_ns":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 24"},
      {R"({"id":"a","has_unanchored_blocks":1})", "invalid type: integer `1`, expected a boolean at line 1 column 35"},
      {R"({"id":"a","kind":"Concept"})",
       "unknown variant `Concept`, expected one of `daily`, `concept`, `source`, `page`, `raw` at line 1 column 26"},
      {R"({"x":[1,{"y":[[]]}],"id":"a"})", "missing field `title` at line 1 column 29"},
      {R"({"x":[1,}],"id":"a"})", "expected value at line 1 column 9"},
      {"\"page\"", "invalid type: string \"page\", expected struct Page at line 1 column 6"},
      {"[]", "invalid length 0, expected struct Page with 10 elements at line 1 column 2"},
      {R"(["a.md","A",null,{},1,2,"h",false,null])",
       "invalid length 9, expected struct Page with 10 elements at line 1 column 39"},
      {R"(["a.md","A",null,{},1,2,"h",false,null,3, 4])", "trailing characters at line 1 column 43"},
      {R"(["a.md","A",null,{},1,2,"h",false,null,3,])", "trailing comma at line 1 column 42"},
      {std::string(kMinimal) + " x", "trailing characters at line 1 column 138"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(text_error(text), message) << text;
}

TEST(PageJsonTest, TreeDiffersFromText) {
  // A repeated key is seen only in text; the tree keeps the last value.
  std::string twice = std::string(kMinimal).insert(1, R"("id":"first",)");
  // The inserted member moves the original `id` key to columns 15 to 18, and the error falls on
  // its closing quote.
  EXPECT_EQ(text_error(twice), "duplicate field `id` at line 1 column 18");
  EXPECT_EQ(tree_error(twice), "ok");
  // Too many elements.
  EXPECT_EQ(tree_error(R"(["a.md","A",null,{},1,2,"h",false,null,3,4])"),
            "invalid length 11, expected fewer elements in array");
  // The first bad member: document order from text, key order from a tree.
  std::string two_bad = R"({"title":1,"id":2})";
  EXPECT_EQ(text_error(two_bad), "invalid type: integer `1`, expected a string at line 1 column 10");
  EXPECT_EQ(tree_error(two_bad), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(tree_error("[]"), "invalid length 0, expected struct Page with 10 elements");
  EXPECT_EQ(tree_error("true"), "invalid type: boolean `true`, expected struct Page");
}

TEST(PageJsonTest, FieldVisitorAndList) {
  // Indexes run from 0 to 9 in declaration order, and a key that differs only in case names no
  // field.
  EXPECT_EQ(page_field_visitor("id"), 0u);
  EXPECT_EQ(page_field_visitor("indexed_at"), 9u);
  EXPECT_EQ(page_field_visitor("Id"), kIgnoreField);
  // One list holds an object and an array page. The array has to spell out all ten elements, with
  // null for the missing frontmatter.
  std::string list = std::string("[") + kMinimal + R"(,["b.md","B","raw",null,1,2,"h",true,"e",3]])";
  json::JsonReader r(list);
  auto pages = page_list_from_json_array(r);
  ASSERT_TRUE(pages) << pages.error().to_string();
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_EQ((*pages)[1].kind, PageKind::Raw);
  EXPECT_EQ((*pages)[1].parse_error, "e");
  // The same list function also takes a value tree; an error in an element comes through
  // unchanged.
  auto bad = page_list_from_json_array(*json::parse_json(R"([{"id":"a"}])"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "missing field `title`");
}

class PageRowTest : public ::testing::Test {
 protected:
  // Reads one row with the given column values (SQL literals).
  base::WikiResult<Page> read(const std::string& kind, const std::string& frontmatter, const std::string& title = "'T'",
                              const std::string& mtime = "1", const std::string& flag = "1",
                              const std::string& size = "7") {
    // The values must follow the column order given to `table_` below. The leading 'x' fills the
    // column that is not part of a page.
    auto row = table_.row("'x', 'p.md', " + title + ", " + kind + ", " + frontmatter + ", " + mtime + ", " + size +
                          ", 'h', " + flag + ", NULL, 9");
    // The page holds copies of the texts, so it can outlive the row it was read from.
    return page_from_row(row);
  }

  // `extra` stands before `id`, so reading by position instead of by name would put 'x' into the
  // id.
  OneRowTable table_{
      "extra, id, title, kind, frontmatter, mtime_ns, size_bytes, content_hash, has_unanchored_blocks, "
      "parse_error, indexed_at"};
};

TEST_F(PageRowTest, KindFallsBackToNone) {
  // The match is exact: neither the plural nor a capital letter is accepted. The text `Concept` is
  // an error in JSON, yet here the row still reads and just has no kind.
  const std::pair<const char*, std::optional<PageKind>> cases[] = {
      {"'concept'", PageKind::Concept}, {"'concepts'", std::nullopt}, {"'Concept'", std::nullopt}, {"''", std::nullopt},
      {"NULL", std::nullopt},           {"'raw'", PageKind::Raw},
  };
  for (const auto& [kind, expected] : cases) {
    auto page = read(kind, "'null'");
    ASSERT_TRUE(page) << kind;
    EXPECT_EQ(page->kind, expected) << kind;
  }
}

TEST_F(PageRowTest, FrontmatterFallsBackToNull) {
  // Any complete JSON value is kept, even the bare number in '42'. Text after a complete value
  // spoils the whole, so '{} x' gives null and not an empty object.
  const std::pair<const char*, const char*> cases[] = {
      {"'null'", "null"}, {"NULL", "null"},   {"'title: x'", "null"}, {"'{\"b\":1,\"a\":[]}'", "{\"a\":[],\"b\":1}"},
      {"'42'", "42"},     {"'{} x'", "null"},
  };
  for (const auto& [column, json] : cases) {
    auto page = read("NULL", column);
    ASSERT_TRUE(page) << column;
    EXPECT_EQ(json::to_json_text(page->frontmatter, json::JsonStyle::Compact), json) << column;
  }
}

TEST_F(PageRowTest, ScalarsAndFailures) {
  // A flag of 2 counts as true, as any nonzero value would in C++. The time keeps its sign, while
  // the size of -1 wraps round to the largest unsigned value.
  auto page = read("'page'", "NULL", "'T'", "-3", "2", "-1");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->id, "p.md");
  EXPECT_EQ(page->mtime_ns, -3);
  EXPECT_TRUE(page->has_unanchored_blocks);
  EXPECT_EQ(page->size_bytes, 18446744073709551615ull);
  EXPECT_EQ(page->indexed_at, 9);
  EXPECT_FALSE(read("NULL", "NULL", "'T'", "1", "0")->has_unanchored_blocks);
  // Column types are not converted: a NULL or numeric title, a time stored as text and a numeric
  // frontmatter each fail. The frontmatter fallback to null is thus for texts that do not parse,
  // not for a column of the wrong type.
  for (auto failing : {read("NULL", "NULL", "NULL"), read("NULL", "NULL", "'T'", "'1'"), read("NULL", "1"),
                       read("NULL", "NULL", "1")}) {
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().kind, base::WikiError::Kind::Sql);
  }
  // Only `id` is selected, so the remaining columns are not in the row. That must be a Sql error
  // too, not a page filled with defaults.
  auto id_only = table_.row("'x', 'p.md', 'T', NULL, NULL, 1, 2, 'h', 0, NULL, 9", "id");
  auto missing = page_from_row(id_only);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, base::WikiError::Kind::Sql);
}

}  // namespace
}  // namespace core::records

/*
 * Checks the health report and its entry records as JSON: the exact text written, the order of
 * keys, round trips, and the messages for bad input. A record can be read as an object or as an
 * array with its values in field order, and from text or from a value tree; the cases cover these
 * forms. Most expectations are whole strings, so a renamed key, a moved field or a changed column
 * shows up. The last test covers reports that may be absent.
 */
#include "core/records/health_report.h"

#include <gtest/gtest.h>

#include "core/records/record_test_util.h"

namespace core::records {
namespace {

// Gives "ok" for a text that reads, otherwise the error message, so the tables below can mix good
// and bad inputs.
constexpr auto report_text = testing::text_outcome<WikiHealthReport>;
constexpr auto dead_ref_text = testing::text_outcome<DeadRef>;

// Does no sorting itself: it lists the keys as the tree holds them, each followed by a space, and
// so shows the order that the tree keeps.
std::string sorted_keys(const json::JsonValue& object) {
  std::string keys;
  for (const auto& [key, value] : object.as_object()) keys += key + " ";
  return keys;
}

// Puts something in each of the seven lists, so that a round trip would show a list that was
// dropped or swapped with another.
WikiHealthReport full_report() {
  Block block;
  block.id = "b-1";
  block.page_id = "pages/a.md";
  block.content = "orphan";
  block.src_line = 2;
  Page page;
  page.id = "pages/a.md";
  page.title = "A";
  page.kind = PageKind::Page;
  page.has_unanchored_blocks = true;
  WikiHealthReport report;
  report.dead_refs = {{"b-1", "pages/a.md", 2, "b-missing", RefKind::BlockRef, "((b-missing))"}};
  report.orphans = {block};
  report.duplicate_anchors = {{"b-2", {{"pages/a.md", 4}, {"pages/b.md", 1}}}};
  // The candidates are deliberately out of alphabetical order; a reader or writer that sorted them
  // would fail the comparison.
  report.ambiguous_links = {{"b-1", "pages/a.md", 2, "intro", {"pages/intro.md", "concepts/intro.md"}, "[[intro]]"}};
  report.unanchored_pages = {page};
  report.flagged_blocks = {block};
  // The same block twice: repeated entries must be kept, not merged.
  report.rejected_blocks = {block, block};
  return report;
}

TEST(HealthReportJsonTest, EmptyReport) {
  const std::string pretty =
      "{\n"
      "  \"dead_refs\": [],\n"
      "  \"orphans\": [],\n"
      "  \"duplicate_anchors\": [],\n"
      "  \"ambiguous_links\": [],\n"
      "  \"unanchored_pages\": [],\n"
      "  \"flagged_blocks\": [],\n"
      "  \"rejected_blocks\": []\n"
      "}";
  json::JsonWriter w(json::JsonStyle::Pretty);
  serialize_wiki_health_report(w, WikiHealthReport{});
  EXPECT_EQ(w.output(), pretty);
  EXPECT_EQ(records::json::read_json_text<WikiHealthReport>(pretty), WikiHealthReport{});
  // The array form has no keys, so the seven empty lists are matched by position alone.
  EXPECT_EQ(records::json::read_json_text<WikiHealthReport>("[[],[],[],[],[],[],[]]"), WikiHealthReport{});
  // Tree keys come in byte order, unlike the pretty text above, which begins with dead_refs as the
  // field table does.
  EXPECT_EQ(sorted_keys(wiki_health_report_to_json_value(WikiHealthReport{})),
            "ambiguous_links dead_refs duplicate_anchors flagged_blocks orphans rejected_blocks unanchored_pages ");
}

TEST(HealthReportJsonTest, EntriesAndRoundTrips) {
  const WikiHealthReport report = full_report();
  EXPECT_EQ(to_json_string(report.dead_refs[0], json::JsonStyle::Compact),
            R"({"src_block_id":"b-1","src_page":"pages/a.md","src_line":2,"target":"b-missing","kind":"block_ref",)"
            R"j("raw_text":"((b-missing))"})j");
  // Writing by way of the tree gives sorted keys, so candidates comes first here although
  // src_block_id is first in the record's own text.
  EXPECT_EQ(json::to_json_text(ambiguous_link_to_json_value(report.ambiguous_links[0]), json::JsonStyle::Compact),
            R"({"candidates":["pages/intro.md","concepts/intro.md"],"raw_text":"[[intro]]","src_block_id":"b-1",)"
            R"("src_line":2,"src_page":"pages/a.md","target":"intro"})");
  EXPECT_EQ(sorted_keys(dead_ref_to_json_value(report.dead_refs[0])),
            "kind raw_text src_block_id src_line src_page target ");
  // The 32-bit line number becomes an unsigned 64-bit value in the tree.
  EXPECT_EQ(*dead_ref_to_json_value(report.dead_refs[0]).find("src_line"), json::JsonValue(uint64_t{2}));

  for (auto style : {json::JsonStyle::Pretty, json::JsonStyle::Compact}) {
    auto back = records::json::read_json_text<WikiHealthReport>(to_json_string(report, style));
    // Stops before back is dereferenced, since a failed read holds no report.
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, report);
  }
  EXPECT_EQ(deserialize_wiki_health_report(wiki_health_report_to_json_value(report)), report);
  // The value tree sorts the nested records too.
  std::string tree = json::to_json_text(wiki_health_report_to_json_value(report), json::JsonStyle::Compact);
  // Inside a location, line comes before page because of the sorting, while the initializer above
  // gives the page first.
  EXPECT_NE(tree.find(R"({"id":"b-2","locations":[{"line":4,"page":"pages/a.md"})"), std::string::npos) << tree;
  // The visitor returns the field's position counted from 0, so the last of seven fields is 6.
  // Names match by exact case, and an unknown one gives kIgnoreField.
  EXPECT_EQ(wiki_health_report_field_visitor("rejected_blocks"), 6u);
  EXPECT_EQ(dead_ref_field_visitor("raw_text"), 5u);
  EXPECT_EQ(ambiguous_link_field_visitor("candidates"), 4u);
  EXPECT_EQ(ambiguous_link_field_visitor("Candidates"), kIgnoreField);
}

// A missing field is found only at the closing brace, which is byte 115 in the first case. A
// repeated key is rejected as soon as its name is read, at column 27, before its value. Unknown
// keys are skipped with their values, so Dead_refs in capitals ends up as a missing dead_refs.
TEST(HealthReportJsonTest, ReportReadingErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"dead_refs":[],"orphans":[],"duplicate_anchors":[],"ambiguous_links":[],"unanchored_pages":[],)"
       R"("flagged_blocks":[]})",
       "missing field `rejected_blocks` at line 1 column 115"},
      {R"({"dead_refs":[],"duplicate_anchors":[],"ambiguous_links":[],"unanchored_pages":[],"rejected_blocks":[]})",
       "missing field `orphans` at line 1 column 103"},
      {R"({"Dead_refs":[],"orphans":[],"duplicate_anchors":[],"ambiguous_links":[],"unanchored_pages":[],)"
       R"("flagged_blocks":[],"rejected_blocks":[]})",
       "missing field `dead_refs` at line 1 column 136"},
      {R"({"extra":{"x":[1,{"y":null}]},"dead_refs":[],"orphans":[],"duplicate_anchors":[],"ambiguous_links":[],)"
       R"("unanchored_pages":[],"flagged_blocks":[],"rejected_blocks":[]})",
       "ok"},
      {R"({"dead_refs":null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"dead_refs":[],"dead_refs":[]})", "duplicate field `dead_refs` at line 1 column 27"},
      {R"({"dead_refs":[["b","p",1,"t","tag"]]})",
       "invalid length 5, expected struct DeadRef with 6 elements at line 1 column 35"},
      {"[[],[],[],[],[],[]]", "invalid length 6, expected struct WikiHealthReport with 7 elements at line 1 column 19"},
      {"[[],[],[],[],[],[],[],[]]", "trailing characters at line 1 column 23"},
      {R"("report")", "invalid type: string \"report\", expected struct WikiHealthReport at line 1 column 8"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(report_text(text), message) << text;
  // Eight lists fail in another way here: the tree knows its array's length, while the text reader
  // takes seven values and then trips over the rest.
  EXPECT_EQ(testing::tree_outcome<WikiHealthReport>("[[],[],[],[],[],[],[],[]]"),
            "invalid length 8, expected fewer elements in array");
  EXPECT_EQ(testing::tree_outcome<WikiHealthReport>(R"({"dead_refs":[{}]})"), "missing field `src_block_id`");
}

// The line number must fit 32 bits: 4294967295 reads, and one more is refused at column 19, the
// number's last digit. Negative and fractional numbers fail as well. The last case shows that the
// object form of an enumeration also works inside a record.
TEST(HealthReportJsonTest, EntryReadingErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(["b","p",3,"t","tag","#t"])", "ok"},
      {R"(["b","p",3,"t","tag"])", "invalid length 5, expected struct DeadRef with 6 elements at line 1 column 21"},
      {R"(["b","p",4294967295,"t","tag","#t"])", "ok"},
      {R"(["b","p",4294967296,"t","tag","#t"])",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {R"(["b","p",-1,"t","tag","#t"])", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"(["b","p",3.5,"t","tag","#t"])", "invalid type: floating point `3.5`, expected u32 at line 1 column 12"},
      {R"(["b","p",3,"t","tags","#t"])",
       "unknown variant `tags`, expected one of `block_ref`, `page_link`, `embed`, `tag`, `heading`, `media` at line "
       "1 column 21"},
      {R"({"src_block_id":"b","src_page":"p","src_line":3,"target":"t","kind":{"embed":null},"raw_text":"!"})", "ok"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(dead_ref_text(text), message) << text;
  auto dead = records::json::read_json_text<DeadRef>(R"(["b","p",3,"t","tag","#t"])");
  ASSERT_TRUE(dead);
  EXPECT_EQ(*dead, (DeadRef{"b", "p", 3, "t", RefKind::Tag, "#t"}));

  EXPECT_EQ(testing::text_outcome<AmbiguousLink>(R"(["b","p",4294967295,"t",["one"],"[[t]]"])"), "ok");
  EXPECT_EQ(testing::text_outcome<AmbiguousLink>(R"(["b","p",4294967296,"t",[],"[[t]]"])"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 19");
  // Elements of a nested list are checked too: the integer inside the brackets is byte 17.
  EXPECT_EQ(testing::text_outcome<AmbiguousLink>(R"(["b","p",1,"t",[1],"[[t]]"])"),
            "invalid type: integer `1`, expected a string at line 1 column 17");
  EXPECT_EQ(testing::tree_outcome<AmbiguousLink>(R"({"src_block_id":"b","src_page":"p","src_line":1,"target":"t"})"),
            "missing field `candidates`");

  // One bad entry fails the whole list. The first entry is good, but the second has 7 where the
  // kind belongs, and the message does not say which entry it was.
  auto list =
      dead_ref_list_from_json_array(*json::parse_json(R"([["b","p",1,"t","tag","#t"],["b","p",1,"t",7,"#t"]])"));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().to_string(), "invalid type: integer `7`, expected string or map");
}

TEST(HealthReportJsonTest, OptionalReport) {
  // Blanks and line breaks before the literal do not matter.
  for (const char* text : {"null", "  \n null"}) {
    json::JsonReader r(text);
    auto none = deserialize_optional_wiki_health_report(r);
    ASSERT_TRUE(none) << text;
    EXPECT_FALSE(*none);
  }
  auto none = deserialize_optional_wiki_health_report(json::JsonValue());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // An empty object is a report that lacks its fields, not an absent one, so the error names the
  // first field in table order at the closing brace.
  json::JsonReader empty_object("{}");
  auto missing = deserialize_optional_wiki_health_report(empty_object);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "missing field `dead_refs` at line 1 column 2");
  auto present = deserialize_optional_wiki_health_report(wiki_health_report_to_json_value(full_report()));
  ASSERT_TRUE(present);
  EXPECT_EQ(*present, full_report());
}

}  // namespace
}  // namespace core::records

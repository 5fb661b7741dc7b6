/*
 * These tests cover the search command in two steps: search_query_for alone, for the mapping of
 * arguments and the check of block kinds, then run_search_with over a fixture index, for the
 * printed text, the JSON and the failures. The second group goes through the search helper, whose
 * HandlerRun carries the result, the printed output and the prepare count that the tests compare.
 */
#include "cli/search_command.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/handler_test_util.h"
#include "cli/output.h"
#include "core/index/query/query_test_util.h"

namespace cli {
namespace {

using core::index::query::SearchQuery;
using core::index::test_util::IndexFixture;
using core::records::BlockKind;
using test_util::HandlerRun;
using test_util::run_handler;

TEST(SearchQueryFor, MapsEveryArgument) {
  SearchArgs args;
  args.query = "";
  args.limit = 0;
  args.page_kind = "concepts";
  args.kind = "list_item";
  args.tag = {"#b", "a"};
  args.property = PropertyArg{"status", std::nullopt};
  auto query = search_query_for(args);
  ASSERT_TRUE(query);
  EXPECT_EQ(query->query, std::optional<std::string>(""));              // present even when empty
  EXPECT_EQ(query->page_kind, std::optional<std::string>("concepts"));  // unchecked
  EXPECT_EQ(query->block_kind, std::optional<BlockKind>(BlockKind::ListItem));
  EXPECT_EQ(query->tags, (std::vector<std::string>{"#b", "a"}));
  EXPECT_EQ(query->property_key, std::optional<std::string>("status"));
  EXPECT_EQ(query->property_value, std::nullopt);
  // Zero has to arrive as a present limit and not be mistaken for an unset one.
  EXPECT_EQ(query->limit, std::optional<uint32_t>(0));
  EXPECT_TRUE(query->include_pages);
  EXPECT_TRUE(query->include_blocks);

  // The same args are reused, so the filters set above are reset by hand. Here both key and value
  // are empty but present, whereas the first pass had a key with no value; the two cases must stay
  // apart.
  args.property = PropertyArg{"", std::string("")};
  args.kind.reset();
  args.page_kind.reset();
  args.tag.clear();
  query = search_query_for(args);
  ASSERT_TRUE(query);
  EXPECT_EQ(query->property_key, std::optional<std::string>(""));
  EXPECT_EQ(query->property_value, std::optional<std::string>(""));
  EXPECT_EQ(query->block_kind, std::nullopt);
  EXPECT_EQ(query->page_kind, std::nullopt);
  EXPECT_TRUE(query->tags.empty());
}

TEST(SearchQueryFor, BlockKindMustBeAnExactName) {
  for (const char* kind : {"heading", "paragraph", "list_item", "code", "quote", "table", "image", "math"}) {
    SearchArgs args;
    args.kind = kind;
    EXPECT_TRUE(search_query_for(args)) << kind;
  }
  // Each name misses in one way: letter case, a hyphen for the underscore, nothing at all, a
  // leading space, a plural. The empty string counts as a kind that was given, so it fails where
  // an absent kind would pass.
  for (const char* kind : {"Heading", "list-item", "", " code", "headings"}) {
    SearchArgs args;
    args.kind = kind;
    auto query = search_query_for(args);
    ASSERT_FALSE(query) << kind;
    EXPECT_EQ(query.error().chain(), std::vector<std::string>{std::string("unknown block kind: ") + kind});
  }
}

HandlerRun search(const IndexFixture& fx, bool json, const SearchArgs& args) {
  return run_handler(fx.wiki(),
                     [&](const auto& prepare, std::ostream& out) { return run_search_with(json, args, prepare, out); });
}

// Only the text is set; the other arguments keep the defaults of SearchArgs.
SearchArgs query_args(std::string text) {
  SearchArgs args;
  args.query = std::move(text);
  return args;
}

// pages/zeta.md is added first but expected second, so the output does not simply follow insertion
// order. The second block and its page lack the word and must not appear, and the line feed inside
// the first block's content is printed as it is.
TEST(RunSearch, PrintsPagesThenBlocks) {
  core::index::test_util::IndexFixture fx;
  fx.add_page({"pages/zeta.md", "Zeta topic", "page"});
  fx.add_page({"concepts/topic.md", "Topic", "concept"});
  fx.add_block({"b-1", "pages/zeta.md", {}, 0, 0, "paragraph", {}, "a topic\nover two lines", 3, 20});
  fx.add_page({"pages/other.md", "Other", "page"});
  fx.add_block({"b-2", "pages/other.md", {}, 1, 0, "paragraph", {}, "no match here", 7, 10});

  HandlerRun text = search(fx, false, query_args("topic"));
  ASSERT_TRUE(text.result) << text.result.error().joined();
  EXPECT_EQ(text.out,
            "page\tconcepts/topic.md\tTopic\n"
            "page\tpages/zeta.md\tZeta topic\n"
            "block\tb-1\tpages/zeta.md:3\ta topic\nover two lines\n");

  // The expected JSON comes from running the same search directly, so this part checks the output
  // format and its closing line feed, while the text run above pins which hits are found.
  auto results = core::index::query::search_wiki(fx.wiki(), *search_query_for(query_args("topic")));
  ASSERT_TRUE(results);
  HandlerRun json = search(fx, true, query_args("topic"));
  ASSERT_TRUE(json.result);
  EXPECT_EQ(json.out, pretty_json(*results) + "\n");
}

TEST(RunSearch, NoResultsAndFailures) {
  core::index::test_util::IndexFixture fx;
  HandlerRun none_text = search(fx, false, query_args("nothing"));
  HandlerRun none_json = search(fx, true, query_args("nothing"));
  EXPECT_EQ(none_text.out, "\n");
  EXPECT_EQ(none_json.out, "{\n  \"pages\": [],\n  \"blocks\": []\n}\n");

  // The query text is FTS5 syntax; a text it rejects is the sqlite error.
  fx.add_page({"pages/a.md", "A", "page"});
  HandlerRun bad = search(fx, false, query_args("\"unbalanced"));
  ASSERT_FALSE(bad.result);
  // The chain runs from the outer message to its cause, so the cause's text shows up twice, first
  // behind the "sqlite error: " prefix.
  EXPECT_EQ(bad.result.error().chain(),
            (std::vector<std::string>{"sqlite error: unterminated string", "unterminated string"}));
  // A failed search must leave the output empty, with no partial result or blank line.
  EXPECT_EQ(bad.out, "");

  SearchArgs bad_kind = query_args("x");
  bad_kind.kind = "Code";
  HandlerRun unknown = search(fx, false, bad_kind);
  ASSERT_FALSE(unknown.result);
  EXPECT_EQ(unknown.result.error().joined(), "unknown block kind: Code");
  EXPECT_EQ(unknown.prepared, 0);  // nothing created or opened
}

}  // namespace
}  // namespace cli

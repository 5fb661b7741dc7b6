/*
 * Fills small test indexes, runs search_wiki over them and compares ids, order, scores and errors
 * with results worked out by hand. The SearchTest cases share one wiki of four pages and ten
 * blocks, which is built anew for each case, so a case may add rows without touching its
 * neighbours. The later suites build their own index, because they need hundreds of rows, odd
 * frontmatter or rows that break the usual links between tables. Results are compared in their
 * exact order where the order is the point, and sorted by id first where just the set of hits
 * matters.
 */
#include "core/index/query/search.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/index/query/lookups.h"
#include "core/index/query/query_test_util.h"
#include "core/index/query/query_text.h"

namespace core::index::query {
namespace {

using base::WikiError;
using records::BlockHit;
using records::BlockKind;
using records::SearchResults;
using test_util::BlockRow;
using test_util::IndexFixture;
using test_util::PageRow;
using Ids = std::vector<std::string>;

// Keeps the order of the result, so comparing with a literal list checks the ranking as well as
// the set.
Ids block_ids(const SearchResults& r) {
  Ids ids;
  for (const BlockHit& hit : r.blocks) ids.push_back(hit.block.id);
  return ids;
}

Ids page_ids(const SearchResults& r) {
  Ids ids;
  for (const auto& p : r.pages) ids.push_back(p.id);
  return ids;
}

// Takes its argument by value and sorts that copy. It is meant for searches with text, whose bm25
// order depends on the other rows, so the expected lists must be written in ascending id order.
Ids sorted(Ids ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The pointer leads into r.blocks, so r must outlive it; passing a temporary result would leave it
// dangling. A missing id gives nullptr.
const BlockHit* find_hit(const SearchResults& r, std::string_view id) {
  for (const BlockHit& hit : r.blocks) {
    if (hit.block.id == id) return &hit;
  }
  return nullptr;
}

TEST(SearchDerivedValues, LimitCandidateCountAndMatchText) {
  // Covers both ends of the clamp and the values next to them: 0 is raised to 1, 300 stays and 301
  // is cut to 300. UINT32_MAX shows that a huge limit does not wrap to a small one.
  const std::vector<std::pair<std::optional<uint32_t>, uint32_t>> limits = {
      {std::nullopt, 50}, {0, 1}, {1, 1}, {12, 12}, {300, 300}, {301, 300}, {1000, 300}, {UINT32_MAX, 300}};
  // The 9999 merely labels the absent limit in a failure message.
  for (const auto& [given, want] : limits) EXPECT_EQ(search_limit(given), want) << given.value_or(9999);

  // Brackets the two points where the clamp stops acting: 4 × 12 = 48 is raised to 50 while 4 × 13
  // = 52 stands, and 4 × 74 = 296 stands while 4 × 75 = 300 meets the cap. A limit of 300 would
  // ask for 1200 and gets 300.
  const std::vector<std::pair<uint32_t, uint32_t>> candidates = {{1, 50},   {10, 50},  {12, 50},   {13, 52},  {20, 80},
                                                                 {74, 296}, {75, 300}, {100, 300}, {300, 300}};
  for (const auto& [limit, want] : candidates) EXPECT_EQ(search_candidate_count(limit), want) << limit;

  EXPECT_EQ(search_match_text(std::nullopt), "");
  EXPECT_EQ(search_match_text("  Foo BAR\t\n"), "foo bar");
  // The no-break space in front and the em space behind are trimmed although neither is ASCII,
  // while the inner G becomes g.
  EXPECT_EQ(search_match_text("\u00a0\u00c4rGer\u2003"), "\u00c4rger");  // only ASCII letters are lowered
  EXPECT_EQ(search_match_text(" \u3000 "), "");
}

// The lowering that the text checks use: ASCII capitals only, every byte
// position of a word of eight and the bytes next to 'A' and 'Z' (as such and
// with the high bit set).
class SearchTest : public ::testing::Test {
 protected:
  // The updated_at values all differ, so the newest-first order of the ten blocks is fully
  // determined. A new block here needs its own value, and it changes the full lists and counts
  // that several tests expect.
  void SetUp() override {
    fx.add_page({.id = "concepts/alpha.md",
                 .title = "Alpha Concept",
                 .kind = "concept",
                 .frontmatter = R"({"status":"Draft"})"});
    fx.add_page({.id = "daily/2024-01-01.md", .title = "2024-01-01", .kind = "daily"});
    fx.add_page({.id = "pages/notes.md", .title = "Notes", .kind = "page"});
    // Has no kind, so its blocks must come back without a page kind, and a page kind filter must
    // not match it.
    fx.add_page({.id = "misc/loose.md", .title = "Loose"});

    // concepts/alpha.md: a heading, two paragraphs and a list whose items nest.
    fx.add_block({.id = "b-h1",
                  .page_id = "concepts/alpha.md",
                  .kind = "heading",
                  .heading_level = 1,
                  .content = "Alpha heading",
                  .src_line = 3,
                  .updated_at = 10});
    fx.add_block({.id = "b-p1",
                  .page_id = "concepts/alpha.md",
                  .position = 1,
                  .content = "foo bar baz #ml",
                  .src_line = 5,
                  .updated_at = 20});
    // Holds both words of "foo bar" in the other order, so the full-text read can find it while
    // the substring check must drop it.
    fx.add_block({.id = "b-p2",
                  .page_id = "concepts/alpha.md",
                  .position = 2,
                  .content = "bar foo",
                  .src_line = 7,
                  .updated_at = 30});
    fx.add_block({.id = "b-l1",
                  .page_id = "concepts/alpha.md",
                  .position = 3,
                  .kind = "list_item",
                  .content = "list parent",
                  .src_line = 9,
                  .updated_at = 5});
    // Leaves the position at its default of 0, which counts within the parent and not within the
    // page; the parent heading test depends on this.
    fx.add_block({.id = "b-l1a",
                  .page_id = "concepts/alpha.md",
                  .parent_id = "b-l1",
                  .depth = 1,
                  .kind = "list_item",
                  .content = "nested foo bar",
                  .src_line = 10,
                  .updated_at = 6});
    fx.add_block({.id = "b-l1b",
                  .page_id = "concepts/alpha.md",
                  .parent_id = "b-l1",
                  .position = 2,
                  .depth = 1,
                  .kind = "list_item",
                  .content = "deep item",
                  .src_line = 11,
                  .updated_at = 7});
    fx.add_property("b-p1", "status", "open");
    fx.add_ref("b-p1", "ml", "tag", "#ml");
    fx.set_verification("b-p1", "flagged");

    // pages/notes.md
    fx.add_block({.id = "b-n1", .page_id = "pages/notes.md", .content = "foo  bar #ml #x", .updated_at = 40});
    // "running" here and "runs" in the next block share a stem, which separates the stemmed
    // full-text read from the literal check.
    fx.add_block(
        {.id = "b-n2", .page_id = "pages/notes.md", .position = 1, .content = "running fast", .updated_at = 50});
    fx.add_block({.id = "b-n3", .page_id = "pages/notes.md", .position = 2, .content = "he runs", .updated_at = 45});
    fx.add_property("b-n1", "status", "closed");
    fx.add_ref("b-n1", "ml", "tag", "#ml");
    fx.add_ref("b-n1", "x", "tag", "#x");
    fx.set_verification("b-n1", "approved");

    fx.add_block({.id = "b-m1", .page_id = "misc/loose.md", .content = "loose end", .updated_at = 1});
  }

  // For searches that must succeed. The pool check comes while the result is still held, so it
  // also shows that a result keeps no connection. After a failure the caller gets an empty result
  // and the test goes on, already marked as failed.
  SearchResults run(const SearchQuery& query) {
    auto r = search_wiki(fx.wiki(), query);
    EXPECT_TRUE(r) << r.error().message();
    EXPECT_EQ(fx.wiki().pool().idle_count(), fx.wiki().pool().size());
    return r ? std::move(*r) : SearchResults{};
  }

  IndexFixture fx;
};

TEST_F(SearchTest, WithoutTextBlocksAreNewestFirstAndEveryPageMatches) {
  const Ids all_blocks = {"b-n2", "b-n3", "b-n1", "b-p2", "b-p1", "b-h1", "b-l1b", "b-l1a", "b-l1", "b-m1"};
  const Ids all_pages = {"concepts/alpha.md", "daily/2024-01-01.md", "misc/loose.md", "pages/notes.md"};
  // An absent, an empty and a blank text must give the same listing, since all three trim to an
  // empty match text.
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t ")}) {
    SearchResults r = run({.query = text});
    EXPECT_EQ(block_ids(r), all_blocks);
    EXPECT_EQ(page_ids(r), all_pages);
    // Without text there is no bm25 rank, so the score is exactly zero.
    for (const BlockHit& hit : r.blocks) EXPECT_EQ(hit.score, 0.0);
  }
}

TEST_F(SearchTest, HitFieldsAreCompletedFromTheIndex) {
  SearchResults r = run({});
  const BlockHit* p1 = find_hit(r, "b-p1");
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->page_title, "Alpha Concept");
  EXPECT_EQ(p1->page_kind, "concept");
  EXPECT_EQ(p1->verification, "flagged");
  // The flag follows the verification state: set for "flagged" here and unset for "approved" on
  // b-n1 below.
  EXPECT_TRUE(p1->review_risk);
  EXPECT_EQ(p1->parent_heading, "Alpha heading");
  EXPECT_EQ(p1->src_line, 5u);
  EXPECT_EQ(p1->props_count, 1u);
  EXPECT_EQ(p1->refs_count, 1u);
  // A hit carries the counts of properties and refs but not the lists themselves: b-p1 has one of
  // each in the index, and both of its lists stay empty.
  EXPECT_TRUE(p1->highlights.empty());
  EXPECT_TRUE(p1->block.properties.empty());
  EXPECT_TRUE(p1->block.refs.empty());
  EXPECT_FALSE(p1->block.meta);

  const BlockHit* n1 = find_hit(r, "b-n1");
  ASSERT_TRUE(n1);
  EXPECT_EQ(n1->verification, "approved");
  EXPECT_FALSE(n1->review_risk);
  EXPECT_EQ(n1->refs_count, 2u);
  EXPECT_FALSE(n1->parent_heading) << "position 0 has no heading before it";

  const BlockHit* m1 = find_hit(r, "b-m1");
  ASSERT_TRUE(m1);
  EXPECT_FALSE(m1->page_kind);
  // No verification was stored for this block, so this is the default state.
  EXPECT_EQ(m1->verification, "unreviewed");

  // The heading rule compares positions across parents: the first nested item
  // (position 0) has none, the second (position 2, depth 1) gets the page's
  // top-level heading at position 0.
  EXPECT_FALSE(find_hit(r, "b-l1a")->parent_heading);
  EXPECT_EQ(find_hit(r, "b-l1b")->parent_heading, "Alpha heading");
}

TEST_F(SearchTest, TextCheckIsPlainSubstringAfterAsciiLowering) {
  // Four blocks contain both words: b-p1, b-p2, b-l1a and b-n1. The check then looks for "foo bar"
  // with a single space, which rules out b-p2 by its word order and b-n1 by its two spaces.
  SearchResults r = run({.query = "Foo Bar"});
  EXPECT_EQ(sorted(block_ids(r)), (Ids{"b-l1a", "b-p1"})) << "bar foo and foo  bar are dropped";
  EXPECT_TRUE(r.pages.empty());
  // FTS5 gives better matches a lower, negative bm25 value, so every real text hit lies below
  // zero.
  for (const BlockHit& hit : r.blocks) EXPECT_LT(hit.score, 0.0);

  // Porter stemming lets the full-text read find "running" for "runs"; the
  // substring check keeps only the literal match.
  EXPECT_EQ(block_ids(run({.query = "runs"})), Ids{"b-n3"});
}

TEST_F(SearchTest, TextMatchesPageTitleIdAndFrontmatter) {
  SearchResults by_title = run({.query = "notes"});
  EXPECT_EQ(page_ids(by_title), Ids{"pages/notes.md"});
  EXPECT_EQ(sorted(block_ids(by_title)), (Ids{"b-n1", "b-n2", "b-n3"})) << "the page title is part of both checks";

  // Both sides are lower-cased, so DRAFT meets the stored "Draft". Frontmatter counts for pages
  // alone: the blocks of that page do not match through it.
  SearchResults by_frontmatter = run({.query = "DRAFT"});
  EXPECT_EQ(page_ids(by_frontmatter), Ids{"concepts/alpha.md"});
  EXPECT_TRUE(by_frontmatter.blocks.empty());

  EXPECT_EQ(page_ids(run({.query = "2024", .include_blocks = false})), Ids{"daily/2024-01-01.md"});
}

TEST_F(SearchTest, NonAsciiCapitalsMustMatchExactly) {
  fx.add_block({.id = "b-u1", .page_id = "misc/loose.md", .position = 1, .content = "\u00c4rger im B\u00fcro"});
  fx.add_block({.id = "b-u2", .page_id = "misc/loose.md", .position = 2, .content = "\u00e4rger zuhause"});
  EXPECT_EQ(block_ids(run({.query = "\u00c4rger"})), Ids{"b-u1"});
  EXPECT_EQ(block_ids(run({.query = "\u00e4RGER"})), Ids{"b-u2"});
}

// Both blocks pass the substring check, so their order comes from the rank alone: two hits in two
// words beat one hit in ten.
TEST_F(SearchTest, BestBm25First) {
  fx.add_block({.id = "b-z1",
                .page_id = "misc/loose.md",
                .position = 1,
                .content = "zeta among a great many other words that dilute it"});
  fx.add_block({.id = "b-z2", .page_id = "misc/loose.md", .position = 2, .content = "zeta zeta"});
  SearchResults r = run({.query = "zeta"});
  ASSERT_EQ(block_ids(r), (Ids{"b-z2", "b-z1"}));
  EXPECT_LT(r.blocks[0].score, r.blocks[1].score);
}

TEST_F(SearchTest, FtsSyntaxErrorsFailWithSqlEvenWhenPagesMatch) {
  // The match text of «"status» is found in the first page's frontmatter.
  for (const char* text : {"\"status", "foo-bar", "C++"}) {
    // Calls search_wiki directly, because run() expects success. The pages that matched must not
    // come back as a partial result when the block read fails.
    auto r = search_wiki(fx.wiki(), {.query = text});
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, WikiError::Kind::Sql) << text;
  }
  // With blocks off the text does not reach MATCH, so the lone quote is an ordinary character of
  // the substring test.
  auto pages_only = search_wiki(fx.wiki(), {.query = "\"status", .include_blocks = false});
  ASSERT_TRUE(pages_only);
  EXPECT_EQ(page_ids(*pages_only), Ids{"concepts/alpha.md"});
}

TEST_F(SearchTest, NothingAskedRunsNoStatement) {
  // The text would be a syntax error in MATCH, so success shows that the full-text read was not
  // run.
  auto r = search_wiki(fx.wiki(), {.query = "\"unbalanced", .include_pages = false, .include_blocks = false});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->pages.empty());
  EXPECT_TRUE(r->blocks.empty());
}

// Without text the expected lists are in newest-first order and are compared unsorted. Tag filters
// are taken literally in this mode: the stored tag is "ml", so "#ml" finds nothing, unlike in the
// searches with text below.
TEST_F(SearchTest, ListingFilters) {
  struct Case {
    const char* name;
    SearchQuery query;
    Ids blocks;
  };
  const std::vector<Case> cases = {
      {"block kind", {.block_kind = BlockKind::ListItem}, {"b-l1b", "b-l1a", "b-l1"}},
      {"page kind", {.page_kind = "page"}, {"b-n2", "b-n3", "b-n1"}},
      {"unknown page kind", {.page_kind = "concepts"}, {}},
      {"property key", {.property_key = "status"}, {"b-n1", "b-p1"}},
      {"property key and value", {.property_key = "status", .property_value = "open"}, {"b-p1"}},
      {"value needs exact case", {.property_key = "status", .property_value = "Open"}, {}},
      {"one tag", {.tags = {"ml"}}, {"b-n1", "b-p1"}},
      {"all tags", {.tags = {"ml", "x"}}, {"b-n1"}},
      {"hash is compared as written", {.tags = {"#ml"}}, {}},
      {"kinds combined", {.page_kind = "concept", .block_kind = BlockKind::Paragraph}, {"b-p2", "b-p1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(block_ids(run(c.query)), c.blocks) << c.name;
}

TEST_F(SearchTest, CheckFiltersWithText) {
  struct Case {
    const char* name;
    SearchQuery query;
    Ids blocks;
  };
  // Four blocks contain "foo": b-l1a, b-n1, b-p1 and b-p2, and each filter cuts this set down.
  // Tags are trimmed and lose their leading hashes here, so both " #ml " and "##ml" stand for
  // "ml".
  const std::vector<Case> cases = {
      {"tag hash and blanks stripped", {.query = "foo", .tags = {" #ml "}}, {"b-n1", "b-p1"}},
      {"two tags", {.query = "foo", .tags = {"##ml", "x"}}, {"b-n1"}},
      {"property", {.query = "foo", .property_key = "status", .property_value = "open"}, {"b-p1"}},
      {"page kind", {.query = "foo", .page_kind = "page"}, {"b-n1"}},
      {"unknown page kind", {.query = "foo", .page_kind = "concepts"}, {}},
      {"block kind", {.query = "foo", .block_kind = BlockKind::ListItem}, {"b-l1a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(block_ids(run(c.query))), c.blocks) << c.name;
}

TEST_F(SearchTest, PagesOnlyWithoutBlockLevelFilters) {
  EXPECT_EQ(page_ids(run({.page_kind = "daily"})), Ids{"daily/2024-01-01.md"});
  EXPECT_TRUE(run({.page_kind = "concepts"}).pages.empty());
  // Each of the three block-level filters is given alone, with include_pages left on, since any
  // one of them must be enough to suppress the pages.
  EXPECT_TRUE(run({.block_kind = BlockKind::Heading}).pages.empty());
  EXPECT_TRUE(run({.tags = {"ml"}}).pages.empty());
  EXPECT_TRUE(run({.property_key = "status"}).pages.empty());
  // A value without a key is ignored everywhere.
  SearchResults r = run({.property_value = "open"});
  // Four pages and ten blocks are the whole wiki, so the lone value has filtered nothing and has
  // not suppressed the pages either.
  EXPECT_EQ(r.pages.size(), 4u);
  EXPECT_EQ(r.blocks.size(), 10u);
  EXPECT_TRUE(run({.include_pages = false}).pages.empty());
  EXPECT_TRUE(run({.include_blocks = false}).blocks.empty());
}

// The page text test reads the frontmatter as the compact JSON of its value,
// whatever form the stored text has.
TEST(SearchPages, FrontmatterIsTestedInItsCompactForm) {
  IndexFixture fx;
  // Tested as {"a":"mixed case","b":1}: the spaces between tokens go, the keys are sorted and the
  // text is lowered. The space inside the string value stays.
  fx.add_page({.id = "pages/a.md", .title = "A", .frontmatter = R"({ "b": 1,  "a": "Mixed Case" })"});
  // Text that is not JSON counts as null, just like the absent frontmatter of the next page, so a
  // search for "null" finds both and the raw text finds neither.
  fx.add_page({.id = "pages/b.md", .title = "B", .frontmatter = "not json"});
  fx.add_page({.id = "pages/c.md", .title = "C"});
  // Parsing and writing back turns the escaped slash into a plain one and 1.50 into 1.5, so the
  // stored spellings no longer match.
  fx.add_page({.id = "pages/d.md", .title = "D", .frontmatter = R"({"a":"x\/y","n":1.50})"});
  // For a repeated key the last value wins, so "plain" is gone before the test.
  fx.add_page({.id = "pages/e.md", .title = "E", .frontmatter = R"({"a":"plain","a":"twice"})"});
  // A control character is escaped again when written, so it is matched by its escape and not by
  // the raw byte.
  fx.add_page({.id = "pages/f.md", .title = "F", .frontmatter = R"({"k":"compact\u0001"})"});
  const std::vector<std::pair<std::string, Ids>> cases = {
      {R"({"a":"mixed case","b":1})", {"pages/a.md"}},
      {R"("b": 1)", {}},
      {"null", {"pages/b.md", "pages/c.md"}},
      {"not json", {}},
      {R"("x/y","n":1.5})", {"pages/d.md"}},
      {R"(x\/y)", {}},
      {"1.50", {}},
      {R"({"a":"twice"})", {"pages/e.md"}},
      {"plain", {}},
      {R"("compact\u0001")", {"pages/f.md"}},
  };
  for (const auto& [text, want] : cases) {
    // Blocks are off because several of these texts contain braces and quotes that MATCH would
    // reject, which would hide the page result.
    auto r = search_wiki(fx.wiki(), {.query = text, .include_blocks = false});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(page_ids(*r), want) << text;
  }
}

// The pages come from the whole page list: a row that cannot be read fails
// the search even after the limit is reached, as it fails list_pages.
TEST(SearchPages, AnUnreadablePageRowFailsTheSearchPastTheLimit) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "Match"});
  fx.add_page({.id = "pages/b.md", .title = "Match"});
  // The byte FF cannot occur in valid UTF-8, so this title cannot be read as text. The id sorts
  // last, after the match in pages/a.md has already filled the limit of 1.
  fx.exec(
      "INSERT INTO pages (id, title, mtime_ns, size_bytes, content_hash, indexed_at) "
      "VALUES ('pages/z.md', CAST(X'FF' AS TEXT), 0, 0, 'h', 0)");
  // Supplies the expected message, so the search is held to the same error as the plain listing
  // without its wording being written here.
  auto listed = list_pages(fx.wiki());
  ASSERT_FALSE(listed);
  for (const char* text : {"match", ""}) {
    auto r = search_wiki(fx.wiki(), {.query = text, .limit = 1, .include_blocks = false});
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message(), listed.error().message()) << text;
  }
}

TEST(SearchLimits, ClampsPagesAndBlocks) {
  IndexFixture fx;
  // Makes 360 pages, more than the highest limit of 300, so each limit below really cuts the
  // result.
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 359) "
      "INSERT INTO pages (id, title, mtime_ns, size_bytes, content_hash, indexed_at) "
      "SELECT printf('pages/p%03d.md', i), 'Page ' || i, 0, 0, 'h', 0 FROM n");
  // One block per page: substr takes "p000" out of "pages/p000.md", giving "b-p000". Using the
  // rowid as updated_at makes the block of the last page inserted the newest.
  fx.exec(
      "INSERT INTO blocks (id, page_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "SELECT 'b-' || substr(id, 7, 4), id, 0, 0, 'paragraph', 'omega text', 1, 0, rowid FROM pages");
  const std::vector<std::pair<std::optional<uint32_t>, size_t>> cases = {
      {std::nullopt, 50}, {0, 1}, {7, 7}, {1000, 300}};
  for (const auto& [limit, want] : cases) {
    for (const char* text : {"", "omega"}) {
      auto r = search_wiki(fx.wiki(), {.query = text, .limit = limit});
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->blocks.size(), want) << text;
      // Pages: without text every page matches; with text none does.
      EXPECT_EQ(r->pages.size(), *text ? 0u : want) << text;
    }
  }
  // The two orders run opposite ways over the same rows: pages start at the lowest id, blocks at
  // the highest updated_at.
  auto first = search_wiki(fx.wiki(), {.limit = 2});
  ASSERT_TRUE(first);
  EXPECT_EQ(page_ids(*first), (Ids{"pages/p000.md", "pages/p001.md"}));
  EXPECT_EQ(block_ids(*first), (Ids{"b-p359", "b-p358"}));
}

TEST(SearchLimits, OnlyTheBestCandidatesAreChecked) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  // 60 short paragraphs rank before 5 long headings; with limit 10 only the
  // 50 best-ranked rows are read, so no heading comes back although 5 exist.
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59) "
      "INSERT INTO blocks (id, page_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "SELECT 'b-p' || i, 'pages/a.md', i, 0, 'paragraph', 'sigma', 1, 0, 0 FROM n");
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4) "
      "INSERT INTO blocks (id, page_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "SELECT 'b-h' || i, 'pages/a.md', 100 + i, 0, 'heading', "
      "'sigma and a long tail of other words that push it down the ranking', 1, 0, 0 FROM n");
  // Limit 10 asks for 40 candidates, which is raised to 50. With text the block kind is tested
  // after that read, so the 50 places all go to paragraphs and the filter leaves nothing.
  auto few = search_wiki(fx.wiki(), {.query = "sigma", .block_kind = BlockKind::Heading, .limit = 10});
  ASSERT_TRUE(few) << few.error().message();
  EXPECT_TRUE(few->blocks.empty());
  // The 80 candidates cover all 65 rows, so the five headings reach the check.
  auto wide = search_wiki(fx.wiki(), {.query = "sigma", .block_kind = BlockKind::Heading, .limit = 20});
  ASSERT_TRUE(wide) << wide.error().message();
  EXPECT_EQ(wide->blocks.size(), 5u) << "limit 20 reads 80 candidates";
}

// The candidate reads join each full-text row to its block and page, and
// each listed block to its page; a row without one is skipped and a further
// row takes its place among the candidates. Such rows do not arise from the
// indexer, so the test writes them directly.
TEST(SearchCandidates, RowsWithoutBlockOrPageGiveTheirPlaceToTheNext) {
  IndexFixture fx;
  fx.add_page({.id = "pages/a.md", .title = "A"});
  // Writes 49 paragraphs, one fewer than the 50 candidates read below, so the heading gets exactly
  // the last place. Another paragraph would push it out and the test would no longer show the
  // effect.
  fx.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 48) "
      "INSERT INTO blocks (id, page_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "SELECT 'b-p' || i, 'pages/a.md', i, 0, 'paragraph', 'omega', 1, 0, 100 + i FROM n");
  // The long text ranks it last and updated_at 1 makes it the oldest, so it is the first to be
  // lost if a skipped row used up a place.
  fx.add_block({.id = "b-h",
                .page_id = "pages/a.md",
                .position = 60,
                .kind = "heading",
                .content = "omega and a long tail of other words that push it to the end",
                .updated_at = 1});
  // The best-ranked full-text row has no block, and the newest block no page.
  fx.exec(
      "INSERT INTO fts (block_id, page_id, content, page_title, tags) "
      "VALUES ('b-ghost', 'pages/a.md', 'omega omega omega', 'A', '')");
  // Foreign keys must be off because pages/gone.md does not exist. The row is a heading and has
  // the highest updated_at, so it would show up first in both listings below if it were not
  // skipped.
  fx.exec_without_foreign_keys(
      "INSERT INTO blocks (id, page_id, position, depth, kind, content, src_line, created_at, updated_at) "
      "VALUES ('b-orphan', 'pages/gone.md', 0, 0, 'heading', 'lost', 1, 0, 999);");

  // Limit 12 reads 50 candidates: the 49 paragraphs and the heading, once the
  // row without a block is passed over.
  auto ranked = search_wiki(fx.wiki(), {.query = "omega", .block_kind = BlockKind::Heading, .limit = 12});
  ASSERT_TRUE(ranked) << ranked.error().message();
  EXPECT_EQ(block_ids(*ranked), Ids{"b-h"});

  // The orphan at 999 must not use one of the three places; the next newest are b-p48, b-p47 and
  // b-p46 with 148, 147 and 146.
  auto newest = search_wiki(fx.wiki(), {.limit = 3});
  ASSERT_TRUE(newest) << newest.error().message();
  EXPECT_EQ(block_ids(*newest), (Ids{"b-p48", "b-p47", "b-p46"}));
  auto headings = search_wiki(fx.wiki(), {.block_kind = BlockKind::Heading});
  ASSERT_TRUE(headings) << headings.error().message();
  EXPECT_EQ(block_ids(*headings), Ids{"b-h"});
}

}  // namespace
}  // namespace core::index::query

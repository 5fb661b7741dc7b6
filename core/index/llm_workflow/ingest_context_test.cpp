/*
 * Pins the observable results of gathering and printing the ingest planner's context: which words
 * become terms, how candidates are ranked and thinned, which pages, tags and blocks are picked up,
 * and the exact prompt text. The term, sorting, dedupe and printing tests work on values built in
 * memory. The gathering tests fill an index through the fixture first and then call
 * gather_ingest_context once the rows are in place. Scores are small enough to recount by hand
 * from the words in each block and its page title.
 */
#include "core/index/llm_workflow/ingest_context.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/query/query_test_util.h"

namespace core::index::llm_workflow {
namespace {

using test_util::BlockRow;
using test_util::IndexFixture;
using test_util::PageRow;
using Terms = std::set<std::string>;

// Title, kind and excerpt stay empty because ordering and dedupe depend only on the ids and the
// score; a test that prints a candidate fills them in itself.
IngestCandidate candidate(std::string page_id, std::string block_id, uint64_t score) {
  IngestCandidate c;
  c.page_id = std::move(page_id);
  c.block_id = std::move(block_id);
  c.score = score;
  return c;
}

// "page_id/block_id:score" per candidate.
std::vector<std::string> keys(const std::vector<IngestCandidate>& candidates) {
  std::vector<std::string> out;
  for (const IngestCandidate& c : candidates) out.push_back(fmt::format("{}/{}:{}", c.page_id, c.block_id, c.score));
  return out;
}

// Takes the kind before the title, the reverse of the order in which PageContext is initialised,
// so keep the swap when editing either list.
PageContext page_context(std::string id, std::string kind, std::string title, std::string excerpt) {
  return PageContext{std::move(id), std::move(title), std::move(kind), std::move(excerpt), std::nullopt};
}

TEST(CollectIngestTermsTest, AlphanumericRunsOfThreeBytesWithoutStopWords) {
  // In the first case "on" and "a" are too short, "The" is a stop word once lower-cased, and the
  // three spellings of hello fold into one term. In the second the underscore ends a run, leaving
  // x and y with one byte each, and v2 has only two. In the third "ü1" passes because ü takes two
  // bytes, making three.
  const std::pair<std::string, Terms> cases[] = {
      {"The cat sat on a mat; Hello hello HELLO!", {"cat", "sat", "mat", "hello"}},
      {"self-attention x_y v2", {"self", "attention"}},
      // Only ASCII letters are lower-cased; length counts UTF-8 bytes.
      {"Ärger ärger ü1 日本", {"Ärger", "ärger", "ü1", "日本"}},
      {"The AND for are was has had not but can with that this from into will were have page wiki could would "
       "should source document imported",
       {}},
      {"", {}},
  };
  for (const auto& [text, terms] : cases) EXPECT_EQ(collect_ingest_terms(text), terms) << text;
}

TEST(CollectIngestTermsTest, OnlyTheFirst250RunsThatPassCount) {
  std::string distinct;
  // Each "w" word has four bytes and passes, so the 250th one is w249. If the short "an" used up
  // the budget too, only about half of these words would be found.
  for (int i = 0; i < 300; ++i) distinct += fmt::format("w{:03} an ", i);  // "an" never passes
  Terms terms = collect_ingest_terms(distinct);
  EXPECT_EQ(terms.size(), 250u);
  EXPECT_TRUE(terms.contains("w249"));
  EXPECT_FALSE(terms.contains("w250"));

  std::string repeated;
  // The limit counts runs, not distinct terms: "bbb" is the 251st passing run and is dropped
  // although the set holds a single term.
  for (int i = 0; i < 250; ++i) repeated += "aaa ";
  EXPECT_EQ(collect_ingest_terms(repeated + "bbb"), Terms{"aaa"});  // repeats use up the budget
}

TEST(IngestCandidatesTest, SortByScoreThenPageIdAndDropRepeats) {
  // The two a1 entries are apart on purpose, and c2 stands before c1 with the same score and page,
  // so the expected order shows that ties keep their input order instead of being sorted by block
  // id.
  std::vector<IngestCandidate> candidates = {candidate("b.md", "b1", 1), candidate("a.md", "a1", 2),
                                             candidate("c.md", "c2", 2), candidate("c.md", "c1", 2),
                                             candidate("a.md", "a1", 2), candidate("a.md", "a0", 3)};
  sort_ingest_candidates(candidates);
  EXPECT_EQ(keys(candidates),
            (std::vector<std::string>{"a.md/a0:3", "a.md/a1:2", "a.md/a1:2", "c.md/c2:2", "c.md/c1:2", "b.md/b1:1"}));
  // Dedupe compares neighbours only, so it relies on the sort above having brought the equal a1
  // entries together. The c.md entries survive because their block ids differ.
  dedupe_ingest_candidates(candidates);
  EXPECT_EQ(keys(candidates),
            (std::vector<std::string>{"a.md/a0:3", "a.md/a1:2", "c.md/c2:2", "c.md/c1:2", "b.md/b1:1"}));
}

class GatherIngestContextTest : public ::testing::Test, public IndexFixture {
 protected:
  // Stores a page holding exactly one block, so a score can be traced to that block's content and
  // the page title. An absent kind stores a page without one.
  void add(const std::string& page, const std::optional<std::string>& kind, const std::string& block,
           const std::string& content, int64_t updated_at, const std::string& title = "Title") {
    add_page({page, title, kind});
    add_block({.id = block, .page_id = page, .content = content, .updated_at = updated_at});
  }
};

TEST_F(GatherIngestContextTest, ListsPagesAndTagsAndScoresOtherPagesBlocks) {
  // The source page is a concept page that sorts first: it is never listed.
  index_page("concepts/000-source.md", "# Source\n\nTransformers use attention heads. #nlp\n");
  // The two-digit numbers make byte order match numeric order. With 31 pages besides the source
  // page, the list must end at c30; had the source page taken one of the 30 places, it would end
  // at c29.
  for (int i = 1; i <= 31; ++i) add_page({fmt::format("concepts/c{:02}.md", i), fmt::format("C{}", i), "concept"});
  index_page("sources/paper.md", "# Paper\n\nA paper on heads. #ml #nlp\n");
  // The daily, raw and kindless pages hold two matching words and the newest timestamps, so only
  // their kind can keep them out.
  add("daily/d.md", "daily", "b-daily", "attention heads", 9);
  add("raw/r.md", "raw", "b-raw", "attention heads", 9);
  add("other/o.md", std::nullopt, "b-nokind", "attention heads", 9);
  add("pages/stop.md", "page", "b-stop", "the with is", 9);  // stop words and a short word
  // Shares "attention" and "heads", a score of 2; the second "heads" adds nothing.
  add("pages/p.md", "page", "b-both", "Attention\nheads, heads", 5);
  // The content shares no term, so the single point can come only from the title "Transformers".
  add("pages/t.md", "page", "b-title", "unrelated", 4, "Transformers");

  auto context = gather_ingest_context(wiki(), "concepts/000-source.md", "Transformers use attention heads.");
  ASSERT_TRUE(context) << context.error().message();
  ASSERT_EQ(context->concept_pages.size(), 30u);
  EXPECT_EQ(context->concept_pages.front().id, "concepts/c01.md");
  EXPECT_EQ(context->concept_pages.back().id, "concepts/c30.md");
  ASSERT_EQ(context->source_pages.size(), 1u);
  const PageContext& paper = context->source_pages[0];
  EXPECT_EQ(paper.id, "sources/paper.md");
  EXPECT_EQ(paper.title, "Paper");
  EXPECT_EQ(paper.kind, "source");
  EXPECT_EQ(paper.excerpt, "Paper / Paper / A paper on heads. #ml #nlp");  // the title, then the blocks
  EXPECT_TRUE(paper.heading_block_id);
  // The source page's own tag counts too.
  EXPECT_EQ(context->tags, (std::vector<std::string>{"nlp", "ml"}));
  // A repeated word counts once; the page title takes part in the score.
  std::vector<std::string> found = keys(context->candidates);
  // The third candidate is the paper's text block, which shares only "heads". It ties with
  // pages/t.md at 1 and follows it by page id. Its block id is assigned during indexing, so just
  // the prefix is checked below.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(found.begin(), found.begin() + 2),
            (std::vector<std::string>{"pages/p.md/b-both:2", "pages/t.md/b-title:1"}));
  EXPECT_TRUE(found[2].starts_with("sources/paper.md/b-") && found[2].ends_with(":1")) << found[2];
  for (const std::string& key : found) {
    EXPECT_EQ(key.find("b-daily"), std::string::npos);
    EXPECT_EQ(key.find("b-raw"), std::string::npos);
    EXPECT_EQ(key.find("b-nokind"), std::string::npos);
    EXPECT_EQ(key.find("b-stop"), std::string::npos);
    EXPECT_FALSE(key.starts_with("concepts/000-source.md"));
  }
  // The stored excerpt keeps its line feed; flattening is left to build_ingest_context.
  EXPECT_EQ(context->candidates[0].excerpt, "Attention\nheads, heads");
  EXPECT_EQ(context->candidates[0].title, "Title");
  EXPECT_EQ(context->candidates[0].page_kind, "page");
}

TEST_F(GatherIngestContextTest, KeepsTheTwelveBestAndTheNewerOfEqualBlocks) {
  for (int i = 0; i < 13; ++i) add(fmt::format("pages/p{:02}.md", i), "page", fmt::format("b-{}", i), "alpha", i);
  // Same page and score as b-5 but a later timestamp, so the newer block must come first in the
  // tie.
  add_block({.id = "b-newer", .page_id = "pages/p05.md", .content = "alpha", .updated_at = 100});
  // Has the oldest timestamp, shared with b-0, yet leads with two shared terms: score outranks
  // recency.
  add_block({.id = "b-best", .page_id = "pages/p12.md", .content = "alpha beta", .updated_at = 0});

  // No stored page has this id, so nothing is excluded. Of the 15 blocks, 12 are kept; b-10, b-11
  // and b-12 fall off the end.
  auto context = gather_ingest_context(wiki(), "pages/none.md", "alpha beta");
  ASSERT_TRUE(context) << context.error().message();
  EXPECT_EQ(keys(context->candidates),
            (std::vector<std::string>{"pages/p12.md/b-best:2", "pages/p00.md/b-0:1", "pages/p01.md/b-1:1",
                                      "pages/p02.md/b-2:1", "pages/p03.md/b-3:1", "pages/p04.md/b-4:1",
                                      "pages/p05.md/b-newer:1", "pages/p05.md/b-5:1", "pages/p06.md/b-6:1",
                                      "pages/p07.md/b-7:1", "pages/p08.md/b-8:1", "pages/p09.md/b-9:1"}));

  // Nothing significant in the Markdown: no candidates at all.
  context = gather_ingest_context(wiki(), "pages/none.md", "the of it is a an");
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->candidates.empty());
}

TEST(GatherIngestContextFailureTest, IndexErrorsEndTheGathering) {
  // The markdown has a significant term, so an empty term set cannot be what ends the call; the
  // result must be the error itself, not a context with empty lists.
  test_util::StarvedIndex starved;
  auto context = gather_ingest_context(starved.wiki(), "pages/a.md", "alpha");
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().kind, base::WikiError::Kind::Pool);
}

TEST(BuildIngestContextTest, SectionsWithNoneForEmptyOnes) {
  IngestPlannerContext context;
  context.concept_pages = {page_context("concepts/attention.md", "concept", "Attention", "Notes on attention.")};
  context.tags = {"ml", "nlp"};
  // The tags share one line and carry no "#", unlike the labels written into pages. The literal
  // also fixes the blank line between sections and its absence after the last.
  EXPECT_EQ(build_ingest_context(context),
            "Existing concept pages:\n"
            "- concepts/attention.md | kind=concept | title=Attention | summary=Notes on attention.\n"
            "\n"
            "Existing source pages:\n"
            "- none\n"
            "\n"
            "Known tags:\n"
            "- ml, nlp\n"
            "\n"
            "Similar candidates from current index:\n"
            "- none\n");

  EXPECT_EQ(build_ingest_context({}),
            "Existing concept pages:\n- none\n\nExisting source pages:\n- none\n\nKnown tags:\n- none\n\n"
            "Similar candidates from current index:\n- none\n");
}

TEST(BuildIngestContextTest, ExcerptsAreCutThenFlattened) {
  IngestPlannerContext context;
  // One character over the 280 kept for a concept page, the smallest input that gets the
  // truncation mark.
  context.concept_pages = {page_context("concepts/a.md", "concept", "A", std::string(281, 'c'))};
  // Source pages keep 220 characters: the opening words and the line feed take 18, which leaves
  // room for 202 of the 220 letters.
  context.source_pages = {page_context("sources/s.md", "source", "S", "line one\nline two " + std::string(220, 's'))};
  IngestCandidate c = candidate("pages/p.md", "b-1", 4);
  c.title = "P";
  c.page_kind = "page";
  c.excerpt = "first\nsecond";
  context.candidates = {c};
  const std::string text = build_ingest_context(context);
  EXPECT_NE(text.find("summary=" + std::string(280, 'c') + "  [truncated]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("- sources/s.md | kind=source | title=S | summary=line one line two " + std::string(202, 's') +
                      "  [truncated]\n"),
            std::string::npos)
      << text;
  // The leading line feed in the searched text proves that the score starts the line.
  EXPECT_NE(text.find("\n- score=4 | pages/p.md | kind=page | block=b-1 | title=P | excerpt=first second\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace core::index::llm_workflow

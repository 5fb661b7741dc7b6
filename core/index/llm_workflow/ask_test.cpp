/*
 * Checks the text steps of ask one at a time, then the gathering of citations and the whole path
 * from question to answer on a small index that each test fills itself. Pages go in through
 * index_page, and a ScriptedModel hands out prepared replies and records the requests it receives,
 * so no provider is called. The expected prompts and error messages are written out in full, so a
 * change of wording in ask shows up here as a failure.
 */
#include "core/index/llm_workflow/ask.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/index/llm_workflow/planner_text.h"
#include "core/index/llm_workflow/scripted_model_test_util.h"
#include "core/index/query/query_test_util.h"

namespace core::index::llm_workflow {
namespace {

using test_util::model_reply;
using test_util::ScriptedModel;

using records::AskCitation;
using test_util::IndexFixture;

// The ids in list order, so that one comparison covers both the numbering and the order.
std::vector<std::string> citation_ids(const std::vector<AskCitation>& citations) {
  std::vector<std::string> ids;
  for (const AskCitation& c : citations) ids.push_back(c.id);
  return ids;
}

// What each citation points at: "block:{id}" or "page:{id}".
std::vector<std::string> cited(const std::vector<AskCitation>& citations) {
  std::vector<std::string> keys;
  // A block citation carries a page id as well, so the presence of block_id has to decide.
  for (const AskCitation& c : citations) keys.push_back(c.block_id ? "block:" + *c.block_id : "page:" + c.page_id);
  return keys;
}

// A citation of a page, or of a block when `block_id` is given.
AskCitation citation(std::string id, std::string page_id, std::string title, std::string content,
                     std::optional<std::string> block_id = {}, std::optional<std::string> kind = {},
                     std::optional<uint32_t> line = {}) {
  // The provenance fields stay unset here; tests that need them fill them in afterwards.
  AskCitation c;
  c.id = std::move(id);
  c.page_id = std::move(page_id);
  c.page_title = std::move(title);
  c.content = std::move(content);
  c.block_id = std::move(block_id);
  c.block_kind = std::move(kind);
  c.src_line = line;
  return c;
}

TEST(NormalizeAskQueryTest, KeepsLettersDigitsAndEastAsianScripts) {
  // In the first case the hyphen and the question mark both turn into blanks, but the last one
  // joins nothing and disappears. The fraction and the Roman numeral count as alphanumeric and
  // stay, while the no-break and ideographic spaces become plain blanks.
  const std::pair<std::string, std::string> cases[] = {
      {"What is self-attention?", "What is self attention"},
      {"C++ & Rust!!", "C Rust"},
      {"???", ""},
      {"Straße 42½ Ⅻ", "Straße 42½ Ⅻ"},
      {"a\u00A0b\u3000c", "a b c"},
      {"emoji 😀 ok", "emoji ok"},
      {"A・B、C", "A・B C"},  // the katakana middle dot lies in the kept range, the ideographic comma does not
      {"한국어 질문입니다", "한국어 질문입니다"},
  };
  for (const auto& [question, search] : cases) EXPECT_EQ(normalize_ask_query(question), search) << question;
}

TEST(AskCitationLimitTest, DefaultsAndBounds) {
  // Zero is raised to 1, so at least one citation may be gathered; 21 is the first value that the
  // upper bound changes.
  const std::pair<std::optional<uint32_t>, uint32_t> cases[] = {{std::nullopt, 8}, {0, 1},   {1, 1},  {5, 5},
                                                                {20, 20},          {21, 20}, {50, 20}};
  for (const auto& [given, limit] : cases) EXPECT_EQ(ask_citation_limit(given), limit);
}

TEST(FormatCitationLineTest, AbsentValuesAreEmptyAndLineFeedsBlanks) {
  // The content has two line feeds and one carriage return. Only the line feeds become blanks, so
  // the expected text ends in the carriage return, the blank of the second line feed and the
  // closing blank of the format.
  AskCitation block = citation("c1", "concepts/a.md", "A", "one\ntwo\r\n", "b-1", "paragraph", 7);
  block.source_doc = "doc.pdf";
  block.source_locator = "p. 3";
  // Set although the expected line has no place for it: the model id is not shown to the model.
  block.model_id = "m";
  block.verification = "approved";
  EXPECT_EQ(format_citation_line(block),
            "[c1] page=concepts/a.md title=A block=b-1 line=7 verification=approved source_doc=doc.pdf "
            "source_locator=p. 3 content=one two\r  ");
  // Without a block the labels stay and only their values vanish, so every line has the same
  // shape.
  AskCitation page = citation("c2", "pages/p.md", "P", "P / text");
  EXPECT_EQ(format_citation_line(page),
            "[c2] page=pages/p.md title=P block= line= verification= source_doc= source_locator= content=P / text ");
}

TEST(BuildAskPromptTest, FixedTextQuestionAndCitationLines) {
  AskCitation c1 = citation("c1", "a.md", "A", "A", "b-1", "heading", 1);
  AskCitation c2 = citation("c2", "b.md", "B", "B");
  // The citation lines are separated by a line feed, with none after the last; the blank before
  // each break is the closing blank of the line itself.
  EXPECT_EQ(build_ask_prompt("Why?", {c1, c2}),
            "Answer the question using only the Wiki citations below.\n"
            "\n"
            "Rules:\n"
            "- If the citations do not contain enough evidence, say so clearly.\n"
            "- Do not invent facts outside the citations.\n"
            "- Use concise language.\n"
            "- Return JSON only. Do not wrap it in a code fence.\n"
            "\n"
            "JSON schema:\n"
            "{\n"
            "  \"answer\": \"answer grounded in the citations\",\n"
            "  \"citation_ids\": [\"c1\"],\n"
            "  \"warnings\": [\"optional limitation\"]\n"
            "}\n"
            "\n"
            "Question:\n"
            "Why?\n\nWiki citations:\n"
            "[c1] page=a.md title=A block=b-1 line=1 verification= source_doc= source_locator= content=A \n"
            "[c2] page=b.md title=B block= line= verification= source_doc= source_locator= content=B ");

  // The citation lines are cut to 32000 characters.
  AskCitation big = citation("c1", "a.md", "A", std::string(40000, 'x'));
  std::string prompt = build_ask_prompt("q", {big});
  // 16 is the length of the heading with its line feed. The colon keeps the search from stopping
  // at the "Wiki citations below" of the instructions.
  std::string lines = prompt.substr(prompt.find("Wiki citations:\n") + 16);
  // The cut applies to the formatted text, so the labels before the content use up part of the
  // 32000 characters, and the marker is added on top of them.
  EXPECT_EQ(lines, truncate_text(format_citation_line(big), 32000));
  EXPECT_TRUE(lines.ends_with("xx\n\n[truncated]"));
}

TEST(ParseAskAnswerTest, FirstObjectOfTheReplyReadAndChecked) {
  // Builds c1 to c25 and one blank id, more than the 20 that may be kept.
  std::string ids25 = "[";
  for (int i = 1; i <= 25; ++i) ids25 += (i > 1 ? ",\"c" : "\"c") + std::to_string(i) + "\"";
  ids25 += ",\" \"]";
  // Thirteen entries: an empty one, w1 with blanks around it, and w2 to w12. With the empty one in
  // front, the result shows whether dropped entries use up places.
  std::string warnings12 = R"(["", " w1 ")";
  for (int i = 2; i <= 12; ++i) warnings12 += ",\"w" + std::to_string(i) + "\"";
  warnings12 += "]";

  // Text before and after the object is ignored, blank ids are dropped, and the absent warnings
  // field reads as an empty list.
  auto prose = parse_ask_answer("Sure! {\"answer\":\"  Yes.  \",\"citation_ids\":[\" c2 \",\"\"]} Hope it helps.");
  ASSERT_TRUE(prose) << prose.error();
  EXPECT_EQ(*prose, (records::LlmAskAnswer{"Yes.", {"c2"}, {}}));

  // The nested object means that the first closing brace does not end the reply's object; the
  // unknown field "extra" is skipped.
  auto fenced = parse_ask_answer("```json\n{\"answer\":\"A\",\"extra\":{\"x\":[1]}}\n```");
  ASSERT_TRUE(fenced) << fenced.error();
  EXPECT_EQ(fenced->answer, "A");

  auto many = parse_ask_answer("{\"answer\":\"a\",\"citation_ids\":" + ids25 + ",\"warnings\":" + warnings12 + "}");
  ASSERT_TRUE(many) << many.error();
  EXPECT_EQ(many->citation_ids.size(), 20u);
  EXPECT_EQ(many->citation_ids.back(), "c20");
  EXPECT_EQ(many->warnings.size(), 10u);
  EXPECT_EQ(many->warnings.front(), "w1");
  // Ending at w10 rather than w9 proves that the empty entry did not count towards the ten.
  EXPECT_EQ(many->warnings.back(), "w10");

  // The columns point to where the reader notices the problem: 19 is the closing brace, since a
  // field is known to be missing only there, 22 is the end of the repeated key, and 11 is the
  // digit. In the last case the JSON escape decodes to a line feed, which trimming removes with
  // the blanks.
  const std::pair<std::string, std::string> failures[] = {
      {"I cannot answer.", "no JSON object found"},
      {R"({"citation_ids":[]})", "missing field `answer` at line 1 column 19"},
      {R"({"answer":"a","answer":"b"})", "duplicate field `answer` at line 1 column 22"},
      {R"({"answer":7})", "invalid type: integer `7`, expected a string at line 1 column 11"},
      {R"({"answer":" \n "})", "answer is empty"},
  };
  for (const auto& [reply, message] : failures) {
    auto parsed = parse_ask_answer(reply);
    ASSERT_FALSE(parsed) << reply;
    EXPECT_EQ(parsed.error(), message) << reply;
  }
}

// Joins the googletest fixture with the index helpers. googletest makes a new object for each
// TEST_F, and the tests rely on starting without pages: the one for failures asks an empty index
// first.
class AskTest : public ::testing::Test, public IndexFixture {
 protected:
  // Passes the question on untrimmed, so that trimming is tested too; without a limit the default
  // of 8 applies.
  base::WikiResult<AskCitations> collect(std::string_view question, std::optional<uint32_t> limit = {}) {
    return collect_ask_citations(wiki(), question, limit);
  }

  // Five citations for "transformer model" (see the test of their order).
  void index_two_pages() {
    // The "^b-" suffix sets a block's id, which lets the tests name the blocks they expect.
    index_page("concepts/transformer.md",
               "# Transformer model ^b-TrHead01\n\nThe transformer model uses attention. ^b-TrPara01\n");
    // The paragraph holds both words, but apart and in the other order. The order test expects it
    // from the search for the single word "transformer", not from the first search, so rewording
    // it could move it forward.
    index_page("concepts/model.md", "# Model ^b-MdHead01\n\nA model of a transformer. ^b-MdPara01\n");
  }
};

TEST_F(AskTest, LimitBoundsTheNumberOfCitations) {
  // Thirty matching pages are more than the largest limit, so the limit and not the supply decides
  // each count.
  for (int i = 0; i < 30; ++i)
    index_page("pages/p" + std::to_string(100 + i) + ".md", "needle number " + std::to_string(i) + "\n");
  const std::pair<std::optional<uint32_t>, size_t> cases[] = {{std::nullopt, 8}, {0, 1}, {3, 3}, {50, 20}};
  for (const auto& [limit, count] : cases) {
    auto got = collect("needle", limit);
    ASSERT_TRUE(got) << got.error().message();
    // Has to be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_EQ(got->citations.size(), count);
    EXPECT_EQ(got->citations.back().id, "c" + std::to_string(count));
    // The last citation is still a block: blocks are taken before pages and fill the limit here.
    EXPECT_TRUE(got->citations.back().block_id);
  }
}

TEST_F(AskTest, BlocksOfTheQuestionThenOfEachWordThenPagesEachOnce) {
  index_two_pages();
  auto got = collect("  transformer model?  ");
  ASSERT_TRUE(got) << got.error().message();
  // Only the outer blanks are gone; the question mark is dropped from the search text, not from
  // the question.
  EXPECT_EQ(got->question, "transformer model?");
  ASSERT_EQ(got->citations.size(), 5u);
  // The search for "transformer model" finds both blocks of the first page
  // (in rank order) and the page itself; the word "transformer" adds the
  // paragraph of the second page, "model" its heading; blocks found again
  // are cited once, and the page comes after every block.
  std::vector<std::string> keys = cited(got->citations);
  // The first two are compared as a set, since their order depends on the ranking; the rest has a
  // fixed order.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.begin() + 2),
            (std::set<std::string>{"block:b-TrHead01", "block:b-TrPara01"}));
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 2, keys.end()),
            (std::vector<std::string>{"block:b-MdPara01", "block:b-MdHead01", "page:concepts/transformer.md"}));
  EXPECT_EQ(citation_ids(got->citations), (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5"}));

  const AskCitation& block = got->citations[2];
  EXPECT_EQ(block.page_id, "concepts/model.md");
  EXPECT_EQ(block.page_title, "Model");
  EXPECT_EQ(block.block_kind, "paragraph");
  EXPECT_EQ(block.src_line, 3u);
  EXPECT_EQ(block.content, "A model of a transformer.");
  // This test stores no provenance, and verification then stays absent instead of becoming an
  // empty string.
  EXPECT_EQ(block.verification, std::nullopt);
  // A page citation: the outline excerpt, no block fields.
  EXPECT_EQ(records::ask_citation_to_json_value(got->citations[4]),
            records::ask_citation_to_json_value(
                citation("c5", "concepts/transformer.md", "Transformer model",
                         "Transformer model / Transformer model / The transformer model uses attention.")));
}

TEST_F(AskTest, ShortWordsAreNotSearchedAlone) {
  // This page does contain "ab", so a search for that word alone would have cited its block.
  index_page("pages/x.md", "ab only here ^b-XxPara01\n");
  index_page("pages/y.md", "abc only here ^b-YyPara01\n");
  // "ab" is too short for a word search: nothing is found, so the page list
  // stands in (700-character excerpts, no block).
  auto got = collect("ab zz");
  ASSERT_TRUE(got);
  // Page y holds neither word, which shows that the fallback takes pages from the list without
  // regard to the question.
  EXPECT_EQ(cited(got->citations), (std::vector<std::string>{"page:pages/x.md", "page:pages/y.md"}));
  // "abc" is searched alone.
  got = collect("abc zz");
  ASSERT_TRUE(got);
  // No page citation follows the block: page hits come from the first search only, and "abc zz" as
  // a whole matched nothing.
  EXPECT_EQ(cited(got->citations), (std::vector<std::string>{"block:b-YyPara01"}));
}

TEST_F(AskTest, PageListFallbackCutsExcerptsTo700Characters) {
  index_page("pages/long.md", std::string(1000, 'w') + "\n");
  index_page("pages/short.md", "Short page.\n");
  auto got = collect("nothing matches this", 1);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->citations.size(), 1u);
  EXPECT_EQ(got->citations[0].page_id, "pages/long.md");
  // The page has no heading, so its title is "long". "long / " takes 7 characters and 693 of the
  // content complete the 700; the marker comes on top.
  EXPECT_EQ(got->citations[0].content, "long / " + std::string(693, 'w') + "\n\n[truncated]");
}

TEST_F(AskTest, PunctuationOnlyQuestionSearchesWithoutText) {
  index_page("pages/a.md", "Alpha. ^b-AaPara01\n");
  // The trimmed question is not empty, so it is accepted although its search text is.
  auto got = collect("???");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->question, "???");
  // The block shows that the search itself gave these hits, as the page-list fallback cites no
  // blocks.
  EXPECT_EQ(cited(got->citations), (std::vector<std::string>{"block:b-AaPara01", "page:pages/a.md"}));
}

TEST_F(AskTest, BlockCitationCarriesProvenanceAndCutContent) {
  index_page("sources/s.md", std::string(1000, 'q') + " ^b-SrcPara1\n");
  // Provenance is kept in block_meta under the block id, so the row can be added after the page is
  // indexed.
  exec(
      "INSERT INTO block_meta (block_id, source, source_doc, source_locator, model_id, confidence, verification, "
      "agent_session_id, created_at) VALUES ('b-SrcPara1', 'llm_generated', 'paper.pdf', 'page 2', 'gpt-x', 0.75, "
      "'flagged', 'sess-9', 1)");
  // The question repeats the block's single long word, which makes the block a hit.
  auto got = collect(std::string(1000, 'q'));
  ASSERT_TRUE(got);
  ASSERT_FALSE(got->citations.empty());
  const AskCitation& c = got->citations[0];
  EXPECT_EQ(c.content, std::string(900, 'q') + "\n\n[truncated]");
  EXPECT_EQ(c.source_doc, "paper.pdf");
  EXPECT_EQ(c.source_locator, "page 2");
  EXPECT_EQ(c.model_id, "gpt-x");
  EXPECT_EQ(c.agent_session_id, "sess-9");
  // 0.75 has an exact binary form, so comparing for equality is sound in spite of the float.
  EXPECT_EQ(c.confidence, 0.75f);
  EXPECT_EQ(c.verification, "flagged");
  // The two line feeds before the marker become two blanks, and the format adds the last one.
  EXPECT_TRUE(format_citation_line(c).ends_with("content=" + std::string(900, 'q') + "  [truncated] "));
}

TEST_F(AskTest, AnswerKeepsTheCitedCitationsInOrder) {
  index_two_pages();
  struct Case {
    std::string reply;
    std::string answer;
    std::vector<std::string> kept;
    std::vector<std::string> warnings;
  };
  // Kept citations follow the gathered order, not that of the reply, so c3 and c1 come out as c1
  // and c3, and the unknown c9 is dropped. Naming only unknown ids keeps none, whereas naming no
  // ids keeps all five. The last reply is valid JSON, but its blank answer fails the check, so the
  // whole reply text is shown with the warning.
  const Case cases[] = {
      {R"({"answer":" Uses attention. ","citation_ids":["c3","c1","c9"],"warnings":["w"]})",
       "Uses attention.",
       {"c1", "c3"},
       {"w"}},
      {R"({"answer":"a","citation_ids":["c9"]})", "a", {}, {}},
      {R"({"answer":"a","citation_ids":[]})", "a", {"c1", "c2", "c3", "c4", "c5"}, {}},
      {"  Plain prose answer.  ",
       "Plain prose answer.",
       {"c1", "c2", "c3", "c4", "c5"},
       {"The LLM response was not strict JSON; showing the raw answer."}},
      {R"({"answer":"   "})",
       R"({"answer":"   "})",
       {"c1", "c2", "c3", "c4", "c5"},
       {"The LLM response was not strict JSON; showing the raw answer."}},
  };
  for (const Case& c : cases) {
    // A new model for each case, holding just the reply under test.
    ScriptedModel model{model_reply(c.reply)};
    auto result = ask_wiki(wiki(), "transformer model", std::nullopt, model.completion());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->question, "transformer model");
    EXPECT_EQ(result->answer, c.answer) << c.reply;
    EXPECT_EQ(citation_ids(result->citations), c.kept) << c.reply;
    EXPECT_EQ(result->warnings, c.warnings) << c.reply;
    // Model and session ids reach the result even when the reply text was not usable JSON.
    EXPECT_EQ(result->model_id, "model-1");
    EXPECT_EQ(result->agent_session_id, "session-1");
  }

  // The request: the system prompt, the kind, and the prompt of the gathered citations.
  ScriptedModel model{LlmResponse{R"({"answer":"a"})", std::nullopt, std::nullopt}};
  // Blanks around the question and a limit of 2 must show in the request as the trimmed question
  // and two citations at most.
  auto result = ask_wiki(wiki(), " transformer model ", 2, model.completion());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->model_id, std::nullopt);
  EXPECT_EQ(result->agent_session_id, std::nullopt);
  ASSERT_EQ(model.requests.size(), 1u);
  // The index has not changed since the call, so gathering again with the same limit gives the
  // citations that the prompt was built from.
  auto gathered = collect("transformer model", 2);
  ASSERT_TRUE(gathered);
  EXPECT_EQ(model.requests[0],
            (LlmRequest{std::string(kAskSystemPrompt), build_ask_prompt("transformer model", gathered->citations),
                        LlmRequestKind::Ask}));
}

TEST_F(AskTest, FailuresAndTheAnswerWithoutContext) {
  // One model serves the whole test. Its only scripted result is a failure, which stays unused
  // until a question finds a citation.
  ScriptedModel model{tl::unexpected(std::string("LLM provider is enabled but API key is empty"))};
  // Empty index: no citation, so the model is not asked.
  auto empty = ask_wiki(wiki(), "anything", std::nullopt, model.completion());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->answer, "I could not find relevant Wiki content for this question.");
  EXPECT_TRUE(empty->citations.empty());
  EXPECT_EQ(empty->model_id, std::nullopt);
  EXPECT_EQ(empty->warnings, (std::vector<std::string>{"No matching Wiki context was found."}));
  // An empty request list proves that the scripted failure was not merely swallowed.
  EXPECT_TRUE(model.requests.empty());

  auto blank = ask_wiki(wiki(), " \t\n", std::nullopt, model.completion());
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "question is empty");

  // Without a page there would be no citation, and the provider's failure could not be reached.
  index_page("pages/a.md", "Alpha text.\n");
  auto failed = ask_wiki(wiki(), "alpha", std::nullopt, model.completion());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "LLM provider is enabled but API key is empty");
  // Counts over all calls so far: just the last one asked the model, and a failed request is
  // recorded too.
  EXPECT_EQ(model.requests.size(), 1u);

  // An index failure comes first, even for a blank question, as the error's text.
  test_util::StarvedIndex starved;
  for (const char* question : {"alpha", " "}) {
    auto pool = ask_wiki(starved.wiki(), question, std::nullopt, model.completion());
    ASSERT_FALSE(pool);
    // Only the prefix is compared. On a working index the blank question gave "question is empty"
    // above, so the pair shows that gathering runs before the question is checked.
    EXPECT_TRUE(pool.error().starts_with("pool error: ")) << pool.error();
  }
}

}  // namespace
}  // namespace core::index::llm_workflow

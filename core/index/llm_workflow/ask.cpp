/*
 * Answers a question from the wiki with the help of a language model. Citations are gathered by
 * search and numbered, written into a prompt one per line, and sent through the completion
 * callback that the caller supplies. The reply is read as JSON, and the ids it names decide which
 * citations go back with the answer. A reply that cannot be read that way is still used, as plain
 * text. The numbering ties the steps together: ids must stay as they were in the prompt until the
 * reply has been matched.
 */
#include "core/index/llm_workflow/ask.h"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "core/index/llm_workflow/page_context.h"
#include "core/index/llm_workflow/planner_text.h"
#include "core/index/llm_workflow/unicode_text.h"
#include "core/index/query/lookups.h"
#include "core/index/query/outline.h"
#include "core/index/query/search.h"
#include "core/records/enums.h"

namespace core::index::llm_workflow {
namespace {

using base::trim_unicode_whitespace;
using query::get_block;
using query::list_pages;
using query::page_outline;
using query::search_wiki;
using query::SearchQuery;

using records::AskCitation;

// The question is appended directly to this text, so it has to end with the "Question:" line. The
// sample id "c1" has the same form as the ids that next_id() gives out.
constexpr std::string_view kAskPromptHead =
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
    "Question:\n";
constexpr std::string_view kCitationsHeading = "\n\nWiki citations:\n";

// Budgets in characters.
constexpr size_t kBlockContentChars = 900;
constexpr size_t kPageContentChars = 900;
constexpr size_t kPageListContentChars = 700;
// Applies to all lines joined, not to each one: 35 citations with 900 characters of content
// already take 31500 before their other fields. The cut falls at the end, so the citations found
// last are the first to go.
constexpr size_t kCitationsTextChars = 32000;
// Reply lists kept.
constexpr size_t kMaxCitedIds = 20;
constexpr size_t kMaxWarnings = 10;
// The shortest word searched on its own.
constexpr size_t kMinWordChars = 3;

// Kana, CJK ideographs (with extension A) and Hangul syllables.
bool is_search_script(char32_t cp) {
  return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xAC00 && cp <= 0xD7AF);
}

// Collects citations up to the limit, each block and page once.
class CitationCollector {
 public:
  CitationCollector(const WikiIndex& wiki, uint32_t limit) : wiki_(wiki), limit_(limit) {}

  bool full() const { return citations_.size() >= limit_; }

  // The hits in order while there is room; each block is read again for its
  // provenance (the hit's own block when that fails) before its key is
  // checked.
  void add_block_hits(const std::vector<records::BlockHit>& hits) {
    for (const records::BlockHit& hit : hits) {
      if (full()) return;
      auto read = get_block(wiki_, hit.block.id, false);
      const records::Block& block = read ? *read : hit.block;
      // The prefix keeps block and page ids apart in the one set. A duplicate is skipped before a
      // citation is made, so it uses up neither a place nor a number.
      if (!seen_.insert("block:" + block.id).second) continue;
      citations_.push_back(block_citation(block, hit.page_title));
    }
  }

  void add_page_hits(const std::vector<records::Page>& pages) {
    for (const records::Page& page : pages) {
      if (full()) return;
      if (!seen_.insert("page:" + page.id).second) continue;
      citations_.push_back(page_citation(page, kPageContentChars));
    }
  }

  // The first pages of the list, without keys.
  void add_listed_pages(const std::vector<records::Page>& pages) {
    for (const records::Page& page : pages) {
      if (full()) return;
      citations_.push_back(page_citation(page, kPageListContentChars));
    }
  }

  std::vector<AskCitation> take() { return std::move(citations_); }
  bool empty() const { return citations_.empty(); }

 private:
  // Derived from the current size, so the citation must be built before it is appended: with three
  // stored, the next is c4. Nothing is removed while collecting, which keeps the ids unique and
  // without gaps.
  std::string next_id() const { return fmt::format("c{}", citations_.size() + 1); }

  AskCitation block_citation(const records::Block& block, const std::string& page_title) const {
    AskCitation c;
    c.id = next_id();
    c.page_id = block.page_id;
    c.page_title = page_title;
    c.block_id = block.id;
    c.block_kind = std::string(records::to_text(block.kind));
    c.src_line = block.src_line;
    c.content = truncate_text(trim_unicode_whitespace(block.content), kBlockContentChars);
    // Without provenance these fields stay unset, and the prompt line shows them as empty values.
    if (block.meta) {
      const records::BlockMeta& meta = *block.meta;
      c.source_doc = meta.source_doc;
      c.source_locator = meta.source_locator;
      c.model_id = meta.model_id;
      c.agent_session_id = meta.agent_session_id;
      c.confidence = meta.confidence;
      c.verification = std::string(records::to_text(meta.verification));
    }
    return c;
  }

  // The page's outline excerpt, or its title when the outline cannot be read.
  AskCitation page_citation(const records::Page& page, size_t budget) const {
    AskCitation c;
    c.id = next_id();
    c.page_id = page.id;
    c.page_title = page.title;
    auto outline = page_outline(wiki_, page.id);
    c.content = outline ? page_text_excerpt(*outline, budget) : page.title;
    return c;
  }

  const WikiIndex& wiki_;
  uint32_t limit_;
  std::set<std::string> seen_;
  std::vector<AskCitation> citations_;
};

SearchQuery ask_search(std::optional<std::string> text, uint32_t limit, bool include_pages) {
  SearchQuery query;
  query.query = std::move(text);
  query.limit = limit;
  query.include_pages = include_pages;
  query.include_blocks = true;
  return query;
}

// Splits at the blank character only and drops empty pieces: "a  b" gives "a", then nothing
// between the two blanks, then "b". The words are views into `text`, which must outlive them.
std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = std::min(text.find(' ', pos), text.size());
    if (end > pos) words.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

template <typename T>
std::string optional_text(const std::optional<T>& value) {
  return value ? fmt::format("{}", *value) : std::string();
}

}  // namespace

uint32_t ask_citation_limit(std::optional<uint32_t> limit) {
  if (!limit) return kDefaultAskLimit;
  // A limit of 0 becomes 1, so a collector always has room for at least one citation.
  return std::clamp(*limit, uint32_t{1}, kMaxAskLimit);
}

// Turns a question into plain search words, so that punctuation cannot reach the search as syntax:
// "What's new in C++?" becomes "What s new in C". Characters that are kept are copied as their
// original bytes.
std::string normalize_ask_query(std::string_view question) {
  std::string spaced;
  spaced.reserve(question.size());
  for (size_t pos = 0; pos < question.size();) {
    size_t begin = pos;
    char32_t cp = next_scalar(question, pos);
    if (is_alphanumeric(cp) || is_search_script(cp)) {
      spaced.append(question.substr(begin, pos - begin));
    } else {
      spaced += ' ';
    }
  }
  std::string joined;
  for (std::string_view word : split_blanks(spaced)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

// Fills the places in order of closeness to the question: blocks that match the whole text, blocks
// that match a single word, then pages from the first search. Later steps only get the room that
// is left, and a failing search ends the whole collection.
base::WikiResult<AskCitations> collect_ask_citations(const WikiIndex& wiki, std::string_view question,
                                                     std::optional<uint32_t> limit) {
  AskCitations out;
  out.question = std::string(trim_unicode_whitespace(question));
  uint32_t max = ask_citation_limit(limit);
  std::string search_text = normalize_ask_query(out.question);
  CitationCollector collector(wiki, max);

  auto first = search_wiki(
      wiki, ask_search(search_text.empty() ? std::nullopt : std::optional<std::string>(search_text), max, true));
  if (!first) return base::fail(std::move(first.error()));
  collector.add_block_hits(first->blocks);

  for (std::string_view word : split_blanks(search_text)) {
    if (collector.full()) break;
    // The length is in characters, not bytes: a word of two ideographs takes six bytes in UTF-8
    // but is still too short to be searched alone.
    if (count_scalars(word) < kMinWordChars) continue;
    auto hits = search_wiki(wiki, ask_search(std::string(word), max, false));
    if (!hits) return base::fail(std::move(hits.error()));
    collector.add_block_hits(hits->blocks);
  }

  collector.add_page_hits(first->pages);

  // Last resort for a question that matched nothing, including one made only of punctuation. The
  // collector is empty at this point, so listed pages cannot repeat an earlier citation.
  if (collector.empty() && !out.question.empty()) {
    auto pages = list_pages(wiki);
    if (!pages) return base::fail(std::move(pages.error()));
    collector.add_listed_pages(*pages);
  }
  out.citations = collector.take();
  return out;
}

std::string format_citation_line(const AskCitation& c) {
  // Citations are separated by line feeds in the prompt, so one inside the content would look like
  // the start of another citation.
  std::string content = flatten_line_feeds(c.content);
  return fmt::format(
      "[{}] page={} title={} block={} line={} verification={} source_doc={} source_locator={} content={} ", c.id,
      c.page_id, c.page_title, optional_text(c.block_id), optional_text(c.src_line), optional_text(c.verification),
      optional_text(c.source_doc), optional_text(c.source_locator), content);
}

std::string build_ask_prompt(std::string_view question, const std::vector<AskCitation>& citations) {
  std::string lines;
  for (const AskCitation& citation : citations) {
    if (!lines.empty()) lines += '\n';
    lines += format_citation_line(citation);
  }
  std::string prompt(kAskPromptHead);
  prompt += question;
  prompt += kCitationsHeading;
  prompt += truncate_text(lines, kCitationsTextChars);
  return prompt;
}

tl::expected<records::LlmAskAnswer, std::string> parse_ask_answer(std::string_view reply) {
  auto object = find_json_object(reply);
  if (!object) return tl::unexpected(std::string("no JSON object found"));
  auto answer = records::deserialize_llm_ask_answer(*object);
  if (!answer) return tl::unexpected(answer.error().to_string());
  answer->answer = std::string(trim_unicode_whitespace(answer->answer));
  answer->citation_ids = collect_trimmed_strings(std::move(answer->citation_ids), kMaxCitedIds);
  answer->warnings = collect_trimmed_strings(std::move(answer->warnings), kMaxWarnings);
  // Checked after trimming, so an answer of blanks alone counts as a failure too and the caller
  // falls back to the raw reply.
  if (answer->answer.empty()) return tl::unexpected(std::string("answer is empty"));
  return std::move(*answer);
}

tl::expected<records::AskResult, std::string> ask_wiki(const WikiIndex& wiki, std::string_view question,
                                                       std::optional<uint32_t> limit, const AskCompletion& complete) {
  auto gathered = collect_ask_citations(wiki, question, limit);
  if (!gathered) return tl::unexpected(gathered.error().message());
  records::AskResult result;
  result.question = std::move(gathered->question);
  // Tested on the gathered question because that one is already trimmed; a question of blanks
  // alone ends here.
  if (result.question.empty()) return tl::unexpected(std::string(kQuestionEmpty));
  std::vector<AskCitation>& citations = gathered->citations;
  // With nothing to cite the model is not called at all, and the fixed answer comes back with its
  // warning.
  if (citations.empty()) {
    result.answer = std::string(kNoContextAnswer);
    result.warnings.emplace_back(kNoContextWarning);
    return result;
  }

  auto response = complete(
      LlmRequest{std::string(kAskSystemPrompt), build_ask_prompt(result.question, citations), LlmRequestKind::Ask});
  if (!response) return tl::unexpected(std::move(response.error()));

  records::LlmAskAnswer answer;
  if (auto parsed = parse_ask_answer(response->content)) {
    answer = std::move(*parsed);
  } else {
    answer.answer = std::string(trim_unicode_whitespace(response->content));
    // The plain text names no sources, so every citation is listed as cited and the filter below
    // keeps them all.
    for (const AskCitation& citation : citations) answer.citation_ids.push_back(citation.id);
    answer.warnings = {std::string(kRawAnswerWarning)};
  }

  std::set<std::string> cited(answer.citation_ids.begin(), answer.citation_ids.end());
  // An empty list means that the reply named no sources, and then all citations are kept.
  // Otherwise only the named ones stay, in their order and with their ids: naming c2 out of c1 to
  // c3 leaves c2, not a renumbered c1, so mentions inside the answer still fit.
  if (!cited.empty()) {
    std::erase_if(citations, [&](const AskCitation& c) { return !cited.contains(c.id); });
  }
  result.answer = std::string(trim_unicode_whitespace(answer.answer));
  result.citations = std::move(citations);
  result.model_id = std::move(response->model_id);
  result.agent_session_id = std::move(response->agent_session_id);
  result.warnings = std::move(answer.warnings);
  return result;
}

}  // namespace core::index::llm_workflow

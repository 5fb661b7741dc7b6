/*
 * Collects what the index already knows around a source page and renders it as text for a
 * planner's prompt. gather_ingest_context takes concept and source pages and the top tags, then
 * scores blocks of other pages by the terms they share with the markdown, and sorts, dedupes and
 * cuts them in that order. build_ingest_context formats the result without reading the index, so
 * the IngestPlannerContext is all that passes between the two. A failing page list, tag or
 * candidate read ends the gathering with its error.
 */
#include "core/index/llm_workflow/ingest_context.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/utf8.h"
#include "core/index/llm_workflow/planner_text.h"
#include "core/index/llm_workflow/unicode_text.h"
#include "core/index/query/lookups.h"
#include "core/records/enums.h"
#include "core/sqlite/query_rows.h"

namespace core::index::llm_workflow {
namespace {

// The bound page is left out so that a source is not matched with its own blocks. Both tables have
// a kind column, and rows are read by name, hence the alias page_kind. The limit applies before
// scoring: a block older than the 500 latest updates is not considered, however well it fits.
constexpr std::string_view kCandidatesSql =
    "SELECT b.id, b.page_id, b.kind, b.content, p.title, p.kind AS page_kind\n"
    "         FROM blocks b\n"
    "         JOIN pages p ON p.id = b.page_id\n"
    "         WHERE b.page_id <> ?\n"
    "           AND p.kind IN ('concept', 'source', 'page')\n"
    "         ORDER BY b.updated_at DESC\n"
    "         LIMIT 500";

// Counts accepted runs with their repeats, not distinct terms.
constexpr size_t kMaxTermRuns = 250;
// Measured in UTF-8 bytes: "ab" is too short, while a single CJK character of three bytes passes.
constexpr size_t kMinTermBytes = 3;
constexpr size_t kCandidateExcerptChars = 500;
constexpr size_t kConceptSummaryChars = 280;
constexpr size_t kSourceSummaryChars = 220;

// Compared with runs whose ASCII letters are already lowered, so an entry with a capital would not
// match anything.
constexpr std::array<std::string_view, 26> kStopWords = {
    "the",  "and",  "for",   "are",   "was",    "has",    "had",      "not",     "but",
    "can",  "with", "that",  "this",  "from",   "into",   "will",     "were",    "have",
    "page", "wiki", "could", "would", "should", "source", "document", "imported"};

constexpr std::string_view kNone = "- none\n";

bool is_stop_word(std::string_view term) {
  return std::find(kStopWords.begin(), kStopWords.end(), term) != kStopWords.end();
}

// One row of the candidate query, before scoring.
struct CandidateRow {
  std::string block_id;
  std::string page_id;
  std::string block_kind;
  std::string content;
  std::string title;
  std::string page_kind;
};

base::WikiResult<CandidateRow> read_candidate_row(const sqlite::Statement& row) {
  CandidateRow out;
  // The pointers lead into `out`, so the loop fills the row in place; the first column that cannot
  // be read fails the whole row.
  const std::pair<std::string_view, std::string*> columns[] = {
      {"id", &out.block_id},     {"page_id", &out.page_id}, {"kind", &out.block_kind},
      {"content", &out.content}, {"title", &out.title},     {"page_kind", &out.page_kind}};
  for (const auto& [name, field] : columns) {
    auto value = row.text(name);
    if (!value) return base::fail(std::move(value.error()));
    *field = std::move(*value);
  }
  return out;
}

base::WikiResult<std::vector<CandidateRow>> read_candidate_rows(const WikiIndex& wiki, std::string_view source_page) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  // The statement is declared after the connection and so is destroyed before it, while the
  // connection is still checked out.
  auto stmt = sqlite::prepare_bound(**conn, kCandidatesSql, source_page);
  if (!stmt) return base::fail(std::move(stmt.error()));
  return sqlite::read_rows_strict<CandidateRow>(*stmt, read_candidate_row);
}

// The candidates of the rows in query order: those sharing at least one term.
std::vector<IngestCandidate> score_candidates(std::vector<CandidateRow> rows, const std::set<std::string>& source) {
  std::vector<IngestCandidate> out;
  for (CandidateRow& row : rows) {
    // Title, page id and block kind give terms too, so a block can match through its page's path.
    // They stand first because the cap on runs cuts from the end, which is the content.
    std::set<std::string> terms =
        collect_ingest_terms(fmt::format("{}\n{}\n{}\n{}", row.title, row.page_id, row.block_kind, row.content));
    // Both sides are sets, so a shared word counts once however often it occurs: source terms
    // {attention, model} and a block saying "attention, attention" give 1.
    uint64_t score =
        std::count_if(terms.begin(), terms.end(), [&](const std::string& t) { return source.contains(t); });
    if (score == 0) continue;
    IngestCandidate candidate;
    candidate.excerpt = truncate_text(base::trim_unicode_whitespace(row.content), kCandidateExcerptChars);
    candidate.page_id = std::move(row.page_id);
    candidate.title = std::move(row.title);
    candidate.page_kind = std::move(row.page_kind);
    candidate.block_id = std::move(row.block_id);
    candidate.score = score;
    out.push_back(std::move(candidate));
  }
  return out;
}

void append_pages(std::string& text, const std::vector<PageContext>& pages, size_t summary_chars) {
  // An empty section still gets a line, so its heading is not left without content.
  if (pages.empty()) text += kNone;
  for (const PageContext& page : pages) text += page_context_line(page, summary_chars);
}

}  // namespace

// Splits the text into runs of alphanumeric characters and keeps the distinct ones. "The GPT-4
// model, GPT" gives {gpt, model}: "the" is a stop word, "4" is too short, and the second "gpt"
// adds to the count of runs but not to the set.
std::set<std::string> collect_ingest_terms(std::string_view text) {
  std::set<std::string> terms;
  size_t taken = 0;
  std::string run;
  // A run ends at any other character, and at the end of the text.
  auto finish_run = [&] {
    if (run.size() >= kMinTermBytes && !is_stop_word(run)) {
      ++taken;
      terms.insert(run);
    }
    // Cleared for rejected runs as well, or the next word would be glued to them.
    run.clear();
  };
  for (size_t pos = 0; pos < text.size() && taken < kMaxTermRuns;) {
    size_t begin = pos;
    // Moves pos past the character, so begin to pos spans its bytes.
    char32_t cp = next_scalar(text, pos);
    if (!is_alphanumeric(cp)) {
      finish_run();
    } else if (cp >= 'A' && cp <= 'Z') {
      // Only ASCII letters are lowered; other letters keep their case, so "École" and "école" are
      // different terms.
      run += static_cast<char>(cp - 'A' + 'a');
    } else {
      run.append(text.substr(begin, pos - begin));
    }
  }
  // A text that ends inside a word has no character to close the run. When the cap stopped the
  // loop, the run was already closed.
  if (taken < kMaxTermRuns) finish_run();
  return terms;
}

void sort_ingest_candidates(std::vector<IngestCandidate>& candidates) {
  // Stable, so blocks of one page with equal scores keep the query's order, latest update first.
  std::stable_sort(candidates.begin(), candidates.end(), [](const IngestCandidate& a, const IngestCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.page_id < b.page_id;
  });
}

void dedupe_ingest_candidates(std::vector<IngestCandidate>& candidates) {
  // std::unique compares neighbours only, so this has to run after the sort, which puts equal
  // scores of one page together; the first of the repeats stays.
  auto last = std::unique(candidates.begin(), candidates.end(), [](const IngestCandidate& a, const IngestCandidate& b) {
    return a.page_id == b.page_id && a.block_id == b.block_id;
  });
  candidates.erase(last, candidates.end());
}

base::WikiResult<IngestPlannerContext> gather_ingest_context(const WikiIndex& wiki, std::string_view source_page,
                                                             std::string_view markdown) {
  auto pages = query::list_pages(wiki);
  if (!pages) return base::fail(std::move(pages.error()));
  IngestPlannerContext context;
  for (const records::Page& page : *pages) {
    // Pages without a kind belong to neither list, and the source page is not offered as its own
    // context.
    if (page.id == source_page || !page.kind) continue;
    // The cap is tested before load_page_context, so pages beyond it cost no further reads; the
    // order of the page list decides which ones get in.
    if (*page.kind == records::PageKind::Concept && context.concept_pages.size() < kContextConceptPages) {
      context.concept_pages.push_back(load_page_context(wiki, page));
    } else if (*page.kind == records::PageKind::Source && context.source_pages.size() < kContextSourcePages) {
      context.source_pages.push_back(load_page_context(wiki, page));
    }
  }

  auto tags = top_tags(wiki, kContextTags);
  if (!tags) return base::fail(std::move(tags.error()));
  context.tags = std::move(*tags);

  std::set<std::string> source_terms = collect_ingest_terms(markdown);
  // Without terms no block could score, so the query is skipped and the pages and tags are
  // returned alone.
  if (source_terms.empty()) return context;
  auto rows = read_candidate_rows(wiki, source_page);
  if (!rows) return base::fail(std::move(rows.error()));
  context.candidates = score_candidates(std::move(*rows), source_terms);
  sort_ingest_candidates(context.candidates);
  dedupe_ingest_candidates(context.candidates);
  // Cut last, so that the best scores remain and repeats take no places.
  if (context.candidates.size() > kContextCandidates) context.candidates.resize(kContextCandidates);
  return context;
}

std::string build_ingest_context(const IngestPlannerContext& context) {
  std::string text = "Existing concept pages:\n";
  append_pages(text, context.concept_pages, kConceptSummaryChars);
  text += "\nExisting source pages:\n";
  append_pages(text, context.source_pages, kSourceSummaryChars);
  text += "\nKnown tags:\n";
  text += context.tags.empty() ? std::string(kNone) : fmt::format("- {}\n", fmt::join(context.tags, ", "));
  text += "\nSimilar candidates from current index:\n";
  if (context.candidates.empty()) text += kNone;
  for (const IngestCandidate& c : context.candidates) {
    // Line feeds in the excerpt are flattened because each candidate is one list line.
    text += fmt::format("- score={} | {} | kind={} | block={} | title={} | excerpt={}\n", c.score, c.page_id,
                        c.page_kind, c.block_id, c.title, flatten_line_feeds(c.excerpt));
  }
  return text;
}

}  // namespace core::index::llm_workflow

#pragma once
// What the ingest planner is told about the wiki before it asks the model for
// a plan: the concept and source pages with short excerpts, the most used
// tags, and the blocks whose wording overlaps most with the imported
// Markdown. The same record later decides which concept pages count as known
// (ingest_plan.h): only the concept pages listed here do.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/index/llm_workflow/page_context.h"
#include "core/wiki_index.h"

namespace core::index::llm_workflow {

// A block of another page that shares significant terms with the source.
struct IngestCandidate {
  std::string page_id;
  std::string title;      // the page's title
  std::string page_kind;  // as stored: "concept", "source" or "page"
  std::string block_id;
  std::string excerpt;  // the block's content trimmed and cut to 500 characters
  uint64_t score = 0;   // distinct significant terms shared with the source; at least 1

  bool operator==(const IngestCandidate&) const = default;
};

struct IngestPlannerContext {
  std::vector<PageContext> concept_pages;   // the first 30 concept pages by id, the source page excluded
  std::vector<PageContext> source_pages;    // the first 20 source pages by id, the source page excluded
  std::vector<std::string> tags;            // at most 50, most used first (top_tags)
  std::vector<IngestCandidate> candidates;  // at most 12, best first

  bool operator==(const IngestPlannerContext&) const = default;
};

inline constexpr size_t kContextConceptPages = 30;
inline constexpr size_t kContextSourcePages = 20;
inline constexpr uint32_t kContextTags = 50;
inline constexpr size_t kContextCandidates = 12;

// The significant terms of a text: the maximal runs of alphanumeric
// characters (any script), ASCII letters lower-cased, leaving out runs of
// fewer than 3 bytes and the stop words; only the first 250 runs that pass
// are looked at (repeats count), and the distinct ones are returned.
std::set<std::string> collect_ingest_terms(std::string_view text);

// Stable: higher score first, equal scores by page id (bytes) ascending.
void sort_ingest_candidates(std::vector<IngestCandidate>& candidates);

// Removes each candidate whose page id and block id both equal those of the
// candidate kept just before it.
void dedupe_ingest_candidates(std::vector<IngestCandidate>& candidates);

// Collects the context for the source page `source_page` whose text is
// `markdown`: the listed pages (list_pages), the tags and, when the markdown
// has significant terms, the candidates among the 500 most recently updated
// blocks of concept, source and plain pages other than the source page.
// Fails with the first WikiError of the page list, the tags, the connection
// or the candidate query and its rows; nothing partial is returned.
[[nodiscard]] base::WikiResult<IngestPlannerContext> gather_ingest_context(const WikiIndex& wiki,
                                                                           std::string_view source_page,
                                                                           std::string_view markdown);

// The context text of the ingest prompt: the concept pages, the source
// pages, the known tags and the similar candidates, one line each, "- none"
// for an empty section; excerpts cut and their line feeds made blanks.
std::string build_ingest_context(const IngestPlannerContext& context);

}  // namespace core::index::llm_workflow

#pragma once
// Pages as the model's prompts show them: a page's text excerpt (its title
// and first block texts joined by " / ", cut to a budget of characters), the
// context record of one page, and the most used tags of the wiki.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/wiki_error.h"
#include "core/records/block_tree.h"
#include "core/records/page.h"
#include "core/wiki_index.h"

namespace core::index::llm_workflow {

struct PageContext {
  std::string id;
  std::string title;
  std::string kind;     // the page kind's name; "page" for a page without kind
  std::string excerpt;  // page_text_excerpt with the budget 700; empty when the outline cannot be read
  std::optional<std::string> heading_block_id;  // the first top-level heading of level 1

  bool operator==(const PageContext&) const = default;
};

// The budget of a page excerpt in a context record.
inline constexpr size_t kPageContextExcerptChars = 700;

// The trimmed non-blank contents of the outline's nodes in tree order, the
// root's (the page title) first, joined by " / " and cut to `limit`
// characters. After the whole walk of each child, the node's remaining
// children are left out once 8 texts were collected, so the result can hold
// more than 8 texts. Iterative: any depth.
std::string page_text_excerpt(const records::BlockTreeNode& root, size_t limit);

// The context record of a page: id, title, kind name, the excerpt of its
// outline and its first top-level level-1 heading. A failing outline read
// leaves the excerpt empty and the heading absent; never fails.
PageContext load_page_context(const WikiIndex& wiki, const records::Page& page);

// One line of a planner prompt's page list: "- {id} | kind={kind} |
// title={title} | summary={excerpt}" and a line feed, the excerpt cut to
// `summary_chars` characters and then flattened (a cut excerpt ends in two
// blanks and "[truncated]").
std::string page_context_line(const PageContext& page, size_t summary_chars);

// The targets of tag references, most used first and equal counts in byte
// order of the target, at most `limit`. Fails with Pool or Sql; no partial
// list.
[[nodiscard]] base::WikiResult<std::vector<std::string>> top_tags(const WikiIndex& wiki, uint32_t limit);

}  // namespace core::index::llm_workflow

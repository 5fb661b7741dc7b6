/*
 * Builds the short page descriptions and the tag list that go into a model prompt.
 * load_page_context reads a page's outline once and takes from it both an excerpt of the first
 * texts and the id of its title heading; page_context_line then turns the result into one list
 * line. top_tags is a separate query on the reference table.
 */
#include "core/index/llm_workflow/page_context.h"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "core/index/llm_workflow/planner_text.h"
#include "core/index/query/outline.h"
#include "core/records/enums.h"
#include "core/sqlite/query_rows.h"

namespace core::index::llm_workflow {
namespace {

using base::trim_unicode_whitespace;
using query::page_outline;

// Equal counts are ordered by name, so which tags fall within the limit does not vary between
// runs.
constexpr std::string_view kTopTagsSql =
    "SELECT target, COUNT(*) AS usage_count FROM refs WHERE kind = 'tag' "
    "GROUP BY target ORDER BY usage_count DESC, target ASC LIMIT ?";

constexpr size_t kExcerptTexts = 8;
constexpr std::string_view kExcerptSeparator = " / ";

// The first child of the root that is a heading of level 1.
std::optional<std::string> first_title_heading(const records::BlockTreeNode& root) {
  for (const records::BlockTreeNode& child : root.children) {
    const records::Block& block = child.block;
    if (block.kind == records::BlockKind::Heading && block.heading_level == 1) return block.id;
  }
  return std::nullopt;
}

}  // namespace

std::string page_text_excerpt(const records::BlockTreeNode& root, size_t limit) {
  // Views into the blocks' contents, valid because `root` outlives the call.
  std::vector<std::string_view> texts;
  // A node is visited on entry; its children follow one by one, and before
  // each further child the count of texts is checked.
  struct Frame {
    const records::BlockTreeNode* node;
    size_t next_child;
  };
  auto enter = [&](const records::BlockTreeNode& node) {
    std::string_view text = trim_unicode_whitespace(node.block.content);
    if (!text.empty()) texts.push_back(text);
  };
  std::vector<Frame> stack;
  enter(root);
  stack.push_back({&root, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    // A node's first child is entered whatever the count, so 8 is not a hard limit: a chain of ten
    // nested blocks with text gives ten texts. Once 8 are reached, only further siblings are
    // skipped.
    bool more =
        frame.next_child < frame.node->children.size() && (frame.next_child == 0 || texts.size() < kExcerptTexts);
    if (!more) {
      stack.pop_back();
      continue;
    }
    const records::BlockTreeNode& child = frame.node->children[frame.next_child++];
    enter(child);
    // This may move the stack's storage and invalidate `frame`, so it comes last; `child` lies in
    // the tree and stays valid.
    stack.push_back({&child, 0});
  }
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += kExcerptSeparator;
    joined += texts[i];
  }
  return truncate_text(joined, limit);
}

PageContext load_page_context(const WikiIndex& wiki, const records::Page& page) {
  PageContext context;
  context.id = page.id;
  context.title = page.title;
  context.kind = page.kind ? std::string(records::to_text(*page.kind)) : "page";
  // One outline read serves the excerpt and the heading.
  if (auto outline = page_outline(wiki, page.id)) {
    context.excerpt = page_text_excerpt(*outline, kPageContextExcerptChars);
    context.heading_block_id = first_title_heading(*outline);
  }
  return context;
}

std::string page_context_line(const PageContext& page, size_t summary_chars) {
  // Flattening follows the cut so that the line feeds of the truncation marker become spaces as
  // well.
  return fmt::format("- {} | kind={} | title={} | summary={}\n", page.id, page.kind, page.title,
                     flatten_line_feeds(truncate_text(page.excerpt, summary_chars)));
}

base::WikiResult<std::vector<std::string>> top_tags(const WikiIndex& wiki, uint32_t limit) {
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto stmt = sqlite::prepare_bound(**conn, kTopTagsSql, static_cast<int64_t>(limit));
  if (!stmt) return base::fail(std::move(stmt.error()));
  return sqlite::read_rows_strict<std::string>(*stmt, [](const sqlite::Statement& row) { return row.text("target"); });
}

}  // namespace core::index::llm_workflow

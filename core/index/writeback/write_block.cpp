#include "core/index/writeback/write_block.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/content_hash.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/index/write_lock.h"
#include "core/index/writeback/apply_block_meta.h"
#include "core/index/writeback/block_placement.h"
#include "core/index/writeback/earlier_write.h"
#include "core/index/writeback/line_diff.h"
#include "core/index/writeback/page_commit.h"
#include "core/index/writeback/render_blocks.h"
#include "core/parser/ast.h"
#include "core/parser/id.h"
#include "core/parser/syntax.h"
#include "core/sqlite/query_rows.h"
#include "core/wiki_root.h"

namespace core::index::writeback {
namespace {

using records::BlockKind;
using records::WriteBlockOp;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCountMetaSql = "SELECT COUNT(*) FROM block_meta WHERE block_id = ?";

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Refuses the fields of a request (and of its children) that its rendering
// cannot hold: a line break in a field written on one line would end the
// line there and let the rest be read as other Markdown (another block, or
// another block's anchor), and an empty quote renders no line to carry its
// anchor.
base::WikiResult<void> check_block_fields(const WriteBlockOp& op) {
  auto refuse = [](std::string message) { return base::fail(base::WikiError::other(std::move(message))); };
  for (const auto& [key, value] : op.properties) {
    if (has_line_break(key)) return refuse("line break in a property key");
    if (has_line_break(value)) return refuse(fmt::format("line break in the value of property {}", key));
  }
  if (op.code_lang && has_line_break(*op.code_lang)) return refuse("line break in code_lang");
  if (op.media_path && has_line_break(*op.media_path)) return refuse("line break in media_path");
  const bool one_line = op.kind == BlockKind::Heading || op.kind == BlockKind::Image;
  if (one_line && has_line_break(base::trim_unicode_whitespace(op.content))) {
    return refuse(fmt::format("line break in the content of a {}", records::to_text(op.kind)));
  }
  if (op.kind == BlockKind::Quote && parser::split_lines(op.content).empty()) {
    return refuse("empty quote: it has no line to carry its anchor");
  }
  for (const WriteBlockOp& child : op.children) {
    if (auto checked = check_block_fields(child); !checked) return checked;
  }
  return {};
}

using MetaUpdates = std::vector<std::pair<const std::string*, const records::BlockMetaUpdate*>>;

// The provenance of the blocks of the write: the operation's own meta for
// its own blocks, each direct child's meta for that child's whole subtree.
MetaUpdates write_meta(const WriteBlockOp& op, const std::vector<std::string>& own_ids,
                       const std::vector<std::vector<std::string>>& subtree_ids) {
  MetaUpdates updates;
  if (op.meta) {
    for (const std::string& id : own_ids) updates.emplace_back(&id, &*op.meta);
  }
  for (size_t i = 0; i < op.children.size() && i < subtree_ids.size(); ++i) {
    if (!op.children[i].meta) continue;
    for (const std::string& id : subtree_ids[i]) updates.emplace_back(&id, &*op.children[i].meta);
  }
  return updates;
}

// Applies the provenance of the write in one transaction.
base::WikiResult<void> apply_write_meta(const WikiIndex& wiki, const MetaUpdates& updates) {
  if (updates.empty()) return {};
  auto conn = wiki.pool().checkout();
  if (!conn) return base::fail(std::move(conn.error()));
  auto txn = sqlite::Transaction::begin(**conn);
  if (!txn) return base::fail(std::move(txn.error()));
  const int64_t now = wiki.clock().now_unix_seconds();
  for (const auto& [id, update] : updates) {
    if (auto applied = apply_block_meta_on(**conn, *id, *update, now); !applied) return applied;
  }
  return txn->commit();
}

}  // namespace

base::WikiResult<void> check_content_hash(std::string_view page, std::string_view text,
                                          const std::optional<std::string>& expected_hash) {
  if (!expected_hash) return {};
  const std::string_view expected = base::trim_unicode_whitespace(*expected_hash);
  if (expected.empty()) return {};
  const std::string current = base::content_hash(text);
  if (current == expected) return {};
  return base::fail(base::WikiError::other(
      fmt::format("content hash mismatch for {}: expected {}, current {}", page, expected, current),
      base::WikiError::Reason::ContentHashMismatch));
}

base::WikiResult<records::WriteBlockResult> write_block(const WikiIndex& wiki, const WriteBlockOp& op,
                                                        const BeforeBlockCommit& before_commit) {
  auto target = resolve_page_target(wiki, op.page);
  if (!target) return base::fail(std::move(target.error()));
  if (auto fields = check_block_fields(op); !fields) return base::fail(std::move(fields.error()));
  // Held from reading the page to re-indexing it: the hash check stays true.
  auto lock = lock_wiki_for_writing(wiki);
  if (!lock) return base::fail(lock.error());
  auto read = read_page_text(target->file);
  if (!read) return base::fail(read.error());
  const std::string text = read->value_or(std::string());
  if (auto checked = check_content_hash(op.page, text, op.expected_hash); !checked) {
    return base::fail(checked.error());
  }

  if (auto size = check_page_size(target->id, text); !size) return base::fail(std::move(size.error()));

  const std::string top_id = parser::new_block_id();
  auto bounded = parse_page_for_writing(target->id, text);
  if (!bounded) return base::fail(std::move(bounded.error()));
  const parser::ParsedPage& parsed = *bounded;
  // Offsets are taken in the text after a byte-order mark, which stays first.
  const std::string_view bom = std::string_view(text).starts_with(kByteOrderMark) ? kByteOrderMark : "";
  const std::string_view body = std::string_view(text).substr(bom.size());
  Placement placement;
  const bool has_parent = op.parent && !base::trim_unicode_whitespace(*op.parent).empty();
  if (has_parent) {
    auto placed = place_under_parent(body, parsed, *op.parent, op.position);
    if (!placed) return base::fail(placed.error());
    placement = *placed;
  } else {
    placement = place_at_top(body, parsed, frontmatter_end(body), op.position);
  }

  RenderedBlocks rendered = render_blocks(top_id, op, placement.indent);
  std::string new_text = std::string(bom) + splice_block(body, placement.offset, rendered.text);
  records::WriteBlockResult result{top_id, line_diff(text, new_text), false};

  // The new text must read back with every block of the page as it was and
  // every new block anchored as written.
  Expected expected;
  expected.old_page = &parsed;
  expected.keep = Expected::Keep::Blocks;
  expected.keep_unanchored = true;
  for (auto& [id, kind] : rendered.kinds) expected.made.push_back(MadeBlock{id, kind});
  auto prepared = prepare_page(wiki, PageChange{std::move(*target), std::move(new_text), std::move(expected)});
  if (!prepared) return base::fail(std::move(prepared.error()));
  if (op.dry_run) return result;

  result.committed = true;
  if (before_commit) {
    if (auto kept = before_commit(PendingBlockWrite{result, rendered.own_ids, rendered.subtree_ids}); !kept) {
      return base::fail(std::move(kept.error()));
    }
  }
  if (auto committed = commit_page(wiki, std::move(*prepared)); !committed) return base::fail(committed.error());
  // The page holds the block now: a failure to record its provenance cannot
  // undo that, so the write stands and the failure is logged.
  if (auto meta = apply_write_meta(wiki, write_meta(op, rendered.own_ids, rendered.subtree_ids)); !meta) {
    base::log_event(base::LogLevel::Warning, fmt::format("the provenance of the blocks written to {} was not saved: {}",
                                                         op.page, meta.error().message()));
  }
  return result;
}

base::WikiResult<bool> finish_block_write(const WikiIndex& wiki, const WriteBlockOp& op,
                                          const PendingBlockWrite& pending) {
  auto found = find_earlier_write(wiki, op.page, {pending.result.block_id});
  if (!found || !*found) return found;
  const MetaUpdates updates = write_meta(op, pending.own_ids, pending.subtree_ids);
  if (updates.empty()) return true;
  // The provenance goes in one transaction after the page: a block that has
  // some had all of it applied.
  {
    auto conn = wiki.pool().checkout();
    if (!conn) return base::fail(std::move(conn.error()));
    auto stored = sqlite::select_count(**conn, kCountMetaSql, *updates.front().first);
    if (!stored) return base::fail(std::move(stored.error()));
    if (*stored > 0) return true;
  }
  if (auto meta = apply_write_meta(wiki, updates); !meta) return base::fail(std::move(meta.error()));
  return true;
}

}  // namespace core::index::writeback

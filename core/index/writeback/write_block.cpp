#include "core/index/writeback/write_block.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/base/content_hash.h"
#include "core/base/os_error.h"
#include "core/base/utf8.h"
#include "core/index/write_lock.h"
#include "core/index/writeback/anchor_check.h"
#include "core/index/writeback/apply_block_meta.h"
#include "core/index/writeback/block_placement.h"
#include "core/index/writeback/line_diff.h"
#include "core/index/writeback/page_commit.h"
#include "core/index/writeback/page_read.h"
#include "core/index/writeback/render_blocks.h"
#include "core/parser/ast.h"
#include "core/parser/id.h"
#include "core/wiki_root.h"

namespace core::index::writeback {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Provenance for the blocks of the write: the operation's own meta for its
// own blocks, each direct child's meta for that child's whole subtree.
base::WikiResult<void> apply_write_meta(const WikiIndex& wiki, const records::WriteBlockOp& op,
                                        const RenderedBlocks& rendered) {
  if (op.meta) {
    for (const std::string& id : rendered.own_ids) {
      if (auto r = apply_block_meta(wiki, id, *op.meta); !r) return r;
    }
  }
  for (size_t i = 0; i < op.children.size() && i < rendered.subtree_ids.size(); ++i) {
    if (!op.children[i].meta) continue;
    for (const std::string& id : rendered.subtree_ids[i]) {
      if (auto r = apply_block_meta(wiki, id, *op.children[i].meta); !r) return r;
    }
  }
  return {};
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
      fmt::format("content hash mismatch for {}: expected {}, current {}", page, expected, current)));
}

base::WikiResult<records::WriteBlockResult> write_block(const WikiIndex& wiki, const records::WriteBlockOp& op) {
  if (auto valid = validate_page_path(op.page); !valid) return base::fail(valid.error());
  auto in_root = page_file_in_root(wiki.root(), op.page);
  if (!in_root) return base::fail(in_root.error());
  const std::filesystem::path file = *in_root;
  // Held from reading the page to re-indexing it: the hash check stays true.
  auto lock = lock_wiki_for_writing(wiki);
  if (!lock) return base::fail(lock.error());
  auto read = read_page_text(file);
  if (!read) return base::fail(read.error());
  const std::string text = read->value_or(std::string());
  if (auto checked = check_content_hash(op.page, text, op.expected_hash); !checked) {
    return base::fail(checked.error());
  }

  const std::string top_id = parser::new_block_id();
  const parser::ParsedPage parsed = parser::parse_page(text);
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
    placement = place_at_top(body, frontmatter_end(body), op.position);
  }

  RenderedBlocks rendered = render_blocks(top_id, op, placement.indent);
  const std::string new_text = std::string(bom) + splice_block(body, placement.offset, rendered.text);
  records::WriteBlockResult result{top_id, line_diff(text, new_text), false};

  // The new text must keep every anchor of the page and carry every new one.
  std::vector<std::string> required = anchored_ids(parsed);
  const std::vector<std::string> written = rendered.all_ids();
  required.insert(required.end(), written.begin(), written.end());
  if (auto kept = check_anchors_kept(op.page, new_text, required); !kept) return base::fail(kept.error());
  if (op.dry_run) return result;

  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());
  if (auto committed = commit_page_text(wiki, file, new_text); !committed) return base::fail(committed.error());
  if (auto meta = apply_write_meta(wiki, op, rendered); !meta) return base::fail(meta.error());
  result.committed = true;
  return result;
}

}  // namespace core::index::writeback

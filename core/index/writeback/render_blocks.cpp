/*
 * Turns a tree of write requests into anchored Markdown, depth first. For each request
 * render_blocks has render_own write the block itself, then appends the properties, then calls
 * itself for the children and merges their results. Text, ids and kinds are appended together at
 * every step, which keeps all three in the same order. One request can yield several blocks: a
 * paragraph that still has a line break after trimming is handed to render_paragraph_groups.
 */
#include "core/index/writeback/render_blocks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "core/parser/id.h"
#include "core/parser/syntax.h"

namespace core::index::writeback {
namespace {

using records::BlockKind;

constexpr size_t kMinFence = 3;

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_whitespace(text)); }

// A fence of backquotes longer than any run of backquotes that opens a line
// of the content (at least three), so that no content line can close it.
std::string code_fence(std::string_view content) {
  size_t longest = 0;
  for (std::string_view line : parser::split_lines(content)) {
    // A line of blanks alone makes the search return npos, and substr would throw on it; min turns
    // that into the line's size, which gives an empty rest.
    line = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    // The index of the first other character is the length of the run. A line made up of
    // backquotes alone gives npos, so its size is taken.
    longest = std::max(longest, std::min(line.find_first_not_of('`'), line.size()));
  }
  // Runs of 3 and 4 in the content give a fence of 5; content without backquotes gives max(3, 0 +
  // 1) = 3.
  return std::string(std::max(kMinFence, longest + 1), '`');
}

// A paragraph whose trimmed content has several lines: groups of list lines
// become list items, groups of other lines paragraphs; blank lines end a
// group. Each group is followed by a blank line.
void render_paragraph_groups(std::string_view content, const std::string& indent, std::string_view id,
                             RenderedBlocks& out) {
  // The groups hold views into `content`, which has to stay alive until they are written below.
  std::vector<std::vector<std::string_view>> groups;
  std::vector<bool> group_is_list;
  bool open = false;
  for (std::string_view raw : parser::split_lines(content)) {
    std::string_view line = base::trim_unicode_whitespace(raw);
    if (line.empty()) {
      // Only closes the group. The next one is created when a line arrives, so several blank lines
      // in a row never leave an empty group.
      open = false;
      continue;
    }
    const bool is_list = line.size() >= 2 && line.starts_with("- ");
    // `open` is tested first because group_is_list is still empty at the first line, where back()
    // would be undefined.
    if (!open || group_is_list.back() != is_list) {
      groups.emplace_back();
      group_is_list.push_back(is_list);
      open = true;
    }
    groups.back().push_back(line);
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    // The caller's id goes to the first group, so the id it asked for is present in the text.
    const std::string group_id = g == 0 ? std::string(id) : parser::new_block_id();
    const std::vector<std::string_view>& lines = groups[g];
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool last = i + 1 == lines.size();
      out.text += indent;
      out.text += lines[i];
      if (group_is_list[g]) {
        // Every list line is a block of its own, and the last one carries the group's id. With id
        // X, "- a" and "- b" give a fresh id to a and X to b, so X is not always first in own_ids.
        const std::string line_id = last ? group_id : parser::new_block_id();
        out.text += " ^" + line_id;
        out.own_ids.push_back(line_id);
        out.kinds.emplace_back(line_id, BlockKind::ListItem);
      } else if (last) {
        out.text += " ^" + group_id;
        out.own_ids.push_back(group_id);
        out.kinds.emplace_back(group_id, BlockKind::Paragraph);
      }
      out.text += '\n';
    }
    out.text += '\n';
  }
}

// The block itself, without properties and children.
void render_own(std::string_view id, const records::WriteBlockOp& op, const std::string& indent, RenderedBlocks& out) {
  const std::string anchor = " ^" + std::string(id);
  switch (op.kind) {
    case BlockKind::Heading: {
      // Markdown has six heading levels: 0 becomes 1 and 9 becomes 6.
      const int level = std::clamp<int>(op.heading_level.value_or(1), 1, 6);
      out.text += indent + std::string(static_cast<size_t>(level), '#') + ' ' + trimmed(op.content) + anchor + '\n';
      break;
    }
    case BlockKind::Paragraph: {
      const std::string content = trimmed(op.content);
      // Returns instead of breaking, since the groups have already recorded their ids and kinds
      // and the lines after the switch would add `id` twice. Trimming came first, so at least one
      // line is not blank and `id` is used.
      if (content.find('\n') != std::string::npos) return render_paragraph_groups(content, indent, id, out);
      out.text += indent + content + anchor + '\n';
      break;
    }
    case BlockKind::ListItem:
      out.text += indent + "- " + trimmed(op.content) + anchor + '\n';
      break;
    case BlockKind::Code: {
      // The anchor stands on a line of its own after the closing fence: a
      // fence followed by text would not close the block.
      const std::string fence = code_fence(op.content);
      out.text += indent + fence + op.code_lang.value_or("") + '\n';
      // The line break is added even if the content ends with one; "x = 1\n" therefore shows an
      // empty line before the closing fence.
      out.text += op.content + '\n';
      out.text += indent + fence + '\n';
      out.text += indent + '^' + std::string(id) + '\n';
      break;
    }
    case BlockKind::Quote: {
      const std::vector<std::string_view> lines = parser::split_lines(op.content);
      for (size_t i = 0; i < lines.size(); ++i) {
        out.text += indent + "> " + std::string(lines[i]);
        if (i + 1 == lines.size()) out.text += anchor;
        out.text += '\n';
      }
      break;
    }
    case BlockKind::Table:
      out.text += indent + op.content + '\n';
      out.text += indent + '^' + std::string(id) + '\n';
      break;
    case BlockKind::Image:
      out.text += indent + "![" + trimmed(op.content) + "](" + op.media_path.value_or("") + ')' + anchor + '\n';
      break;
    case BlockKind::Math:
      out.text += indent + "$$\n" + trimmed(op.content) + '\n' + indent + "$$" + anchor + '\n';
      break;
  }
  out.own_ids.emplace_back(id);
  out.kinds.emplace_back(std::string(id), op.kind);
}

}  // namespace

std::vector<std::string> RenderedBlocks::all_ids() const {
  std::vector<std::string> ids = own_ids;
  for (const auto& subtree : subtree_ids) ids.insert(ids.end(), subtree.begin(), subtree.end());
  return ids;
}

RenderedBlocks render_blocks(std::string_view top_id, const records::WriteBlockOp& op, size_t indent) {
  RenderedBlocks out;
  const std::string pad(indent, ' ');
  render_own(top_id, op, pad, out);
  if (!op.properties.empty()) {
    // A grouped paragraph already ends with a blank line; other blocks need one here to set the
    // properties apart.
    if (!out.text.ends_with("\n\n")) out.text += '\n';
    for (const auto& [key, value] : op.properties) out.text += pad + key + ":: " + value + "\n\n";
  }
  const bool flat = op.kind == BlockKind::Heading || op.kind == BlockKind::Image || op.kind == BlockKind::Math;
  const size_t child_indent = flat ? indent : indent + 2;
  for (const records::WriteBlockOp& child : op.children) {
    // The child gets its id before it is rendered, and its result is merged whole, so nested ids
    // end up in the list of the direct child above them.
    RenderedBlocks rendered = render_blocks(parser::new_block_id(), child, child_indent);
    out.text += rendered.text;
    out.subtree_ids.push_back(rendered.all_ids());
    out.kinds.insert(out.kinds.end(), rendered.kinds.begin(), rendered.kinds.end());
  }
  return out;
}

}  // namespace core::index::writeback

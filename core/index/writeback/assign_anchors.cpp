#include "core/index/writeback/assign_anchors.h"

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "core/index/write_lock.h"
#include "core/index/writeback/earlier_write.h"
#include "core/index/writeback/page_commit.h"
#include "core/parser/ast.h"
#include "core/parser/id.h"
#include "core/parser/syntax.h"

namespace core::index::writeback {
namespace {

using records::BlockKind;

// The line without its trailing Unicode white space.
std::string_view trim_end(std::string_view line) {
  const std::string_view trimmed = base::trim_unicode_whitespace(line);
  if (trimmed.empty()) return {};
  return line.substr(0, static_cast<size_t>(trimmed.data() + trimmed.size() - line.data()));
}

// The container markers at the start of a line: blanks, tabs and quote
// markers.
std::string_view container_prefix(std::string_view line) {
  return line.substr(0, std::min(line.find_first_not_of(" \t>"), line.size()));
}

bool is_fence(std::string_view line) {
  line.remove_prefix(container_prefix(line).size());
  return line.starts_with("```") || line.starts_with("~~~");
}

// Where a block's new anchor goes.
struct AnchorPlace {
  enum class Form {
    None,       // nowhere: the block has no line where the parser would read it
    AppendTo,   // " ^id" at the end of `line`
    LineAfter,  // a line `prefix` + "^id" right after `line`
  };
  Form form = Form::None;
  size_t line = 0;
  std::string prefix;
};

// Headings, paragraphs, list items and quotes take the anchor at the end of
// the last line of their own text. Tables, images and math take an anchor
// line after their last line (a table reads it as its last row, the others
// as the end of their paragraph), in the same container. A fenced code block
// takes its anchor line after its closing fence; inside a list item or a
// quote, where a paragraph after the fence would join the container's own
// text, it takes the anchor in its opening fence's info string instead, which
// the parser reads as well. An indented code block inside a container has no
// such place.
AnchorPlace anchor_place(const parser::ParsedPage& page, const parser::ParsedBlock& block,
                         const std::vector<std::string_view>& lines) {
  using Form = AnchorPlace::Form;
  if (block.end_line == 0 || block.end_line > lines.size()) return {};
  const size_t last = block.end_line - 1;
  const std::string_view prefix = container_prefix(lines[last]);
  switch (block.kind) {
    case BlockKind::Table:
    case BlockKind::Image:
    case BlockKind::Math:
      return {Form::LineAfter, last, std::string(prefix)};
    case BlockKind::Code: {
      const size_t first = block.src_line == 0 ? 0 : block.src_line - 1;
      const bool in_list = block.parent && page.blocks[*block.parent].kind == BlockKind::ListItem;
      const bool in_container = in_list || prefix.find('>') != std::string_view::npos;
      const bool fenced = last > first && is_fence(lines[last]);
      if (!in_container) return {Form::LineAfter, last, fenced ? std::string(prefix) : std::string()};
      if (fenced) return {Form::AppendTo, first, {}};
      return {};
    }
    default:
      return {Form::AppendTo, last, {}};
  }
}

// What the pass does to one line of the page: anchors appended to it, and
// anchor lines inserted after it.
struct LineEdit {
  std::string appended;
  std::vector<std::string> lines_after;
};

// The anchors one pass adds to a page: the new text, and the blocks given an
// anchor in document order (none when no block needs or can take one).
struct AnchorPass {
  std::string new_text;
  std::vector<MadeBlock> made;
};

AnchorPass add_missing_anchors(std::string_view text, const parser::ParsedPage& parsed) {
  AnchorPass pass;
  if (!parsed.has_unanchored_blocks) return pass;
  const std::vector<std::string_view> lines = parser::split_lines(text);
  std::map<size_t, LineEdit> edits;
  for (const parser::ParsedBlock& block : parsed.blocks) {
    if (block.has_anchor) continue;
    const AnchorPlace place = anchor_place(parsed, block, lines);
    if (place.form == AnchorPlace::Form::None) continue;
    // A line that ends with an anchor already (or takes one in this pass) is
    // left alone.
    LineEdit& edit = edits[place.line];
    if (!edit.appended.empty() || parser::find_anchor(trim_end(lines[place.line]))) continue;
    std::string id = parser::new_block_id();
    if (place.form == AnchorPlace::Form::AppendTo) {
      edit.appended = " ^" + id;
    } else {
      edit.lines_after.push_back(place.prefix + "^" + id);
      // A text line right after the anchor line would continue it as one
      // paragraph and take the anchor: a blank line (in the same container)
      // keeps them apart.
      const size_t next = place.line + 1;
      if (next < lines.size() && !base::trim_unicode_whitespace(lines[next]).empty()) {
        edit.lines_after.emplace_back(trim_end(place.prefix));
      }
    }
    pass.made.push_back(MadeBlock{std::move(id), block.kind});
  }
  if (pass.made.empty()) return pass;

  std::string& new_text = pass.new_text;
  new_text.reserve(text.size() + pass.made.size() * 12);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) new_text += '\n';
    auto edit = edits.find(i);
    if (edit == edits.end()) {
      new_text += lines[i];
      continue;
    }
    new_text += edit->second.appended.empty() ? lines[i] : trim_end(lines[i]);
    new_text += edit->second.appended;
    for (const std::string& after : edit->second.lines_after) new_text += '\n' + after;
  }
  if (text.ends_with('\n')) new_text += '\n';
  return pass;
}

}  // namespace

bool has_assignable_blocks(std::string_view text) {
  auto parsed = parser::parse_page_bounded(text);
  return parsed && !add_missing_anchors(text, *parsed).made.empty();
}

base::WikiResult<std::vector<std::string>> assign_anchors(
    const WikiIndex& wiki, std::string_view page,
    const std::function<base::WikiResult<void>(const std::vector<std::string>& ids)>& before_commit) {
  auto target = resolve_page_target(wiki, page);
  if (!target) return base::fail(std::move(target.error()));
  auto lock = lock_wiki_for_writing(wiki);
  if (!lock) return base::fail(lock.error());
  auto read = read_page_text(target->file);
  if (!read) return base::fail(read.error());
  if (!*read) return base::fail(base::WikiError::from_errno(ENOENT));
  const std::string& text = **read;
  if (auto size = check_page_size(target->id, text); !size) return base::fail(std::move(size.error()));

  auto bounded = parse_page_for_writing(target->id, text);
  if (!bounded) return base::fail(std::move(bounded.error()));
  const parser::ParsedPage& parsed = *bounded;
  AnchorPass pass = add_missing_anchors(text, parsed);
  std::vector<std::string> ids;
  for (const MadeBlock& block : pass.made) ids.push_back(block.id);
  if (ids.empty()) {
    // Nothing to anchor: maybe an earlier run wrote the file and stopped
    // before indexing it.
    (void)index_if_behind(wiki, std::move(*target), text);
    return ids;
  }

  // Every block keeps what it was, and each new anchor lands on its block.
  Expected expected;
  expected.old_page = &parsed;
  expected.keep = Expected::Keep::Blocks;
  expected.made = std::move(pass.made);
  auto prepared = prepare_page(wiki, PageChange{std::move(*target), std::move(pass.new_text), std::move(expected)});
  if (!prepared) return base::fail(std::move(prepared.error()));
  if (before_commit) {
    if (auto kept = before_commit(ids); !kept) return base::fail(std::move(kept.error()));
  }
  if (auto committed = commit_page(wiki, std::move(*prepared)); !committed) return base::fail(committed.error());
  return ids;
}

}  // namespace core::index::writeback

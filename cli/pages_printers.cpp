#include "cli/pages_printers.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "cli/output.h"
#include "core/index/query/outline.h"

namespace cli {
namespace {

using core::records::BlockTreeNode;
using core::records::Page;
using core::records::json::JsonValue;

// Collects output and hands it to the stream in large pieces, so that a very
// large result (the outline of a deeply nested page) is never held whole.
// The first failed write is kept and reported by finish().
class ChunkedOutput {
 public:
  explicit ChunkedOutput(std::ostream& out) : out_(out) {}

  void append(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kChunkSize) flush();
  }
  // `count` blanks, without making a string of them.
  void append_blanks(size_t count) {
    static constexpr std::string_view kBlanks = "                                                                ";
    while (count > 0) {
      const size_t n = std::min(count, kBlanks.size());
      append(kBlanks.substr(0, n));
      count -= n;
    }
  }
  // `text` with `indent` blanks after each of its line feeds.
  void append_indented(std::string_view text, size_t indent) {
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      if (end == std::string_view::npos) {
        append(text.substr(start));
        break;
      }
      append(text.substr(start, end + 1 - start));
      append_blanks(indent);
      start = end + 1;
    }
  }
  [[nodiscard]] CliResult<void> finish() {
    flush();
    return std::move(result_);
  }

 private:
  static constexpr size_t kChunkSize = size_t{1} << 16;

  void flush() {
    if (result_ && !buffer_.empty()) result_ = write_output(out_, buffer_);
    buffer_.clear();
  }

  std::ostream& out_;
  std::string buffer_;
  CliResult<void> result_;
};

// Writes the opening of a tree node whose "{" is already in place, its
// braces indented by `indent` blanks: its block member and the start of its
// children. A node without children is written whole; returns whether it
// has children still to be written. JSON texts escape their line feeds, so
// every "\n" of the block's pretty JSON is a line end.
bool open_tree_node(ChunkedOutput& out, const BlockTreeNode& node, size_t indent) {
  const size_t member_indent = indent + 2;
  out.append("{\n");
  out.append_blanks(member_indent);
  out.append("\"block\": ");
  out.append_indented(pretty_json(node.block), member_indent);
  out.append(",\n");
  out.append_blanks(member_indent);
  if (node.children.empty()) {
    out.append("\"children\": []\n");
    out.append_blanks(indent);
    out.append("}");
    return false;
  }
  out.append("\"children\": [\n");
  return true;
}

// The pretty JSON form of the tree, byte for byte the record writer's,
// written with an explicit stack of open nodes. The indentation grows by
// four blanks a level and is written, never held, so memory stays linear in
// the depth although the text grows with its square.
CliResult<void> print_outline_json(const BlockTreeNode& root, std::ostream& stream) {
  struct Frame {
    const BlockTreeNode* node;
    size_t indent;    // of the node's braces
    size_t next = 0;  // the next child to write
  };
  ChunkedOutput out(stream);
  std::vector<Frame> stack;
  if (open_tree_node(out, root, 0)) stack.push_back(Frame{&root, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.node->children.size()) {
      out.append("\n");
      out.append_blanks(frame.indent + 2);
      out.append("]\n");
      out.append_blanks(frame.indent);
      out.append("}");
      stack.pop_back();
      continue;
    }
    if (frame.next > 0) out.append(",\n");
    const BlockTreeNode& child = frame.node->children[frame.next++];
    const size_t child_indent = frame.indent + 4;
    out.append_blanks(child_indent);
    if (open_tree_node(out, child, child_indent)) stack.push_back(Frame{&child, child_indent});
  }
  out.append("\n");
  return out.finish();
}

CliResult<void> print_outline_text(const BlockTreeNode& root, std::ostream& stream) {
  ChunkedOutput out(stream);
  bool first = true;
  core::index::query::walk_block_tree(root, [&](size_t depth, const BlockTreeNode& node) {
    if (node.block.id.empty()) return;
    if (!first) out.append("\n");
    first = false;
    out.append_blanks(2 * depth);
    out.append(node.block.id);
    out.append("\t");
    out.append(node.block.content);
  });
  out.append("\n");
  return out.finish();
}

}  // namespace

JsonValue page_read_value(std::string page, std::string content) {
  JsonValue value = JsonValue::object();
  value.set("content", std::move(content));
  value.set("page", std::move(page));
  return value;
}

JsonValue page_write_value(std::string page) {
  JsonValue value = JsonValue::object();
  value.set("page", std::move(page));
  value.set("written", true);
  return value;
}

std::string page_line(const Page& page) { return page.id + "\t" + page.title; }

CliResult<void> print_json_value(bool json, const JsonValue& value, std::ostream& out) {
  if (!json) {
    const JsonValue* content = value.find("content");
    if (content != nullptr && content->is_string()) return write_output(out, content->as_string());
  }
  return write_json_output(out, value);
}

CliResult<void> print_page_write(bool json, const JsonValue& value, std::ostream& out) {
  return print_record(json, value, out, [] { return std::string("written"); });
}

CliResult<void> print_outline(bool json, const BlockTreeNode& root, std::ostream& out) {
  return json ? print_outline_json(root, out) : print_outline_text(root, out);
}

CliResult<void> print_page_list(bool json, const std::vector<Page>& pages, std::ostream& out) {
  return print_record(json, pages, out, [&] {
    std::vector<std::string> lines;
    lines.reserve(pages.size());
    for (const Page& page : pages) lines.push_back(page_line(page));
    return join_lines(lines);
  });
}

CliResult<void> print_page(bool json, const Page& page, std::ostream& out) {
  return print_record(json, page, out, [&] { return page_line(page); });
}

}  // namespace cli

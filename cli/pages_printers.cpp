#include "cli/pages_printers.h"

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

// `json` (a pretty JSON text) with every line after the first indented by
// `indent`; JSON texts escape their line feeds, so every "\n" is a line end.
std::string indent_json(std::string_view json, std::string_view indent) {
  std::string text;
  text.reserve(json.size());
  for (char c : json) {
    text.push_back(c);
    if (c == '\n') text += indent;
  }
  return text;
}

// Writes the opening of a tree node whose "{" is already in place at the
// indentation `indent`: its block member and the start of its children. A
// node without children is written whole; returns whether it has children
// still to be written.
bool open_tree_node(ChunkedOutput& out, const BlockTreeNode& node, const std::string& indent) {
  const std::string member_indent = indent + "  ";
  out.append("{\n");
  out.append(member_indent);
  out.append("\"block\": ");
  out.append(indent_json(pretty_json(node.block), member_indent));
  out.append(",\n");
  out.append(member_indent);
  if (node.children.empty()) {
    out.append("\"children\": []\n");
    out.append(indent);
    out.append("}");
    return false;
  }
  out.append("\"children\": [\n");
  return true;
}

// The pretty JSON form of the tree, byte for byte the record writer's,
// written with an explicit stack of open nodes.
CliResult<void> print_outline_json(const BlockTreeNode& root, std::ostream& stream) {
  struct Frame {
    const BlockTreeNode* node;
    std::string indent;  // of the node's braces
    size_t next = 0;     // the next child to write
  };
  ChunkedOutput out(stream);
  std::vector<Frame> stack;
  if (open_tree_node(out, root, "")) stack.push_back(Frame{&root, ""});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.node->children.size()) {
      out.append("\n");
      out.append(frame.indent);
      out.append("  ]\n");
      out.append(frame.indent);
      out.append("}");
      stack.pop_back();
      continue;
    }
    if (frame.next > 0) out.append(",\n");
    const BlockTreeNode& child = frame.node->children[frame.next++];
    std::string child_indent = frame.indent + "    ";
    out.append(child_indent);
    if (open_tree_node(out, child, child_indent)) stack.push_back(Frame{&child, std::move(child_indent)});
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
    out.append(std::string(2 * depth, ' '));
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

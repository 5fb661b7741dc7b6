#include "cli/pages_printers.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/output.h"

namespace cli {
namespace {

using core::records::BlockKind;
using core::records::BlockTreeNode;
using core::records::Page;
using core::records::json::JsonValue;

BlockTreeNode node(std::string id, std::string content, std::vector<BlockTreeNode> children = {}) {
  BlockTreeNode n;
  n.block.id = std::move(id);
  n.block.page_id = "pages/a.md";
  n.block.content = std::move(content);
  n.children = std::move(children);
  return n;
}

// The page root as the outline query makes it: empty id, the title as content.
BlockTreeNode page_root(std::vector<BlockTreeNode> children) { return node("", "Title", std::move(children)); }

std::string printed_outline(bool json, const BlockTreeNode& root) {
  std::ostringstream out;
  auto printed = print_outline(json, root, out);
  EXPECT_TRUE(printed) << (printed ? "" : printed.error().joined());
  return out.str();
}

// A chain of `depth` blocks, each the only child of the one before.
BlockTreeNode chain(size_t depth) {
  BlockTreeNode root = page_root({});
  BlockTreeNode* last = &root;
  for (size_t i = 0; i < depth; ++i) {
    last->children.push_back(node("b-" + std::to_string(i), "c"));
    last = &last->children.back();
  }
  return root;
}

// Runs `work` on a thread whose stack is `stack_bytes` large.
void run_with_stack(size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(PrintOutline, TextIndentsTwoBlanksPerLevelAndSkipsEmptyIds) {
  BlockTreeNode root = page_root({
      node("b-h", "Heading", {node("b-p1", "first"), node("b-p2", "two\nlines", {node("b-d", "deep")})}),
      node("", "no id", {node("b-under", "below an unnamed block")}),
      node("b-last", ""),
  });
  EXPECT_EQ(printed_outline(false, root),
            "  b-h\tHeading\n"
            "    b-p1\tfirst\n"
            "    b-p2\ttwo\nlines\n"
            "      b-d\tdeep\n"
            "    b-under\tbelow an unnamed block\n"
            "  b-last\t\n");
}

TEST(PrintOutline, PageWithoutBlocksPrintsOneEmptyLineOrTheBareRoot) {
  BlockTreeNode root = page_root({});
  EXPECT_EQ(printed_outline(false, root), "\n");
  EXPECT_EQ(printed_outline(true, root), pretty_json(root) + "\n");
}

TEST(PrintOutline, JsonIsTheRecordWritersForm) {
  BlockTreeNode root = page_root({
      node("b-h", "He said \"hi\"\n", {node("b-p1", "first"), node("b-p2", "x", {node("b-d", "deep")})}),
      node("b-q", "quote", {}),
      node("b-r", "r", {node("b-s", "s")}),
  });
  root.children[0].block.kind = BlockKind::Heading;
  root.children[0].block.heading_level = 2;
  root.children[1].block.properties = {{"k", "v"}};
  EXPECT_EQ(printed_outline(true, root), pretty_json(root) + "\n");
}

// The record writer recurses once per level and overflows a 32 KiB stack at
// this depth; the printer must not recurse, so it prints the same bytes there.
TEST(PrintOutline, DeepTreePrintsTheSameWithoutRecursion) {
  BlockTreeNode root = chain(1000);
  const std::string want_json = pretty_json(root) + "\n";
  std::string want_text;
  for (size_t i = 0; i < 1000; ++i) {
    want_text += std::string(2 * (i + 1), ' ') + "b-" + std::to_string(i) + "\tc\n";
  }
  std::string got_json;
  std::string got_text;
  run_with_stack(32 * 1024, [&] {
    std::ostringstream json_out;
    std::ostringstream text_out;
    if (print_outline(true, root, json_out)) got_json = json_out.str();
    if (print_outline(false, root, text_out)) got_text = text_out.str();
  });
  EXPECT_TRUE(got_json == want_json) << "JSON differs; sizes " << got_json.size() << " and " << want_json.size();
  EXPECT_EQ(got_text, want_text);
}

// Bytes of heap in use (glibc's count; under a sanitizer's allocator it
// does not move, and the test below then checks nothing).
size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Drops what is written and notes the most heap in use meanwhile.
class HeapWatchingSink : public std::streambuf {
 public:
  size_t peak = 0;
  size_t written = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    peak = std::max(peak, heap_in_use());
    written += static_cast<size_t>(n);
    return n;
  }
  int overflow(int c) override {
    ++written;
    return c;
  }
};

// Mended: the JSON printer kept every open level's indentation as a string,
// memory growing with the square of the depth (4.6 GB of JSON for a page
// nested 10,000 deep ended in std::bad_alloc); it now holds only the depth.
TEST(PrintOutline, DeepJsonOutlineIsWrittenInLinearMemory) {
  const BlockTreeNode root = chain(1000);  // 34 MB of JSON; the old printer held 2 MB of indentation
  HeapWatchingSink sink;
  std::ostream out(&sink);
  const size_t before = heap_in_use();
  ASSERT_TRUE(print_outline(true, root, out));
  EXPECT_GT(sink.written, size_t{30'000'000});
  EXPECT_LT(sink.peak, before + 512 * 1024) << "heap grew by " << (sink.peak - before);
}

TEST(PrintOutline, ReportsAFailedStream) {
  for (bool json : {false, true}) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    auto printed = print_outline(json, page_root({node("b-1", "x")}), out);
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().outermost(), kStdoutWriteFailed);
  }
}

TEST(PrintJsonValue, TextIsTheContentExactlyAndJsonSortsKeys) {
  const JsonValue read = page_read_value("pages/A b.md", "# A\n\nno line feed at the end");
  std::ostringstream text;
  ASSERT_TRUE(print_json_value(false, read, text));
  EXPECT_EQ(text.str(), "# A\n\nno line feed at the end");

  std::ostringstream json;
  ASSERT_TRUE(print_json_value(true, read, json));
  EXPECT_EQ(json.str(),
            "{\n"
            "  \"content\": \"# A\\n\\nno line feed at the end\",\n"
            "  \"page\": \"pages/A b.md\"\n"
            "}\n");

  std::ostringstream empty;
  ASSERT_TRUE(print_json_value(false, page_read_value("a.md", ""), empty));
  EXPECT_EQ(empty.str(), "");
}

TEST(PrintPageWrite, WritesPageThenWrittenOrTheWordWritten) {
  const JsonValue written = page_write_value("pages/new.md");
  std::ostringstream json;
  ASSERT_TRUE(print_page_write(true, written, json));
  EXPECT_EQ(json.str(),
            "{\n"
            "  \"page\": \"pages/new.md\",\n"
            "  \"written\": true\n"
            "}\n");
  std::ostringstream text;
  ASSERT_TRUE(print_page_write(false, written, text));
  EXPECT_EQ(text.str(), "written\n");
}

TEST(PrintPages, ListAndGetLines) {
  Page a;
  a.id = "pages/a.md";
  a.title = "Alpha";
  Page b;
  b.id = "b.md";
  b.title = "b";
  std::ostringstream list;
  ASSERT_TRUE(print_page_list(false, {a, b}, list));
  EXPECT_EQ(list.str(), "pages/a.md\tAlpha\nb.md\tb\n");

  std::ostringstream empty_text;
  std::ostringstream empty_json;
  ASSERT_TRUE(print_page_list(false, {}, empty_text));
  ASSERT_TRUE(print_page_list(true, {}, empty_json));
  EXPECT_EQ(empty_text.str(), "\n");
  EXPECT_EQ(empty_json.str(), "[]\n");

  std::ostringstream get_text;
  std::ostringstream get_json;
  ASSERT_TRUE(print_page(false, a, get_text));
  ASSERT_TRUE(print_page(true, a, get_json));
  EXPECT_EQ(get_text.str(), "pages/a.md\tAlpha\n");
  EXPECT_EQ(get_json.str(), pretty_json(a) + "\n");
}

}  // namespace
}  // namespace cli

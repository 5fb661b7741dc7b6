// lumarq_writeback_bench: times the page writers of the core library inside
// one process, without the command line.
//
//   lumarq_writeback_bench <wiki-dir> [<runs>]
//
// Opens (or creates) the index of <wiki-dir> and times, <runs> times each
// (default 9), after one untimed run:
//
//   assign_anchors, 200-block page   anchors for a page of 200 blocks
//                                    without any (headings, paragraphs of one
//                                    and two lines, nested list items, quotes,
//                                    fenced code, tables, math), written and indexed
//                                    again before every run (not timed)
//   write_block, last on that page   one paragraph appended as the page's last
//                                    block, with its provenance
//
// On a generated wiki the page goes in among the wiki's own pages, so the
// index writes meet an index of that size. Prints the median and fastest
// time of each step. The page pages/bench-anchors.md is left in the wiki.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/index_page.h"
#include "core/index/open_index.h"
#include "core/index/writeback/assign_anchors.h"
#include "core/index/writeback/write_block.h"

namespace bench {
namespace {

constexpr const char* kPage = "pages/bench-anchors.md";

// A page of 200 blocks, none anchored: 20 sections of ten blocks.
std::string unanchored_page() {
  std::string text = "---\ntitle: Anchor benchmark\n---\n";
  for (int s = 0; s < 20; ++s) {
    text += fmt::format("## Section {}\n\n", s);
    text += fmt::format("A paragraph about section {} and [[Attention]].\n\n", s);
    text += "A paragraph of two lines\nthat goes on here.\n\n";
    text += "- first item\n  more of it\n  - nested item\n- second item\n\n";
    text += "> a quote\n> of two lines\n\n";
    text += "```python\nprint(1)\n```\n\n";
    text += "| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    text += "$$\nx^2\n$$\n\n";
  }
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
    fmt::print(stderr, "cannot write {}\n", file.string());
    std::exit(1);
  }
}

void report(const char* label, std::vector<double> times, size_t size) {
  std::sort(times.begin(), times.end());
  fmt::print("| {} | {:.1f} ms | {:.1f} ms | {} |\n", label, times[times.size() / 2] * 1000, times.front() * 1000,
             size);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  if (argc < 2 || argc > 3) {
    fmt::print(stderr, "usage: {} <wiki-dir> [<runs>]\n", argv[0]);
    return 2;
  }
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 9;
  auto wiki = core::index::open_index(argv[1]);
  if (!wiki) {
    fmt::print(stderr, "cannot open the index: {}\n", wiki.error().message());
    return 1;
  }
  const std::filesystem::path file = (*wiki)->root() / kPage;
  const std::string text = unanchored_page();

  std::vector<double> anchor_times;
  size_t anchors = 0;
  for (int run = 0; run <= runs; ++run) {
    write_file(file, text);
    if (auto indexed = core::index::index_page_file(**wiki, file); !indexed) {
      fmt::print(stderr, "index_page_file failed: {}\n", indexed.error().message());
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    auto ids = core::index::writeback::assign_anchors(**wiki, kPage);
    const double took = seconds_since(start);
    if (!ids) {
      fmt::print(stderr, "assign_anchors failed: {}\n", ids.error().message());
      return 1;
    }
    anchors = ids->size();
    if (run > 0) anchor_times.push_back(took);
  }

  std::vector<double> write_times;
  for (int run = 0; run <= runs; ++run) {
    core::records::WriteBlockOp op;
    op.page = kPage;
    op.position = core::records::InsertPos::last();
    op.kind = core::records::BlockKind::Paragraph;
    op.content = fmt::format("Appended paragraph {}.", run);
    op.meta = core::records::BlockMetaUpdate{};
    op.meta->source = core::records::Provenance::LlmGenerated;
    const auto start = std::chrono::steady_clock::now();
    auto written = core::index::writeback::write_block(**wiki, op);
    const double took = seconds_since(start);
    if (!written) {
      fmt::print(stderr, "write_block failed: {}\n", written.error().message());
      return 1;
    }
    if (run > 0) write_times.push_back(took);
  }

  fmt::print("| step | median | fastest | result |\n|---|---|---|---|\n");
  report("assign_anchors, 200-block page", anchor_times, anchors);
  report("write_block, last on that page", write_times, 1);
  return 0;
}

// lumarq_page_fuzz: feeds random Markdown and mutated pages through the page
// parser, page indexing and the outline, and checks what must hold for any
// input:
//
//   - parsing never crashes, and parsing the same text twice gives the same
//     blocks (but for the random ids of blocks without anchor);
//   - every block's parent comes before it, and its source line lies within
//     the page;
//   - indexing the page either writes exactly the parsed blocks or fails
//     with an anchor that the page writes twice, leaving its rows as they
//     were;
//   - the outline of an indexed page places each block at most once, with
//     siblings in ascending position.
//
//   lumarq_page_fuzz [--seconds N | --runs N] [--seed N] [--max-bytes N] [<page.md>...]
//
// The pages given (else generated benchmark pages) are the seeds that
// mutations start from; half of the inputs are made from scratch out of
// Markdown and wiki-syntax pieces, NUL bytes and broken UTF-8. It stops after
// N seconds (default 10) or N inputs, prints how many inputs it tried, and
// on the first broken rule writes the input to page-fuzz-failure.md in the
// working folder and exits with status 1. Run the build under the sanitizers
// (`make asan`, then build-asan/lumarq_page_fuzz) to have memory errors and
// undefined behaviour found as well.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "bench/page_text.h"
#include "bench/rng.h"
#include "bench/wiki_plan.h"
#include "core/index/index_page.h"
#include "core/index/open_index.h"
#include "core/index/query/outline.h"
#include "core/parser/ast.h"
#include "core/records/block_tree.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Pieces that inputs are made of: Markdown block and inline syntax, the
// wiki's own syntax, and bytes that text handling gets wrong.
constexpr std::string_view kPieces[] = {
    "# ",
    "## ",
    "###### ",
    "> ",
    ">",
    "- ",
    "* ",
    "+ ",
    "1. ",
    "2) ",
    "- [ ] ",
    "- [x] ",
    "    ",
    "\t",
    "\n",
    "\n\n",
    "\r\n",
    "```",
    "```py ^b-Code0001\n",
    "~~~",
    "$$\n",
    "---\n",
    "***\n",
    "| a | b |",
    "\n| - | - |\n",
    "[[",
    "]]",
    "[[Page]]",
    "[[a/b.md]]",
    "[[P#H]]",
    "[[P#^b-Anch0001]]",
    "![[",
    "![[Img.png]]",
    "((",
    "))",
    "((b-Anch0001))",
    "#tag",
    "#",
    "key:: value",
    "::",
    " ^b-Anch0001",
    " ^b-Anch0002",
    "^b-",
    "^",
    "![alt](img.png)",
    "[t](u)",
    "<a href=x>",
    "</a>",
    "<!--",
    "-->",
    "*",
    "_",
    "**",
    "__",
    "~~",
    "`",
    "\\",
    "&amp;",
    "&#0;",
    "[^1]",
    "[^1]: note\n",
    "title: T\n",
    "\xEF\xBB\xBF",
    std::string_view("\0", 1),
    "\xFF",
    "\xC3",
    "\xE2\x80\xA8",
    "\xF0\x9F\x98\x80",
    "word ",
    "text. ",
};

std::string random_page(Rng& rng, size_t max_bytes) {
  std::string text;
  if (rng.chance(200)) text += "---\ntitle: Fuzz\ntags: [a, b]\n---\n";
  const int pieces = rng.range(0, 400);
  for (int i = 0; i < pieces && text.size() < max_bytes; ++i) {
    std::string_view piece = rng.pick(kPieces);
    const int repeat = rng.chance(50) ? rng.range(2, 200) : 1;
    for (int r = 0; r < repeat; ++r) text += piece;
  }
  if (text.size() > max_bytes) text.resize(max_bytes);
  return text;
}

std::string mutated_page(Rng& rng, const std::string& seed, size_t max_bytes) {
  std::string text = seed;
  const int edits = rng.range(1, 16);
  for (int i = 0; i < edits; ++i) {
    const size_t at = text.empty() ? 0 : rng.below(static_cast<uint32_t>(text.size()));
    switch (rng.below(5)) {
      case 0:  // a piece in
        text.insert(at, rng.pick(kPieces));
        break;
      case 1:  // a run cut out
        text.erase(at, rng.below(64));
        break;
      case 2:  // a byte changed
        if (!text.empty()) text[at] = static_cast<char>(rng.below(256));
        break;
      case 3: {  // a run repeated
        const std::string run = text.substr(at, rng.below(128));
        text.insert(at, run);
        break;
      }
      default:  // cut short
        text.resize(at);
    }
  }
  if (text.size() > max_bytes) text.resize(max_bytes);
  return text;
}

// The parse with the random ids of unanchored blocks blanked, also where
// their references name them.
std::vector<core::parser::ParsedBlock> comparable(core::parser::ParsedPage page) {
  for (core::parser::ParsedBlock& block : page.blocks) {
    if (block.has_anchor) continue;
    for (core::records::Ref& ref : block.refs) {
      if (ref.src_block == block.id) ref.src_block.clear();
    }
    block.id.clear();
  }
  return std::move(page.blocks);
}

// The first broken rule of the parse of `text`, if any.
std::optional<std::string> check_parse(const std::string& text) {
  const core::parser::ParsedPage first = core::parser::parse_page(text);
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (size_t i = 0; i < first.blocks.size(); ++i) {
    const core::parser::ParsedBlock& block = first.blocks[i];
    if (block.parent && *block.parent >= i) return fmt::format("block {} has a parent after it", i);
    if (block.src_line < 1 || block.src_line > lines)
      return fmt::format("block {} starts on line {}", i, block.src_line);
    if (block.id.empty()) return fmt::format("block {} has no id", i);
  }
  if (comparable(first) != comparable(core::parser::parse_page(text))) return "two parses differ";
  return std::nullopt;
}

// Counts the rows of `sql` (a COUNT query) on the wiki's index.
int64_t count_rows(const core::WikiIndex& wiki, std::string_view sql) {
  auto conn = wiki.pool().checkout();
  if (!conn) return -1;
  auto stmt = (*conn)->prepare(sql);
  if (!stmt) return -1;
  auto row = stmt->step();
  if (!row || !*row) return -1;
  return stmt->column_int64(0);
}

// The first broken rule of indexing `text` as pages/fuzz.md and of its outline.
std::optional<std::string> check_index(const core::WikiIndex& wiki, const std::string& text) {
  const fs::path file = wiki.root() / "pages" / "fuzz.md";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  constexpr std::string_view kCountBlocks = "SELECT COUNT(*) FROM blocks WHERE page_id = 'pages/fuzz.md'";
  const int64_t before = count_rows(wiki, kCountBlocks);
  auto outcome = core::index::index_page_file(wiki, file);
  const int64_t blocks = count_rows(wiki, kCountBlocks);
  if (!outcome) {
    // An anchor written twice, or a page over the size limit (--max-bytes).
    if (outcome.error().text != "UNIQUE constraint failed: blocks.id" &&
        outcome.error().text.rfind("file too large: ", 0) != 0) {
      return "indexing failed: " + outcome.error().message();
    }
    if (blocks != before) return "a failed indexing changed the page's rows";
    return std::nullopt;
  }
  if (outcome->kind != core::index::IndexOutcome::Kind::Updated) return std::nullopt;  // the same text again
  if (static_cast<uint64_t>(blocks) != outcome->blocks) {
    return fmt::format("{} blocks indexed, {} rows", outcome->blocks, blocks);
  }
  auto outline = core::index::query::page_outline(wiki, "pages/fuzz.md");
  if (!outline) return "outline failed: " + outline.error().message();
  size_t placed = 0;
  std::optional<std::string> broken;
  core::index::query::walk_block_tree(*outline, [&](size_t, const core::records::BlockTreeNode& node) {
    ++placed;
    for (size_t i = 1; i < node.children.size() && !broken; ++i) {
      if (node.children[i - 1].block.position > node.children[i].block.position) broken = "siblings out of order";
    }
  });
  if (broken) return broken;
  if (placed > static_cast<size_t>(blocks)) return fmt::format("{} nodes for {} blocks", placed, blocks);
  return std::nullopt;
}

std::vector<std::string> seed_pages(const std::vector<std::string>& files) {
  std::vector<std::string> seeds;
  for (const std::string& name : files) {
    std::ifstream in(name, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) {
    const WikiPlan plan = plan_wiki(50);
    for (uint32_t page = 0; page < plan.pages.size(); ++page) seeds.push_back(render_page(plan, page));
  }
  return seeds;
}

int run(int argc, char** argv) {
  double seconds = 10;
  std::optional<uint64_t> runs;
  uint64_t seed = 1;
  size_t max_bytes = 64 * 1024;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seconds" && has_value) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--runs" && has_value) {
      runs = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && has_value) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--max-bytes" && has_value) {
      max_bytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr,
                   "usage: lumarq_page_fuzz [--seconds N | --runs N] [--seed N] [--max-bytes N] [<page.md>...]\n");
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  const std::vector<std::string> seeds = seed_pages(files);
  const fs::path root = fs::temp_directory_path() / fmt::format("lumarq-page-fuzz-{}", seed);
  fs::remove_all(root);
  fs::create_directories(root / "pages");
  auto wiki = core::index::open_index(root);
  if (!wiki) {
    std::fprintf(stderr, "cannot open the index: %s\n", wiki.error().message().c_str());
    return 1;
  }

  Rng rng(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t tried = 0;
  int status = 0;
  while (runs ? tried < *runs : std::chrono::steady_clock::now() < deadline) {
    const std::string text = rng.chance(500) ? random_page(rng, max_bytes)
                                             : mutated_page(rng, seeds[rng.below(uint32_t(seeds.size()))], max_bytes);
    ++tried;
    std::optional<std::string> broken = check_parse(text);
    if (!broken) broken = check_index(**wiki, text);
    if (broken) {
      std::ofstream("page-fuzz-failure.md", std::ios::binary) << text;
      std::fprintf(stderr, "input %llu: %s (written to page-fuzz-failure.md)\n", static_cast<unsigned long long>(tried),
                   broken->c_str());
      status = 1;
      break;
    }
  }
  std::printf("%llu inputs tried, seed %llu: %s\n", static_cast<unsigned long long>(tried),
              static_cast<unsigned long long>(seed), status == 0 ? "no rule broken" : "a rule broken");
  wiki->reset();
  fs::remove_all(root);
  return status;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }

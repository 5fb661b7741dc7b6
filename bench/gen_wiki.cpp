// lumarq_bench_gen: writes a synthetic wiki for the benchmarks in bench/run.sh.
//
//   lumarq_bench_gen <out-dir> <pages>
//   lumarq_bench_gen --peak-rss <report-file> <command> [<arg>...]
//
// The second form runs a command and writes its peak RSS in KiB to
// <report-file> (bench/run.sh uses it where GNU time is missing); it exits
// with the command's status.
//
// The output depends on <pages> alone: a fixed seed drives an integer-only
// generator (bench/rng.h), so two runs on any machine write byte-identical
// files. Pages average about 4 KB and are spread over the five content
// folders (concepts 25%, sources 15%, pages 20%, daily 30%, raw 10%). They
// carry YAML frontmatter, headings of levels 1 to 4, paragraphs with wiki
// links, heading links, block links and embeds to other generated pages (about
// 2% of the links are dead), tags, properties, nested bullet, numbered and task
// lists, fenced code, tables, quotes, display math, images, block anchors
// (unique across the wiki) and block references to them.
//
// The concept page "Attention" is the most linked page, "attention" a common
// word and "ml" the most common tag; bench/run.sh relies on that.
//
// <out-dir> must not exist or be empty; the generator never deletes anything.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "bench/page_text.h"
#include "bench/peak_rss.h"
#include "bench/wiki_plan.h"

namespace bench {
namespace {

constexpr uint32_t kMaxPages = 1'000'000;

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

int run(int argc, char** argv) {
  if (argc >= 4 && std::string_view(argv[1]) == "--peak-rss") return run_with_peak_rss(argv[2], argc - 3, argv + 3);
  if (argc != 3) {
    const char* self = argc > 0 ? argv[0] : "lumarq_bench_gen";
    fmt::print(stderr, "usage: {0} <out-dir> <pages>\n       {0} --peak-rss <report-file> <command> [<arg>...]\n",
               self);
    return 2;
  }
  const std::string_view count_text = argv[2];
  uint32_t page_count = 0;
  const auto [end, ec] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), page_count);
  if (ec != std::errc() || end != count_text.data() + count_text.size() || page_count == 0 || page_count > kMaxPages) {
    fmt::print(stderr, "error: <pages> must be a whole number from 1 to {}\n", kMaxPages);
    return 2;
  }

  namespace fs = std::filesystem;
  const fs::path root = argv[1];
  std::error_code error;
  if (fs::exists(root, error) && !fs::is_empty(root, error)) {
    fmt::print(stderr, "error: {} exists and is not empty\n", root.string());
    return 1;
  }
  for (std::string_view folder : kFolders) {
    fs::create_directories(root / folder, error);
    if (error) {
      fmt::print(stderr, "error: cannot create {}: {}\n", (root / folder).string(), error.message());
      return 1;
    }
  }

  const WikiPlan plan = plan_wiki(page_count);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < plan.pages.size(); ++i) {
    const std::string text = render_page(plan, i);
    const fs::path path = root / plan.pages[i].path;
    if (!write_file(path, text)) {
      fmt::print(stderr, "error: cannot write {}\n", path.string());
      return 1;
    }
    bytes += text.size();
  }
  fmt::print("wrote {} pages ({:.1f} MB, {} anchors) to {}\n", plan.pages.size(), double(bytes) / 1e6,
             plan.anchors.size(), root.string());
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }

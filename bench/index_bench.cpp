// lumarq_index_bench: times the indexing operations of the core library on
// generated wikis, without the command line.
//
//   lumarq_index_bench [--runs N] <out-dir> <pages>...
//
// For each size it writes (once) the wiki <out-dir>/wiki-<pages> with the
// generator lumarq_bench_gen found next to this binary, copies it to
// <out-dir>/idx-work-<pages> and runs each step below N times (default 3),
// every run in a child process of its own so that its peak RSS is its own:
//
//   first sync       sync on a wiki without .index (the folder is removed first)
//   full rebuild     rebuild of the index the first sync left
//   no-change sync   sync in which every file's content hash matches
//   sync, 1% edited  sync after a line was appended to every 100th page
//   one page edited  index_page_file on one edited page (the page writers' path)
//
// Each child opens the index (not timed: the open is the same for every
// command) and times the operation alone. The table gives the median time
// and the largest peak RSS of the runs, and the counts of the last run.
//
//   lumarq_index_bench --step <step> <wiki> <result-file>
//
// is the child's form; it writes "<seconds> <report>" to <result-file>. With
// the environment variable LUMARQ_BENCH_PROFILE set, the child also prints to
// standard error the SQL statements that took the most time, summed by their
// first 60 characters, then counts that do not depend on the machine's load:
// the database pages that the connections' page caches missed (read from the
// file system), wrote and spilled (wrote out before a commit because the cache
// was full), summed over the connections open at the end, and the process's
// bytes read and written through system calls.

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/peak_rss.h"
#include "core/index/index_page.h"
#include "core/index/open_index.h"
#include "core/index/reindex.h"
#include "core/wiki_index.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

struct Step {
  std::string_view name;
  std::string_view label;
};

constexpr Step kSteps[] = {
    {"first-sync", "first sync (no .index)"},
    {"rebuild", "full rebuild"},
    {"nochange-sync", "no-change sync"},
    {"edited-sync", "sync, 1% of pages edited"},
    {"one-page", "index_page_file, one edited page"},
};

// Statement times by the start of their text, from every connection.
std::mutex g_profile_mu;
std::map<std::string, std::pair<double, long>> g_profile;

int on_profile(unsigned, void*, void* stmt, void* nanoseconds) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  std::string key(sql ? std::string_view(sql).substr(0, 60) : "?");
  for (char& c : key) c = c == '\n' ? ' ' : c;
  std::lock_guard lock(g_profile_mu);
  auto& entry = g_profile[key];
  entry.first += double(*static_cast<sqlite3_int64*>(nanoseconds)) / 1e9;
  ++entry.second;
  return 0;
}

std::vector<sqlite3*> g_connections;  // every connection opened, under g_profile_mu

int install_profile(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, on_profile, nullptr);
  std::lock_guard lock(g_profile_mu);
  g_connections.push_back(db);
  return SQLITE_OK;
}

// The page-cache counts of the connections still open, summed.
void print_cache_counts() {
  struct Count {
    const char* name;
    int op;
  };
  constexpr Count kCounts[] = {{"cache misses (pages read)", SQLITE_DBSTATUS_CACHE_MISS},
                               {"cache writes (pages written)", SQLITE_DBSTATUS_CACHE_WRITE},
                               {"cache spills", SQLITE_DBSTATUS_CACHE_SPILL},
                               {"cache hits", SQLITE_DBSTATUS_CACHE_HIT}};
  std::lock_guard lock(g_profile_mu);
  for (const Count& count : kCounts) {
    long long total = 0;
    for (sqlite3* db : g_connections) {
      int current = 0, highest = 0;
      if (sqlite3_db_status(db, count.op, &current, &highest, 0) == SQLITE_OK) total += current;
    }
    fmt::print(stderr, "{:>14} {}\n", total, count.name);
  }
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.starts_with("rchar") || line.starts_with("wchar")) fmt::print(stderr, "{:>30}\n", line);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print(stderr, "{:>14.2f} s user, {:.2f} s system, {} MiB peak RSS\n",
             usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6,
             usage.ru_maxrss / 1024);
}

void print_profile() {
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& [sql, entry] : g_profile) {
    rows.emplace_back(entry.first, fmt::format("{:8.3f} s {:8} x  {}", entry.first, entry.second, sql));
  }
  std::sort(rows.rbegin(), rows.rend());
  for (size_t i = 0; i < rows.size() && i < 15; ++i) fmt::print(stderr, "{}\n", rows[i].second);
}

std::string report_text(const core::records::ReindexReport& r) {
  return fmt::format("scanned={} unchanged={} updated={} deleted={} errors={} blocks={} refs={}", r.scanned,
                     r.unchanged, r.updated, r.deleted, r.errors, r.blocks, r.refs);
}

// The page files of the wiki in byte order of their paths.
std::vector<fs::path> page_files(const fs::path& wiki) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(wiki)) {
    if (entry.is_regular_file() && entry.path().extension() == ".md" &&
        entry.path().native().find("/.index/") == std::string::npos) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool append_line(const fs::path& file, std::string_view line) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line;
  return static_cast<bool>(out);
}

// Edits every `every`-th page (a new paragraph at the end); returns the first.
fs::path edit_pages(const fs::path& wiki, size_t every, int run) {
  const std::vector<fs::path> files = page_files(wiki);
  for (size_t i = 0; i < files.size(); i += every) {
    (void)append_line(files[i], fmt::format("\nEdited paragraph {} with [[Attention]] and #edited.\n", run));
  }
  return files.empty() ? fs::path() : files.front();
}

// The child: one step, timed.
int run_step(std::string_view step, const fs::path& wiki, const fs::path& result_file) {
  if (step == "first-sync") {
    std::error_code ec;
    fs::remove_all(wiki / ".index", ec);
  }
  const bool profile = std::getenv("LUMARQ_BENCH_PROFILE") != nullptr;
  if (profile) sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_profile));
  auto opened = core::index::open_index(wiki);
  if (!opened) {
    fmt::print(stderr, "open failed: {}\n", opened.error().message());
    return 1;
  }
  const core::WikiIndex& index = **opened;
  std::string text;
  const auto t0 = std::chrono::steady_clock::now();
  if (step == "one-page") {
    const fs::path file = page_files(wiki).front();
    (void)append_line(file, "\nOne more edited line.\n");
    const auto t1 = std::chrono::steady_clock::now();
    auto outcome = core::index::index_page_file(index, file);
    if (!outcome) {
      fmt::print(stderr, "index_page_file failed: {}\n", outcome.error().message());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    text = fmt::format("{:.6f} blocks={} refs={}", seconds, outcome->blocks, outcome->refs);
  } else {
    auto report = step == "rebuild" ? core::index::rebuild_index(index) : core::index::sync_index(index);
    if (!report) {
      fmt::print(stderr, "reindex failed: {}\n", report.error().message());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    text = fmt::format("{:.6f} {}", seconds, report_text(*report));
  }
  if (profile) {
    print_profile();
    print_cache_counts();
  }
  std::ofstream out(result_file);
  out << text << '\n';
  return out ? 0 : 1;
}

struct Row {
  std::string label;
  std::string size;
  double median_seconds = 0;
  long peak_kib = 0;
  std::string counts;
};

std::string format_seconds(double s) { return s < 1 ? fmt::format("{:.1f} ms", s * 1000) : fmt::format("{:.2f} s", s); }

bool run_size(const fs::path& self, const fs::path& out_dir, uint32_t pages, int runs, std::vector<Row>& rows) {
  const fs::path wiki = out_dir / fmt::format("wiki-{}", pages);
  const fs::path gen = self.parent_path() / "lumarq_bench_gen";
  std::error_code ec;
  if (!fs::exists(wiki, ec)) {
    std::string gen_path = gen.string(), wiki_path = wiki.string(), count = std::to_string(pages);
    char* argv[] = {gen_path.data(), wiki_path.data(), count.data()};
    const fs::path rss_file = out_dir / "gen.rss";
    if (run_with_peak_rss(rss_file.c_str(), 3, argv) != 0) {
      fmt::print(stderr, "error: {} failed\n", gen_path);
      return false;
    }
  }
  const fs::path work = out_dir / fmt::format("idx-work-{}", pages);
  fs::remove_all(work, ec);
  fs::copy(wiki, work, fs::copy_options::recursive, ec);
  if (ec) {
    fmt::print(stderr, "error: cannot copy {}: {}\n", wiki.string(), ec.message());
    return false;
  }
  uintmax_t bytes = 0;
  for (const fs::path& f : page_files(work)) bytes += fs::file_size(f, ec);
  const std::string size_label = fmt::format("{} pages ({:.1f} MB)", pages, double(bytes) / 1e6);

  for (const Step& step : kSteps) {
    std::vector<double> times;
    long peak = 0;
    std::string counts;
    for (int run = 0; run < runs; ++run) {
      if (step.name == "edited-sync") edit_pages(work, 100, run);
      const fs::path result = out_dir / "step.result";
      const fs::path rss = out_dir / "step.rss";
      std::string self_path = self.string(), flag = "--step", name(step.name), work_path = work.string(),
                  result_path = result.string();
      char* argv[] = {self_path.data(), flag.data(), name.data(), work_path.data(), result_path.data()};
      if (run_with_peak_rss(rss.c_str(), 5, argv) != 0) {
        fmt::print(stderr, "error: step {} failed on {} pages\n", step.name, pages);
        return false;
      }
      std::ifstream in(result);
      double seconds = 0;
      in >> seconds;
      std::getline(in, counts);
      times.push_back(seconds);
      long kib = 0;
      std::ifstream(rss) >> kib;
      peak = std::max(peak, kib);
      fmt::print(stderr, "[{}] {} run {}: {}{}\n", pages, step.label, run + 1, format_seconds(seconds), counts);
    }
    std::sort(times.begin(), times.end());
    const double median =
        times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    rows.push_back({std::string(step.label), size_label, median, peak, counts});
  }
  return true;
}

int run(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--step") return run_step(args[1], args[2], args[3]);
  int runs = 3;
  if (args.size() >= 2 && args[0] == "--runs") {
    const auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), runs);
    if (ec != std::errc() || end != args[1].data() + args[1].size() || runs < 1) runs = 0;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2 || runs < 1) {
    fmt::print(stderr, "usage: lumarq_index_bench [--runs N] <out-dir> <pages>...\n");
    return 2;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path out_dir = fs::absolute(args[0]);
  fs::create_directories(out_dir, ec);
  std::vector<Row> rows;
  for (size_t i = 1; i < args.size(); ++i) {
    uint32_t pages = 0;
    const auto [end, perr] = std::from_chars(args[i].data(), args[i].data() + args[i].size(), pages);
    if (perr != std::errc() || end != args[i].data() + args[i].size() || pages == 0) {
      fmt::print(stderr, "error: <pages> must be a positive whole number\n");
      return 2;
    }
    if (!run_size(self, out_dir, pages, runs, rows)) return 1;
  }
  fmt::print("| step | wiki size | median time | peak RSS | counts (last run) |\n|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    fmt::print("| {} | {} | {} | {:.1f} MiB | {} |\n", r.label, r.size, format_seconds(r.median_seconds),
               double(r.peak_kib) / 1024, r.counts);
  }
  fmt::print("\n{} runs per step on {} hardware threads.\n", runs, std::thread::hardware_concurrency());
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::run(argc, argv); }

#include "core/index/prepare_pipeline.h"

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "core/parser/parse_memory.h"
#include "core/wiki_root.h"

namespace core::index {
namespace {

// A page at least this large gives the memory of its parse back at once.
constexpr uint64_t kLargePageBytes = 256 * 1024;

}  // namespace

PreparedFile read_page_for_prepare(const WalkedFile& file,
                                   const std::unordered_map<std::string, std::string>& stored_hashes,
                                   std::optional<PageFileContent>& content) {
  PreparedFile out;
  try {
    // Opening the file stands for reading its metadata: it fails as that
    // would, and spares a system call per file.
    auto read = read_page_file(file.path);
    if (!read) {
      out.kind = PreparedFile::Kind::Failed;
      out.error = std::move(read.error());
      return out;
    }
    if (!*read) {
      out.kind = PreparedFile::Kind::Gone;
      return out;
    }
    auto stored = stored_hashes.find(file.page_id);
    if (stored != stored_hashes.end() && stored->second == (*read)->content_hash) {
      out.kind = PreparedFile::Kind::Unchanged;
      return out;
    }
    content = std::move(*read);
    out.kind = PreparedFile::Kind::Changed;
  } catch (const std::exception& e) {  // out of memory; keeps the worker alive
    content.reset();
    out = PreparedFile();
    out.kind = PreparedFile::Kind::Failed;
    out.error = base::WikiError::other(e.what());
  }
  return out;
}

void parse_page_for_prepare(const WalkedFile& file, PageFileContent content, PreparedFile& out) {
  const bool large = content.bytes.size() >= kLargePageBytes;
  try {
    auto rows = page_rows(file.page_id, std::move(content), /*indexed_at=*/0);  // stamped by the writer
    if (rows) {
      out.rows = std::move(*rows);
      out.kind = PreparedFile::Kind::Changed;
    } else {
      out.kind = PreparedFile::Kind::Failed;
      out.error = std::move(rows.error());
    }
  } catch (const std::exception& e) {  // out of memory on a huge file; keeps the worker alive
    out = PreparedFile();
    out.kind = PreparedFile::Kind::Failed;
    out.error = base::WikiError::other(e.what());
  }
  // The parse of a large page frees hundreds of megabytes in this thread's
  // own allocator arena, which keeps them from the next large page, parsed
  // on another thread: six pages of 1 MiB of ">" peaked at 2.0 GB among 200
  // small ones, 0.85 GB when the memory is given back after each.
  if (large) ::malloc_trim(0);
}

PreparedFile prepare_page_file(const WalkedFile& file,
                               const std::unordered_map<std::string, std::string>& stored_hashes) {
  std::optional<PageFileContent> content;
  PreparedFile out = read_page_for_prepare(file, stored_hashes, content);
  if (content) parse_page_for_prepare(file, std::move(*content), out);
  return out;
}

PreparePipeline::PreparePipeline(const std::vector<WalkedFile>& files,
                                 const std::unordered_map<std::string, std::string>& stored_hashes, size_t threads,
                                 size_t window, uint64_t parse_budget)
    : files_(files),
      stored_hashes_(stored_hashes),
      window_(std::max<size_t>(window, 2)),
      results_(window_),
      held_bytes_(window_),
      parse_budget_(parse_budget),
      decided_(files.size()) {
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(files.size(), 1));
  workers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; with none, take() prepares the files itself
    }
  }
}

PreparePipeline::~PreparePipeline() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    for (const auto& [index, waiter] : admission_waiters_) waiter->notify_one();
  }
  room_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void PreparePipeline::work() {
  while (true) {
    size_t index;
    {
      std::unique_lock lock(mu_);
      // A worker that ran a whole window ahead sleeps until the taker has
      // freed half of it, so that wake-ups stay rare.
      if (!stop_ && next_ < files_.size() && next_ >= taken_ + window_) {
        ++sleeping_;
        room_.wait(lock, [&] { return stop_ || next_ >= files_.size() || next_ + window_ / 2 <= taken_ + window_; });
        --sleeping_;
      }
      if (stop_ || next_ >= files_.size()) return;
      index = next_++;
    }
    std::optional<PageFileContent> content;
    PreparedFile prepared = read_page_for_prepare(files_[index], stored_hashes_, content);
    if (content) {
      if (!admit(index, parser::parse_memory_limit(content->bytes.size()))) return;
      parse_page_for_prepare(files_[index], std::move(*content), prepared);
    }
    bool wake_taker;
    {
      std::lock_guard lock(mu_);
      if (!content) mark_decided(index);  // nothing to parse: it takes no turn
      results_[slot(index)] = std::move(prepared);
      wake_taker = waiting_for_ == index;
    }
    if (wake_taker) ready_.notify_one();
  }
}

PreparedFile PreparePipeline::take(size_t index) {
  if (workers_.empty()) return prepare_page_file(files_[index], stored_hashes_);
  PreparedFile out;
  bool wake_workers;
  {
    std::unique_lock lock(mu_);
    std::optional<PreparedFile>& result = results_[slot(index)];
    if (!result) {
      waiting_for_ = index;
      ready_.wait(lock, [&] { return result.has_value(); });
      waiting_for_ = kNobody;
    }
    out = std::move(*result);
    result.reset();
    if (uint64_t& held = held_bytes_[slot(index)]; held > 0) {
      parse_bytes_ -= held;
      held = 0;
      wake_next_admission();
    }
    taken_ = index + 1;
    wake_workers = sleeping_ > 0 && next_ + window_ / 2 <= taken_ + window_;
  }
  if (wake_workers) room_.notify_all();
  return out;
}

bool PreparePipeline::admit(size_t index, uint64_t bytes) {
  std::unique_lock lock(mu_);
  // In walk order, so that the file the taker waits for is never kept out
  // by files after it: a file's turn comes when every file before it is
  // decided (admitted, or known to need no parse). A worker that has to
  // wait is woken alone, when its turn may have come.
  const auto may_go = [&] {
    return stop_ || (next_undecided_ == index && (parse_bytes_ == 0 || parse_bytes_ + bytes <= parse_budget_));
  };
  if (!may_go()) {
    std::condition_variable turn;
    admission_waiters_.emplace(index, &turn);
    turn.wait(lock, may_go);
    admission_waiters_.erase(index);
  }
  if (stop_) return false;
  held_bytes_[slot(index)] = bytes;
  parse_bytes_ += bytes;
  peak_parse_bytes_ = std::max(peak_parse_bytes_, parse_bytes_);
  mark_decided(index);
  return true;
}

void PreparePipeline::mark_decided(size_t index) {
  decided_[index] = true;
  while (next_undecided_ < decided_.size() && decided_[next_undecided_]) ++next_undecided_;
  wake_next_admission();
}

void PreparePipeline::wake_next_admission() {
  if (auto waiter = admission_waiters_.find(next_undecided_); waiter != admission_waiters_.end()) {
    waiter->second->notify_one();
  }
}

uint64_t PreparePipeline::peak_parse_bytes() const {
  std::lock_guard lock(mu_);
  return peak_parse_bytes_;
}

}  // namespace core::index

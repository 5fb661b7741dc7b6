#include "core/index/prepare_pipeline.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "core/wiki_root.h"

namespace core::index {

PreparedFile prepare_page_file(const WalkedFile& file,
                               const std::unordered_map<std::string, std::string>& stored_hashes) {
  PreparedFile out;
  try {
    // Opening the file stands for reading its metadata: it fails as that
    // would, and spares a system call per file.
    auto content = read_page_file(file.path);
    if (!content) {
      out.kind = PreparedFile::Kind::Failed;
      out.error = std::move(content.error());
      return out;
    }
    if (!*content) {
      out.kind = PreparedFile::Kind::Gone;
      return out;
    }
    auto stored = stored_hashes.find(file.page_id);
    if (stored != stored_hashes.end() && stored->second == (*content)->content_hash) {
      out.kind = PreparedFile::Kind::Unchanged;
      return out;
    }
    out.rows = page_rows(file.page_id, std::move(**content), now_unix_seconds());
    out.kind = PreparedFile::Kind::Changed;
  } catch (const std::exception& e) {  // out of memory on a huge file; keeps the worker alive
    out = PreparedFile();
    out.kind = PreparedFile::Kind::Failed;
    out.error = base::WikiError::other(e.what());
  }
  return out;
}

PreparePipeline::PreparePipeline(const std::vector<WalkedFile>& files,
                                 const std::unordered_map<std::string, std::string>& stored_hashes, size_t threads,
                                 size_t window)
    : files_(files), stored_hashes_(stored_hashes), window_(std::max<size_t>(window, 2)), results_(files.size()) {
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
    PreparedFile prepared = prepare_page_file(files_[index], stored_hashes_);
    bool wake_taker;
    {
      std::lock_guard lock(mu_);
      results_[index] = std::move(prepared);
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
    if (!results_[index]) {
      waiting_for_ = index;
      ready_.wait(lock, [&] { return results_[index].has_value(); });
      waiting_for_ = kNobody;
    }
    out = std::move(*results_[index]);
    results_[index].reset();
    taken_ = index + 1;
    wake_workers = sleeping_ > 0 && next_ + window_ / 2 <= taken_ + window_;
  }
  if (wake_workers) room_.notify_all();
  return out;
}

}  // namespace core::index

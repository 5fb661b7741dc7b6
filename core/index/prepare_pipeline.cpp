#include "core/index/prepare_pipeline.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/wiki_root.h"

namespace core::index {

PreparedFile prepare_page_file(const WalkedFile& file,
                               const std::unordered_map<std::string, std::string>& stored_hashes) {
  PreparedFile out;
  auto fail = [&](records::WikiError error) {
    out.kind = PreparedFile::Kind::Failed;
    out.error = std::move(error);
    return std::move(out);
  };
  auto exists = page_file_exists(file.path);
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) {
    out.kind = PreparedFile::Kind::Gone;
    return out;
  }
  auto content = read_page_file(file.path);
  if (!content) return fail(std::move(content.error()));
  auto stored = stored_hashes.find(file.page_id);
  if (stored != stored_hashes.end() && stored->second == content->content_hash) {
    out.kind = PreparedFile::Kind::Unchanged;
    return out;
  }
  try {
    out.rows = page_rows(file.page_id, std::move(*content), now_unix_seconds());
  } catch (const std::exception& e) {  // out of memory on a huge file; keeps the worker alive
    return fail(records::WikiError::other(e.what()));
  }
  out.kind = PreparedFile::Kind::Changed;
  return out;
}

PreparePipeline::PreparePipeline(const std::vector<WalkedFile>& files,
                                 const std::unordered_map<std::string, std::string>& stored_hashes, size_t threads,
                                 size_t window)
    : files_(files), stored_hashes_(stored_hashes), window_(std::max<size_t>(window, 1)), results_(files.size()) {
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(files.size(), 1));
  workers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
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
      room_.wait(lock, [&] { return stop_ || next_ >= files_.size() || next_ < taken_ + window_; });
      if (stop_ || next_ >= files_.size()) return;
      index = next_++;
    }
    PreparedFile prepared = prepare_page_file(files_[index], stored_hashes_);
    {
      std::lock_guard lock(mu_);
      results_[index] = std::move(prepared);
    }
    ready_.notify_all();
  }
}

PreparedFile PreparePipeline::take(size_t index) {
  PreparedFile out;
  {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return results_[index].has_value(); });
    out = std::move(*results_[index]);
    results_[index].reset();
    taken_ = index + 1;
  }
  room_.notify_all();
  return out;
}

}  // namespace core::index

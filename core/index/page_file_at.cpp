/*
 * Converts file times for the index and clears leftover temporary files, working on folder
 * descriptors; the path overload opens each folder beneath the root and hands it to the descriptor
 * one.
 */
#include "core/index/page_file_at.h"

#include <string_view>

#include "core/base/atomic_file.h"
#include "core/base/folder_beneath.h"
#include "core/index/page_file.h"

namespace core::index {

int64_t mtime_ns_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  // Unsigned arithmetic makes the wrap well defined, where signed overflow would be undefined
  // behaviour.
  const uint64_t ns =
      static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return static_cast<int64_t>(ns);
}

size_t remove_stale_page_temp_files(int folder_fd) {
  return base::remove_stale_temp_files(folder_fd, [](std::string_view page) { return has_markdown_extension(page); });
}

size_t remove_stale_page_temp_files(const std::filesystem::path& root, const std::vector<std::string>& folders) {
  if (folders.empty()) return 0;
  auto root_fd = base::open_folder(root);
  if (!root_fd) return 0;
  size_t removed = 0;
  for (const std::string& folder : folders) {
    auto folder_fd = base::open_folder_beneath(root_fd->get(), folder, false);
    // A folder that has vanished adds nothing, and the loop goes on to the rest.
    if (folder_fd) removed += remove_stale_page_temp_files(folder_fd->get());
  }
  return removed;
}

}  // namespace core::index

#include "core/index/writeback/write_page.h"

#include <filesystem>
#include <system_error>

#include "core/base/os_error.h"
#include "core/index/write_lock.h"
#include "core/index/writeback/page_commit.h"
#include "core/wiki_root.h"

namespace core::index::writeback {

base::WikiResult<void> write_page(const WikiIndex& wiki, std::string_view page, std::string_view text) {
  if (auto valid = validate_page_path(page); !valid) return valid;
  auto in_root = page_file_in_root(wiki.root(), page);
  if (!in_root) return base::fail(in_root.error());
  const std::filesystem::path file = *in_root;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return base::fail(base::OsError::from_error_code(ec).to_wiki_error());
  auto lock = lock_wiki_for_writing(wiki);
  if (!lock) return base::fail(lock.error());
  return commit_page_text(wiki, file, text);
}

}  // namespace core::index::writeback

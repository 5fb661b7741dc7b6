#include "core/index/writeback/page_commit.h"

#include "core/base/atomic_file.h"
#include "core/index/index_page.h"

namespace core::index::writeback {

base::WikiResult<void> commit_page_text(const WikiIndex& wiki, const std::filesystem::path& file,
                                        std::string_view text) {
  wiki.record_written_path(file);
  if (auto written = base::replace_file_atomically(file, text); !written) {
    return base::fail(written.error().to_wiki_error());
  }
  auto indexed = index_page_file(wiki, file);
  if (!indexed) return base::fail(indexed.error());
  return {};
}

}  // namespace core::index::writeback

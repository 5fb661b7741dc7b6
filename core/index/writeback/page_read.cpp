/*
 * Sorts a page read into three outcomes: an absent file gives an empty optional, a failed read or
 * invalid UTF-8 an error, anything else the text.
 */
#include "core/index/writeback/page_read.h"

#include <cerrno>

#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/index/page_file.h"

namespace core::index::writeback {

base::WikiResult<std::optional<std::string>> read_page_text(const std::filesystem::path& file) {
  std::error_code ec;
  // Links are not followed here, so a dangling symlink goes on to the read instead of counting as
  // absent.
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  std::string text;
  if (auto read = base::read_regular_file(file, kMaxPageReadBytes, text); !read) {
    return base::fail(read.error().os_error().to_wiki_error());
  }
  if (!base::is_valid_utf8(text)) return base::fail(base::WikiError::io(std::string(kPageNotUtf8Message)));
  return std::optional<std::string>(std::move(text));
}

}  // namespace core::index::writeback

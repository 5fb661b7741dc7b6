/*
 * Reads a whole file into memory and hands it on only if its bytes are valid UTF-8; the second
 * function puts a prefix before whatever reason the first one gives.
 */
#include "core/document_extractor/text_file_reader.h"

#include "core/base/read_file.h"
#include "core/base/utf8.h"

namespace core::document_extractor {

tl::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path, uint64_t max_bytes) {
  std::string bytes;
  if (auto read = base::read_regular_file(path, max_bytes, bytes); !read) {
    return tl::unexpected(read.error().os_error().message);
  }
  // Checked after the read, so an unreadable or oversized file reports that reason instead.
  if (!base::is_valid_utf8(bytes)) return tl::unexpected(std::string("the file is not valid UTF-8"));
  return bytes;
}

tl::expected<std::string, std::string> extract_text_file(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return tl::unexpected("Failed to read text file: " + text.error());
  return text;
}

}  // namespace core::document_extractor

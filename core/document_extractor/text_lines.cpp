/*
 * Cuts text into views that point into the caller's buffer, which must therefore outlive the
 * results.
 */
#include "core/document_extractor/text_lines.h"

#include "core/base/utf8.h"

namespace core::document_extractor {
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    // At most one "\r" goes; an unterminated last line keeps its own.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view trim_end_unicode_whitespace(std::string_view text) {
  std::string_view trimmed = base::trim_unicode_whitespace(text);
  if (trimmed.empty()) return text.substr(0, 0);
  // Leading white space stays: for "  ab " the trimmed view starts at 2 with size 2, so 4 bytes
  // return.
  return text.substr(0, static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace core::document_extractor

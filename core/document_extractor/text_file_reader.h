#pragma once
// Whole-file reads as UTF-8 text, shared by the text-file reader, the e-mail
// reader and the plain-text stage of the extraction.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace core::document_extractor {

// The file's bytes when they are valid UTF-8. Fails with the system's error
// text, or with "the file is not valid UTF-8".
[[nodiscard]] tl::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

// The text-file reader (txt, md, markdown): the file's text unchanged. Fails
// with "Failed to read text file: {}" and the reason.
[[nodiscard]] tl::expected<std::string, std::string> extract_text_file(const std::filesystem::path& path);

}  // namespace core::document_extractor

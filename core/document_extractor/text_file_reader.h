#pragma once
// Whole-file reads as UTF-8 text, shared by the text-file reader, the e-mail
// reader and the plain-text stage of the extraction.

#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace core::document_extractor {

// The file's bytes when they are valid UTF-8 and at most `max_bytes`. Fails
// with the system's error text, "file too large: {size} bytes, the limit is
// {max_bytes} bytes", or "the file is not valid UTF-8".
[[nodiscard]] tl::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path,
                                                                    uint64_t max_bytes = uint64_t{1} << 40);

// The text-file reader (txt, md, markdown): the file's text unchanged. Fails
// with "Failed to read text file: {}" and the reason.
[[nodiscard]] tl::expected<std::string, std::string> extract_text_file(const std::filesystem::path& path);

}  // namespace core::document_extractor

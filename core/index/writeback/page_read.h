#pragma once
// Reading a page file whole as text for the page writers.

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/wiki_error.h"

namespace core::index::writeback {

// The message of a page that is not valid UTF-8 (an Io error).
inline constexpr std::string_view kPageNotUtf8Message = "stream did not contain valid UTF-8";

// The bytes of `file`, or none when it does not exist. Fails with Io when it
// cannot be read, is not a regular file (a FIFO or device is refused without
// waiting on it), holds more than kMaxPageReadBytes, or is not valid UTF-8
// (kPageNotUtf8Message).
[[nodiscard]] base::WikiResult<std::optional<std::string>> read_page_text(const std::filesystem::path& file);

}  // namespace core::index::writeback

#pragma once
// The e-mail reader: a stored Internet message (eml) as Markdown: the subject
// as title, From, To, Cc and Date lines, and the readable text of the body,
// with MIME multipart bodies read recursively.
//
// Whatever the reader does not understand is passed through or left out.
// Hostile nesting is bounded: a message nested deeper than kMaxMimeDepth
// multipart levels or with more than kMaxMimeParts parts fails the reader.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace core::document_extractor {

inline constexpr size_t kMaxMimeDepth = 64;
inline constexpr size_t kMaxMimeParts = 10'000;

// The headers of a message or part in order: names trimmed and lower-cased,
// values trimmed with their encoded words decoded.
using EmailHeaders = std::vector<std::pair<std::string, std::string>>;

// Reads the message at `path`. Fails with "Failed to read EML file as UTF-8
// text: {}" when the file is unreadable or not UTF-8, and with a message
// naming the limit when the MIME structure passes one.
[[nodiscard]] tl::expected<std::string, std::string> extract_eml(const std::filesystem::path& path);

// The header block and the body: split at the first empty line ("\n\n"),
// which belongs to neither; without one, all is header block.
std::pair<std::string_view, std::string_view> split_headers_and_body(std::string_view text);

// Parses a header block; continuation lines (starting with a space or tab)
// are appended to the previous value with one space, undecoded; lines
// without ":" are skipped.
EmailHeaders parse_email_headers(std::string_view block);

// The value of the first header named `name` (any ASCII case); empty when
// there is none.
std::string_view header_value(const EmailHeaders& headers, std::string_view name);

// Appends "**{label}:** {value}\n" when the trimmed value is not empty.
void append_header_line(std::string& out, std::string_view label, std::string_view value);

// The text of a multipart body with Content-Type `content_type`: its plain
// text parts (and nested multipart texts) joined by "\n\n---\n\n", else its
// HTML parts as text, else the body trimmed. Fails past the MIME limits.
[[nodiscard]] tl::expected<std::string, std::string> extract_mime_body(std::string_view body,
                                                                       std::string_view content_type);

}  // namespace core::document_extractor

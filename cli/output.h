#pragma once
// Writing a command's result to standard output: one JSON document or one
// text, each followed by one line feed. The stream is passed in so tests can
// capture it; the program passes std::cout.
//
// A write that the stream reports as failed (a closed pipe, a full disk) is
// an error: "failed to write to standard output".

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_error.h"
#include "core/records/json/json_codec.h"
#include "core/records/json/json_writer.h"

namespace cli {

// The error of a write that failed.
inline constexpr std::string_view kStdoutWriteFailed = "failed to write to standard output";

// The pretty (two-space) JSON text of any value the JSON codecs know: a
// record, a list of records, a value tree.
template <typename T>
std::string pretty_json(const T& value) {
  core::records::json::JsonWriter writer(core::records::json::JsonStyle::Pretty);
  core::records::json::JsonCodec<T>::write(writer, value);
  return writer.take();
}

// Writes `text` exactly as given and flushes.
[[nodiscard]] CliResult<void> write_output(std::ostream& out, std::string_view text);

// Writes `text` followed by one line feed.
[[nodiscard]] CliResult<void> write_output_line(std::ostream& out, std::string_view text);

// Writes the pretty JSON form of `value` followed by one line feed.
template <typename T>
[[nodiscard]] CliResult<void> write_json_output(std::ostream& out, const T& value) {
  return write_output_line(out, pretty_json(value));
}

// Writes the pretty JSON form of `value` when `json`, else the text that
// `text()` builds; either followed by one line feed.
template <typename T, typename TextFn>
[[nodiscard]] CliResult<void> print_record(bool json, const T& value, std::ostream& out, TextFn&& text) {
  if (json) return write_json_output(out, value);
  return write_output_line(out, text());
}

// Lines joined by single line feeds, none after the last ("" for no lines).
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace cli

/*
 * Gets a command's text from the first source given and lets a file or stream through only as
 * valid UTF-8. require_text_input builds on resolve_text_input, which picks one source and calls
 * the matching reader; both readers end in checked_utf8. Only a file error gets context, naming
 * the path.
 */
#include "cli/text_input.h"

#include <cerrno>

#include "cli/arg_values.h"
#include "core/base/os_error.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

// A stream can fail without setting errno, and 0 would describe no error, so EIO stands in.
CliError read_error(int err) { return CliError::from_os(core::base::OsError::from_errno(err != 0 ? err : EIO)); }

CliResult<std::string> checked_utf8(std::string text) {
  if (!core::base::is_valid_utf8(text)) return cli_fail(CliError::message(std::string(kInvalidUtf8Message)));
  return text;
}

}  // namespace

CliResult<std::string> read_stdin_to_string(std::istream& in) {
  std::string text;
  char buffer[65536];
  // Cleared so that a value left by an earlier call is not reported as this read's error.
  errno = 0;
  for (;;) {
    in.read(buffer, sizeof buffer);
    // The last read usually comes up short and sets the fail state, yet its bytes count, so they
    // are appended before the state is tested. An input of 200009 bytes takes three full buffers
    // and a last read of 3401.
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // Tested before the end check, because a bad stream also converts to false and would pass for
    // a normal end.
    if (in.bad()) return cli_fail(read_error(errno));
    if (!in) break;  // end of input
  }
  return checked_utf8(std::move(text));
}

CliResult<std::string> read_text_file(const std::filesystem::path& path) {
  std::string text;
  if (auto read = core::base::read_whole_file(path, text); !read) return cli_fail(CliError::from_os(read.error()));
  return checked_utf8(std::move(text));
}

CliResult<std::optional<std::string>> resolve_text_input(const std::optional<std::string>& value,
                                                         const std::optional<std::filesystem::path>& file,
                                                         bool use_stdin, std::istream& in) {
  // A value that is present but empty still wins over the other sources.
  if (value) return value;
  if (file) {
    auto text = read_text_file(*file);
    if (!text) return cli_fail(std::move(text.error()).with_context("failed to read " + core::path_to_display(*file)));
    return std::optional<std::string>(std::move(*text));
  }
  if (use_stdin) {
    auto text = read_stdin_to_string(in);
    if (!text) return cli_fail(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
  }
  return std::optional<std::string>();
}

CliResult<std::string> require_text_input(const std::optional<std::string>& value, bool use_stdin,
                                          std::string_view name, std::istream& in) {
  auto text = resolve_text_input(value, std::nullopt, use_stdin, in);
  if (!text) return cli_fail(std::move(text.error()));
  // Every source is valid UTF-8: the parser checks values, the readers the rest.
  if (*text) {
    // `trimmed` points into `text`, so the result is returned as a string of its own. A blank
    // value fails here without falling back to standard input.
    std::string_view trimmed = core::base::trim_unicode_whitespace(**text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return cli_fail(CliError::message("missing " + std::string(name) + "; pass it as an argument or use --stdin"));
}

}  // namespace cli

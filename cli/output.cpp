/*
 * Sends finished text to a stream and reports a failed write as an error; the line form adds a
 * line feed and passes through write_output.
 */
#include "cli/output.h"

namespace cli {

CliResult<void> write_output(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed before the check, since a buffered write may fail only when it is flushed.
  out.flush();
  if (!out) return cli_fail(CliError::message(std::string(kStdoutWriteFailed)));
  return {};
}

CliResult<void> write_output_line(std::ostream& out, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  return write_output(out, line);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text += lines[i];
  }
  return text;
}

}  // namespace cli

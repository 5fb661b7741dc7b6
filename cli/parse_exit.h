#pragma once
// What the command line asks for instead of a command: help, the version, or
// a usage error. The parser never ends the process; the caller writes `text`
// to the named stream and exits with `status`.

#include <string>

namespace cli {

struct ParseExit {
  enum class Stream { kStdout, kStderr };

  Stream stream = Stream::kStderr;
  std::string text;  // complete output, ending with a line feed
  int status = 2;    // 0 for help and version, 2 for usage errors

  bool operator==(const ParseExit&) const = default;
};

// Writes the text to its stream, flushes it and returns the status.
int write_parse_exit(const ParseExit& exit);

}  // namespace cli

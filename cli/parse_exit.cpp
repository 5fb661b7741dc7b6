/*
 * Writes a parse outcome as raw bytes, never as a format string, so percent signs print literally.
 */
#include "cli/parse_exit.h"

#include <cstdio>

namespace cli {

int write_parse_exit(const ParseExit& exit) {
  std::FILE* stream = exit.stream == ParseExit::Stream::kStdout ? stdout : stderr;
  std::fwrite(exit.text.data(), 1, exit.text.size(), stream);
  std::fflush(stream);
  return exit.status;
}

}  // namespace cli

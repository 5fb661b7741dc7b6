#pragma once
// Runs the built lumarq-cli binary as a child process and captures its
// standard output, standard error and exit status. Used by the end-to-end tests.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/test_support/temp_dir.h"

namespace e2e {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Where the child's standard output goes.
enum class StdoutTarget {
  kCapture,     // a pipe read into RunResult::out
  kClosedPipe,  // a pipe whose reading end is closed before the child starts
  kDevFull,     // /dev/full: every write fails with ENOSPC
};

struct RunOptions {
  // Environment overrides; std::nullopt removes the variable. The LLM and
  // wiki-root variables are always removed first, and HOME points at a folder
  // that does not exist, unless set here.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_text;
  std::string cwd;
  StdoutTarget stdout_target = StdoutTarget::kCapture;
  // A command that runs the program: its words come before the program's
  // path and arguments (e.g. {"sh", "-c", "ulimit -v 100000; exec \"$@\"",
  // "sh"}). The first word is looked up on the search path.
  std::vector<std::string> launcher;
};

// Runs lumarq-cli with the arguments (without the program name).
RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options = {});

// Temporary folders of the tests: core/test_support/temp_dir.h.
using core::test_support::TempDir;

}  // namespace e2e

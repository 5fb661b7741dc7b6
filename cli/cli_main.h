#pragma once
// The program's entry: parses the command line, runs the command on the
// calling thread and turns the outcome into output and an exit status.
//
//   success                      status 0 (standard output flushed and checked)
//   failure after parsing        the error on standard error, status 1
//   usage error                  the parser's message on standard error, status 2
//   help or version              the text on standard output, status 0
//
// A write to standard output that fails (a closed pipe, a full disk) is a
// failure like any other: SIGPIPE is ignored so that the write reports the
// error instead of ending the process.

#include <span>
#include <string>
#include <string_view>

#include "cli/cli_error.h"

namespace cli {

// Whether a failure is written as the JSON error object: some raw argument,
// the program path included, is exactly "--json" (not "--json=x", not
// "--JSON"), wherever it stands, also as an option's value.
[[nodiscard]] bool json_error_switch(std::span<const char* const> args);

// What a failure writes to standard error: with the switch, the pretty JSON
// object {"ok": false, "error": outermost message} and a line feed; without,
// "error: " and the whole chain joined by ": " and a line feed.
[[nodiscard]] std::string error_exit_text(const CliError& error, bool json);

// Runs the program and returns its exit status; never ends the process itself.
[[nodiscard]] int run_cli_main(int argc, char** argv);

}  // namespace cli

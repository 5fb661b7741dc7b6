#include "cli/cli_main.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

#include "cli/env_source.h"
#include "cli/error_report.h"
#include "cli/output.h"
#include "cli/parse_cli.h"
#include "cli/run_cli.h"
#include "core/index/open_index.h"

namespace cli {
namespace {

constexpr int kFailureStatus = 1;

int error_exit(const CliError& error, bool json) {
  std::string text = error_exit_text(error, json);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return kFailureStatus;
}

// Parses and runs the command; the status of a parse exit, or the command's
// outcome (0 when it succeeded) with its standard output flushed.
CliResult<int> parse_and_run(int argc, char** argv) {
  auto cli = parse_cli(argc, argv, ProcessEnv{});
  if (!cli) {
    int status = write_parse_exit(cli.error());
    if (cli.error().stream == ParseExit::Stream::kStdout && std::ferror(stdout)) {
      return cli_fail(CliError::message(std::string(kStdoutWriteFailed)));
    }
    return status;
  }
  auto done = run_cli(*cli, std::cin, std::cout);
  // After a command that wrote, whether or not it succeeded, the database
  // file alone holds the index (a failed checkpoint loses nothing: the log
  // keeps what was not copied).
  if (const core::WikiIndex* wiki = core::index::opened_shared_wiki()) {
    static_cast<void>(core::index::checkpoint_written_index(*wiki));
  }
  if (!done) return cli_fail(std::move(done.error()));
  // Printers flush what they write; this catches anything left in the buffer.
  if (auto flushed = write_output(std::cout, ""); !flushed) return cli_fail(std::move(flushed.error()));
  return 0;
}

}  // namespace

bool json_error_switch(std::span<const char* const> args) {
  for (const char* arg : args) {
    if (arg != nullptr && std::string_view(arg) == "--json") return true;
  }
  return false;
}

std::string error_exit_text(const CliError& error, bool json) {
  if (json) return pretty_json(ErrorReport{.ok = false, .error = error.outermost()}) + "\n";
  return "error: " + error.joined() + "\n";
}

int run_cli_main(int argc, char** argv) {
  // A closed pipe makes the write fail with EPIPE, which the printers report.
  std::signal(SIGPIPE, SIG_IGN);
  // Standard streams on their own buffers, so that read and write failures
  // show in the stream state.
  std::ios::sync_with_stdio(false);
  const bool json = json_error_switch(std::span<const char* const>(argv, static_cast<size_t>(argc)));
  CliResult<int> status = [&]() -> CliResult<int> {
    try {
      return parse_and_run(argc, argv);
    } catch (const std::exception& e) {
      return cli_fail(CliError::message(e.what()));
    }
  }();
  if (!status) return error_exit(status.error(), json);
  return *status;
}

}  // namespace cli

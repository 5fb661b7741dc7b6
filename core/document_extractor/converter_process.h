#pragma once
// Running the external converter: a narrow interface so that tests can stand
// in for the program (fake_converter_process.h), and its real form, which
// starts the program with an argument vector (never through a shell).

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace core::document_extractor {

// How a run ended.
struct ProcessOutcome {
  bool timed_out = false;  // killed (with its process group) at the time-out
  bool exited = false;     // ended by exit() rather than by a signal
  int exit_status = -1;    // the exit status when `exited`
  std::string standard_output;
  std::string standard_error;

  bool succeeded() const { return !timed_out && exited && exit_status == 0; }
};

class ConverterProcess {
 public:
  virtual ~ConverterProcess() = default;

  // Runs the program argv[0], found on the search path, with the arguments
  // `argv`; standard input is empty, standard output and standard error are
  // captured. Waits at most `timeout`, then kills the process group and
  // reports timed_out. Fails only when the program cannot be started, with
  // the system's error text.
  [[nodiscard]] virtual tl::expected<ProcessOutcome, std::string> run(const std::vector<std::string>& argv,
                                                                      std::chrono::milliseconds timeout) = 0;
};

// The real form: posix_spawnp in a process group of its own, both pipes read
// together with poll so that neither can block the program.
class SpawnedConverterProcess final : public ConverterProcess {
 public:
  [[nodiscard]] tl::expected<ProcessOutcome, std::string> run(const std::vector<std::string>& argv,
                                                              std::chrono::milliseconds timeout) override;
};

}  // namespace core::document_extractor

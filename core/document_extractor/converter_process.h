#pragma once
// Running an outside program on a document (the converter pandoc, or the
// program of the built-in readers): a narrow interface so that tests can
// stand in for the program (fake_converter_process.h), and its real form,
// which starts the program with an argument vector (never through a shell)
// under the bounds of RunLimits.
//
// A document is outside input: a small file can expand without end when it
// is decompressed or converted. So the program runs with kernel limits on
// its address space, on the size of any file it writes and on its processor
// time; its standard output is read only up to a cap; a folder it writes
// into (pandoc's media folder) is watched, and the program is stopped when
// the folder passes its cap. Whatever passes a limit ends that run only: it
// is killed with its process group and the outcome says which limit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace core::document_extractor {

inline constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// The bounds of one run.
struct RunLimits {
  // Wall-clock time of the whole run; then the process group is killed.
  std::chrono::milliseconds timeout{300'000};
  // Kernel limits of the program (setrlimit): its address space (RLIMIT_AS),
  // the size of any file it writes (RLIMIT_FSIZE) and its processor time
  // (RLIMIT_CPU, seconds). kNoLimit leaves one as the program inherits it.
  uint64_t address_space_bytes = kNoLimit;
  uint64_t file_size_bytes = kNoLimit;
  uint64_t cpu_seconds = kNoLimit;
  // The most of standard output that is read; more stops the program.
  // Standard error keeps its first kMaxErrorBytes, the rest is dropped.
  uint64_t max_output_bytes = kNoLimit;
  // A folder the program writes into (none when empty) and the most it may
  // hold: bytes over all its files, and entries. Checked while the program
  // runs and once more after it ended.
  std::filesystem::path watched_folder;
  uint64_t max_folder_bytes = kNoLimit;
  uint64_t max_folder_entries = kNoLimit;
};

// What the outcome keeps of standard error.
inline constexpr size_t kMaxErrorBytes = 64 * 1024;

// How a run ended.
struct ProcessOutcome {
  bool timed_out = false;  // killed (with its process group) at the time-out
  // When a limit of RunLimits stopped the program: which one ("its output
  // passed 67108864 bytes", ...); empty otherwise.
  std::string limit_passed;
  bool exited = false;   // ended by exit() rather than by a signal
  int exit_status = -1;  // the exit status when `exited`
  int signal = 0;        // the signal that ended it, when not `exited`
  std::string standard_output;
  std::string standard_error;

  bool succeeded() const { return !timed_out && limit_passed.empty() && exited && exit_status == 0; }
  // Why the run gave no result, for a message: the limit or time-out that
  // stopped it, the signal that ended it (the kernel limits end a program
  // with SIGKILL, SIGXCPU, SIGXFSZ or, when memory runs out, SIGABRT or
  // SIGSEGV), or its exit status.
  std::string failure_text() const;
};

class ConverterProcess {
 public:
  virtual ~ConverterProcess() = default;

  // Runs the program argv[0] (found on the search path unless it holds a
  // "/") with the arguments `argv` under `limits`; standard input is empty,
  // standard output and standard error are captured. Fails only when the
  // program cannot be started, with the system's error text.
  [[nodiscard]] virtual tl::expected<ProcessOutcome, std::string> run(const std::vector<std::string>& argv,
                                                                      const RunLimits& limits) = 0;
};

// The real form: fork and exec in a process group of its own, the kernel
// limits set between the two; both pipes read together with poll so that
// neither can block the program.
class SpawnedConverterProcess final : public ConverterProcess {
 public:
  [[nodiscard]] tl::expected<ProcessOutcome, std::string> run(const std::vector<std::string>& argv,
                                                              const RunLimits& limits) override;
};

// The bytes of the files under `folder` and the number of its entries
// (every depth, symbolic links not followed, counted as entries); the
// counting stops once either passes its cap. Nothing for a folder that does
// not exist.
struct FolderUsage {
  uint64_t bytes = 0;
  uint64_t entries = 0;
};
FolderUsage folder_usage(const std::filesystem::path& folder, uint64_t max_bytes, uint64_t max_entries);

}  // namespace core::document_extractor

#include "core/document_extractor/converter_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/base/os_error.h"
#include "core/base/unique_fd.h"

extern char** environ;

namespace core::document_extractor {
namespace {

using Clock = std::chrono::steady_clock;
using Fd = base::UniqueFd;

// How often a watched folder is measured while the program runs.
constexpr auto kFolderCheckInterval = std::chrono::milliseconds(100);

struct Pipe {
  Fd read_end;
  Fd write_end;
};

tl::expected<void, int> make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return tl::unexpected(errno);
  p.read_end.reset(fds[0]);
  p.write_end.reset(fds[1]);
  return {};
}

// The file that execvp would run for `program`: itself when it holds a "/",
// else the first executable regular file of that name in the folders of
// PATH. Fails with ENOENT (or EACCES for a file found but not executable).
tl::expected<std::string, int> resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path_env = std::getenv("PATH");
  std::string_view dirs = path_env != nullptr ? path_env : "/bin:/usr/bin";
  int error = ENOENT;
  while (true) {
    const size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return tl::unexpected(error);
}

// The child and its process group: killed and reaped when the run ends
// before the child was waited for.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) {
      kill_group();
      wait_blocking();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void kill_group() const { ::kill(-pid_, SIGKILL); }

  // Reaps the child if it has ended; returns whether it has.
  bool try_wait(int& status) {
    while (true) {
      pid_t got = ::waitpid(pid_, &status, WNOHANG);
      if (got == pid_) {
        pid_ = -1;
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      return false;
    }
  }

  int wait_blocking() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

void set_limit(int resource, uint64_t soft, uint64_t hard) {
  if (soft == kNoLimit) return;
  const struct rlimit limit = {static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
  ::setrlimit(resource, &limit);
}

// In the child, between fork and exec: only async-signal-safe calls. On
// failure the errno goes to `status_fd` and the child exits.
[[noreturn]] void exec_child(const char* file, char* const* argv, const RunLimits& limits, int out_fd, int err_fd,
                             int status_fd) {
  // A process group of its own, so that a kill also ends what the program
  // started; default signal handling and no blocked signals.
  ::setpgid(0, 0);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGXCPU, SIGXFSZ}) ::sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  set_limit(RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes);
  set_limit(RLIMIT_FSIZE, limits.file_size_bytes, limits.file_size_bytes);
  // The soft limit sends SIGXCPU; the hard one, a second later, SIGKILL.
  set_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds == kNoLimit ? kNoLimit : limits.cpu_seconds + 1);
  int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
      ::dup2(err_fd, STDERR_FILENO) < 0) {
    int err = errno;
    (void)!::write(status_fd, &err, sizeof err);
    ::_exit(127);
  }
  ::execve(file, argv, environ);
  int err = errno;
  (void)!::write(status_fd, &err, sizeof err);
  ::_exit(127);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGKILL:
      return "SIGKILL";
    case SIGXCPU:
      return "SIGXCPU, processor time limit";
    case SIGXFSZ:
      return "SIGXFSZ, file size limit";
    case SIGABRT:
      return "SIGABRT";
    case SIGSEGV:
      return "SIGSEGV";
    default:
      return nullptr;
  }
}

}  // namespace

std::string ProcessOutcome::failure_text() const {
  if (!limit_passed.empty()) return "stopped: " + limit_passed;
  if (timed_out) return "stopped: no result in time";
  if (!exited) {
    const char* name = signal_name(signal);
    return name != nullptr ? fmt::format("ended by signal {} ({})", signal, name)
                           : fmt::format("ended by signal {}", signal);
  }
  return fmt::format("exit status {}", exit_status);
}

FolderUsage folder_usage(const std::filesystem::path& folder, uint64_t max_bytes, uint64_t max_entries) {
  namespace fs = std::filesystem;
  FolderUsage usage;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    ++usage.entries;
    std::error_code size_ec;
    if (it->is_regular_file(size_ec) && !it->is_symlink(size_ec)) {
      const uintmax_t size = it->file_size(size_ec);
      if (!size_ec) usage.bytes += size;
    }
    if (usage.bytes > max_bytes || usage.entries > max_entries) break;
  }
  return usage;
}

tl::expected<ProcessOutcome, std::string> SpawnedConverterProcess::run(const std::vector<std::string>& argv,
                                                                       const RunLimits& limits) {
  if (argv.empty()) return tl::unexpected(std::string("no program given"));
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  auto file = resolve_program(argv[0]);
  if (!file) return tl::unexpected(base::OsError::from_errno(file.error()).message);

  Pipe out_pipe, err_pipe, status_pipe;
  for (Pipe* p : {&out_pipe, &err_pipe, &status_pipe}) {
    if (auto made = make_pipe(*p); !made) return tl::unexpected(base::OsError::from_errno(made.error()).message);
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return tl::unexpected(base::OsError::from_errno(errno).message);
  if (pid == 0) {
    exec_child(file->c_str(), args.data(), limits, out_pipe.write_end.get(), err_pipe.write_end.get(),
               status_pipe.write_end.get());
  }
  // Also from here, so that a kill of the group cannot come before the
  // child made it.
  ::setpgid(pid, pid);
  Child child(pid);
  out_pipe.write_end.reset();
  err_pipe.write_end.reset();
  status_pipe.write_end.reset();
  {
    int exec_error = 0;
    ssize_t got;
    while ((got = ::read(status_pipe.read_end.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
      child.wait_blocking();
      return tl::unexpected(base::OsError::from_errno(exec_error).message);
    }
  }

  ProcessOutcome outcome;
  const bool watching = !limits.watched_folder.empty();
  Clock::time_point next_check = Clock::now() + kFolderCheckInterval;
  // Measures the watched folder; true (and the outcome says why) when it
  // passed a cap.
  auto folder_passed = [&] {
    if (!watching) return false;
    const FolderUsage usage = folder_usage(limits.watched_folder, limits.max_folder_bytes, limits.max_folder_entries);
    if (usage.bytes > limits.max_folder_bytes) {
      outcome.limit_passed =
          fmt::format("its files in {} passed {} bytes", limits.watched_folder.string(), limits.max_folder_bytes);
    } else if (usage.entries > limits.max_folder_entries) {
      outcome.limit_passed =
          fmt::format("its files in {} passed {} entries", limits.watched_folder.string(), limits.max_folder_entries);
    }
    return !outcome.limit_passed.empty();
  };

  struct Stream {
    Fd* fd;
    std::string* sink;
    uint64_t cap;
    bool stop_at_cap;  // passing the cap stops the program (else the rest is dropped)
    bool open = true;
  };
  Stream streams[2] = {{&out_pipe.read_end, &outcome.standard_output, limits.max_output_bytes, true},
                       {&err_pipe.read_end, &outcome.standard_error, kMaxErrorBytes, false}};
  char buffer[64 * 1024];
  while (streams[0].open || streams[1].open) {
    pollfd fds[2];
    nfds_t count = 0;
    Stream* polled[2];
    for (Stream& s : streams) {
      if (!s.open) continue;
      fds[count] = {s.fd->get(), POLLIN, 0};
      polled[count++] = &s;
    }
    int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) {
      outcome.timed_out = true;
      return outcome;  // `child` kills the group and reaps it
    }
    if (watching) wait_ms = std::min(wait_ms, static_cast<int>(kFolderCheckInterval.count()));
    int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(base::OsError::from_errno(errno).message);
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        polled[i]->open = false;
        continue;
      }
      Stream& s = *polled[i];
      const uint64_t room = s.cap - std::min<uint64_t>(s.cap, s.sink->size());
      if (static_cast<uint64_t>(got) > room) {
        if (s.stop_at_cap) {
          outcome.limit_passed = fmt::format("its output passed {} bytes", s.cap);
          return outcome;
        }
        s.sink->append(buffer, static_cast<size_t>(room));
        continue;
      }
      s.sink->append(buffer, static_cast<size_t>(got));
    }
    if (watching && Clock::now() >= next_check) {
      if (folder_passed()) return outcome;
      next_check = Clock::now() + kFolderCheckInterval;
    }
  }

  // Both pipes closed: wait for the end of the program, still within the
  // time-out.
  int status = 0;
  while (!child.try_wait(status)) {
    if (remaining_ms(deadline) == 0) {
      outcome.timed_out = true;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  // What the program left in the folder counts even when it ended quickly.
  (void)folder_passed();
  return outcome;
}

}  // namespace core::document_extractor

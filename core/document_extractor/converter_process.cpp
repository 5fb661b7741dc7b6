#include "core/document_extractor/converter_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/base/os_error.h"
#include "core/base/unique_fd.h"

extern char** environ;

namespace core::document_extractor {
namespace {

using Clock = std::chrono::steady_clock;

using Fd = base::UniqueFd;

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

// A posix_spawn attribute object, initialised and destroyed with its scope.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { Init(&value_); }
  ~SpawnObject() { Destroy(&value_); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &value_; }

 private:
  T value_;
};

using SpawnFileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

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

}  // namespace

tl::expected<ProcessOutcome, std::string> SpawnedConverterProcess::run(const std::vector<std::string>& argv,
                                                                       std::chrono::milliseconds timeout) {
  if (argv.empty()) return tl::unexpected(std::string("no program given"));
  const Clock::time_point deadline = Clock::now() + timeout;

  Pipe out_pipe, err_pipe;
  if (auto made = make_pipe(out_pipe); !made) return tl::unexpected(base::OsError::from_errno(made.error()).message);
  if (auto made = make_pipe(err_pipe); !made) return tl::unexpected(base::OsError::from_errno(made.error()).message);

  SpawnFileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_pipe.write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err_pipe.write_end.get(), STDERR_FILENO);

  // A process group of its own, so that a time-out also ends what the
  // program started; default signal handling and no blocked signals.
  SpawnAttributes attr;
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGINT);
  sigaddset(&default_signals, SIGTERM);
  posix_spawnattr_setsigmask(attr.get(), &no_signals);
  posix_spawnattr_setsigdefault(attr.get(), &default_signals);
  posix_spawnattr_setpgroup(attr.get(), 0);
  posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int spawn_error = posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
  if (spawn_error != 0) return tl::unexpected(base::OsError::from_errno(spawn_error).message);
  Child child(pid);
  out_pipe.write_end.reset();
  err_pipe.write_end.reset();

  ProcessOutcome outcome;
  struct Stream {
    Fd* fd;
    std::string* sink;
    bool open = true;
  };
  Stream streams[2] = {{&out_pipe.read_end, &outcome.standard_output}, {&err_pipe.read_end, &outcome.standard_error}};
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
      polled[i]->sink->append(buffer, static_cast<size_t>(got));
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
  }
  return outcome;
}

}  // namespace core::document_extractor

/*
 * Runs a program as a child process with a controlled environment and its standard streams on
 * pipes, and returns what it printed and how it ended. build_env derives the environment from that
 * of the test process, and run_cli passes it to posix_spawnp with the file actions that wire up
 * the pipes. A poll loop then writes the input and gathers both outputs until they close, after
 * which the child is waited for.
 */
#include "tests/cli_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

// Values from the developer's shell would change what the tests see. They are erased before the
// overrides are applied, so a test can still set them.
const char* kScrubbed[] = {"VESK_WIKI_ROOT",     "LUMARQ_LLM_ENABLED", "LUMARQ_LLM_BASE_URL",
                           "LUMARQ_LLM_API_KEY", "LUMARQ_LLM_MODEL",   "LUMARQ_LLM_TEMPERATURE"};

std::vector<std::string> build_env(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=', so "A=b=c" gives A the value "b=c".
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const char* name : kScrubbed) env.erase(name);
  // A test that forgets its wiki root must never reach the real home folder.
  env["HOME"] = "/nonexistent/lumarq-test-home";
  // Overrides come last and win over everything above, HOME included. An empty string sets an
  // empty variable, while std::nullopt removes it.
  for (const auto& [k, v] : options.env) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

RunResult run_cli(const std::vector<std::string>& args, const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  if (options.stdout_target == StdoutTarget::kDevFull) {
    // File actions run in the order they were added, so this open replaces the pipe that the line
    // above put on descriptor 1.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  }
  bool out_open = true;
  if (options.stdout_target != StdoutTarget::kCapture) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
    out_open = false;
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child must not keep the original pipe ends. Holding the writing end of its own input, it
  // would never see end of file.
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<std::string> argv_s = options.launcher;
  argv_s.push_back(LUMARQ_CLI_BINARY);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = build_env(options);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A child that exits without reading its standard input must not kill the
  // test with SIGPIPE: the runner ignores it (a write then fails with EPIPE),
  // and the child starts with the default action as usual.
  static const bool sigpipe_ignored = (std::signal(SIGPIPE, SIG_IGN), true);
  (void)sigpipe_ignored;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // An ignored signal stays ignored across exec, and the set of defaults has an effect only with
  // this flag.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent gives up the child's ends. With its own copies of the writing ends open, read would
  // never report the end of the output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));

  RunResult result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
    if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_fd) {
        ssize_t n = write(in_fd, options.stdin_text.data() + written, options.stdin_text.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // The input is closed once all of it is written or a write fails, as with EPIPE when the
        // child has stopped reading.
        if (n <= 0 || written == options.stdin_text.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        (p.fd == out_pipe[0] ? out_open : err_open) = false;
      } else {
        (p.fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_pipe[0] >= 0) close(out_pipe[0]);
  close(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Death by a signal is reported the way shells do it: signal 9 gives 128 + 9 = 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

}  // namespace e2e

/*
 * Forks, runs the command in the child and takes that child's usage from `wait4`, so other
 * children of this process don't affect the figure.
 */
#include "bench/peak_rss.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace bench {

int run_with_peak_rss(const char* report_path, int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  // `execvp` needs a null pointer after the last argument.
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 127;
  }
  if (pid == 0) {
    execvp(args[0], args.data());
    std::perror(args[0]);
    // `_exit` skips the exit handlers and stream buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited = 0;
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    std::perror("wait4");
    return 127;
  }
  if (std::FILE* report = std::fopen(report_path, "w")) {
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace bench

/*
 * Starts real shell scripts and commands through SpawnedConverterProcess and checks the outcome
 * each run reports. Tests that need no bound but time go through the fixture's run(); the two
 * limit tests fill a RunLimits themselves. A program that starts and then fails, is killed or
 * passes a limit must still give an outcome, so the tests first assert that one is there and then
 * look at its fields. An error in place of an outcome is expected just where no program could be
 * started.
 */
#include "core/document_extractor/converter_process.h"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/test_support/scoped_env.h"
#include "core/test_support/temp_dir.h"

namespace core::document_extractor {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

class SpawnedProcess : public ::testing::Test {
 protected:
  // Writes an executable shell script and returns its path.
  std::string script(const std::string& name, const std::string& body) {
    // The "#!/bin/sh" line lets exec start the file directly, with no shell named in the argument
    // vector.
    dir_.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    std::string path = (dir_ / ("bin/" + name)).string();
    ::chmod(path.c_str(), 0755);
    // The path holds a "/", so run() takes it as it is and does not look on the search path.
    return path;
  }
  tl::expected<ProcessOutcome, std::string> run(const std::vector<std::string>& argv,
                                                std::chrono::milliseconds timeout = 20s) {
    // Every other bound keeps its default kNoLimit. The 20 s stand in for the 300 s of RunLimits,
    // so a hanging run fails its test sooner.
    RunLimits limits;
    limits.timeout = timeout;
    return SpawnedConverterProcess().run(argv, limits);
  }
  TempDir dir_;
};

TEST_F(SpawnedProcess, CapturesBothStreamsWithoutBlocking) {
  // 2 MiB on standard error before anything on standard output: reading the
  // streams one after the other would leave the program blocked on a full pipe.
  std::string prog = script("loud",
                            "head -c 2097152 /dev/zero | tr '\\0' e >&2\n"
                            "head -c 2097152 /dev/zero | tr '\\0' o\n"
                            "exit 3");
  auto outcome = run({prog});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_FALSE(outcome->timed_out);
  EXPECT_TRUE(outcome->exited);
  EXPECT_EQ(outcome->exit_status, 3);
  EXPECT_FALSE(outcome->succeeded());
  EXPECT_EQ(outcome->standard_error.size(), kMaxErrorBytes);  // the rest is read and dropped
  EXPECT_EQ(outcome->standard_error.find_first_not_of('e'), std::string::npos);
  // A plain truth check, because EXPECT_EQ would put the 2 MiB strings into the failure message.
  EXPECT_TRUE(outcome->standard_output == std::string(2097152, 'o'));
}

// Mended: a document could make the converter take all memory, fill the
// disk or print without end. The program runs under kernel limits, which it
// sees as its own.
TEST_F(SpawnedProcess, KernelLimitsHoldInTheProgram) {
  RunLimits limits;
  limits.timeout = 20s;
  limits.address_space_bytes = uint64_t{768} << 20;
  limits.file_size_bytes = uint64_t{1} << 20;
  limits.cpu_seconds = 7;
  auto outcome = SpawnedConverterProcess().run({"sh", "-c", "ulimit -v; ulimit -f; ulimit -t"}, limits);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // 768 MiB are 805306368 bytes, or 786432 KiB; 1 MiB is 2048 blocks of 512 bytes.
  EXPECT_EQ(outcome->standard_output, "786432\n2048\n7\n");  // KiB, 512-byte blocks, seconds

  // A file past the size limit ends the program with SIGXFSZ at the limit.
  const std::string big = (dir_ / "big").string();
  outcome = SpawnedConverterProcess().run({"sh", "-c", "head -c 3000000 /dev/zero > " + big}, limits);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_FALSE(outcome->succeeded());
  // The write that reaches the limit is cut short there, so the file stays behind with exactly
  // 1048576 bytes.
  EXPECT_EQ(std::filesystem::file_size(big), uint64_t{1} << 20);
  // Both endings are valid: a shell that replaces itself with head dies by the signal, while one
  // that forks head lives on and exits with a status other than 0.
  EXPECT_TRUE(outcome->signal == SIGXFSZ || (outcome->exited && outcome->exit_status != 0)) << outcome->failure_text();
}

TEST_F(SpawnedProcess, OutputAndFolderCapsStopTheProgram) {
  RunLimits limits;
  limits.timeout = 20s;
  limits.max_output_bytes = 1 << 20;
  // The sleep outlasts the 20 s time-out, so a cap that failed to stop the program would show up
  // as timed_out.
  auto loud = SpawnedConverterProcess().run({"sh", "-c", "head -c 3000000 /dev/zero; sleep 30"}, limits);
  ASSERT_TRUE(loud.has_value()) << loud.error();
  EXPECT_EQ(loud->limit_passed, "its output passed 1048576 bytes");
  EXPECT_FALSE(loud->succeeded());
  EXPECT_FALSE(loud->timed_out);
  EXPECT_EQ(loud->failure_text(), "stopped: its output passed 1048576 bytes");

  // A folder that passes its cap, whether the program is still at it or
  // ended before the next look.
  const std::string media = (dir_ / "media").string();
  limits.watched_folder = media;
  limits.max_folder_bytes = 1 << 20;
  limits.max_folder_entries = 50;
  struct Case {
    const char* what;
    std::string script;
    std::string limit;
  };
  // The first script may end before the folder is looked at while it runs, which leaves the check
  // after the end to catch it. In the second, 16 files of 65536 bytes make exactly 1048576, so the
  // 17th passes the cap, well before 50 entries. The 60 files of the third are empty, so its entry
  // count alone can pass a cap.
  const Case cases[] = {
      {"bytes, then ends", "mkdir -p " + media + "/a && head -c 2000000 /dev/zero > " + media + "/a/x.png",
       "its files in " + media + " passed 1048576 bytes"},
      {"bytes without end",
       "mkdir -p " + media + "; i=0; while true; do i=$((i+1)); head -c 65536 /dev/zero > " + media + "/$i; done",
       "its files in " + media + " passed 1048576 bytes"},
      {"entries", "mkdir -p " + media + "; for i in $(seq 1 60); do : > " + media + "/$i; done",
       "its files in " + media + " passed 50 entries"},
  };
  for (const Case& c : cases) {
    // Files left by the case before would count against this one. Each script makes the folder
    // anew, so a run also starts with a watched folder that does not exist yet.
    std::filesystem::remove_all(media);
    auto outcome = SpawnedConverterProcess().run({"sh", "-c", c.script}, limits);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->limit_passed, c.limit) << c.what;
    EXPECT_FALSE(outcome->succeeded()) << c.what;
  }
  // Within the caps nothing is said.
  std::filesystem::remove_all(media);
  auto quiet =
      SpawnedConverterProcess().run({"sh", "-c", "mkdir -p " + media + " && echo small > " + media + "/x"}, limits);
  ASSERT_TRUE(quiet.has_value()) << quiet.error();
  EXPECT_TRUE(quiet->succeeded()) << quiet->failure_text();
}

TEST_F(SpawnedProcess, ArgumentsReachTheProgramUnchangedAndStandardInputIsEmpty) {
  // Prints each argument in brackets on a line of its own, so that borders and empty arguments
  // show. The cat returns at once on empty input; with an open terminal or pipe it would wait
  // until the time-out.
  std::string prog = script("args", "printf '[%s]\\n' \"$@\"; cat; echo end");
  std::string marker = (dir_ / "created").string();
  // A shell on the way would run the touch commands, expand the "*" and could lose the empty
  // argument. The marker file would then exist, or the printed list would differ.
  auto outcome = run({prog, "two words", "$(touch " + marker + ")", "; touch " + marker, "*", ""});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->succeeded());
  EXPECT_EQ(outcome->standard_output,
            "[two words]\n[$(touch " + marker + ")]\n[; touch " + marker + "]\n[*]\n[]\nend\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(SpawnedProcess, FindsTheProgramOnTheSearchPath) {
  script("lumarq-test-tool", "echo found");
  test_support::ScopedEnv env;
  env.set("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
  auto outcome = run({"lumarq-test-tool"});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->standard_output, "found\n");

  // The name is missed by exec after the fork, yet the failure must come back as an error of run()
  // and not as the exit status of a child.
  auto missing = run({"lumarq-no-such-program"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(SpawnedProcess, DeathBySignalIsNoSuccess) {
  // "$$" is the script's own shell, so the signal hits the program itself. What it printed before
  // its death must still be in the outcome.
  auto outcome = run({script("killed", "echo partial; kill -9 $$")});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_FALSE(outcome->exited);
  EXPECT_FALSE(outcome->succeeded());
  EXPECT_EQ(outcome->standard_output, "partial\n");
}

// Looks at the state letter in /proc, as in "123 (sleep) Z 1". The search runs from the right
// because the command name may itself hold a ")". A zombie counts as gone: it was killed and just
// waits for its parent to collect it.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

TEST_F(SpawnedProcess, TimeOutKillsTheWholeProcessGroup) {
  std::string pid_file = (dir_ / "child.pid").string();
  // "$!" is the process id of the background sleep. The second sleep keeps the shell alive past
  // the time-out, so both processes are running when the group is killed.
  std::string prog = script("hang", "sleep 30 &\necho $! > " + pid_file + "\necho started\nsleep 30");
  auto outcome = run({prog}, 1000ms);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_FALSE(outcome->succeeded());

  // The program's own child was in its group and went with it.
  std::ifstream in(pid_file);
  pid_t child = 0;
  ASSERT_TRUE(in >> child);
  bool gone = false;
  // Waits at most 500 times 10 ms, about 5 s. That is far less than the child's 30 s sleep, so a
  // child that ended by itself cannot pass for a killed one.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = process_gone(child);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "process " << child << " outlived the time-out";
}

TEST_F(SpawnedProcess, TimeOutAlsoCoversAProgramThatClosedItsStreams) {
  // Both pipes reach their end at once while the program lives on, so the wait for its exit must
  // keep to the time-out as well.
  auto outcome = run({script("quiet", "exec >/dev/null 2>&1\nsleep 30")}, 300ms);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->timed_out);
}

}  // namespace
}  // namespace core::document_extractor

#include "core/document_extractor/converter_process.h"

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
    dir_.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    std::string path = (dir_ / ("bin/" + name)).string();
    ::chmod(path.c_str(), 0755);
    return path;
  }
  tl::expected<ProcessOutcome, std::string> run(const std::vector<std::string>& argv,
                                                std::chrono::milliseconds timeout = 20s) {
    return SpawnedConverterProcess().run(argv, timeout);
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
  EXPECT_EQ(outcome->standard_error, std::string(2097152, 'e'));
  EXPECT_EQ(outcome->standard_output, std::string(2097152, 'o'));
}

TEST_F(SpawnedProcess, ArgumentsReachTheProgramUnchangedAndStandardInputIsEmpty) {
  std::string prog = script("args", "printf '[%s]\\n' \"$@\"; cat; echo end");
  std::string marker = (dir_ / "created").string();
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

  auto missing = run({"lumarq-no-such-program"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(SpawnedProcess, DeathBySignalIsNoSuccess) {
  auto outcome = run({script("killed", "echo partial; kill -9 $$")});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_FALSE(outcome->exited);
  EXPECT_FALSE(outcome->succeeded());
  EXPECT_EQ(outcome->standard_output, "partial\n");
}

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
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = process_gone(child);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "process " << child << " outlived the time-out";
}

TEST_F(SpawnedProcess, TimeOutAlsoCoversAProgramThatClosedItsStreams) {
  auto outcome = run({script("quiet", "exec >/dev/null 2>&1\nsleep 30")}, 300ms);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->timed_out);
}

}  // namespace
}  // namespace core::document_extractor

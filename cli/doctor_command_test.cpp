#include "cli/doctor_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/output.h"
#include "core/test_support/scoped_env.h"
#include "core/test_support/temp_dir.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using core::records::ReindexReport;

class DoctorTest : public ::testing::Test {
 protected:
  // With HOME unset, VESK_WIKI_ROOT is the only source of a root, so a test that removes it as
  // well leaves none to find.
  DoctorTest() {
    env_.set("VESK_WIKI_ROOT", root().string());
    env_.unset("HOME");
  }

  // The fixture does not create this folder; run_doctor has to make it along with the content
  // folders.
  fs::path root() const { return dir_ / "wiki"; }

  // Stands in for prepare_wiki and the sync: opening the index creates
  // ".index", and the sync reports fixed counts.
  DoctorIndexCheck synced() const {
    // The callback holds the fixture's pointer, so it must not outlive the test. It makes ".index"
    // itself because run_doctor creates only the content folders.
    return [this]() -> CliResult<ReindexReport> {
      fs::create_directories(root() / ".index");
      // Counted so that a test can show the check was never reached.
      ++index_checks_;
      // In order: 3 scanned, 1 unchanged, 2 updated, two zeros for deleted and errors, 7 blocks
      // and 4 refs.
      return ReindexReport{3, 1, 2, 0, 0, 7, 4};
    };
  }

  // No root is passed on the command line, so the one from the environment applies.
  Cli cli_with(LlmArgs llm) const {
    Cli cli{std::nullopt, false, std::move(llm), DoctorCommand{}};
    return cli;
  }

  core::test_support::TempDir dir_;
  core::test_support::ScopedEnv env_;
  // Mutable because synced() is const and its callback counts through the const fixture pointer.
  mutable int index_checks_ = 0;
};

TEST_F(DoctorTest, HealthyWikiWithLlmOffIsOk) {
  auto report = run_doctor(cli_with(LlmArgs{}), synced());
  ASSERT_TRUE(report) << report.error().joined();

  EXPECT_TRUE(report->ok);
  EXPECT_EQ(report->wiki_root, root().string());
  // An assertion rather than an expectation: with fewer than six entries the loop below would read
  // past the end.
  ASSERT_EQ(report->directories.size(), 6u);
  const char* names[] = {"daily", "concepts", "sources", "pages", "raw", ".index"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(report->directories[i].name, names[i]);
    EXPECT_EQ(report->directories[i].path, (root() / names[i]).string());
    EXPECT_TRUE(report->directories[i].exists) << names[i];
  }
  EXPECT_TRUE(report->index.open);
  EXPECT_TRUE(report->index.synced);
  EXPECT_EQ(report->index.error, std::nullopt);
  ASSERT_TRUE(report->index.stats.has_value());
  // The counts are held as a JSON value, whose keys come out in alphabetical order and not in the
  // order of the record's fields.
  EXPECT_EQ(pretty_json(*report->index.stats),
            "{\n  \"blocks\": 7,\n  \"deleted\": 0,\n  \"errors\": 0,\n  \"refs\": 4,\n  \"scanned\": 3,\n"
            "  \"unchanged\": 1,\n  \"updated\": 2\n}");
  // The second flag is true although no base URL was given, because the default one counts as
  // configured. A disabled LLM leaves ok true and adds only the notice about the fallback.
  EXPECT_EQ(report->llm, (LlmStatus{false, true, false, false, std::nullopt, true}));
  EXPECT_EQ(report->recommendations,
            std::vector<std::string>{"LLM is disabled; ask, ingest, and maintain will use the local fallback"});

  EXPECT_EQ(doctor_report_text(*report), "doctor=ok\nwiki_root=" + root().string() +
                                             "\nindex_open=true index_synced=true\nllm_enabled=false fallback=true\n"
                                             "recommendation=LLM is disabled; ask, ingest, and maintain will use the "
                                             "local fallback");
}

TEST_F(DoctorTest, LlmSettingsDecideTheLlmPartAndOk) {
  struct Case {
    const char* what;
    LlmArgs llm;
    LlmStatus status;
    std::vector<std::string> recommendations;
    bool ok;
  };
  // When both are missing, the key's advice comes before the model's.
  const std::string key_rec = "set LUMARQ_LLM_API_KEY or --llm-api-key";
  const std::string model_rec = "set LUMARQ_LLM_MODEL or --llm-model";
  // With the switch on, ok needs a non-blank key and a non-blank model; with it off, neither
  // matters. Blanks and tabs alone count as blank, but a name such as " m " is kept untrimmed. An
  // absent base URL gets the default and is configured, while a given "  " stays blank and is not.
  const Case cases[] = {
      {"on, nothing set",
       LlmArgs{true, std::nullopt, std::nullopt, std::nullopt, 0.2f},
       LlmStatus{true, true, false, false, std::nullopt, false},
       {key_rec, model_rec},
       false},
      {"on, key and model, default base URL",
       LlmArgs{true, std::nullopt, "sk-1", "m", 0.2f},
       LlmStatus{true, true, true, true, "m", false},
       {},
       true},
      {"on, blank key",
       LlmArgs{true, std::nullopt, " \t", "m", 0.2f},
       LlmStatus{true, true, false, true, "m", false},
       {key_rec},
       false},
      {"on, blank model",
       LlmArgs{true, std::nullopt, "k", "   ", 0.2f},
       LlmStatus{true, true, true, false, std::nullopt, false},
       {model_rec},
       false},
      {"model kept with its blanks",
       LlmArgs{true, std::nullopt, "k", " m ", 0.2f},
       LlmStatus{true, true, true, true, " m ", false},
       {},
       true},
      {"blank base URL does not enter ok",
       LlmArgs{true, "  ", "k", "m", 0.2f},
       LlmStatus{true, false, true, true, "m", false},
       {},
       true},
      {"off with key and model",
       LlmArgs{false, "", "k", "m", 0.2f},
       LlmStatus{false, false, true, true, "m", true},
       {"LLM is disabled; ask, ingest, and maintain will use the local fallback"},
       true},
  };
  // All cases share one wiki root, so from the second run on the folders exist already and
  // creating them again must succeed.
  for (const Case& c : cases) {
    auto report = run_doctor(cli_with(c.llm), synced());
    ASSERT_TRUE(report) << c.what;
    EXPECT_EQ(report->llm, c.status) << c.what;
    EXPECT_EQ(report->recommendations, c.recommendations) << c.what;
    EXPECT_EQ(report->ok, c.ok) << c.what;
  }
}

TEST_F(DoctorTest, ApiKeyNeverReachesTheReport) {
  auto report = run_doctor(cli_with(LlmArgs{true, "https://h/v1", "secret-key-123", "m", 0.2f}), synced());
  ASSERT_TRUE(report);
  // Both output forms are searched, since each is built from the report in its own way.
  for (bool json : {true, false}) {
    std::ostringstream out;
    ASSERT_TRUE(print_doctor_report(json, *report, out));
    EXPECT_EQ(out.str().find("secret-key-123"), std::string::npos) << out.str();
  }
}

TEST_F(DoctorTest, FailedIndexCheckIsReportedNotReturned) {
  // The chain has two messages, the database error inside and the context outside; only the outer
  // one may appear in the report.
  DoctorIndexCheck failing = []() -> CliResult<ReindexReport> {
    return cli_fail(CliError::message("sqlite error: disk I/O error").with_context("failed to synchronize Wiki index"));
  };
  // The command itself succeeds: a broken index is a finding, shown by ok being false.
  auto report = run_doctor(cli_with(LlmArgs{}), failing);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->ok);
  EXPECT_FALSE(report->index.open);
  EXPECT_FALSE(report->index.synced);
  EXPECT_EQ(report->index.stats, std::nullopt);
  EXPECT_EQ(report->index.error, "failed to synchronize Wiki index");
  // The index was never opened, so its folder is missing too.
  EXPECT_FALSE(report->directories.back().exists);
  // Advice follows the order of the checks: index first, then folders, then LLM settings.
  EXPECT_EQ(report->recommendations,
            (std::vector<std::string>{"run `lumarq-cli reindex --full` and retry", "missing Wiki directory: .index",
                                      "LLM is disabled; ask, ingest, and maintain will use the local fallback"}));
  EXPECT_EQ(doctor_report_text(*report), "doctor=needs attention\nwiki_root=" + root().string() +
                                             "\nindex_open=false index_synced=false\n"
                                             "llm_enabled=false fallback=true\n"
                                             "recommendation=run `lumarq-cli reindex --full` and retry\n"
                                             "recommendation=missing Wiki directory: .index\n"
                                             "recommendation=LLM is disabled; ask, ingest, and maintain will use "
                                             "the local fallback");
}

// A read-only wiki: the index opened and was checked but not synced; the
// advice is not a rebuild, which could not write either.
TEST_F(DoctorTest, ReadOnlyWikiIsSaidAsSuch) {
  // An empty optional is still a successful result, which is how run_doctor tells "opened but not
  // synced" from a failed check.
  DoctorIndexCheck read_only = [this]() -> CliResult<std::optional<ReindexReport>> {
    fs::create_directories(root() / ".index");
    return std::nullopt;
  };
  auto report = run_doctor(cli_with(LlmArgs{}), read_only);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->ok);
  EXPECT_TRUE(report->index.open);
  EXPECT_FALSE(report->index.synced);
  EXPECT_EQ(report->index.stats, std::nullopt);
  // The check supplied no message, so run_doctor words this one itself from the root.
  EXPECT_EQ(report->index.error, "other: the wiki is read-only: " + root().string());
  // No folder is reported missing, because the callback made ".index".
  EXPECT_EQ(report->recommendations,
            (std::vector<std::string>{std::string(kDoctorReadOnlyAdvice),
                                      "LLM is disabled; ask, ingest, and maintain will use the local fallback"}));
}

TEST_F(DoctorTest, FolderRemovedDuringTheCheckIsMissing) {
  // Only a directory counts: a file in place of "raw" after the folders were made.
  DoctorIndexCheck replace_raw = [this]() -> CliResult<ReindexReport> {
    // Made here so that "raw" is the only folder missing.
    fs::create_directories(root() / ".index");
    // Removes the folder only because it is still empty; the file written next then takes its
    // name.
    fs::remove(root() / "raw");
    dir_.write("wiki/raw", "not a folder");
    return ReindexReport{};
  };
  auto report = run_doctor(cli_with(LlmArgs{}), replace_raw);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->ok);
  // Entry 4 is "raw". The path exists, but as a regular file, so it does not count.
  EXPECT_FALSE(report->directories[4].exists);
  // It comes first because the sync succeeded and left no index advice ahead of it.
  EXPECT_EQ(report->recommendations.front(), "missing Wiki directory: raw");
}

TEST_F(DoctorTest, UncreatableContentFolderFailsTheCommand) {
  // The file occupies the folder's path before the run, so creating the folder fails.
  dir_.write("wiki/concepts", "a file where a folder belongs");
  auto report = run_doctor(cli_with(LlmArgs{}), synced());
  ASSERT_FALSE(report);
  // The context and the operating system's error. Only the first is compared, since the second's
  // wording depends on the platform.
  ASSERT_EQ(report.error().chain().size(), 2u);
  EXPECT_EQ(report.error().outermost(), "failed to initialize wiki directories");
  // The folders come before the index check, so their failure ends the run without touching the
  // index.
  EXPECT_EQ(index_checks_, 0);
}

TEST_F(DoctorTest, NoRootAtAllFailsTheCommand) {
  // The constructor has already unset HOME, so the search for a default root fails too.
  env_.unset("VESK_WIKI_ROOT");
  auto report = run_doctor(cli_with(LlmArgs{}), synced());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().joined(), "failed to initialize wiki directories: Could not find home directory");
}

// The JSON text has no line feed of its own; printing adds exactly one.
TEST(DoctorPrintTest, JsonIsTheRecordFollowedByALineFeed) {
  DoctorReport report;
  report.wiki_root = "/w";
  std::ostringstream out;
  ASSERT_TRUE(print_doctor_report(true, report, out));
  EXPECT_EQ(out.str(), pretty_json(report) + "\n");
}

}  // namespace
}  // namespace cli

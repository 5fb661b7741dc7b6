// End-to-end runs of the two reporting commands, doctor and capabilities:
// standard output, standard error and status compared exactly.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli_runner.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Variables not named in the map keep what build_env gives them: the wiki root and LLM settings
// are absent, and HOME points at a folder that does not exist.
RunOptions env_options(std::map<std::string, std::optional<std::string>> env) {
  RunOptions options;
  options.env = std::move(env);
  return options;
}

// The order is that of the "directories" list in the report. The index folder must stay last,
// because directories_json applies its flag to the last entry.
const char* const kDirs[] = {"daily", "concepts", "sources", "pages", "raw", ".index"};
// Expected whenever the LLM is switched off, in the text and the JSON form. It is pasted into JSON
// unescaped, so it must not contain quotes or backslashes.
const std::string kFallbackRec = "LLM is disabled; ask, ingest, and maintain will use the local fallback";

// The "directories" member of the JSON form; every folder present unless
// the index folder is said to be missing.
std::string directories_json(const std::string& root, bool index_dir_exists = true) {
  std::string json = "  \"directories\": [\n";
  for (size_t i = 0; i < std::size(kDirs); ++i) {
    // With six folders, i + 1 < 6 holds for i = 0 to 4, so those always count as present. Only for
    // i = 5, the index folder, does the argument decide.
    bool exists = index_dir_exists || i + 1 < std::size(kDirs);
    // The root is inserted without escaping, so it must be a path that needs none in JSON. The
    // last entry gets no comma.
    json += std::string("    {\n      \"name\": \"") + kDirs[i] + "\",\n      \"path\": \"" + root + "/" + kDirs[i] +
            "\",\n      \"exists\": " + (exists ? "true" : "false") + "\n    }" +
            (i + 1 < std::size(kDirs) ? ",\n" : "\n");
  }
  return json + "  ],\n";
}

TEST(DoctorE2E, FreshWikiIsCreatedSyncedAndOk) {
  TempDir t;
  // The folder does not exist yet, as only its parent was made. Doctor has to create it along with
  // everything below it.
  const std::string root = t.path().string() + "/wiki";
  RunResult r = run_cli({"doctor"}, env_options({{"VESK_WIKI_ROOT", root}}));
  // The recommendation about the fallback does not spoil the result: a disabled LLM still gives
  // doctor=ok.
  EXPECT_EQ(r.out, "doctor=ok\nwiki_root=" + root +
                       "\nindex_open=true index_synced=true\nllm_enabled=false fallback=true\n"
                       "recommendation=" +
                       kFallbackRec + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  for (const char* dir : kDirs) EXPECT_TRUE(fs::is_directory(root + "/" + dir)) << dir;
  EXPECT_TRUE(fs::exists(root + "/.index/wiki.db"));
}

TEST(DoctorE2E, JsonWithLlmFromTheEnvironmentNeverShowsTheKey) {
  TempDir t;
  const std::string root = t.path().string() + "/wiki";
  // The path is relative to the temporary folder, so the page lands inside the wiki root. Its
  // heading and its paragraph make the 2 blocks expected below, and [[b]] makes the 1 ref,
  // although there is no page b.
  t.write("wiki/concepts/a.md", "# A\n\ntext [[b]]\n");
  RunResult r = run_cli({"doctor", "--json"}, env_options({{"VESK_WIKI_ROOT", root},
                                                           {"LUMARQ_LLM_ENABLED", "true"},
                                                           {"LUMARQ_LLM_API_KEY", "sk-env-secret-4711"},
                                                           {"LUMARQ_LLM_MODEL", " m1 "}}));
  // No base URL is set, yet base_url_configured is true, so having none in the environment does
  // not count as a gap. The model is printed with its blanks, exactly as it was given.
  EXPECT_EQ(r.out, "{\n  \"ok\": true,\n  \"wiki_root\": \"" + root + "\",\n" + directories_json(root) +
                       "  \"index\": {\n"
                       "    \"open\": true,\n"
                       "    \"synced\": true,\n"
                       "    \"stats\": {\n"
                       "      \"blocks\": 2,\n"
                       "      \"deleted\": 0,\n"
                       "      \"errors\": 0,\n"
                       "      \"refs\": 1,\n"
                       "      \"scanned\": 1,\n"
                       "      \"unchanged\": 0,\n"
                       "      \"updated\": 1\n"
                       "    },\n"
                       "    \"error\": null\n"
                       "  },\n"
                       "  \"llm\": {\n"
                       "    \"enabled\": true,\n"
                       "    \"base_url_configured\": true,\n"
                       "    \"api_key_configured\": true,\n"
                       "    \"model_configured\": true,\n"
                       "    \"model\": \" m1 \",\n"
                       "    \"using_fallback\": false\n"
                       "  },\n"
                       "  \"recommendations\": []\n"
                       "}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The exact comparison above already covers this. The separate check keeps the rule standing on
  // its own should the expected text be edited.
  EXPECT_EQ(r.out.find("sk-env"), std::string::npos);
}

TEST(DoctorE2E, LlmOptionsOnTheCommandLineMissingModelNeedsAttention) {
  TempDir t;
  const std::string root = t.path().string() + "/wiki";
  // The root is given before the command and the LLM options after it, so both positions are
  // exercised. The model consists of blanks only and must count as missing.
  RunResult r = run_cli({"--wiki-root", root, "doctor", "--llm-enabled", "--llm-api-key", "sk-cli-secret-0815",
                         "--llm-base-url", "   ", "--llm-model", "  "});
  // Only the model is asked for: the key is present, and the blank base URL brings no
  // recommendation. The fallback is false even with the model missing, since it follows the
  // enabled switch.
  EXPECT_EQ(r.out, "doctor=needs attention\nwiki_root=" + root +
                       "\nindex_open=true index_synced=true\nllm_enabled=true fallback=false\n"
                       "recommendation=set LUMARQ_LLM_MODEL or --llm-model\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("sk-cli-secret"), std::string::npos);

  // The second run uses the wiki that the first one created. With nothing but the switch set, key
  // and model are both missing and are recommended in that order.
  RunResult nothing = run_cli({"--wiki-root", root, "doctor"}, env_options({{"LUMARQ_LLM_ENABLED", "true"}}));
  EXPECT_EQ(nothing.out, "doctor=needs attention\nwiki_root=" + root +
                             "\nindex_open=true index_synced=true\nllm_enabled=true fallback=false\n"
                             "recommendation=set LUMARQ_LLM_API_KEY or --llm-api-key\n"
                             "recommendation=set LUMARQ_LLM_MODEL or --llm-model\n");
  EXPECT_EQ(nothing.status, 0);
}

TEST(DoctorE2E, IndexThatCannotOpenIsReportedWithStatusZero) {
  TempDir t;
  const std::string root = t.path().string() + "/wiki";
  // A file where the index folder belongs: the index cannot be opened.
  t.write("wiki/.index", "not a folder");

  RunResult text = run_cli({"doctor"}, env_options({{"VESK_WIKI_ROOT", root}}));
  // The recommendations have a fixed order: first the repair of the index, then the missing
  // folder, then the note on the fallback.
  EXPECT_EQ(text.out, "doctor=needs attention\nwiki_root=" + root +
                          "\nindex_open=false index_synced=false\nllm_enabled=false fallback=true\n"
                          "recommendation=run `lumarq-cli reindex --full` and retry\n"
                          "recommendation=missing Wiki directory: .index\n"
                          "recommendation=" +
                          kFallbackRec + "\n");
  EXPECT_EQ(text.err, "");
  // A report that finds problems is still a successful run, so scripts have to read the first line
  // or the "ok" member and not the status.
  EXPECT_EQ(text.status, 0);

  RunResult json = run_cli({"doctor", "--json"}, env_options({{"VESK_WIKI_ROOT", root}}));
  // Something named .index does exist, but it is a file, so the folder is reported with "exists":
  // false. As the index never opened, the statistics are null and not a set of zeros.
  EXPECT_EQ(json.out, "{\n  \"ok\": false,\n  \"wiki_root\": \"" + root + "\",\n" + directories_json(root, false) +
                          "  \"index\": {\n"
                          "    \"open\": false,\n"
                          "    \"synced\": false,\n"
                          "    \"stats\": null,\n"
                          "    \"error\": \"failed to open wiki index\"\n"
                          "  },\n"
                          "  \"llm\": {\n"
                          "    \"enabled\": false,\n"
                          "    \"base_url_configured\": true,\n"
                          "    \"api_key_configured\": false,\n"
                          "    \"model_configured\": false,\n"
                          "    \"model\": null,\n"
                          "    \"using_fallback\": true\n"
                          "  },\n"
                          "  \"recommendations\": [\n"
                          "    \"run `lumarq-cli reindex --full` and retry\",\n"
                          "    \"missing Wiki directory: .index\",\n"
                          "    \"" +
                          kFallbackRec +
                          "\"\n"
                          "  ]\n"
                          "}\n");
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.status, 0);
}

TEST(DoctorE2E, FolderThatCannotBeCreatedFailsWithoutReport) {
  TempDir t;
  const std::string root = t.path().string() + "/wiki";
  // A file in the place of a content folder is treated more severely than one in the place of
  // .index: the command ends with an error instead of a report.
  t.write("wiki/daily", "a file where the folder belongs");

  RunResult text = run_cli({"doctor"}, env_options({{"VESK_WIKI_ROOT", root}}));
  EXPECT_EQ(text.out, "");
  // The text form adds the system's reason, where 20 is ENOTDIR on Linux. The JSON form below
  // gives only the outer message.
  EXPECT_EQ(text.err, "error: failed to initialize wiki directories: Not a directory (os error 20)\n");
  EXPECT_EQ(text.status, 1);

  RunResult json = run_cli({"doctor", "--json"}, env_options({{"VESK_WIKI_ROOT", root}}));
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, "{\n  \"ok\": false,\n  \"error\": \"failed to initialize wiki directories\"\n}\n");
  EXPECT_EQ(json.status, 1);
  // The command stopped before it made the index folder, so a failed start leaves no index behind.
  EXPECT_FALSE(fs::exists(root + "/.index"));
}

// capabilities

struct Command {
  const char* name;
  const char* description;
  // Shown only in the JSON form, as "mutates_wiki". The text form has just the name and the
  // description.
  bool mutates;
};

// Both expected outputs are built from this table, so its order and wording must match the
// program's exactly. An entry that covers several subcommands is marked as mutating when some of
// them write, as with the pages entry. Doctor is marked too, since it creates folders and
// synchronizes the index.
const Command kCommands[] = {
    {"capabilities", "Describe CLI commands and machine-call conventions.", false},
    {"doctor", "Check Wiki directories, index synchronization, and LLM configuration.", true},
    {"init", "Create Wiki directories and initialize the local index.", true},
    {"stats", "Return indexed page, block, ref, and page-kind counts.", false},
    {"reindex", "Synchronize or fully rebuild the local Wiki index.", true},
    {"pages list/read/write/outline/get", "Read and mutate Markdown Wiki pages.", true},
    {"search", "Search pages and blocks with text, tag, kind, and property filters.", false},
    {"ask", "Answer a natural-language question from indexed Wiki citations.", false},
    {"backlinks", "List page and block references pointing to a target.", false},
    {"graph", "Return the Wiki graph or neighbors of one node.", false},
    {"review", "List blocks in the review queue.", false},
    {"health", "Report dead refs, ambiguous links, duplicate anchors, and review flags.", false},
    {"import", "Copy an external file into raw/ and extract Markdown when supported.", true},
    {"ingest", "Create an LLM-assisted persistent ingest workflow.", true},
    {"maintain", "Create an LLM-assisted persistent maintenance workflow.", true},
    {"workflows", "List, inspect, apply, cancel, or resume persistent workflows.", true},
};

std::string expected_text(const std::string& root) {
  std::string text = "lumarq-cli 1.0.0\nwiki_root=" + root + "\n";
  // One line per command, with a tab between name and description.
  for (const Command& c : kCommands) text += std::string(c.name) + "\t" + c.description + "\n";
  return text;
}

std::string expected_json(const std::string& root) {
  std::string json = "{\n  \"name\": \"lumarq-cli\",\n  \"version\": \"1.0.0\",\n  \"wiki_root\": \"" + root +
                     "\",\n  \"commands\": [\n";
  for (size_t i = 0; i < std::size(kCommands); ++i) {
    const Command& c = kCommands[i];
    // Names and descriptions go in unescaped, so the table must not hold characters that JSON
    // would escape.
    json += std::string("    {\n      \"name\": \"") + c.name + "\",\n      \"description\": \"" + c.description +
            "\",\n      \"mutates_wiki\": " + (c.mutates ? "true" : "false") + "\n    }" +
            (i + 1 < std::size(kCommands) ? ",\n" : "\n");
  }
  // This part does not depend on the table or the root. The five variables are the LUMARQ_ names
  // that cli_runner.cpp removes from the child's environment, so a new setting belongs in both
  // places.
  json +=
      "  ],\n"
      "  \"json_errors\": true,\n"
      "  \"stdin_inputs\": [\n"
      "    \"ask --stdin\",\n"
      "    \"pages write <page>\",\n"
      "    \"ingest --instructions-stdin\",\n"
      "    \"maintain --instructions-stdin\"\n"
      "  ],\n"
      "  \"llm_env\": [\n"
      "    \"LUMARQ_LLM_ENABLED\",\n"
      "    \"LUMARQ_LLM_BASE_URL\",\n"
      "    \"LUMARQ_LLM_API_KEY\",\n"
      "    \"LUMARQ_LLM_MODEL\",\n"
      "    \"LUMARQ_LLM_TEMPERATURE\"\n"
      "  ]\n"
      "}\n";
  return json;
}

// The check throws if the path does not exist, so a temporary folder that vanished would fail the
// test instead of passing as empty.
bool is_empty_dir(const std::string& path) { return fs::is_empty(path); }

TEST(CapabilitiesE2E, TextNamesTheRootGivenOnTheCommandLineAndCreatesNothing) {
  TempDir t;
  const std::string root = t.path().string() + "/wiki";
  // The root is given after the command here. It does not exist beforehand, and the parent folder
  // must still be empty afterwards: the command names the root without creating it.
  RunResult r = run_cli({"capabilities", "--wiki-root", root});
  EXPECT_EQ(r.out, expected_text(root));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(is_empty_dir(t.path()));
}

TEST(CapabilitiesE2E, JsonNamesTheRootFromTheEnvironment) {
  TempDir t;
  const std::string root = t.path().string() + "/from-env";
  // Here --json stands before the command, whereas other tests put it after; both are accepted.
  RunResult r = run_cli({"--json", "capabilities"}, env_options({{"VESK_WIKI_ROOT", root}}));
  EXPECT_EQ(r.out, expected_json(root));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(is_empty_dir(t.path()));
}

TEST(CapabilitiesE2E, DefaultRootUnderHomeIsReportedNotCreated) {
  TempDir home;
  // This HOME replaces the nonexistent one from build_env. As the root variable is removed there,
  // the program has to derive the root from the home folder.
  RunResult r = run_cli({"capabilities"}, env_options({{"HOME", home.path()}}));
  EXPECT_EQ(r.out, expected_text(home.path().string() + "/.quorix/wiki"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(is_empty_dir(home.path()));
}

TEST(CapabilitiesE2E, NoRootAtAllFails) {
  // std::nullopt removes HOME altogether, which differs from the usual folder that does not exist.
  // With neither a root nor a home there is nothing to derive a path from, and the command fails.
  RunResult text = run_cli({"capabilities"}, env_options({{"HOME", std::nullopt}}));
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "error: Could not find home directory\n");
  EXPECT_EQ(text.status, 1);

  RunResult json = run_cli({"capabilities", "--json"}, env_options({{"HOME", std::nullopt}}));
  EXPECT_EQ(json.out, "");
  // With --json the error object goes to standard error as well, so standard output stays empty on
  // failure in both forms.
  EXPECT_EQ(json.err, "{\n  \"ok\": false,\n  \"error\": \"Could not find home directory\"\n}\n");
  EXPECT_EQ(json.status, 1);
}

}  // namespace
}  // namespace e2e

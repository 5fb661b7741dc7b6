// ingest end to end: a small Markdown document imported and turned into an
// ingest task with its deterministic plan, the task's status and events,
// and the failures before and after the import.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Each test drives the command line program against a fresh wiki and checks its printed output and
// the pages on disk. The fixture puts one Markdown source beside the wiki folder, and ingest is
// run with a PATH that holds no programs. One test stops at the plan and applies it in a second
// command, another applies it at once, and the last checks what is left behind when ingest fails
// early or late. Task ids and raw page names are read from the output, since later expectations
// are built from them.
const std::string kNotes = "---\ntitle: Attention Notes\n---\n# Attention\n\nAttention weighs every token.\n";

// GoogleTest builds a new fixture object for each test, so no test sees pages or tasks from
// another.
class Ingest : public ::testing::Test {
 protected:
  void SetUp() override { wiki.dir().write("docs/notes.md", kNotes); }

  RunResult run(const std::vector<std::string>& args) {
    RunOptions options = wiki.options();
    // Writing a placeholder file makes the folder exist, so PATH names a real but empty directory.
    wiki.dir().write("emptybin/.keep", "");
    options.env["PATH"] = wiki.dir().path().string() + "/emptybin";  // no converter
    return run_cli(args, options);
  }

  // The value of `"key": "` ... `"` in pretty JSON output.
  static std::string json_text(const std::string& json, const std::string& key) {
    // The opening quote of the value is part of the search text, so a null or numeric value counts
    // as absent. The first match wins: "title" and "status" give the task's own values only while
    // these are printed ahead of those of its operations.
    const std::string start = "\"" + key + "\": \"";
    const size_t at = json.find(start);
    if (at == std::string::npos) return "<no " + key + ">";
    const size_t from = at + start.size();
    // The value ends at the next quote and escapes are not decoded, so this suits only values
    // without quotes inside.
    return json.substr(from, json.find('"', from) - from);
  }

  // The names in the raw folder.
  std::vector<std::string> raw_files() const {
    std::vector<std::string> names;
    // The directory iterator throws on a missing folder, and before a first import there may be
    // none.
    if (!fs::exists(wiki.root() + "/raw")) return names;
    for (const auto& entry : fs::directory_iterator(wiki.root() + "/raw")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  FixtureWiki wiki;
};

TEST_F(Ingest, ImportsAndPlansWithoutApplying) {
  RunResult r = run({"--json", "ingest", "docs/notes.md", "--instructions", "summarise"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string id = json_text(r.out, "id");
  const std::string page = json_text(r.out, "source_page");
  // These checks are fatal because the id and page name are used in the expectations below.
  ASSERT_TRUE(id.starts_with("wiki-ingest-")) << r.out;
  ASSERT_TRUE(page.starts_with("raw/") && page.ends_with("_notes.md")) << r.out;
  EXPECT_EQ(json_text(r.out, "title"), "Ingest Attention Notes");
  EXPECT_EQ(json_text(r.out, "status"), "awaiting_confirmation");
  EXPECT_EQ(json_text(r.out, "source_path"), "docs/notes.md");  // as typed
  EXPECT_EQ(json_text(r.out, "instructions"), "summarise");
  // The leading newline and eight spaces tie the match to a nested title. The slug attention-notes
  // comes from the front matter title, not from the heading "Attention" or the file name.
  EXPECT_NE(r.out.find("\n        \"title\": \"Create or extend sources/attention-notes.md\",\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n        \"title\": \"Create or extend concepts/attention-notes.md\",\n"), std::string::npos);
  // The seed text is the source flattened to one line, without fences or heading mark. The link
  // drops the three characters of ".md", so raw/x_notes.md would be linked as [[raw/x_notes]].
  EXPECT_NE(r.out.find(
                "\"content\": \"title: Attention Notes Attention Attention weighs every token.\\n\\nSupporting source: "
                "[[" +
                page.substr(0, page.size() - 3) + "]]\""),
            std::string::npos)
      << r.out;

  const std::string line = id + "\tingest\tawaiting_confirmation\toperations=2\tapplied=0\tfailed=0\n";
  expect_outputs(wiki,
                 {{{"workflows", "list"}, line},
                  {{"workflows", "status", id},
                   line + "1\tplanning\tIngest workflow created\n2\tawaiting_confirmation\tIngest plan ready\n"}});
  // The first event keeps the import result.
  RunResult status = wiki.run({"workflows", "status", id, "--json"});
  EXPECT_NE(status.out.find("      \"details\": {\n        \"blocks\": 2,\n        \"duplicate\": false,\n"
                            "        \"extracted_path\": null,\n        \"page_id\": \"" +
                            page + "\",\n"),
            std::string::npos)
      << status.out;
  EXPECT_FALSE(fs::exists(wiki.root() + "/sources/attention-notes.md"));

  // Applying moves the count from 0 to 2, and the list printing the same line shows that the new
  // state was stored.
  const std::string done = id + "\tingest\tcompleted\toperations=2\tapplied=2\tfailed=0\n";
  expect_outputs(wiki, {{{"workflows", "apply", id}, done}, {{"workflows", "list"}, done}});
  EXPECT_TRUE(fs::exists(wiki.root() + "/sources/attention-notes.md"));
  EXPECT_TRUE(fs::exists(wiki.root() + "/concepts/attention-notes.md"));
}

TEST_F(Ingest, AutoApplyWritesTheSourceEntryAndTheConceptSeed) {
  RunResult r = run({"ingest", "docs/notes.md", "--auto-apply"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The id is everything before the first tab of the summary line.
  const std::string id = r.out.substr(0, r.out.find('\t'));
  EXPECT_EQ(r.out, id + "\tingest\tcompleted\toperations=2\tapplied=2\tfailed=0\n");
  const std::string source = wiki.dir().read("wiki/sources/attention-notes.md");
  const std::string concept_page = wiki.dir().read("wiki/concepts/attention-notes.md");
  // Only the anchor's prefix is compared, as the rest is not known to the test.
  EXPECT_TRUE(source.starts_with("# Attention Notes ^b-")) << source;
  EXPECT_NE(source.find("\n\nImported source: [[raw/"), std::string::npos) << source;
  EXPECT_TRUE(concept_page.starts_with("# Attention Notes ^b-")) << concept_page;
  EXPECT_NE(concept_page.find("title: Attention Notes Attention Attention weighs every token."), std::string::npos)
      << concept_page;
  // The plan's pages are listed as changed, and the blocks carry their provenance.
  RunResult json = wiki.run({"--json", "workflows", "status", id});
  EXPECT_NE(json.out.find("\"pages_changed\": [\n          \"concepts/attention-notes.md\",\n          "
                          "\"sources/attention-notes.md\"\n        ],"),
            std::string::npos)
      << json.out;
  // The two outputs match only if the plain list holds no block in another review state. Two empty
  // lists would match as well, so the next check requires the concept page's heading to be there.
  expect_outputs(wiki, {{{"review", "--status", "unreviewed"}, wiki.run({"review"}).out}});
  EXPECT_NE(wiki.run({"review"}).out.find("\tconcepts/attention-notes.md:1\tAttention Notes\n"), std::string::npos);
}

TEST_F(Ingest, FailuresBeforeAndAfterTheImport) {
  RunResult missing = run({"ingest", "docs/none.md"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("error: source not found: docs/none.md")) << missing.err;
  // This holds whether the raw folder is absent or merely empty.
  EXPECT_TRUE(raw_files().empty());

  // Instructions are read after the import: the import stays, no task is made.
  RunResult unreadable = run({"ingest", "docs/notes.md", "--instructions-file", "docs/none.txt"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "error: failed to read docs/none.txt: No such file or directory (os error 2)\n");
  EXPECT_EQ(raw_files().size(), 1u);
  // With no tasks, the list prints a single newline.
  expect_outputs(wiki, {{{"workflows", "list"}, "\n"}});
}

}  // namespace
}  // namespace e2e

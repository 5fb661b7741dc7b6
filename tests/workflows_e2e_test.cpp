// maintain and the workflows subcommands on small wikis: the task made from
// the wiki's health, its status and events, apply, list, cancel and resume,
// unknown ids, text and JSON forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

// Two pages holding the same anchor; every other block is anchored.
const std::string kFirst = "# First ^b-First001\n\nkept ^b-Xy12Zq34\n";
// Goes to b.md and repeats b-Xy12Zq34, which gives maintain a duplicate anchor to fix.
const std::string kCopy = "# Copy ^b-Copy0001\n\ncopied ^b-Xy12Zq34\n";

// The tests drive a task through its states: maintain plans and waits, and the plan runs on apply,
// on resume after a failure, or at once with --auto-apply. init is not run; the first command sets
// up the index.
class Workflows : public ::testing::Test {
 protected:
  void SetUp() override {
    wiki.dir().write("wiki/pages/a.md", kFirst);
    wiki.dir().write("wiki/pages/b.md", kCopy);
  }

  // Runs maintain and returns the new task's id (the first column).
  std::string maintain(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"maintain"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = wiki.run(args);
    // EXPECT and not ASSERT: the fatal macros return without a value and so do not compile in a
    // function that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Without a tab find gives npos, and the whole output is returned as the id.
    return r.out.substr(0, r.out.find('\t'));
  }

  std::string read(const std::string& page) const { return wiki.dir().read("wiki/" + page); }

  FixtureWiki wiki;
};

TEST_F(Workflows, MaintainStatusApplyList) {
  expect_outputs(wiki, {{{"workflows", "list"}, "\n"}, {{"workflows", "list", "--json"}, "[]\n"}});
  const std::string id = maintain({"--instructions", "keep it tidy"});
  ASSERT_TRUE(id.starts_with("wiki-maintenance-")) << id;
  // The prefix takes 17 characters, so the id has 53 in all. What follows the prefix is not known
  // beforehand, hence only its length is checked.
  EXPECT_EQ(id.size(), std::string("wiki-maintenance-").size() + 36);
  // The duplicate-anchor fix of the deterministic plan, and the local
  // fallback's review recommendation (recorded, not applied).
  const std::string waiting = id + "\tmaintenance\tawaiting_confirmation\toperations=2\tapplied=0\tfailed=0\n";
  // applied stays below operations even after success, because the recommendation counts as an
  // operation but is not applied. A completed task must not be recognised by the two numbers being
  // equal.
  const std::string done = id + "\tmaintenance\tcompleted\toperations=2\tapplied=1\tfailed=0\n";
  // The cases build on each other, as each command works on the state left by the one before.
  // apply adds events 4 to 8 to the three of maintain. --limit 0 still lists the task, so zero
  // does not mean an empty list.
  expect_outputs(wiki, {
                           {{"workflows", "list"}, waiting},
                           {{"workflows", "status", id},
                            waiting + "1\tplanning\tMaintenance workflow created\n"
                                      "2\tawaiting_confirmation\tMaintenance plan ready\n"
                                      "3\tawaiting_confirmation\tLLM maintenance plan ready\n"},
                           {{"workflows", "apply", id}, done},
                           {{"workflows", "status", id},
                            done + "1\tplanning\tMaintenance workflow created\n"
                                   "2\tawaiting_confirmation\tMaintenance plan ready\n"
                                   "3\tawaiting_confirmation\tLLM maintenance plan ready\n"
                                   "4\tapplying\tWorkflow apply started\n"
                                   "5\tapplying\tApplied: Fix duplicate anchor b-Xy12Zq34\n"
                                   "6\tapplying\tRecorded manual recommendation: Review Review Wiki health report\n"
                                   "7\tverifying\tWorkflow verification started\n"
                                   "8\tcompleted\tWorkflow completed\n"},
                           // A second apply changes nothing.
                           {{"workflows", "apply", id}, done},
                           {{"workflows", "list", "--limit", "0"}, done},
                       });
  // The page met first by the scan keeps the anchor, the other got a new one,
  // and both are in the index (four blocks, none referenced).
  const bool a_kept = read("pages/a.md") == kFirst;
  // The test does not rely on the order of the scan: if a.md is unchanged, b.md must differ from
  // what was written, and otherwise a.md must.
  EXPECT_NE(read(a_kept ? "pages/b.md" : "pages/a.md"), a_kept ? kCopy : kFirst);
  expect_outputs(wiki, {{{"health"},
                         "dead_refs=0 orphans=4 duplicate_anchors=0 ambiguous_links=0 unanchored_pages=0 flagged=0 "
                         "rejected=0\n"}});
}

TEST_F(Workflows, MaintainAnchorsPagesAndFixesDuplicates) {
  wiki.dir().write("wiki/pages/plain.md", "# Plain\n\nNo anchor here.\n");
  const std::string id = maintain();
  // The three operations are the anchors for plain.md, the duplicate fix and the recommendation;
  // the first two are applied. The six orphans are the two blocks of each of the three pages.
  const std::string done = id + "\tmaintenance\tcompleted\toperations=3\tapplied=2\tfailed=0\n";
  expect_outputs(wiki, {{{"workflows", "apply", id}, done},
                        {{"health"},
                         "dead_refs=0 orphans=6 duplicate_anchors=0 ambiguous_links=0 unanchored_pages=0 flagged=0 "
                         "rejected=0\n"}});
  RunResult status = wiki.run({"workflows", "status", id});
  EXPECT_NE(status.out.find("\tapplying\tApplied: Assign anchors in pages/plain.md\n"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("\tapplying\tApplied: Fix duplicate anchor b-Xy12Zq34\n"), std::string::npos);
  const std::string plain = read("pages/plain.md");
  // The new anchors are generated, so only their place and their b- prefix are compared, while the
  // title and the text must survive as written.
  EXPECT_TRUE(plain.starts_with("# Plain ^b-")) << plain;
  EXPECT_NE(plain.find("\n\nNo anchor here. ^b-"), std::string::npos) << plain;
  // The anchored page is listed as changed; the fixed one is not.
  RunResult json = wiki.run({"--json", "workflows", "apply", id});
  // This apply meets a completed task and prints what is stored, so the results of the earlier
  // text-form apply can be read here as JSON.
  EXPECT_NE(json.out.find("\"pages_changed\": [\n      \"pages/plain.md\"\n    ],"), std::string::npos) << json.out;
}

TEST_F(Workflows, JsonForms) {
  const std::string id = maintain();
  // Must follow maintain, since the rows have to exist. Fixed times let the expected JSON below
  // include them.
  wiki.sql(
      "UPDATE wiki_workflow_tasks SET created_at = 100, updated_at = 200;"
      "UPDATE wiki_workflow_events SET created_at = 150;");
  RunResult status = wiki.run({"workflows", "status", id, "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  // A generic value: keys in byte order, "events" before "task".
  EXPECT_TRUE(
      status.out.starts_with("{\n  \"events\": [\n    {\n      \"created_at\": 150,\n      \"details\": null,\n"
                             "      \"id\": 1,\n      \"message\": \"Maintenance workflow created\",\n"))
      << status.out;
  EXPECT_NE(
      status.out.find("  \"task\": {\n    \"auto_apply\": false,\n    \"created_at\": 100,\n    \"error\": null,\n"
                      "    \"id\": \"" +
                      id + "\",\n    \"instructions\": null,\n    \"kind\": \"maintenance\",\n"),
      std::string::npos)
      << status.out;
  EXPECT_TRUE(status.out.ends_with("    \"title\": \"Wiki maintenance\",\n    \"updated_at\": 200\n  }\n}\n"))
      << status.out;

  // apply writes the task in field order.
  RunResult applied = wiki.run({"--json", "workflows", "apply", id});
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_TRUE(applied.out.starts_with("{\n  \"id\": \"" + id +
                                      "\",\n  \"kind\": \"maintenance\",\n  \"status\": \"completed\",\n"
                                      "  \"title\": \"Wiki maintenance\",\n  \"source_path\": null,\n"))
      << applied.out;
  EXPECT_NE(applied.out.find("\n        \"status\": \"applied\",\n        \"result\": {\n          \"anchor\": "
                             "\"b-Xy12Zq34\",\n          \"changed\": 1,\n"),
            std::string::npos)
      << applied.out;
  // apply must keep the creation time of 100; the value of updated_at is left open because the
  // apply may move it.
  EXPECT_NE(applied.out.find("\n  \"created_at\": 100,\n  \"updated_at\": "), std::string::npos);
}

TEST_F(Workflows, CancelAndResume) {
  const std::string id = maintain();
  const std::string waiting = id + "\tmaintenance\tawaiting_confirmation\toperations=2\tapplied=0\tfailed=0\n";
  const std::string cancelled = id + "\tmaintenance\tcancelled\toperations=2\tapplied=0\tfailed=0\n";
  // cancelled is final: apply, resume and a second cancel print the task unchanged, and the status
  // case shows only four events, so they log nothing either. resume on a waiting task does not
  // stand in for the confirmation.
  expect_outputs(wiki, {
                           // Waiting for confirmation: resume leaves it alone.
                           {{"workflows", "resume", id}, waiting},
                           {{"workflows", "cancel", id}, cancelled},
                           {{"workflows", "apply", id}, cancelled},
                           {{"workflows", "resume", id}, cancelled},
                           {{"workflows", "cancel", id}, cancelled},
                           {{"workflows", "status", id},
                            cancelled + "1\tplanning\tMaintenance workflow created\n"
                                        "2\tawaiting_confirmation\tMaintenance plan ready\n"
                                        "3\tawaiting_confirmation\tLLM maintenance plan ready\n"
                                        "4\tcancelled\tWorkflow cancelled\n"},
                       });
  // The task was cancelled before a step ran, so both pages keep the shared anchor and the next
  // maintain again plans two operations.
  EXPECT_EQ(read("pages/a.md"), kFirst);
  EXPECT_EQ(read("pages/b.md"), kCopy);

  // A task stored as failed is taken back into application by resume.
  const std::string second = maintain();
  // The failed state is set in the database, as this plan has no step that fails. cancel leaves
  // such a task failed, which is why the resume after it can still run the plan.
  wiki.sql("UPDATE wiki_workflow_tasks SET status = 'failed', error = 'stopped' WHERE id = '" + second + "';");
  expect_outputs(
      wiki,
      {{{"workflows", "cancel", second}, second + "\tmaintenance\tfailed\toperations=2\tapplied=0\tfailed=0\n"},
       {{"workflows", "resume", second}, second + "\tmaintenance\tcompleted\toperations=2\tapplied=1\tfailed=0\n"}});
  RunResult status = wiki.run({"workflows", "status", second});
  const size_t resumed = status.out.find("\tapplying\tWorkflow resumed after failure\n");
  ASSERT_NE(resumed, std::string::npos) << status.out;
  // The start of the apply must be the very next event. From the line feed that ends the resumed
  // line, +1 is the next event's number and +2 the tab after it, where the searched text begins.
  // This holds while the number has one digit.
  EXPECT_EQ(status.out.find("\tapplying\tWorkflow apply started\n"), status.out.find('\n', resumed) + 2) << status.out;
}

TEST_F(Workflows, UnknownIdsAndUnreadableTasks) {
  const std::string missing = "other: wiki workflow task not found: nope";
  // Each subcommand that takes an id must fail in the same way. The JSON form drops the "error: "
  // prefix but keeps "other: ".
  for (const char* sub : {"status", "apply", "cancel", "resume"}) {
    expect_runs(wiki, {{{"workflows", sub, "nope"}, "", "error: " + missing + "\n", 1},
                       {{"workflows", sub, "nope", "--json"}, "", json_error(missing), 1}});
  }
  // A damaged stored plan, or one that is not UTF-8 (read as "not found"
  // before): apply and resume refuse it and say why; cancel ends the task.
  struct Damage {
    // An SQL expression that goes into the UPDATE as it stands, so it brings its own quotes or
    // CAST.
    std::string plan_sql;
    std::string problem;
  };
  // In the first plan the operation is an empty object whose closing brace is the 17th character,
  // the column where the missing id is noticed. The second needs the CAST because SQLite stores
  // bytes as text without checking them, and the byte FF cannot occur in UTF-8.
  const Damage damages[] = {
      {"'{\"operations\":[{}]}'", "missing field `id` at line 1 column 17"},
      {"CAST(X'7B22FF227D' AS TEXT)", "not valid UTF-8"},
  };
  for (const Damage& d : damages) {
    const std::string id = maintain();
    wiki.sql("UPDATE wiki_workflow_tasks SET plan_json = " + d.plan_sql + " WHERE id = '" + id + "';");
    const std::string refused = "other: stored plan of workflow task " + id + " cannot be read: " + d.problem;
    for (const char* sub : {"apply", "resume"}) {
      // resume would leave a readable waiting task alone, yet here it is refused, so the plan is
      // read even when nothing would be run. The refusal keeps the state too: the listing below
      // still shows awaiting_confirmation.
      expect_runs(wiki, {{{"workflows", sub, id}, "", "error: " + refused + "\n", 1}});
    }
    // Listing and status stay lenient: the damaged plan reads as empty.
    const std::string line = id + "\tmaintenance\tawaiting_confirmation\toperations=0\tapplied=0\tfailed=0\n";
    RunResult listed = wiki.run({"workflows", "list"});
    // Searched for and not compared whole, because in the second round the task cancelled in the
    // first is listed as well.
    EXPECT_NE(listed.out.find(line), std::string::npos) << listed.out;
    EXPECT_TRUE(wiki.run({"workflows", "status", id}).out.starts_with(line));
    // cancel does not depend on the plan, so a task that can no longer be applied can still be
    // ended.
    expect_outputs(
        wiki, {{{"workflows", "cancel", id}, id + "\tmaintenance\tcancelled\toperations=0\tapplied=0\tfailed=0\n"}});
  }
  EXPECT_EQ(read("pages/b.md"), kCopy);
}

TEST_F(Workflows, MaintainInputsAndAutoApply) {
  expect_runs(wiki, {{{"maintain", "--instructions-file", "missing.txt"},
                      "",
                      "error: failed to read missing.txt: No such file or directory (os error 2)\n",
                      1}});
  // wiki.run has no way to pass standard input, so the options are filled in here and given to
  // run_cli.
  RunOptions options = wiki.options();
  options.stdin_text = "from stdin\n";
  RunResult r = run_cli({"maintain", "--instructions-stdin", "--auto-apply", "--full-reindex", "--json"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n  \"status\": \"completed\",\n"), std::string::npos) << r.out;
  // Standard input is taken whole, with its final line feed, which JSON writes as an escape.
  EXPECT_NE(r.out.find("\n  \"instructions\": \"from stdin\\n\",\n"), std::string::npos) << r.out;
  // The task reports auto_apply as false although --auto-apply was given and the task has already
  // completed.
  EXPECT_NE(r.out.find("\n  \"auto_apply\": false,\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace e2e

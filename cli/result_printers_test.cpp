/*
 * Checks the exact bytes that the result printers write, both as plain text and as pretty JSON.
 * The cases wrap a printer call in a Printer lambda, which printed() runs against a string stream
 * before handing back the text for comparison. Plain-text forms are table-driven through TextCase,
 * while the JSON forms, the init report and the task with events have tests of their own. Calls
 * that must fail skip printed(), because it expects success, and inspect the returned error
 * directly.
 */
#include "cli/result_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/test_support/scoped_env.h"

namespace cli {
namespace {

namespace rec = core::records;

using Printer = std::function<CliResult<void>(bool, std::ostream&)>;

// A failed print is recorded with its whole error chain, yet the text gathered so far is still
// returned. EXPECT_TRUE is needed here because the ASSERT macros return without a value and so do
// not compile in a function that returns a string.
std::string printed(const Printer& print, bool json) {
  std::ostringstream out;
  auto result = print(json, out);
  EXPECT_TRUE(result) << (result ? "" : result.error().joined());
  return out.str();
}

// Fills in just the fields that the backlink and review lines show; the rest of the record keeps
// its defaults.
rec::Block block(std::string id, std::string page, uint32_t line, std::string content) {
  rec::Block b;
  b.id = std::move(id);
  b.page_id = std::move(page);
  b.src_line = line;
  b.content = std::move(content);
  return b;
}

// The counts 3, 2 and 1 differ on purpose for the checks: swapped columns in the summary line
// would change the text. The update time is left unset, and the JSON test relies on it printing as
// 0.
rec::WikiWorkflowTask task() {
  rec::WikiWorkflowTask t;
  t.id = "wiki-maintenance-1";
  t.kind = rec::WikiWorkflowKind::Maintenance;
  t.status = rec::WikiWorkflowStatus::AwaitingConfirmation;
  // The operations stay default-constructed, since the summary line shows how many there are and
  // not what they hold.
  t.plan.operations.resize(3);
  t.report.applied = 2;
  t.report.failed = 1;
  return t;
}

// The name appears only in the failure message, so it can change without affecting a check.
struct TextCase {
  std::string name;
  Printer print;
  std::string text;
};

TEST(ResultPrinters, TextForms) {
  rec::AskResult answer_only;
  answer_only.answer = "Plain answer.";

  rec::AskResult cited;
  cited.answer = "It is attention.\nSecond line.";
  rec::AskCitation on_block;
  on_block.id = "c1";
  on_block.page_id = "concepts/attention.md";
  on_block.page_title = "Attention";
  // A citation with a block prints as page#block, here concepts/attention.md#b-1; on_page below
  // sets no block, so its line ends the location at the page id.
  on_block.block_id = "b-1";
  rec::AskCitation on_page;
  on_page.id = "c2";
  on_page.page_id = "pages/list.md";
  on_page.page_title = "List";
  cited.citations = {on_block, on_page};
  // Two entries, so that the "; " separator between warnings is covered.
  cited.warnings = {"first", "second"};

  rec::AskResult warned;
  warned.answer = "None found.";
  warned.warnings = {"No matching Wiki context was found."};

  rec::Backlink link;
  // The line feed inside the content is printed as it stands, so this single backlink takes up two
  // lines of output.
  link.src_block = block("b-2", "daily/d.md", 7, "see [[Attention]]\nand more");
  link.kind = rec::RefKind::PageLink;
  rec::Backlink tag;
  tag.src_block = block("b-3", "pages/p.md", 1, "#ml");
  tag.kind = rec::RefKind::Tag;

  // Values are given by position, so a field added in the middle of the struct shifts those after
  // it. The text form leaves out the values 5, 6 and 9.
  rec::WikiStats stats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  rec::ReindexReport reindex{1, 2, 3, 4, 5, 6, 7};

  rec::WikiGraph graph;
  graph.nodes.resize(3);
  graph.edges.resize(2);

  rec::WikiHealthReport health;
  // Sizes run from 1 to 7, so a count printed under the wrong label shows up in the comparison.
  health.dead_refs.resize(1);
  health.orphans.resize(2);
  health.duplicate_anchors.resize(3);
  health.ambiguous_links.resize(4);
  health.unanchored_pages.resize(5);
  health.flagged_blocks.resize(6);
  health.rejected_blocks.resize(7);

  ImportResult imported{"raw/a.pdf", "sources/a.md", "sources/a.md", false, 12, "A"};
  // With no page id the text form prints nothing after "page=", while the JSON form below prints
  // null for the same value.
  ImportResult duplicate{"raw/b.pdf", std::nullopt, std::nullopt, true, 0, ""};

  const std::vector<TextCase> cases = {
      {"stats", [&](bool j, std::ostream& o) { return print_stats(j, stats, o); },
       "pages=1 blocks=2 refs=3 dead_refs=4 concepts=7 sources=8 raw=10\n"},
      {"reindex", [&](bool j, std::ostream& o) { return print_reindex_report(j, reindex, o); },
       "scanned=1 unchanged=2 updated=3 deleted=4 errors=5 blocks=6 refs=7\n"},
      {"ask answer only", [&](bool j, std::ostream& o) { return print_ask_answer(j, answer_only, o); },
       "Plain answer.\n"},
      {"ask with sources and warnings", [&](bool j, std::ostream& o) { return print_ask_answer(j, cited, o); },
       "It is attention.\nSecond line.\n\nSources:\n[c1] concepts/attention.md#b-1 - Attention\n"
       "[c2] pages/list.md - List\n\nWarnings: first; second\n"},
      {"ask with warnings only", [&](bool j, std::ostream& o) { return print_ask_answer(j, warned, o); },
       "None found.\n\nWarnings: No matching Wiki context was found.\n"},
      {"backlinks",
       [&](bool j, std::ostream& o) {
         return print_backlinks(j, {link, tag}, o);
       },
       "page_link\tdaily/d.md:7\tsee [[Attention]]\nand more\ntag\tpages/p.md:1\t#ml\n"},
      {"no backlinks", [&](bool j, std::ostream& o) { return print_backlinks(j, {}, o); }, "\n"},
      {"graph", [&](bool j, std::ostream& o) { return print_graph(j, graph, o); }, "nodes=3 edges=2\n"},
      {"review",
       [&](bool j, std::ostream& o) {
         return print_review_queue(j, {block("b-1", "a.md", 3, "x"), block("b-2", "b.md", 9, "y")}, o);
       },
       "b-1\ta.md:3\tx\nb-2\tb.md:9\ty\n"},
      {"empty review", [&](bool j, std::ostream& o) { return print_review_queue(j, {}, o); }, "\n"},
      {"health", [&](bool j, std::ostream& o) { return print_health_report(j, health, o); },
       "dead_refs=1 orphans=2 duplicate_anchors=3 ambiguous_links=4 unanchored_pages=5 flagged=6 rejected=7\n"},
      {"empty health", [&](bool j, std::ostream& o) { return print_health_report(j, {}, o); },
       "dead_refs=0 orphans=0 duplicate_anchors=0 ambiguous_links=0 unanchored_pages=0 flagged=0 rejected=0\n"},
      {"import", [&](bool j, std::ostream& o) { return print_import_result(j, imported, o); },
       "raw=raw/a.pdf page=sources/a.md duplicate=false blocks=12\n"},
      {"import without page", [&](bool j, std::ostream& o) { return print_import_result(j, duplicate, o); },
       "raw=raw/b.pdf page= duplicate=true blocks=0\n"},
      {"workflow task", [&](bool j, std::ostream& o) { return print_workflow_task(j, task(), o); },
       "wiki-maintenance-1\tmaintenance\tawaiting_confirmation\toperations=3\tapplied=2\tfailed=1\n"},
      {"workflow tasks",
       [&](bool j, std::ostream& o) {
         return print_workflow_tasks(j, {task(), task()}, o);
       },
       "wiki-maintenance-1\tmaintenance\tawaiting_confirmation\toperations=3\tapplied=2\tfailed=1\n"
       "wiki-maintenance-1\tmaintenance\tawaiting_confirmation\toperations=3\tapplied=2\tfailed=1\n"},
      {"no workflow tasks", [&](bool j, std::ostream& o) { return print_workflow_tasks(j, {}, o); }, "\n"},
  };
  // Passing false selects the text form for the whole table.
  for (const auto& c : cases) EXPECT_EQ(printed(c.print, false), c.text) << c.name;
}

TEST(ResultPrinters, JsonFormsArePrettyWithOneLineFeed) {
  rec::Backlink link;
  link.src_block = block("b-2", "daily/d.md", 7, "x");
  // An empty list is "[]" in JSON, whereas the text form of the same list is a bare line feed.
  EXPECT_EQ(printed([](bool j, std::ostream& o) { return print_backlinks(j, {}, o); }, true), "[]\n");
  EXPECT_EQ(printed([](bool j, std::ostream& o) { return print_review_queue(j, {}, o); }, true), "[]\n");
  EXPECT_EQ(printed([](bool j, std::ostream& o) { return print_graph(j, {}, o); }, true),
            "{\n  \"nodes\": [],\n  \"edges\": []\n}\n");
  EXPECT_EQ(printed(
                [](bool j, std::ostream& o) {
                  return print_reindex_report(j, {1, 2, 3, 4, 5, 6, 7}, o);
                },
                true),
            "{\n  \"scanned\": 1,\n  \"unchanged\": 2,\n  \"updated\": 3,\n  \"deleted\": 4,\n  \"errors\": 5,\n"
            "  \"blocks\": 6,\n  \"refs\": 7\n}\n");
  ImportResult duplicate{"raw/b.pdf", std::nullopt, std::nullopt, true, 0, ""};
  EXPECT_EQ(printed([&](bool j, std::ostream& o) { return print_import_result(j, duplicate, o); }, true),
            "{\n  \"raw_path\": \"raw/b.pdf\",\n  \"extracted_path\": null,\n  \"page_id\": null,\n"
            "  \"duplicate\": true,\n  \"blocks\": 0,\n  \"title_guess\": \"\"\n}\n");
  // A task keeps its field order: "id" first, "updated_at" last.
  std::string task_json = printed([](bool j, std::ostream& o) { return print_workflow_task(j, task(), o); }, true);
  // rfind with position 0 can match only at the very start, so a result of 0 means the output
  // begins with this prefix.
  EXPECT_EQ(task_json.rfind("{\n  \"id\": \"wiki-maintenance-1\",\n  \"kind\": \"maintenance\",", 0), 0u);
  const std::string tail = ",\n  \"updated_at\": 0\n}\n";
  // The output must be at least as long as the tail, or the unsigned subtraction wraps and substr
  // throws.
  EXPECT_EQ(task_json.substr(task_json.size() - tail.size()), tail);
  // A list of tasks: an array of them in field order.
  EXPECT_EQ(printed([](bool j, std::ostream& o) { return print_workflow_tasks(j, {}, o); }, true), "[]\n");
  std::string list_json = printed([](bool j, std::ostream& o) { return print_workflow_tasks(j, {task()}, o); }, true);
  // Inside the array the task is indented by two more spaces than when printed alone, hence four
  // before its keys.
  EXPECT_EQ(list_json.rfind("[\n  {\n    \"id\": \"wiki-maintenance-1\",\n    \"kind\": \"maintenance\",", 0), 0u);
  const std::string list_tail = ",\n    \"updated_at\": 0\n  }\n]\n";
  EXPECT_EQ(list_json.substr(list_json.size() - list_tail.size()), list_tail);
}

TEST(ResultPrinters, InitReportNamesTheResolvedRoot) {
  core::test_support::ScopedEnv env;
  // The outer spaces must be gone from the printed root, while the one inside the path stays.
  env.set("VESK_WIKI_ROOT", "  /tmp/some wiki  ");
  // The init line shows 4, 3, 2 and 0 from this report; unchanged (1), blocks (9) and refs (8) are
  // not part of it.
  rec::ReindexReport report{4, 1, 3, 2, 0, 9, 8};
  EXPECT_EQ(printed([&](bool j, std::ostream& o) { return print_init_report(j, report, o); }, false),
            "Initialized wiki at /tmp/some wiki\nscanned=4 updated=3 deleted=2 errors=0\n");
  // The JSON form is the whole report and needs no root.
  env.unset("VESK_WIKI_ROOT");
  // With HOME gone as well, no default root can be worked out, which is what makes the text form
  // below fail.
  env.unset("HOME");
  // 16 is the length of the expected prefix, counting the line feed and both indent spaces.
  EXPECT_EQ(printed([&](bool j, std::ostream& o) { return print_init_report(j, report, o); }, true).substr(0, 16),
            "{\n  \"scanned\": 4");
  std::ostringstream out;
  auto failed = print_init_report(false, report, out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().joined(), "Could not find home directory");
  // The root has to be resolved before the first write, or half a report would remain here.
  EXPECT_EQ(out.str(), "");
}

TEST(ResultPrinters, TaskWithEvents) {
  rec::WikiWorkflowEvent created;
  created.id = 4;
  created.status = rec::WikiWorkflowStatus::AwaitingConfirmation;
  created.message = "created";
  rec::WikiWorkflowEvent planned = created;
  planned.id = 5;
  planned.status = rec::WikiWorkflowStatus::Failed;
  planned.message = "LLM maintenance planner failed; using deterministic plan";

  auto status = rec::json::JsonValue::object();
  // The printer receives generic JSON instead of records, so the text form depends on the task and
  // events being read back from it.
  status.set("task", rec::wiki_workflow_task_to_json_value(task()));
  auto events = rec::json::JsonValue::array();
  events.push_back(rec::wiki_workflow_event_to_json_value(created));
  events.push_back(rec::wiki_workflow_event_to_json_value(planned));
  status.set("events", events);

  // Kept without its line feed so that it serves both with event lines after it and alone.
  const std::string summary =
      "wiki-maintenance-1\tmaintenance\tawaiting_confirmation\toperations=3\tapplied=2\tfailed=1";
  EXPECT_EQ(printed([&](bool j, std::ostream& o) { return print_task_with_events(j, status, o); }, false),
            summary + "\n4\tawaiting_confirmation\tcreated\n" + "5\tfailed\t" + planned.message + "\n");
  // JSON: the generic value, keys in byte order ("events" before "task").
  std::string json = printed([&](bool j, std::ostream& o) { return print_task_with_events(j, status, o); }, true);
  EXPECT_EQ(json.rfind("{\n  \"events\": [", 0), 0u);
  // The task was set first, so finding the events ahead of it shows that insertion order is not
  // kept.
  EXPECT_LT(json.find("\"events\""), json.find("\"task\""));

  // Events that do not read back give no event lines.
  status.set("events", "not a list");
  EXPECT_EQ(printed([&](bool j, std::ostream& o) { return print_task_with_events(j, status, o); }, false),
            summary + "\n");

  // A task that does not read back fails with the reader's message.
  auto no_task = rec::json::JsonValue::object();
  no_task.set("events", rec::json::JsonValue::array());
  std::ostringstream out;
  auto failed = print_task_with_events(false, no_task, out);
  ASSERT_FALSE(failed);
  // A substring is enough, as the reader's message may carry further detail around it.
  EXPECT_NE(failed.error().outermost().find("expected struct WikiWorkflowTask"), std::string::npos)
      << failed.error().outermost();
  EXPECT_EQ(out.str(), "");
}

TEST(ResultPrinters, FailedWriteIsAnError) {
  std::ostringstream out;
  // With badbit set, insertions into the stream write nothing and raise no exception, so the
  // printer must look at the stream state to notice the failure.
  out.setstate(std::ios::badbit);
  auto result = print_graph(false, {}, out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "failed to write to standard output");
}

}  // namespace
}  // namespace cli

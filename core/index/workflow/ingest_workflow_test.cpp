/*
 * Checks the ingest workflow from its text helpers up to stored tasks. The first tests call
 * slugify, ingest_excerpt and resolve_source_page directly with tables of inputs. The fixture
 * tests run create_ingest_workflow against a wiki and compare the returned task, its stored copy,
 * its events and the plan's exact texts and JSON. The last ones cover rejected pages and a source
 * that is no regular file.
 */
#include "core/index/workflow/ingest_workflow.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/index/workflow/plan_application.h"
#include "core/index/workflow/task_store.h"
#include "core/index/workflow/workflow_test_util.h"
#include "core/records/json/json_writer.h"

namespace core::index::workflow {
namespace {

using records::WikiWorkflowStatus;
using records::WikiWorkflowStepStatus;
using records::json::JsonValue;
using records::json::parse_json;

// The compact form lets a whole payload be compared with one string, so an added, dropped or
// renamed member shows up as a difference.
std::string compact(const JsonValue& value) {
  return records::json::to_json_text(value, records::json::JsonStyle::Compact);
}

// The table covers case folding, runs of other characters, the trim, the 80-character cut and the
// fallback. In "\xC3\x84rger" the two bytes of the first letter make one "-", which the trim
// removes. For 79 letters and " b" the cut comes after the trim, so the slug keeps its final "-".
TEST(IngestTextTest, Slugs) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hello, World!", "hello-world"},
      {"--A--B--", "a-b"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {"\xC3\x84rger", "rger"},
      {"Extracted from Deep Learning.pdf", "extracted-from-deep-learning-pdf"},
      {"?!.", "imported-source"},
      {"\xC3\x84\xC3\x96", "imported-source"},
      {"", "imported-source"},
      {std::string(79, 'a') + " b", std::string(79, 'a') + "-"},
      {"--", "imported-source"},
      {"Ünïcode Straße", "n-code-stra-e"},
      {"  Deep   Learning 101 ", "deep-learning-101"},
  };
  // The input is printed on failure, since many rows share the same expected slug.
  for (const auto& [text, slug] : cases) EXPECT_EQ(slugify(text), slug) << text;
}

TEST(IngestTextTest, Excerpts) {
  // The fence lines and "source::" are skipped, but "title: x" between the fences is ordinary text
  // to the excerpt.
  EXPECT_EQ(ingest_excerpt("---\ntitle: x\n---\nsource:: a.pdf\n## Extracted Content\nHello\n"),
            "title: x Extracted Content Hello");
  // One heading mark without text gives a single empty part, so the join is empty and the fallback
  // is used. The next case has two such parts, and the blank between them already counts as text.
  EXPECT_EQ(ingest_excerpt("\r\n  # \r\n"), "Imported content needs manual summarization.");
  EXPECT_EQ(ingest_excerpt("#\n###\n"), " ");  // two empty parts
  EXPECT_EQ(ingest_excerpt(""), "Imported content needs manual summarization.");
  EXPECT_EQ(ingest_excerpt("method:: x\nformat:: y\n---\n"), "Imported content needs manual summarization.");
  EXPECT_EQ(ingest_excerpt("#\nText"), " Text");  // an empty part still takes its blank

  // Lines stop once the join passes 420 characters; the join is cut to 500.
  const std::string line(200, 'x');
  // The running count is 200, 401 and then 602, which passes 420, so the fourth line is not read.
  // The expected text is the join of three lines, cut to 500.
  const std::string text = line + "\n" + line + "\n" + line + "\n" + line + "\n";
  EXPECT_EQ(ingest_excerpt(text), (line + " " + line + " " + line).substr(0, 500));
  // 200 + 1 + 219 is exactly 420, which does not pass the limit, so "last" is still joined. With
  // one more "y" it would be left out.
  const std::string short_lines = line + "\n" + std::string(219, 'y') + "\nlast\n";
  EXPECT_EQ(ingest_excerpt(short_lines), line + " " + std::string(219, 'y') + " last");
  // Characters, not bytes: 500 two-byte letters stay whole.
  std::string umlauts;
  // 600 letters are 1200 bytes on one line; the first 500 letters are the 1000 bytes expected
  // below.
  for (int i = 0; i < 600; ++i) umlauts += "\xC3\xA4";
  EXPECT_EQ(ingest_excerpt(umlauts), umlauts.substr(0, 1000));
}

// Fixes the order of precedence: the request's own page, then "page_id", then "extracted_path".
TEST(IngestTextTest, SourcePageResolution) {
  struct Case {
    std::optional<std::string> source_page;
    const char* details;  // JSON text, or nullptr
    std::optional<std::string> expected;
  };
  // The blank page of the first row gives way to the details, while the last row keeps its outer
  // blanks and wins over "page_id". In the second row a null "page_id" hides a usable
  // "extracted_path", because only a missing member lets the second one be tried.
  const Case cases[] = {
      {" \t", R"({"page_id":"raw/20240101_120000_a.pdf.md"})", "raw/20240101_120000_a.pdf.md"},
      {std::nullopt, R"({"page_id":null,"extracted_path":"raw/x.md"})", std::nullopt},
      {std::nullopt, R"({"extracted_path":"raw/x.md"})", "raw/x.md"},
      {std::nullopt, R"({"page_id":7})", std::nullopt},
      {std::nullopt, nullptr, std::nullopt},
      {" pages/a.md ", R"({"page_id":"raw/b.md"})", " pages/a.md "},
  };
  for (const Case& c : cases) {
    IngestWorkflowRequest request;
    request.source_page = c.source_page;
    // The parse result is dereferenced unchecked, so each row's details must be valid JSON.
    if (c.details) request.import_details = *parse_json(c.details);
    EXPECT_EQ(resolve_source_page(request), c.expected) << (c.details ? c.details : "no details");
  }
}

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class IngestWorkflowTest : public test_util::WorkflowFixture {};

// Follows one import all the way: the task's fields, the stored copy, the two events and both
// operations.
TEST_F(IngestWorkflowTest, DeterministicPlanFromAnImportedPage) {
  // The heading in this page gives the indexed title, which decides the slug of both target pages.
  // The front matter and the "source::" line are there to show what the excerpt keeps and skips.
  index_page("raw/20240101_120000_notes.md",
             "---\nauthor: Ann\n---\nsource:: notes.pdf\n# Extracted from Deep Learning.pdf\n\nHello\n");
  IngestWorkflowRequest request;
  request.source_path = "notes.pdf";
  // Differs from the page's heading on purpose: it appears in the task title only, not in the page
  // names checked below.
  request.title = "Deep Learning";
  request.instructions = "focus";
  request.import_details = *parse_json(R"({"page_id":"raw/20240101_120000_notes.md","blocks":2})");
  // The request is passed as a copy, so its import details are still there to compare with the
  // first event.
  auto task = create_ingest_workflow(wiki(), request);
  ASSERT_TRUE(task) << task.error().message();
  EXPECT_TRUE(task->id.starts_with("wiki-ingest-")) << task->id;
  EXPECT_EQ(task->kind, records::WikiWorkflowKind::Ingest);
  // auto_apply is left at false, so the finished plan waits for confirmation.
  EXPECT_EQ(task->status, WikiWorkflowStatus::AwaitingConfirmation);
  EXPECT_EQ(task->title, "Ingest Deep Learning");
  EXPECT_EQ(task->source_path, "notes.pdf");
  EXPECT_EQ(task->source_page, "raw/20240101_120000_notes.md");
  EXPECT_EQ(task->instructions, "focus");
  // The returned task must equal the one read back from the store, field for field.
  EXPECT_EQ(*get_task(wiki(), task->id), *task);
  EXPECT_EQ(event_lines(task->id),
            (std::vector<std::string>{"planning Ingest workflow created", "awaiting_confirmation Ingest plan ready"}));
  auto events = list_task_events(wiki(), task->id);
  // The first event carries the import result, the second the plan as JSON.
  EXPECT_EQ((*events)[0].details, request.import_details);
  EXPECT_EQ((*events)[1].details, records::json::to_json_value(task->plan));

  const auto& plan = task->plan;
  EXPECT_EQ(plan.summary,
            "Plan to organize raw/20240101_120000_notes.md into one source page and one concept seed. Agents may "
            "inspect and add more write-block operations in later workflow versions.");
  EXPECT_EQ(plan.warnings, std::vector<std::string>{"This deterministic plan is intentionally conservative; "
                                                    "synthesized concept detail should be reviewed or extended by an "
                                                    "agent before approval."});
  ASSERT_EQ(plan.operations.size(), 2u);
  const auto& summary = plan.operations[0];
  EXPECT_EQ(summary.id, "source-summary");
  EXPECT_EQ(summary.action, "write-block");
  EXPECT_EQ(summary.title, "Create or extend sources/extracted-from-deep-learning-pdf.md");
  EXPECT_EQ(summary.description, "Create a source page entry grounded in the imported raw Markdown.");
  EXPECT_TRUE(summary.requires_confirmation);
  EXPECT_EQ(summary.status, WikiWorkflowStepStatus::Pending);
  // The part of the meta that heading and paragraph have in common; only the locator that follows
  // it differs.
  const std::string meta_tail =
      R"("model_id":null,"review_note":null,"reviewed_at":null,"reviewed_by":null,"source":"direct_extract",)"
      R"("source_doc":"raw/20240101_120000_notes.md",)";
  // The full payload is spelled out once, here. The child repeats the page and position of its
  // heading, and the link has lost the ".md" that "source_doc" keeps.
  EXPECT_EQ(
      compact(summary.payload),
      R"({"children":[{"children":[],"code_lang":null,"content":"Imported source: [[raw/20240101_120000_notes]]",)"
      R"("dry_run":false,"expected_hash":null,"heading_level":null,"kind":"paragraph","media_path":null,)"
      R"("meta":{"agent_session_id":null,"clear_review_note":false,"confidence":1.0,)" +
          meta_tail +
          R"("source_locator":"imported document","verification":"unreviewed"},)"
          R"("page":"sources/extracted-from-deep-learning-pdf.md","parent":null,"position":{"type":"last"},)"
          R"("properties":[["source_doc","raw/20240101_120000_notes.md"],["source_locator","imported document"]]}],)"
          R"("code_lang":null,"content":"Extracted from Deep Learning.pdf","dry_run":false,"expected_hash":null,)"
          R"("heading_level":1,"kind":"heading","media_path":null,)"
          R"("meta":{"agent_session_id":null,"clear_review_note":false,"confidence":1.0,)" +
          meta_tail +
          R"("source_locator":"document title","verification":"unreviewed"},)"
          R"("page":"sources/extracted-from-deep-learning-pdf.md","parent":null,"position":{"type":"last"},)"
          R"("properties":[["source_doc","raw/20240101_120000_notes.md"],["status","imported"]]})");

  const auto& seed = plan.operations[1];
  EXPECT_EQ(seed.id, "concept-seed");
  EXPECT_EQ(seed.title, "Create or extend concepts/extracted-from-deep-learning-pdf.md");
  EXPECT_EQ(seed.description, "Create a reusable concept seed that an agent can refine with more specific claims.");
  // The seed is checked member by member, only where it differs from the summary.
  EXPECT_EQ(compact(*seed.payload.find("properties")),
            R"([["source","[[raw/20240101_120000_notes]]"],["status","draft"]])");
  // The confidence is held as a float, so 0.6 is written with the digits it has when widened to a
  // double.
  EXPECT_EQ(compact(*seed.payload.find("meta")),
            R"({"agent_session_id":null,"clear_review_note":false,"confidence":0.6000000238418579,)"
            R"("model_id":null,"review_note":null,"reviewed_at":null,"reviewed_by":null,"source":"llm_generated",)"
            R"("source_doc":"raw/20240101_120000_notes.md","source_locator":"document summary",)"
            R"("verification":"unreviewed"})");
  const JsonValue& child = seed.payload.find("children")->as_array()[0];
  // "author: Ann" comes from between the front matter fences and the heading has lost its "#". The
  // three remaining lines are joined with single blanks, and the link follows after an empty line.
  EXPECT_EQ(child.find("content")->as_string(),
            "author: Ann Extracted from Deep Learning.pdf Hello\n\nSupporting source: "
            "[[raw/20240101_120000_notes]]");
  EXPECT_EQ(compact(*child.find("properties")),
            R"([["source_doc","raw/20240101_120000_notes.md"],["source_locator","summary excerpt"]])");
  EXPECT_EQ(child.find("meta")->find("source_locator")->as_string(), "summary excerpt");
}

// Covers the order in which the task title is chosen and the base title that the plan derives from
// it when the page is not in the index.
TEST_F(IngestWorkflowTest, TitlesAndBaseTitles) {
  struct Case {
    std::optional<std::string> title;
    std::optional<std::string> source_page;
    std::optional<std::string> source_path;
    std::string task_title;
    std::string first_op_title;  // "" for the plan without a source page
  };
  // Row two has no title, so the source page wins over the source path; its name, "raw/notes.md",
  // becomes the slug "raw-notes-md". Row three has the prefix twice in its task title, and the
  // base title loses both, leaving "notes".
  const Case cases[] = {
      // An empty title counts as present; the page is not indexed: slug of "".
      {"", "raw/a.md.md", std::nullopt, "Ingest ", "Create or extend sources/imported-source.md"},
      {std::nullopt, "raw/notes.md", "x.pdf", "Ingest raw/notes.md", "Create or extend sources/raw-notes-md.md"},
      {"Ingest notes", "raw/n.md", std::nullopt, "Ingest Ingest notes", "Create or extend sources/notes.md"},
      {std::nullopt, std::nullopt, "x.pdf", "Ingest x.pdf", ""},
      {std::nullopt, std::nullopt, std::nullopt, "Ingest source", ""},
  };
  for (const Case& c : cases) {
    // None of the named pages is created in this test, so every plan is made from empty page text,
    // and creation must still succeed.
    IngestWorkflowRequest request;
    request.title = c.title;
    request.source_page = c.source_page;
    request.source_path = c.source_path;
    auto task = create_ingest_workflow(wiki(), request);
    ASSERT_TRUE(task) << c.task_title << ": " << task.error().message();
    EXPECT_EQ(task->title, c.task_title);
    if (c.first_op_title.empty()) {
      EXPECT_FALSE(task->source_page);
      EXPECT_EQ(task->plan.summary,
                "No imported Markdown page was produced. The workflow is recorded for manual follow-up.");
      EXPECT_EQ(task->plan.warnings, std::vector<std::string>{"No source_page is available."});
      ASSERT_EQ(task->plan.operations.size(), 1u);
      // The whole operation is compared with what manual_operation builds, so its defaults are
      // covered as well.
      EXPECT_EQ(task->plan.operations[0],
                manual_operation("inspect-source", "Inspect source manually",
                                 "The source did not produce an indexed Markdown page. Inspect the raw import before "
                                 "organizing knowledge."));
      // A plan with nothing but a manual step can be applied, and the task ends as completed.
      auto applied = apply_task(wiki(), task->id);
      ASSERT_TRUE(applied) << applied.error().message();
      EXPECT_EQ(applied->status, WikiWorkflowStatus::Completed);
    } else {
      ASSERT_EQ(task->plan.operations.size(), 2u);
      EXPECT_EQ(task->plan.operations[0].title, c.first_op_title);
    }
  }
  // The link target loses every trailing ".md".
  IngestWorkflowRequest request;
  request.source_page = "raw/a.md.md";
  auto task = create_ingest_workflow(wiki(), request);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->plan.operations[0].payload.find("children")->as_array()[0].find("content")->as_string(),
            "Imported source: [[raw/a]]");
}

// One page fails for its extension, the other for leaving the wiki through "..". Both messages
// must come back unchanged from validate_page_path.
TEST_F(IngestWorkflowTest, InvalidSourcePagesStoreNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"raw/x.zip", "other: page must be a markdown file: raw/x.zip"},
      {"../x.md", "other: invalid page path: ../x.md"},
  };
  for (const auto& [page, message] : cases) {
    IngestWorkflowRequest request;
    request.source_page = page;
    auto task = create_ingest_workflow(wiki(), request);
    ASSERT_FALSE(task);
    EXPECT_EQ(task.error().message(), message);
  }
  // Looked at after both attempts: the list is empty only if the page is checked before anything
  // is stored.
  EXPECT_TRUE(list_tasks(wiki(), 10)->empty());
}

// The source page is read as pages are: a FIFO in its place (or a file past
// the read limit) is no text, where the plan used to wait for a writer that
// never comes.
TEST_F(IngestWorkflowTest, ASourcePageThatIsNoRegularFileIsReadAsNoText) {
  // The empty regular file is the yardstick: its plan is what a page without text must give.
  write("raw/empty.md", "");
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo((root() / "raw/pipe.md").c_str(), 0600), 0);
  std::vector<std::string> plans;
  for (const std::string stem : {"raw/empty", "raw/pipe"}) {
    IngestWorkflowRequest request;
    request.source_page = stem + ".md";
    // The same title for both makes the slugs equal, which leaves the source's own name as the
    // only expected difference.
    request.title = "Same";
    auto task = create_ingest_workflow(wiki(), request);
    ASSERT_TRUE(task) << task.error().message();
    std::string plan = compact(records::json::to_json_value(task->plan));
    // Replaces the name wherever the plan mentions it, in links, properties and meta. The loop
    // ends because "SRC" does not contain the name again.
    for (size_t at; (at = plan.find(stem)) != std::string::npos;) plan.replace(at, stem.size(), "SRC");
    plans.push_back(plan);
  }
  EXPECT_EQ(plans[0], plans[1]);
}

}  // namespace
}  // namespace core::index::workflow

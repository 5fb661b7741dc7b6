#pragma once
// Ingest tasks: one imported document turned into a stored task with a
// deterministic, conservative plan. From the page the import produced (the
// source page S) the plan proposes two block writes, each a heading with one
// paragraph under it, with provenance: a source entry in
// "sources/{slug}.md" and a concept seed in "concepts/{slug}.md". Without a
// source page it only records a manual recommendation to inspect the source.
// The texts below are stored in plans: do not change them.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/json/json_value.h"
#include "core/records/workflow_plan.h"
#include "core/records/workflow_task.h"
#include "core/wiki_index.h"

namespace core::index::workflow {

struct IngestWorkflowRequest {
  std::optional<std::string> source_path;  // the imported file as the user named it
  std::optional<std::string> source_page;  // the page made from it; blank: taken from import_details
  std::optional<std::string> title;        // for the task title
  std::optional<std::string> instructions;
  std::optional<records::json::JsonValue> import_details;  // the import result as a JSON value
  bool auto_apply = false;
};

// The source page: the request's own when it is not blank (kept untrimmed);
// else the import details' "page_id" member when there is one, or only when
// there is none their "extracted_path", when that member is a string.
std::optional<std::string> resolve_source_page(const IngestWorkflowRequest& request);

// 1. resolve_source_page, checked with validate_page_path (its Other error
//    is returned and nothing is stored);
// 2. the task "wiki-ingest-{uuid}", titled "Ingest {}" with the first of:
//    the request's title (an empty one counts), the source page, the source
//    path, "source"; stored through create_task (task_creation.h) with the
//    events "Ingest workflow created" (details: import_details) and "Ingest
//    plan ready", the plan from deterministic_ingest_plan.
// Fails with Io when no task id can be made.
[[nodiscard]] base::WikiResult<records::WikiWorkflowTask> create_ingest_workflow(const WikiIndex& wiki,
                                                                                 IngestWorkflowRequest request);

// The plan for `task`: without a source page one manual operation
// "inspect-source"; with one, the "source-summary" and "concept-seed"
// write-block operations. The base title is the indexed page's title
// (trimmed) or else the task title without its leading "Ingest "; an
// unreadable page file counts as empty text. Never fails.
records::WikiWorkflowPlan deterministic_ingest_plan(const WikiIndex& wiki, const records::WikiWorkflowTask& task);

// A page text's excerpt for the concept seed: its lines trimmed, empty ones
// and those starting with "---", "source::", "method::" or "format::"
// skipped, leading "#" removed, joined with blanks (no more lines once the
// join exceeds 420 characters) and cut to 500 characters; "Imported content
// needs manual summarization." when nothing is left. Characters are Unicode
// scalar values. Precondition: valid UTF-8.
std::string ingest_excerpt(std::string_view page_text);

// ASCII letters lower-cased, digits kept, each run of other characters one
// "-", "-" trimmed from both ends, then the first 80 characters;
// "imported-source" when nothing is left.
std::string slugify(std::string_view text);

}  // namespace core::index::workflow

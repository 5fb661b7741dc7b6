#pragma once
// The printers of command results. Each writes one result to `out` once: with
// `json` the record's pretty JSON form (two-space indentation) and one line
// feed, otherwise its text form and one line feed. A list prints one line per
// element joined by line feeds, so an empty list prints one empty line.
// Enumerations print by their snake_case names, booleans as "true"/"false",
// texts unquoted (a content with line feeds spans several lines).
//
// Errors: a failed write ("failed to write to standard output", output.h);
// print_init_report also fails when the wiki root cannot be resolved, and
// print_task_with_events when its task cannot be read back.

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/import_result.h"
#include "core/records/ask_result.h"
#include "core/records/backlink.h"
#include "core/records/block.h"
#include "core/records/graph.h"
#include "core/records/health_report.h"
#include "core/records/json/json_value.h"
#include "core/records/reindex_report.h"
#include "core/records/wiki_stats.h"
#include "core/records/workflow_task.h"
#include "core/wiki_root.h"

namespace cli {

// init: "Initialized wiki at {root}\nscanned={} updated={} deleted={} errors={}",
// the root resolved again from --wiki-root (`wiki_root`, as typed) or the
// environment (core::resolve_wiki_root).
[[nodiscard]] CliResult<void> print_init_report(bool json, const core::records::ReindexReport& report,
                                                std::ostream& out, const core::RootOverride& wiki_root = std::nullopt);

// stats: "pages={} blocks={} refs={} dead_refs={} concepts={} sources={} raw={}".
[[nodiscard]] CliResult<void> print_stats(bool json, const core::records::WikiStats& stats, std::ostream& out);

// reindex: "scanned={} unchanged={} updated={} deleted={} errors={} blocks={} refs={}".
[[nodiscard]] CliResult<void> print_reindex_report(bool json, const core::records::ReindexReport& report,
                                                   std::ostream& out);

// ask: the answer; then, with citations, an empty line, "Sources:" and one
// "[{id}] {page}#{block} - {title}" per citation (the page alone without a
// block); then, with warnings, an empty line and "Warnings: " with the
// warnings joined by "; ".
[[nodiscard]] CliResult<void> print_ask_answer(bool json, const core::records::AskResult& result, std::ostream& out);

// backlinks: "{kind}\t{page}:{line}\t{content}" per backlink, from its source block.
[[nodiscard]] CliResult<void> print_backlinks(bool json, const std::vector<core::records::Backlink>& backlinks,
                                              std::ostream& out);

// graph: "nodes={} edges={}".
[[nodiscard]] CliResult<void> print_graph(bool json, const core::records::WikiGraph& graph, std::ostream& out);

// review: "{block}\t{page}:{line}\t{content}" per block.
[[nodiscard]] CliResult<void> print_review_queue(bool json, const std::vector<core::records::Block>& blocks,
                                                 std::ostream& out);

// health: "dead_refs={} orphans={} duplicate_anchors={} ambiguous_links={}
// unanchored_pages={} flagged={} rejected={}" (one line), the list lengths.
[[nodiscard]] CliResult<void> print_health_report(bool json, const core::records::WikiHealthReport& report,
                                                  std::ostream& out);

// import: "raw={} page={} duplicate={} blocks={}", the page empty when absent.
[[nodiscard]] CliResult<void> print_import_result(bool json, const ImportResult& result, std::ostream& out);

// "{id}\t{kind}\t{status}\toperations={}\tapplied={}\tfailed={}": the number
// of planned operations and the report's applied and failed counts.
std::string task_summary_line(const core::records::WikiWorkflowTask& task);

// workflows list: the tasks as a JSON array (each in field order), or one
// summary line per task.
[[nodiscard]] CliResult<void> print_workflow_tasks(bool json, const std::vector<core::records::WikiWorkflowTask>& tasks,
                                                   std::ostream& out);

// ingest, maintain, workflows apply/cancel/resume: the task in field order,
// or its summary line.
[[nodiscard]] CliResult<void> print_workflow_task(bool json, const core::records::WikiWorkflowTask& task,
                                                  std::ostream& out);

// workflows status: `status` is an object with the members "task" and
// "events" (value trees). JSON: the object as it is (keys sorted). Text: the
// task's summary line, then "{id}\t{status}\t{message}" per event. Fails with
// the JSON reader's message when "task" does not read as a task; "events"
// that do not read as a list of events give no event lines.
[[nodiscard]] CliResult<void> print_task_with_events(bool json, const core::records::json::JsonValue& status,
                                                     std::ostream& out);

}  // namespace cli

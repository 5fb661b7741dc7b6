/*
 * Turns command results into JSON or into compact text. Most printers give print_record both the
 * record and a lambda that builds the text form. Workflow tasks instead go through a JsonWriter
 * directly, or through the shared summary line that starts every text view of a task. Text is
 * assembled completely before it is written, so a failure met while building it, such as a root
 * that cannot be resolved, leaves the output untouched.
 */
#include "cli/result_printers.h"

#include <fmt/format.h>

#include "cli/output.h"
#include "core/records/enums.h"
#include "core/records/json/json_writer.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

using core::records::to_text;

// "{first}\t{page}:{line}\t{content}": the list line of a block.
std::string block_line(std::string_view first, const core::records::Block& block) {
  return fmt::format("{}\t{}:{}\t{}", first, block.page_id, block.src_line, block.content);
}

}  // namespace

CliResult<void> print_init_report(bool json, const core::records::ReindexReport& report, std::ostream& out,
                                  const core::RootOverride& wiki_root) {
  // JSON output returns before the root is looked up, so an unresolvable root can fail only the
  // text form.
  if (json) return write_json_output(out, report);
  auto root = lift(core::resolve_wiki_root(wiki_root));
  if (!root) return cli_fail(std::move(root.error()));
  return write_output_line(
      out, fmt::format("Initialized wiki at {}\nscanned={} updated={} deleted={} errors={}",
                       core::path_to_display(*root), report.scanned, report.updated, report.deleted, report.errors));
}

CliResult<void> print_stats(bool json, const core::records::WikiStats& stats, std::ostream& out) {
  return print_record(json, stats, out, [&] {
    return fmt::format("pages={} blocks={} refs={} dead_refs={} concepts={} sources={} raw={}", stats.pages,
                       stats.blocks, stats.refs, stats.dead_refs, stats.concepts, stats.sources, stats.raw);
  });
}

CliResult<void> print_reindex_report(bool json, const core::records::ReindexReport& report, std::ostream& out) {
  return print_record(json, report, out, [&] {
    return fmt::format("scanned={} unchanged={} updated={} deleted={} errors={} blocks={} refs={}", report.scanned,
                       report.unchanged, report.updated, report.deleted, report.errors, report.blocks, report.refs);
  });
}

CliResult<void> print_ask_answer(bool json, const core::records::AskResult& result, std::ostream& out) {
  return print_record(json, result, out, [&] {
    // An empty string in this list becomes a blank line once the lines are joined. An answer "Yes"
    // with one citation (id 1, page "p", block "b2", title "T") gives "Yes", a blank line,
    // "Sources:" and "[1] p#b2 - T". Without citations or warnings the answer stands alone.
    std::vector<std::string> lines{result.answer};
    if (!result.citations.empty()) {
      lines.emplace_back();
      lines.emplace_back("Sources:");
      for (const auto& citation : result.citations) {
        std::string location =
            citation.block_id ? fmt::format("{}#{}", citation.page_id, *citation.block_id) : citation.page_id;
        lines.push_back(fmt::format("[{}] {} - {}", citation.id, location, citation.page_title));
      }
    }
    if (!result.warnings.empty()) {
      lines.emplace_back();
      lines.push_back(fmt::format("Warnings: {}", fmt::join(result.warnings, "; ")));
    }
    return join_lines(lines);
  });
}

CliResult<void> print_backlinks(bool json, const std::vector<core::records::Backlink>& backlinks, std::ostream& out) {
  return print_record(json, backlinks, out, [&] {
    std::vector<std::string> lines;
    for (const auto& backlink : backlinks) lines.push_back(block_line(to_text(backlink.kind), backlink.src_block));
    return join_lines(lines);
  });
}

CliResult<void> print_graph(bool json, const core::records::WikiGraph& graph, std::ostream& out) {
  // The text form reduces the graph to two sizes; the nodes and edges themselves appear only in
  // the JSON form.
  return print_record(json, graph, out,
                      [&] { return fmt::format("nodes={} edges={}", graph.nodes.size(), graph.edges.size()); });
}

CliResult<void> print_review_queue(bool json, const std::vector<core::records::Block>& blocks, std::ostream& out) {
  return print_record(json, blocks, out, [&] {
    std::vector<std::string> lines;
    // The block's own id fills the leading column, where the backlink list puts the kind of link.
    for (const auto& block : blocks) lines.push_back(block_line(block.id, block));
    return join_lines(lines);
  });
}

CliResult<void> print_health_report(bool json, const core::records::WikiHealthReport& report, std::ostream& out) {
  return print_record(json, report, out, [&] {
    // Only lengths are shown, so two orphans print as "orphans=2"; finding out which entries they
    // are takes the JSON form.
    return fmt::format(
        "dead_refs={} orphans={} duplicate_anchors={} ambiguous_links={} unanchored_pages={} flagged={} rejected={}",
        report.dead_refs.size(), report.orphans.size(), report.duplicate_anchors.size(), report.ambiguous_links.size(),
        report.unanchored_pages.size(), report.flagged_blocks.size(), report.rejected_blocks.size());
  });
}

CliResult<void> print_import_result(bool json, const ImportResult& result, std::ostream& out) {
  return print_record(json, result, out, [&] {
    // The fallback keeps every key in place: without a page id the line reads "page=
    // duplicate=false" in the middle rather than dropping the key.
    return fmt::format("raw={} page={} duplicate={} blocks={}", result.raw_path, result.page_id.value_or(""),
                       result.duplicate, result.blocks);
  });
}

std::string task_summary_line(const core::records::WikiWorkflowTask& task) {
  // The operation count comes from the plan, the other two from the report, so they need not add
  // up: five planned with three applied and one failed prints operations=5, applied=3, failed=1.
  return fmt::format("{}\t{}\t{}\toperations={}\tapplied={}\tfailed={}", task.id, to_text(task.kind),
                     to_text(task.status), task.plan.operations.size(), task.report.applied, task.report.failed);
}

CliResult<void> print_workflow_task(bool json, const core::records::WikiWorkflowTask& task, std::ostream& out) {
  if (!json) return write_output_line(out, task_summary_line(task));
  // Serializing straight into the writer keeps the record's field order, which a detour through a
  // JsonValue would replace with sorted keys.
  core::records::json::JsonWriter writer(core::records::json::JsonStyle::Pretty);
  core::records::serialize_wiki_workflow_task(writer, task);
  return write_output_line(out, writer.take());
}

CliResult<void> print_workflow_tasks(bool json, const std::vector<core::records::WikiWorkflowTask>& tasks,
                                     std::ostream& out) {
  if (!json) {
    std::vector<std::string> lines;
    for (const auto& task : tasks) lines.push_back(task_summary_line(task));
    return write_output_line(out, join_lines(lines));
  }
  core::records::json::JsonWriter writer(core::records::json::JsonStyle::Pretty);
  // The array is opened and closed outside the loop, so an empty task list still produces a valid
  // empty array.
  writer.begin_array();
  for (const auto& task : tasks) core::records::serialize_wiki_workflow_task(writer, task);
  writer.end_array();
  return write_output_line(out, writer.take());
}

CliResult<void> print_task_with_events(bool json, const core::records::json::JsonValue& status, std::ostream& out) {
  if (json) return write_json_output(out, status);
  // A missing "task" member is read as this default value, so the deserializer decides the outcome
  // and no null pointer is dereferenced.
  static const core::records::json::JsonValue kNull;
  const auto* task_value = status.find("task");
  auto task = core::records::deserialize_wiki_workflow_task(task_value ? *task_value : kNull);
  if (!task) return cli_fail(CliError::message(task.error().to_string()));
  std::vector<std::string> lines{task_summary_line(*task)};
  if (const auto* events_value = status.find("events")) {
    // Unlike the task, the events may be absent or unreadable without failing the call: the
    // summary line is already in the list and is then printed alone.
    if (auto events = core::records::wiki_workflow_event_list_from_json_array(*events_value)) {
      for (const auto& event : *events) {
        lines.push_back(fmt::format("{}\t{}\t{}", event.id, to_text(event.status), event.message));
      }
    }
  }
  return write_output_line(out, join_lines(lines));
}

}  // namespace cli

#include "cli/run_cli.h"

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "cli/capabilities_command.h"
#include "cli/cli_llm_provider.h"
#include "cli/doctor_command.h"
#include "cli/import_command.h"
#include "cli/llm_commands.h"
#include "cli/pages_command.h"
#include "cli/prepare_wiki.h"
#include "cli/query_commands.h"
#include "cli/result_printers.h"
#include "cli/search_command.h"
#include "cli/sync_warnings.h"
#include "cli/task_commands.h"
#include "cli/workflows_command.h"
#include "core/index/index_damage.h"
#include "core/index/reindex.h"
#include "core/llm_provider.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

// init: the content folders (with kInitDirsContext on failure), the index,
// one sync; never a rebuild.
CliResult<void> run_init(bool json, const core::RootOverride& wiki_root, std::ostream& out) {
  if (auto dirs = core::ensure_wiki_dirs(wiki_root); !dirs) {
    return cli_fail(CliError::from_os(dirs.error()).with_context(std::string(kInitDirsContext)));
  }
  return query_and_print(
      json, out, [&] { return open_wiki_index(wiki_root); },
      [](const core::WikiIndex& wiki) { return core::index::sync_index(wiki, warn_about_page_errors(std::cerr)); },
      [&](bool as_json, const core::records::ReindexReport& report, std::ostream& to) {
        return print_init_report(as_json, report, to, wiki_root);
      });
}

// Before a full rebuild: a damaged index is moved aside (and named on
// standard error), so that the rebuild starts from a new database. Runs
// before the index is opened; a root that cannot be resolved is left for
// prepare_wiki to report.
CliResult<void> set_aside_damaged_index(const core::RootOverride& wiki_root) {
  auto root = core::resolve_wiki_root(wiki_root);
  if (!root) return {};
  auto moved = core::index::set_aside_damaged_index(*root);
  if (!moved) return cli_fail(CliError::from_wiki(moved.error()));
  if (*moved) {
    std::cerr << "warning: the index is damaged (" << (*moved)->damage << "); it was moved to "
              << core::path_to_display((*moved)->file) << " and is rebuilt from the page files\n";
  }
  return {};
}

// reindex: a sync, or with --full a rebuild (of a new database when the
// index is damaged).
CliResult<void> run_reindex(bool json, const ReindexArgs& args, const core::RootOverride& wiki_root,
                            std::ostream& out) {
  if (args.full) {
    if (auto moved = set_aside_damaged_index(wiki_root); !moved) return moved;
  }
  return query_and_print(
      json, out, [&] { return prepare_wiki(wiki_root); },
      [&](const core::WikiIndex& wiki) {
        const core::index::PageErrorSink warn = warn_about_page_errors(std::cerr);
        return args.full ? core::index::rebuild_index(wiki, warn) : core::index::sync_index(wiki, warn);
      },
      print_reindex_report);
}

// Builds a result with `make` and prints it with `print`.
template <typename Make, typename Print>
CliResult<void> make_and_print(bool json, std::ostream& out, Make&& make, Print&& print) {
  auto result = make();
  if (!result) return cli_fail(std::move(result.error()));
  return print(json, *result, out);
}

// One handler per CliCommand alternative.
struct Dispatch {
  const Cli& cli;
  std::istream& in;
  std::ostream& out;
  PrepareWiki prepare = prepare_wiki_at(cli.wiki_root);

  CliResult<void> operator()(const CapabilitiesCommand&) const {
    return make_and_print(
        cli.json, out, [&] { return build_capabilities(cli.wiki_root); }, print_capabilities);
  }
  CliResult<void> operator()(const DoctorCommand&) const {
    // A report whose ok flag is false is still a success.
    return make_and_print(
        cli.json, out, [&] { return run_doctor(cli); }, print_doctor_report);
  }
  CliResult<void> operator()(const InitCommand&) const { return run_init(cli.json, cli.wiki_root, out); }
  CliResult<void> operator()(const StatsCommand&) const { return run_stats(cli.json, prepare, out); }
  CliResult<void> operator()(const ReindexArgs& args) const { return run_reindex(cli.json, args, cli.wiki_root, out); }
  CliResult<void> operator()(const PagesCommand& command) const { return run_pages_command(cli, command, in, out); }
  CliResult<void> operator()(const SearchArgs& args) const { return run_search(cli, args, out); }
  CliResult<void> operator()(const AskArgs& args) const { return run_ask(cli, args, in, out); }
  CliResult<void> operator()(const TargetArgs& args) const { return run_backlinks(cli.json, args, prepare, out); }
  CliResult<void> operator()(const GraphArgs& args) const { return run_graph(cli.json, args, prepare, out); }
  CliResult<void> operator()(const ReviewArgs& args) const { return run_review(cli.json, args, prepare, out); }
  CliResult<void> operator()(const HealthCommand&) const { return run_health(cli.json, prepare, out); }
  CliResult<void> operator()(const FileArg& args) const { return run_import_command(cli, args, out); }
  CliResult<void> operator()(const WorkflowFileArgs& args) const { return run_ingest(cli, args, in, out); }
  CliResult<void> operator()(const MaintainArgs& args) const { return run_maintain(cli, args, in, out); }
  CliResult<void> operator()(const WorkflowsCommand& command) const { return run_workflows_command(cli, command, out); }
};

}  // namespace

CliResult<void> run_cli(const Cli& cli, std::istream& in, std::ostream& out) {
  // The slot is empty here: nothing else installs a provider, and this runs
  // once per process.
  auto provider = std::make_shared<const CliLlmProvider>(llm_settings_from_args(cli.llm));
  static_cast<void>(core::set_llm_provider(std::move(provider)));
  return std::visit(Dispatch{cli, in, out}, cli.command);
}

}  // namespace cli

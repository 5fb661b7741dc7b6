/*
 * Gathers the state of the wiki into one report: folders, index, LLM settings and the modules
 * beside the program. run_doctor creates the folders, resolves the root, runs the index check, and
 * then inspects the rest, adding a recommendation for what it finds. Only a failure to create the
 * folders or resolve the root ends it with an error; a failed index check becomes part of the
 * report. The index check is passed in as a callable, with sync_wiki_index as the usual one.
 */
#include "cli/doctor_command.h"

#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/http_transport.h"
#include "cli/output.h"
#include "cli/prepare_wiki.h"
#include "cli/sync_warnings.h"
#include "core/base/utf8.h"
#include "core/document_extractor/builtin_readers.h"
#include "core/document_extractor/doc_readers_api.h"
#include "core/index/index_damage.h"
#include "core/index/reindex.h"
#include "core/wiki_index.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

bool non_blank(std::string_view text) { return !core::base::trim_unicode_whitespace(text).empty(); }

// The content folders, then the index folder, in report order.
std::vector<std::string_view> checked_dirs() {
  std::vector<std::string_view> names(core::kContentDirs.begin(), core::kContentDirs.end());
  names.push_back(core::kIndexDirName);
  return names;
}

// Maps the three outcomes of the index check. A failure gives open false and synced false; a
// report gives both true with its counts; an empty optional means a read-only wiki, open but not
// synced.
IndexStatus index_status_from(const CliResult<std::optional<core::records::ReindexReport>>& sync,
                              const std::filesystem::path& root) {
  IndexStatus status;
  status.open = sync.has_value();
  status.synced = sync.has_value() && sync->has_value();
  if (!sync) {
    // Only the outermost text is kept, so for a failed sync this is the added context and not the
    // cause beneath it.
    status.error = sync.error().outermost();
  } else if (*sync) {
    status.stats = core::records::reindex_report_to_json_value(**sync);
  } else {
    status.error = core::read_only_wiki_error(root).message();
  }
  return status;
}

const char* bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

CliResult<std::optional<core::records::ReindexReport>> sync_wiki_index(const core::RootOverride& wiki_root) {
  auto wiki = prepare_wiki(wiki_root);
  if (!wiki) return cli_fail(std::move(wiki.error()));
  // A damaged index is reported as such, not synced into worse.
  auto damage = core::index::find_index_damage(**wiki);
  // The outer failure means the check itself could not be done; the optional inside holds a
  // description when damage was found.
  if (!damage) return cli_fail(CliError::from_wiki(damage.error()));
  // The detail is joined into one message rather than added as a chain, so it survives when
  // index_status_from takes the outermost text.
  if (*damage) return cli_fail(CliError::message(std::string(kDoctorDamagedIndex) + ": " + **damage));
  // Tested before the sync, which would have to write to the index.
  if ((*wiki)->read_only()) return std::nullopt;
  // Page errors are warned about on standard error, apart from the report's output stream.
  auto report = core::index::sync_index(**wiki, warn_about_page_errors(std::cerr));
  if (!report) return cli_fail(CliError::from_wiki(report.error()).with_context(std::string(kDoctorSyncContext)));
  return *report;
}

CliResult<DoctorReport> run_doctor(const Cli& cli) {
  // Capturing by reference is fine because the check runs before run_doctor returns.
  return run_doctor(cli, [&] { return sync_wiki_index(cli.wiki_root); });
}

CliResult<DoctorReport> run_doctor(const Cli& cli, const DoctorIndexCheck& index_check) {
  if (auto dirs = core::ensure_wiki_dirs(cli.wiki_root); !dirs) {
    return cli_fail(CliError::from_os(dirs.error()).with_context(std::string(kDoctorDirsContext)));
  }
  auto root = core::resolve_wiki_root(cli.wiki_root);
  if (!root) return cli_fail(CliError::from_os(root.error()));

  DoctorReport report;
  report.wiki_root = core::path_to_display(*root);

  report.index = index_status_from(index_check(), *root);
  // A read-only wiki gets its own advice, since a rebuild would need to write too; the reindex
  // advice is for an index that failed to open or sync.
  if (report.index.open && !report.index.synced) {
    report.recommendations.emplace_back(kDoctorReadOnlyAdvice);
  } else if (!report.index.synced) {
    report.recommendations.emplace_back("run `lumarq-cli reindex --full` and retry");
  }

  // After the index check, so that ".index" exists once the index was opened.
  bool all_dirs_exist = true;
  for (std::string_view name : checked_dirs()) {
    std::filesystem::path path = *root / name;
    std::error_code ec;
    // The overload with an error code does not throw: a path that cannot be examined counts as
    // missing, and so does a plain file of that name.
    DirectoryStatus dir{std::string(name), core::path_to_display(path), std::filesystem::is_directory(path, ec)};
    if (!dir.exists) {
      all_dirs_exist = false;
      report.recommendations.push_back("missing Wiki directory: " + dir.name);
    }
    // Moved last, because the recommendation above still reads the name.
    report.directories.push_back(std::move(dir));
  }

  report.llm = llm_status_from_settings(llm_settings_from_args(cli.llm));
  if (report.llm.enabled) {
    if (!report.llm.api_key_configured) report.recommendations.emplace_back("set LUMARQ_LLM_API_KEY or --llm-api-key");
    if (!report.llm.model_configured) report.recommendations.emplace_back("set LUMARQ_LLM_MODEL or --llm-model");
  } else {
    // This is advice only: with the LLM off, ok can still be true while the recommendation is
    // listed.
    report.recommendations.emplace_back("LLM is disabled; ask, ingest, and maintain will use the local fallback");
  }

  // The modules beside the program, which only some commands load: a copy of
  // the program without them fails there, not here.
  bool modules_present = true;
  if (auto missing = core::document_extractor::builtin_readers_missing()) {
    modules_present = false;
    report.recommendations.push_back(
        *missing + "; PDF and Word imports fail until " + std::string(core::document_extractor::kReaderProgram) +
        " and " + std::string(core::document_extractor::kDocReadersModule) + " are beside the program");
  }
  // Checked even when the LLM is disabled, so a missing module always turns ok false.
  if (auto missing = http_module_missing()) {
    modules_present = false;
    report.recommendations.push_back(*missing + "; the LLM service cannot be called until " +
                                     std::string(kHttpModuleFile) + " is beside the program");
  }

  // A disabled LLM counts as ready. An enabled one needs both parts: a key with a blank model
  // gives false.
  bool llm_ready = !report.llm.enabled || (report.llm.api_key_configured && report.llm.model_configured);
  report.ok = all_dirs_exist && report.index.synced && llm_ready && modules_present;
  return report;
}

// The key is reported only as set or not set, never by its text. Values made of whitespace count
// as not set.
LlmStatus llm_status_from_settings(const CliLlmProvider& settings) {
  LlmStatus status;
  status.enabled = settings.enabled;
  status.base_url_configured = non_blank(settings.base_url);
  status.api_key_configured = non_blank(settings.api_key);
  status.model_configured = non_blank(settings.model);
  // The model is copied as given, surrounding spaces included.
  if (status.model_configured) status.model = settings.model;
  status.using_fallback = !settings.enabled;
  return status;
}

// One key=value line per fact. Folder entries, index counts and the index error are not printed; a
// missing folder shows only through its recommendation.
std::string doctor_report_text(const DoctorReport& report) {
  std::vector<std::string> lines;
  lines.push_back(std::string("doctor=") + (report.ok ? "ok" : "needs attention"));
  lines.push_back("wiki_root=" + report.wiki_root);
  lines.push_back(std::string("index_open=") + bool_text(report.index.open) +
                  " index_synced=" + bool_text(report.index.synced));
  lines.push_back(std::string("llm_enabled=") + bool_text(report.llm.enabled) +
                  " fallback=" + bool_text(report.llm.using_fallback));
  for (const std::string& recommendation : report.recommendations) {
    lines.push_back("recommendation=" + recommendation);
  }
  return join_lines(lines);
}

CliResult<void> print_doctor_report(bool json, const DoctorReport& report, std::ostream& out) {
  // The text is handed over as a callable, leaving it to print_record whether to build it.
  return print_record(json, report, out, [&] { return doctor_report_text(report); });
}

}  // namespace cli

#pragma once
// doctor: checks that the wiki is usable and says what to fix. It creates the
// content folders, opens and syncs the index (so it changes the wiki), checks
// the six folders and the modules beside the program (the reader program and
// module of PDF and Word imports, the HTTP module of the model client: each
// missing one is a recommendation naming it and makes the wiki need
// attention) and reports on the LLM settings. Problems go into the
// report, not into the error: only a failure to create the folders at the
// start fails the command.

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "cli/cli_args.h"
#include "cli/cli_error.h"
#include "cli/cli_llm_provider.h"
#include "cli/doctor_report.h"
#include "core/records/reindex_report.h"
#include "core/wiki_root.h"

namespace cli {

inline constexpr std::string_view kDoctorDirsContext = "failed to initialize wiki directories";
inline constexpr std::string_view kDoctorSyncContext = "failed to synchronize Wiki index";
// The start of the index check's error when the database's own check finds
// damage; what it found follows after ": ".
inline constexpr std::string_view kDoctorDamagedIndex = "index is damaged";
// The advice for a wiki that cannot be written.
inline constexpr std::string_view kDoctorReadOnlyAdvice =
    "the wiki is read-only: its index was checked but cannot be synced; make the wiki writable to sync it";

// Makes the wiki ready and syncs its index, giving the sync's counts, none
// when the index opened and is sound but the wiki is read-only (so nothing
// could be synced), or the failure chain. The report keeps only the chain's
// outermost message.
using DoctorIndexCheck = std::function<CliResult<std::optional<core::records::ReindexReport>>()>;

// The real index check: prepare_wiki (its failures unchanged, e.g. "failed to
// open wiki index"), then the database's quick check (damage found is
// "index is damaged: {finding}", and nothing is synced), then, unless the
// wiki is read-only (none then), sync_index; a failed sync is
// kDoctorSyncContext over the WikiError. Page errors of the sync are named on
// standard error.
[[nodiscard]] CliResult<std::optional<core::records::ReindexReport>> sync_wiki_index(
    const core::RootOverride& wiki_root);

// Runs the checks with sync_wiki_index. A read-only wiki is reported with
// its index open and not synced, the error the writers give ("other: the
// wiki is read-only: {root}")
// and kDoctorReadOnlyAdvice in place of the advice to rebuild the index
// (which could not write either). Fails only when the content folders
// cannot be created: kDoctorDirsContext over the operating-system error.
[[nodiscard]] CliResult<DoctorReport> run_doctor(const Cli& cli);
// The same with another index check.
[[nodiscard]] CliResult<DoctorReport> run_doctor(const Cli& cli, const DoctorIndexCheck& index_check);

// What doctor reports of the settings: the switch, which of base URL, API key
// and model are non-blank, the model as given when non-blank, and whether the
// local fallback answers (switch off). The API key itself is never copied.
[[nodiscard]] LlmStatus llm_status_from_settings(const CliLlmProvider& settings);

// The text form: "doctor={ok|needs attention}", "wiki_root={}",
// "index_open={} index_synced={}", "llm_enabled={} fallback={}", then one
// "recommendation={}" line each; joined by line feeds, none at the end.
[[nodiscard]] std::string doctor_report_text(const DoctorReport& report);

// Writes the report as pretty JSON or as the text form, then one line feed.
[[nodiscard]] CliResult<void> print_doctor_report(bool json, const DoctorReport& report, std::ostream& out);

}  // namespace cli

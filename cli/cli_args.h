#pragma once
// The parsed command line: plain records that the builders of the command
// table (command_table.h) fill for parse_cli (parse_cli.h).
// Field names follow the options (`--page-kind` fills `page_kind`); lists keep
// command-line order. Paths are taken as given, not checked for existence.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/arg_values.h"

namespace cli {

// The five LLM options; each falls back to its LUMARQ_LLM_* variable.
struct LlmArgs {
  bool llm_enabled = false;
  std::optional<std::string> llm_base_url;
  std::optional<std::string> llm_api_key;  // a secret: never print it
  std::optional<std::string> llm_model;
  float llm_temperature = 0.2f;

  bool operator==(const LlmArgs&) const = default;
};

// Subcommands without arguments.
struct CapabilitiesCommand {
  bool operator==(const CapabilitiesCommand&) const = default;
};
struct DoctorCommand {
  bool operator==(const DoctorCommand&) const = default;
};
struct InitCommand {
  bool operator==(const InitCommand&) const = default;
};
struct StatsCommand {
  bool operator==(const StatsCommand&) const = default;
};
struct HealthCommand {
  bool operator==(const HealthCommand&) const = default;
};

// reindex
struct ReindexArgs {
  bool full = false;
  bool operator==(const ReindexArgs&) const = default;
};

// pages list / read / write / outline / get
struct PagesList {
  bool operator==(const PagesList&) const = default;
};
struct PagesRead {
  std::string page;
  bool operator==(const PagesRead&) const = default;
};
struct WritePageArgs {
  std::string page;
  std::optional<std::filesystem::path> file;
  std::optional<std::string> content;
  bool operator==(const WritePageArgs&) const = default;
};
struct PagesOutline {
  std::string page;
  bool operator==(const PagesOutline&) const = default;
};
struct PagesGet {
  std::string page;
  bool operator==(const PagesGet&) const = default;
};
using PagesCommand = std::variant<PagesList, PagesRead, WritePageArgs, PagesOutline, PagesGet>;

// search
struct SearchArgs {
  std::string query;
  std::uint32_t limit = 50;
  std::optional<std::string> page_kind;
  std::optional<std::string> kind;
  std::vector<std::string> tag;
  std::optional<PropertyArg> property;
  bool operator==(const SearchArgs&) const = default;
};

// ask
struct AskArgs {
  std::optional<std::string> question;
  bool stdin = false;
  std::uint32_t limit = 8;
  bool operator==(const AskArgs&) const = default;
};

// backlinks
struct TargetArgs {
  std::string target;
  bool operator==(const TargetArgs&) const = default;
};

// graph
struct GraphArgs {
  std::optional<std::string> scope;
  std::optional<std::string> neighbors;
  std::uint32_t depth = 2;
  std::uint32_t limit = 120;
  bool operator==(const GraphArgs&) const = default;
};

// review
struct ReviewArgs {
  std::optional<std::string> status;
  bool operator==(const ReviewArgs&) const = default;
};

// import
struct FileArg {
  std::filesystem::path path;
  bool operator==(const FileArg&) const = default;
};

// ingest
struct WorkflowFileArgs {
  std::filesystem::path path;
  std::optional<std::string> instructions;
  std::optional<std::filesystem::path> instructions_file;
  bool instructions_stdin = false;
  bool auto_apply = false;
  bool operator==(const WorkflowFileArgs&) const = default;
};

// maintain
struct MaintainArgs {
  std::optional<std::string> instructions;
  std::optional<std::filesystem::path> instructions_file;
  bool instructions_stdin = false;
  bool auto_apply = false;
  bool full_reindex = false;
  bool operator==(const MaintainArgs&) const = default;
};

// workflows list / status / apply / cancel / resume
struct WorkflowsList {
  std::uint32_t limit = 50;
  bool operator==(const WorkflowsList&) const = default;
};
struct WorkflowsStatus {
  std::string task_id;
  bool operator==(const WorkflowsStatus&) const = default;
};
struct WorkflowsApply {
  std::string task_id;
  bool operator==(const WorkflowsApply&) const = default;
};
struct WorkflowsCancel {
  std::string task_id;
  bool operator==(const WorkflowsCancel&) const = default;
};
struct WorkflowsResume {
  std::string task_id;
  bool operator==(const WorkflowsResume&) const = default;
};
using WorkflowsCommand = std::variant<WorkflowsList, WorkflowsStatus, WorkflowsApply, WorkflowsCancel, WorkflowsResume>;

// The chosen subcommand, alternatives in declaration order: capabilities,
// doctor, init, stats, reindex, pages, search, ask, backlinks (TargetArgs),
// graph, review, health, import (FileArg), ingest (WorkflowFileArgs),
// maintain, workflows. Every alternative is a distinct type, so handlers can
// dispatch with std::visit or std::get_if.
using CliCommand = std::variant<CapabilitiesCommand, DoctorCommand, InitCommand, StatsCommand, ReindexArgs,
                                PagesCommand, SearchArgs, AskArgs, TargetArgs, GraphArgs, ReviewArgs, HealthCommand,
                                FileArg, WorkflowFileArgs, MaintainArgs, WorkflowsCommand>;

// The whole parse result.
struct Cli {
  std::optional<std::filesystem::path> wiki_root;
  bool json = false;
  LlmArgs llm;
  CliCommand command;

  bool operator==(const Cli&) const = default;
};

}  // namespace cli

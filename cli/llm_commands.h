#pragma once
// The model-assisted commands: ask (an answer from wiki citations), ingest
// (import a file into an ingest workflow task) and maintain (a maintenance
// workflow task). Standard input is passed in for their free-text inputs
// (free_text.h).
//
// ingest and maintain are not part of this build: each fails at once with
// the not-available error (unavailable.h); no input is read, no folder
// created, no index opened and no model called.

#include <istream>
#include <ostream>

#include "cli/cli_args.h"
#include "cli/cli_error.h"
#include "cli/prepare_wiki.h"
#include "core/index/llm_workflow/ask.h"

namespace cli {

// ask: the question (its value, or with --stdin standard input; trimmed;
// missing or blank fails with the missing-input message naming "question"
// before the wiki is touched), then the wiki, then ask_wiki with --limit,
// then the answer's lines or JSON. A failure of ask_wiki is reported as its
// message alone.
[[nodiscard]] CliResult<void> run_ask(const Cli& cli, const AskArgs& args, std::istream& in, std::ostream& out);
// run_ask with the wiki from `prepare` and the model reached through
// `complete` (tests).
[[nodiscard]] CliResult<void> run_ask_with(bool json, const AskArgs& args, const PrepareWiki& prepare,
                                           const core::index::llm_workflow::AskCompletion& complete, std::istream& in,
                                           std::ostream& out);
[[nodiscard]] CliResult<void> run_ingest(const Cli& cli, const WorkflowFileArgs& args, std::istream& in,
                                         std::ostream& out);
[[nodiscard]] CliResult<void> run_maintain(const Cli& cli, const MaintainArgs& args, std::istream& in,
                                           std::ostream& out);

}  // namespace cli

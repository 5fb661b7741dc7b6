#pragma once
// ask: an answer from wiki citations. Standard input is passed in for the
// question (text_input.h). The commands that create workflow tasks, ingest and
// maintain, are in task_commands.h.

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

}  // namespace cli

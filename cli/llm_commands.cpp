/*
 * Answers a question in a fixed order: get the question text, prepare the wiki, ask the model,
 * print; the first failure ends the run.
 */
#include "cli/llm_commands.h"

#include <utility>

#include "cli/result_printers.h"
#include "cli/text_input.h"
#include "core/llm_provider.h"

namespace cli {

CliResult<void> run_ask(const Cli& cli, const AskArgs& args, std::istream& in, std::ostream& out) {
  // Only this line binds the real wiki root and model provider; everything else can be run with
  // substitutes.
  return run_ask_with(cli.json, args, prepare_wiki_at(cli.wiki_root), core::call_llm_provider, in, out);
}

CliResult<void> run_ask_with(bool json, const AskArgs& args, const PrepareWiki& prepare,
                             const core::index::llm_workflow::AskCompletion& complete, std::istream& in,
                             std::ostream& out) {
  auto question = require_text_input(args.question, args.stdin, "question", in);
  if (!question) return cli_fail(std::move(question.error()));
  auto wiki = prepare();
  if (!wiki) return cli_fail(std::move(wiki.error()));
  auto answer = core::index::llm_workflow::ask_wiki(**wiki, *question, args.limit, complete);
  // The error of ask_wiki is plain text, so it becomes a single message with no context.
  if (!answer) return cli_fail(CliError::message(std::move(answer.error())));
  return print_ask_answer(json, *answer, out);
}

}  // namespace cli

/*
 * Builds error chains from plain messages and core errors, outermost message first, and joins them
 * into one line of text.
 */
#include "cli/cli_error.h"

namespace cli {

CliError CliError::message(std::string text) { return CliError({std::move(text)}); }

CliError CliError::from_wiki(const core::base::WikiError& error) {
  std::vector<std::string> chain{error.message()};
  for (auto& cause : error.causes()) chain.push_back(cause);
  return CliError(std::move(chain));
}

CliError CliError::from_os(const core::base::OsError& error) { return CliError({error.message}); }

CliError CliError::with_context(std::string context) && {
  chain_.insert(chain_.begin(), std::move(context));
  return std::move(*this);
}

std::string CliError::joined() const {
  std::string out;
  for (const auto& part : chain_) {
    // The address test keeps the separator after an empty first message: {"", "x"} gives ": x".
    if (!out.empty() || &part != &chain_.front()) out += ": ";
    out += part;
  }
  return out;
}

}  // namespace cli

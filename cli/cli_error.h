#pragma once
// CliError: the error chain that ends a failed command. The first message is
// the outermost (what the JSON error object shows); the rest are its causes,
// outermost to innermost (what the text form joins with ": ").
//
// Handlers build it from the core's errors (WikiError, OsError), from a plain
// message, or by putting a context message in front of another chain. Only
// the entry point prints it (cli/cli_main.h).

#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "core/base/os_error.h"
#include "core/base/wiki_error.h"

namespace cli {

class CliError {
 public:
  // A plain message with no cause.
  static CliError message(std::string text);
  // A WikiError: its display message, then its causes (Io, Sql, Pool carry
  // the underlying error's text as the cause).
  static CliError from_wiki(const core::base::WikiError& error);
  // An operating-system error: the system's message, no cause.
  static CliError from_os(const core::base::OsError& error);

  // This chain with `context` as the new outermost message.
  CliError with_context(std::string context) &&;

  // Never empty.
  const std::vector<std::string>& chain() const { return chain_; }
  const std::string& outermost() const { return chain_.front(); }
  // "msg: cause: cause" (without the "error: " prefix).
  std::string joined() const;

  bool operator==(const CliError&) const = default;

 private:
  explicit CliError(std::vector<std::string> chain) : chain_(std::move(chain)) {}
  std::vector<std::string> chain_;
};

template <typename T>
using CliResult = tl::expected<T, CliError>;

inline tl::unexpected<CliError> cli_fail(CliError error) { return tl::unexpected<CliError>(std::move(error)); }

// Converts a core result's error into a CliError, keeping the value.
template <typename T>
[[nodiscard]] CliResult<T> lift(core::base::WikiResult<T> result) {
  if (!result) return cli_fail(CliError::from_wiki(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}
template <typename T>
[[nodiscard]] CliResult<T> lift(core::base::OsResult<T> result) {
  if (!result) return cli_fail(CliError::from_os(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace cli

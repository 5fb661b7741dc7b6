#pragma once
// Free-text command inputs (a question, instructions, page content) given as
// a value, a file or standard input. Standard input is passed in as a stream
// so that tests can supply it; the program passes std::cin.
//
// Texts are read whole and must be valid UTF-8; nothing is converted.

#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_error.h"

namespace cli {

// The message of a read that met bytes that are not UTF-8.
inline constexpr std::string_view kInvalidUtf8Message = "stream did not contain valid UTF-8";

// All of `in` up to its end. Fails with the read error alone (the system's
// message, or kInvalidUtf8Message); no context is added.
[[nodiscard]] CliResult<std::string> read_stdin_to_string(std::istream& in);

// The whole file as text. Fails with the read error alone: the system's
// message for a file that cannot be opened or read, or kInvalidUtf8Message.
[[nodiscard]] CliResult<std::string> read_text_file(const std::filesystem::path& path);

// The first source present: `value` exactly as given (the file is not opened,
// `in` not read); else the file's text; else, when `use_stdin`, all of `in`;
// else nothing. Not trimmed. A file that cannot be read fails with
// "failed to read {path}" and the read error as its cause; a failed read of
// `in` fails with its error alone.
[[nodiscard]] CliResult<std::optional<std::string>> resolve_text_input(const std::optional<std::string>& value,
                                                                       const std::optional<std::filesystem::path>& file,
                                                                       bool use_stdin, std::istream& in);

// A required input: resolved from `value` or, when `use_stdin`, from `in`,
// then trimmed of Unicode white space. Fails with
// "missing {name}; pass it as an argument or use --stdin" when there is no
// text or only white space; read errors pass up unchanged.
[[nodiscard]] CliResult<std::string> require_text_input(const std::optional<std::string>& value, bool use_stdin,
                                                        std::string_view name, std::istream& in);

}  // namespace cli

#pragma once
// Printers of the pages command. Each takes the --json switch and the result,
// writes it once to `out` (pretty JSON, or text), and fails only when the
// stream does ("failed to write to standard output").

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "core/records/block_tree.h"
#include "core/records/json/json_value.h"
#include "core/records/page.h"

namespace cli {

// The value `pages read` prints: {"content": content, "page": page}. The
// keys are part of the output: do not rename.
core::records::json::JsonValue page_read_value(std::string page, std::string content);
// The value `pages write` prints: {"page": page, "written": true}. The keys
// are part of the output: do not rename.
core::records::json::JsonValue page_write_value(std::string page);

// "{id}\t{title}": the text line of a page in `pages list` and `pages get`.
std::string page_line(const core::records::Page& page);

// A handler-made value. JSON: the value, keys in ascending byte order. Text:
// the value's "content" member exactly as it is, with nothing added (no line
// feed), which is how `pages read` prints a page file; a value without a
// text "content" member is written as its JSON.
[[nodiscard]] CliResult<void> print_json_value(bool json, const core::records::json::JsonValue& value,
                                               std::ostream& out);

// The result of a page write (see page_write_value). JSON: the value. Text:
// the line "written".
[[nodiscard]] CliResult<void> print_page_write(bool json, const core::records::json::JsonValue& value,
                                               std::ostream& out);

// A page outline. JSON: the BlockTreeNode record. Text: one line per node
// with a block id, in tree order, "{indent}{id}\t{content}" with two blanks
// per level below the root (top-level blocks have two); the root and other
// nodes with an empty id write no line of their own, but their children do.
// Both forms walk the tree without recursion and stream the output, so a tree
// of any depth prints the same as a shallow one would.
[[nodiscard]] CliResult<void> print_outline(bool json, const core::records::BlockTreeNode& root, std::ostream& out);

// `pages list`. JSON: the array of Page records. Text: one page_line per page.
[[nodiscard]] CliResult<void> print_page_list(bool json, const std::vector<core::records::Page>& pages,
                                              std::ostream& out);

// `pages get`. JSON: the Page record. Text: its page_line.
[[nodiscard]] CliResult<void> print_page(bool json, const core::records::Page& page, std::ostream& out);

}  // namespace cli

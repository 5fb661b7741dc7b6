#include "cli/pages_command.h"

#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "cli/pages_printers.h"
#include "cli/prepare_wiki.h"
#include "cli/text_input.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/index/page_file.h"
#include "core/index/query/lookups.h"
#include "core/index/query/outline.h"
#include "core/index/writeback/write_page.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

// A page file's text for `pages read`: a regular file (links followed) of
// at most kMaxPageReadBytes, read without ever waiting on a FIFO or device.
// Fails with the read error alone: the system's message, "not a regular
// file", "file too large: ...", or kInvalidUtf8Message.
CliResult<std::string> read_page_text(const std::filesystem::path& file) {
  std::string text;
  if (auto read = core::base::read_regular_file(file, core::index::kMaxPageReadBytes, text); !read) {
    return cli_fail(CliError::from_os(read.error().os_error()));
  }
  if (!core::base::is_valid_utf8(text)) return cli_fail(CliError::message(std::string(kInvalidUtf8Message)));
  return text;
}

// Checks the page path, then makes the wiki ready.
CliResult<const core::WikiIndex*> prepare_for_page(const std::string& page, const PrepareWiki& prepare) {
  if (auto valid = core::validate_page_path(page); !valid) return cli_fail(CliError::from_wiki(valid.error()));
  return prepare();
}

CliResult<void> run_list(bool json, const PrepareWiki& prepare, std::ostream& out) {
  return query_and_print(
      json, out, prepare, [](const core::WikiIndex& wiki) { return core::index::query::list_pages(wiki); },
      print_page_list);
}

CliResult<void> run_read(bool json, const PagesRead& args, const PrepareWiki& prepare, std::ostream& out) {
  auto wiki = prepare_for_page(args.page, prepare);
  if (!wiki) return cli_fail(std::move(wiki.error()));
  // The file is read from disk whether or not the page is indexed; a read
  // failure is the error itself, with no added message. A path whose folders
  // lead out of the root through a link is refused.
  auto file = core::page_file_in_root((*wiki)->root(), args.page);
  if (!file) return cli_fail(CliError::from_wiki(file.error()));
  auto content = read_page_text(*file);
  if (!content) return cli_fail(std::move(content.error()));
  return print_json_value(json, page_read_value(args.page, std::move(*content)), out);
}

// The content comes first (--content, else --file, else standard input), so
// a failed read changes nothing; then the path is checked and the whole page
// replaced. No content-hash guard: it is the user's own whole-page write.
CliResult<void> run_write(bool json, const WritePageArgs& args, const PrepareWiki& prepare, std::istream& in,
                          std::ostream& out) {
  auto content = resolve_text_input(args.content, args.file, /*use_stdin=*/true, in);
  if (!content) return cli_fail(std::move(content.error()));
  auto wiki = prepare_for_page(args.page, prepare);
  if (!wiki) return cli_fail(std::move(wiki.error()));
  if (auto written = core::index::writeback::write_page(**wiki, args.page, content->value_or(std::string()));
      !written) {
    return cli_fail(CliError::from_wiki(written.error()));
  }
  return print_page_write(json, page_write_value(args.page), out);
}

CliResult<void> run_outline(bool json, const PagesOutline& args, const PrepareWiki& prepare, std::ostream& out) {
  return query_and_print(
      json, out, [&] { return prepare_for_page(args.page, prepare); },
      [&](const core::WikiIndex& wiki) { return core::index::query::page_outline(wiki, args.page); }, print_outline);
}

CliResult<void> run_get(bool json, const PagesGet& args, const PrepareWiki& prepare, std::ostream& out) {
  return query_and_print(
      json, out, [&] { return prepare_for_page(args.page, prepare); },
      [&](const core::WikiIndex& wiki) { return core::index::query::get_page(wiki, args.page); }, print_page);
}

}  // namespace

CliResult<void> run_pages_command(const Cli& cli, const PagesCommand& command, std::istream& in, std::ostream& out) {
  return run_pages_command_with(cli.json, command, prepare_wiki_at(cli.wiki_root), in, out);
}

CliResult<void> run_pages_command_with(bool json, const PagesCommand& command, const PrepareWiki& prepare,
                                       std::istream& in, std::ostream& out) {
  return std::visit(
      [&](const auto& args) -> CliResult<void> {
        using Args = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<Args, PagesList>) {
          return run_list(json, prepare, out);
        } else if constexpr (std::is_same_v<Args, PagesRead>) {
          return run_read(json, args, prepare, out);
        } else if constexpr (std::is_same_v<Args, WritePageArgs>) {
          return run_write(json, args, prepare, in, out);
        } else if constexpr (std::is_same_v<Args, PagesOutline>) {
          return run_outline(json, args, prepare, out);
        } else {
          static_assert(std::is_same_v<Args, PagesGet>);
          return run_get(json, args, prepare, out);
        }
      },
      command);
}

}  // namespace cli

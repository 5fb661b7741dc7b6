#include "cli/run_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "cli/import_provenance.h"
#include "cli/import_queries.h"
#include "cli/prepare_wiki.h"
#include "core/base/utf8.h"
#include "core/document_extractor/document_format.h"
#include "core/document_extractor/extract_document.h"
#include "core/index/write_lock.h"
#include "core/index/writeback/page_commit.h"
#include "core/wiki_root.h"

namespace cli {
namespace {

namespace extractor = core::document_extractor;

constexpr std::string_view kRawDir = "raw";

// The page of an import and its extracted page, when there is one.
struct ImportPage {
  std::optional<std::string> page_id;
  std::optional<std::string> extracted_path;
};

ImportResult finish(const core::WikiIndex& wiki, std::string raw_path, const ImportPage& page, bool duplicate) {
  ImportSummary summary = load_import_summary(wiki, page.page_id);
  return ImportResult{std::move(raw_path), page.extracted_path, page.page_id,
                      duplicate,           summary.blocks,      std::move(summary.title_guess)};
}

// The stored raw path of content imported before; any failure of the lookup
// counts as content not imported yet.
CliResult<std::optional<std::string>> find_earlier_import(const core::WikiIndex& wiki, const std::string& hash) {
  auto conn = lift(wiki.pool().checkout());
  if (!conn) return cli_fail(std::move(conn.error()));
  auto found = query_raw_path_by_hash(**conn, hash);
  if (!found) return std::nullopt;
  return std::move(*found);
}

// Whether the file name's extension makes it its own page: "md" in any
// letter case, exactly two characters (".markdown" files are extracted).
bool is_markdown_page(const std::filesystem::path& file) {
  const std::string extension = extractor::path_extension(file);
  return extension.size() == 2 &&
         extractor::document_format_from_extension(extension) == extractor::DocumentFormat::Markdown;
}

// The page of an import checked for the index (page_commit.h); the caller
// holds the write lock.
CliResult<core::index::writeback::PreparedPage> prepare_import_page(const core::WikiIndex& wiki,
                                                                    std::string_view page_id, std::string text) {
  auto target = lift(core::index::writeback::resolve_page_target(wiki, page_id));
  if (!target) return cli_fail(std::move(target.error()));
  return lift(core::index::writeback::prepare_page(wiki, {std::move(*target), std::move(text), {}}));
}

// Writes (when `write`) and indexes a prepared page, then records the
// provenance of its blocks. The caller holds the write lock.
CliResult<void> commit_with_provenance(const core::WikiIndex& wiki, core::index::writeback::PreparedPage page,
                                       bool write, std::string_view source_name) {
  const std::string page_id = page.target.id;
  auto committed = write ? core::index::writeback::commit_page(wiki, std::move(page))
                         : core::index::writeback::index_prepared_page(wiki, std::move(page));
  if (auto done = lift(std::move(committed)); !done) return cli_fail(std::move(done.error()));
  if (auto provenance = lift(record_import_provenance(wiki, page_id, source_name)); !provenance) {
    return cli_fail(std::move(provenance.error()));
  }
  return {};
}

// Extracts the document `document` (named `source_name`, its raw copy named
// `raw_name`) and writes its extracted page, checked before it is written,
// with the provenance of its blocks (taken from `provenance_source`).
// Extraction runs without the write lock, so a slow conversion never keeps
// other writers waiting.
CliResult<std::string> extract_page(const core::WikiIndex& wiki, const std::filesystem::path& document,
                                    std::string_view source_name, const std::string& raw_name,
                                    std::string_view provenance_source) {
  const std::filesystem::path raw_dir = wiki.root() / kRawDir;
  auto extracted = extractor::extract_document(document, raw_dir / (raw_name + "_media"));
  if (!extracted) return cli_fail(CliError::message(std::move(extracted.error())));
  std::string text = render_extracted_page(source_name, raw_name, extractor::extraction_method_name(extracted->method),
                                           extractor::document_format_name(extracted->format), extracted->content);
  const std::string page_path = std::string(kRawDir) + "/" + raw_name + ".md";
  auto lock = lift(core::index::lock_wiki_for_writing(wiki));
  if (!lock) return cli_fail(std::move(lock.error()));
  auto prepared = prepare_import_page(wiki, page_path, std::move(text));
  if (!prepared) return cli_fail(std::move(prepared.error()));
  if (auto done = commit_with_provenance(wiki, std::move(*prepared), true, provenance_source); !done) {
    return cli_fail(std::move(done.error()));
  }
  return page_path;
}

// A duplicate: nothing is copied and no row written. Its page is the
// extracted page beside the raw copy, or a Markdown raw copy itself; a raw
// copy of another format without extracted page has none. A page that the
// index does not hold as it is on disk is indexed again (checked), and a
// document whose extraction never made its page is extracted again (from the
// source, which has the raw copy's bytes): a real success then, or the real error, never a success with
// nothing indexed.
CliResult<ImportResult> import_duplicate(const core::WikiIndex& wiki, const std::filesystem::path& source,
                                         std::string raw_path) {
  const std::string extracted = raw_path + ".md";
  const std::filesystem::path raw_file = wiki.root() / raw_path;
  struct stat st {};
  ImportPage page;
  if (::stat((wiki.root() / extracted).c_str(), &st) == 0) {
    page = {extracted, extracted};
  } else if (is_markdown_page(raw_file)) {
    page = {raw_path, std::nullopt};
  } else if (extractor::document_format_from_extension(extractor::path_extension(raw_file)) !=
             extractor::DocumentFormat::Unsupported) {
    // The source has the raw copy's bytes (the hash says so): extracting it
    // again names it in any error as the first import did.
    const std::string raw_name = raw_file.filename().string();
    auto made = extract_page(wiki, source, source.filename().string(), raw_name, raw_path);
    if (!made) return cli_fail(std::move(made.error()));
    return finish(wiki, std::move(raw_path), {*made, *made}, true);
  } else {
    return finish(wiki, std::move(raw_path), page, true);
  }

  auto lock = lift(core::index::lock_wiki_for_writing(wiki));
  if (!lock) return cli_fail(std::move(lock.error()));
  auto target = lift(core::index::writeback::resolve_page_target(wiki, *page.page_id));
  if (!target) return cli_fail(std::move(target.error()));
  auto text = lift(core::index::writeback::read_page_text(target->file));
  if (!text) return cli_fail(std::move(text.error()));
  if (*text) {
    auto prepared = lift(core::index::writeback::prepare_page(wiki, {std::move(*target), std::move(**text), {}}));
    if (!prepared) return cli_fail(std::move(prepared.error()));
    if (auto done = commit_with_provenance(wiki, std::move(*prepared), false, raw_path); !done) {
      return cli_fail(std::move(done.error()));
    }
  }
  return finish(wiki, std::move(raw_path), page, true);
}

// A Markdown file is its own page: it is checked for the index before the
// raw copy is made, so a note the index could not take (an anchor another
// page holds) leaves nothing behind, and importing it again says the same.
CliResult<ImportResult> import_markdown(const core::WikiIndex& wiki, const ImportSource& opened,
                                        const std::string& hash, const ImportClock& clock,
                                        const std::string& source_name) {
  const std::filesystem::path& source = opened.path();
  const std::filesystem::path raw_dir = wiki.root() / kRawDir;
  const std::string stamp = clock.local_stamp();
  auto bytes = opened.contents();
  if (!bytes) return cli_fail(std::move(bytes.error()));
  auto lock = lift(core::index::lock_wiki_for_writing(wiki));
  if (!lock) return cli_fail(std::move(lock.error()));
  auto prepared = prepare_import_page(wiki, std::string(kRawDir) + "/" + raw_file_name(stamp, 1, source_name), *bytes);
  if (!prepared) return cli_fail(std::move(prepared.error()));
  auto raw_name = create_raw_copy(wiki.root(), stamp, source_name, opened, hash);
  if (!raw_name) return cli_fail(std::move(raw_name.error()));
  const std::string raw_path = std::string(kRawDir) + "/" + *raw_name;
  if (prepared->target.id != raw_path) {  // the name was taken: the copy has another one
    prepared = prepare_import_page(wiki, raw_path, *bytes);
    if (!prepared) {
      ::unlink((raw_dir / *raw_name).c_str());  // made a moment ago, under the lock: nothing stays behind
      return cli_fail(std::move(prepared.error()));
    }
  }
  {
    auto conn = lift(wiki.pool().checkout());
    if (!conn) return cli_fail(std::move(conn.error()));
    auto row = lift(insert_raw_import(**conn, raw_path, core::path_to_display(source), hash, clock.utc_seconds()));
    if (!row) return cli_fail(std::move(row.error()));
  }
  if (auto done = commit_with_provenance(wiki, std::move(*prepared), false, source_name); !done) {
    return cli_fail(std::move(done.error()));
  }
  return finish(wiki, raw_path, {raw_path, std::nullopt}, false);
}

CliResult<ImportResult> import_new(const core::WikiIndex& wiki, const ImportSource& opened, const std::string& hash,
                                   const ImportClock& clock) {
  const std::filesystem::path& source = opened.path();
  const std::string source_name = source.filename().string();
  if (source_name.empty() || !core::base::is_valid_utf8(source_name)) {
    return cli_fail(CliError::message("invalid file name"));
  }
  if (is_markdown_page(source)) return import_markdown(wiki, opened, hash, clock, source_name);

  auto raw_name = create_raw_copy(wiki.root(), clock.local_stamp(), source_name, opened, hash);
  if (!raw_name) return cli_fail(std::move(raw_name.error()));
  const std::string raw_path = std::string(kRawDir) + "/" + *raw_name;
  {
    auto conn = lift(wiki.pool().checkout());
    if (!conn) return cli_fail(std::move(conn.error()));
    auto row = lift(insert_raw_import(**conn, raw_path, core::path_to_display(source), hash, clock.utc_seconds()));
    if (!row) return cli_fail(std::move(row.error()));
  }

  ImportPage page;
  if (extractor::document_format_from_extension(extractor::path_extension(source)) !=
      extractor::DocumentFormat::Unsupported) {
    auto made = extract_page(wiki, source, source_name, *raw_name, source_name);
    if (!made) return cli_fail(std::move(made.error()));
    page = {*made, *made};
  }
  return finish(wiki, raw_path, page, false);
}

}  // namespace

CliResult<ImportResult> run_import(const core::RootOverride& wiki_root, const std::filesystem::path& path) {
  if (auto dirs = lift(core::ensure_wiki_dirs(wiki_root)); !dirs) return cli_fail(std::move(dirs.error()));
  auto wiki = open_wiki_index(wiki_root);
  if (!wiki) return cli_fail(std::move(wiki.error()));
  return import_into_wiki(**wiki, path, ImportClock::system());
}

CliResult<ImportResult> import_into_wiki(const core::WikiIndex& wiki, const std::filesystem::path& path,
                                         const ImportClock& clock) {
  if (auto writable = lift(wiki.require_writable()); !writable) return cli_fail(std::move(writable.error()));
  auto source = resolve_import_source(path);
  if (!source) return cli_fail(std::move(source.error()));
  struct stat st {};
  if (::stat(source->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return cli_fail(
        CliError::message("only file import is supported by lumarq-cli: " + core::path_to_display(*source)));
  }

  std::error_code ec;
  std::filesystem::create_directories(wiki.root() / kRawDir, ec);
  if (ec) return cli_fail(CliError::from_os(core::base::OsError::from_error_code(ec)));
  // What an import killed while it copied left behind goes first.
  (void)remove_stale_raw_copies(wiki.root());
  // Refused above its size limit before a byte is read; only the bytes it
  // had when opened are read, once to hash and once to copy.
  auto opened = ImportSource::open(*source);
  if (!opened) return cli_fail(std::move(opened.error()));
  auto hash = opened->content_hash();
  if (!hash) return cli_fail(std::move(hash.error()));

  auto earlier = find_earlier_import(wiki, *hash);
  if (!earlier) return cli_fail(std::move(earlier.error()));
  if (*earlier) return import_duplicate(wiki, *source, std::move(**earlier));
  return import_new(wiki, *opened, *hash, clock);
}

}  // namespace cli

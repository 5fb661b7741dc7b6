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

// Indexes the page of `target` as its file holds it (checked,
// page_commit.h) when the index does not hold it so already, and fills in the provenance of its
// blocks (taken from `provenance_source`); a page whose file is missing is
// left alone. The caller holds the write lock.
CliResult<void> index_page_as_found(const core::WikiIndex& wiki, core::index::writeback::PageTarget target,
                                    std::string_view provenance_source) {
  auto text = lift(core::index::writeback::read_page_text(target.file));
  if (!text) return cli_fail(std::move(text.error()));
  if (!*text) return {};
  auto prepared = lift(core::index::writeback::prepare_page(wiki, {std::move(target), std::move(**text), {}}));
  if (!prepared) return cli_fail(std::move(prepared.error()));
  return commit_with_provenance(wiki, std::move(*prepared), false, provenance_source);
}

// Extracts the document `document` (its source named `source_name`, its raw
// copy named `raw_name`) and writes its extracted page, checked before it is
// written, with the provenance of its blocks (taken from
// `provenance_source`). Extraction runs without any lock, so a slow
// conversion never keeps other writers waiting; an import of the same
// content that runs meanwhile may extract it too, and the one that comes
// second finds the page written and takes it as it is.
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
  auto target = lift(core::index::writeback::resolve_page_target(wiki, page_path));
  if (!target) return cli_fail(std::move(target.error()));
  struct stat st {};
  if (::stat(target->file.c_str(), &st) == 0) {
    if (auto done = index_page_as_found(wiki, std::move(*target), provenance_source); !done) {
      return cli_fail(std::move(done.error()));
    }
    return page_path;
  }
  auto prepared = lift(core::index::writeback::prepare_page(wiki, {std::move(*target), std::move(text), {}}));
  if (!prepared) return cli_fail(std::move(prepared.error()));
  if (auto done = commit_with_provenance(wiki, std::move(*prepared), true, provenance_source); !done) {
    return cli_fail(std::move(done.error()));
  }
  return page_path;
}

// The file name of the source that content was first imported from, as its
// raw_imports row stores it.
CliResult<std::string> first_source_name(const core::WikiIndex& wiki, const std::string& raw_path) {
  auto conn = lift(wiki.pool().checkout());
  if (!conn) return cli_fail(std::move(conn.error()));
  auto source_path = lift(query_import_source_path(**conn, raw_path));
  if (!source_path) return cli_fail(std::move(source_path.error()));
  return std::filesystem::path(*source_path).filename().string();
}

// A duplicate: nothing is copied and no row written. Its page is the
// extracted page beside the raw copy, or a Markdown raw copy itself; a raw
// copy of another format without extracted page has none. So that an import
// that failed once (its extraction failed or was killed, its page was
// refused) does not stay broken, a page that the index does not hold as it
// is on disk is indexed again, and a raw copy of a format that can be
// extracted whose page is missing is extracted again: the page is then the
// one the first import would have written, or the command fails with the
// real error; never a success with nothing indexed.
CliResult<ImportResult> import_duplicate(const core::WikiIndex& wiki, std::string raw_path) {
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
    auto source_name = first_source_name(wiki, raw_path);
    if (!source_name) return cli_fail(std::move(source_name.error()));
    auto made = extract_page(wiki, raw_file, *source_name, raw_file.filename().string(), raw_path);
    if (!made) return cli_fail(std::move(made.error()));
    return finish(wiki, std::move(raw_path), {*made, *made}, true);
  } else {
    return finish(wiki, std::move(raw_path), page, true);
  }

  auto lock = lift(core::index::lock_wiki_for_writing(wiki));
  if (!lock) return cli_fail(std::move(lock.error()));
  auto target = lift(core::index::writeback::resolve_page_target(wiki, *page.page_id));
  if (!target) return cli_fail(std::move(target.error()));
  if (auto done = index_page_as_found(wiki, std::move(*target), raw_path); !done) {
    return cli_fail(std::move(done.error()));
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

// New content; `turn` is the import lock of its hash (lock_content_import),
// held until its raw_imports row is written (a Markdown file, which needs no
// extraction, holds it to the end, so that a duplicate finds its page done).
CliResult<ImportResult> import_new(const core::WikiIndex& wiki, const ImportSource& opened, const std::string& hash,
                                   const ImportClock& clock, core::base::FileLock turn) {
  const std::filesystem::path& source = opened.path();
  const std::string source_name = source.filename().string();
  if (source_name.empty() || !core::base::is_valid_utf8(source_name)) {
    return cli_fail(CliError::message("invalid file name"));
  }
  if (is_markdown_page(source)) return import_markdown(wiki, opened, hash, clock, source_name);

  std::string raw_name;
  std::string raw_path;
  {
    const core::base::FileLock held = std::move(turn);  // given back before the extraction
    auto copied = create_raw_copy(wiki.root(), clock.local_stamp(), source_name, opened, hash);
    if (!copied) return cli_fail(std::move(copied.error()));
    raw_name = std::move(*copied);
    raw_path = std::string(kRawDir) + "/" + raw_name;
    auto conn = lift(wiki.pool().checkout());
    if (!conn) return cli_fail(std::move(conn.error()));
    auto row = lift(insert_raw_import(**conn, raw_path, core::path_to_display(source), hash, clock.utc_seconds()));
    if (!row) return cli_fail(std::move(row.error()));
  }

  ImportPage page;
  if (extractor::document_format_from_extension(extractor::path_extension(source)) !=
      extractor::DocumentFormat::Unsupported) {
    auto made = extract_page(wiki, source, source_name, raw_name, source_name);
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
  return import_into_wiki(**wiki, path, ImportClock::from((**wiki).clock()));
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

  // The lookup and, for new content, the raw copy and its row are one step
  // for imports of the same content.
  std::string earlier;
  {
    auto turn = lock_content_import(wiki.root(), *hash);
    if (!turn) return cli_fail(std::move(turn.error()));
    auto found = find_earlier_import(wiki, *hash);
    if (!found) return cli_fail(std::move(found.error()));
    if (!*found) return import_new(wiki, *opened, *hash, clock, std::move(*turn));
    earlier = std::move(**found);
  }
  return import_duplicate(wiki, std::move(earlier));
}

}  // namespace cli

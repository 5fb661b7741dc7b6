#include "cli/run_import.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "cli/import_provenance.h"
#include "cli/import_queries.h"
#include "cli/prepare_wiki.h"
#include "core/base/atomic_file.h"
#include "core/base/content_hash.h"
#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/document_extractor/document_format.h"
#include "core/document_extractor/extract_document.h"
#include "core/index/index_page.h"
#include "core/index/write_lock.h"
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

CliResult<ImportResult> import_duplicate(const core::WikiIndex& wiki, std::string raw_path) {
  ImportPage page{raw_path, std::nullopt};
  std::string extracted = raw_path + ".md";
  struct stat st {};
  if (::stat((wiki.root() / extracted).c_str(), &st) == 0) page = {extracted, extracted};
  auto provenance = lift(record_import_provenance(wiki, *page.page_id, raw_path));
  if (!provenance) return cli_fail(std::move(provenance.error()));
  return finish(wiki, std::move(raw_path), page, true);
}

// Under the wiki's write lock: writes `text` to the page file `file` (when
// given), indexes the file, whose page id is `page_id`, and records the
// provenance of its blocks. Extraction and the raw copy happen before, without
// the lock, so a slow conversion never keeps other writers waiting.
CliResult<void> index_with_provenance(const core::WikiIndex& wiki, const std::filesystem::path& file,
                                      const std::string& page_id, std::string_view source_name,
                                      const std::string* text = nullptr) {
  auto lock = lift(core::index::lock_wiki_for_writing(wiki));
  if (!lock) return cli_fail(std::move(lock.error()));
  if (text != nullptr) {
    if (auto written = lift(core::base::replace_file_atomically(file, *text)); !written) {
      return cli_fail(std::move(written.error()));
    }
  }
  if (auto indexed = lift(core::index::index_page_file(wiki, file)); !indexed) {
    return cli_fail(std::move(indexed.error()));
  }
  if (auto provenance = lift(record_import_provenance(wiki, page_id, source_name)); !provenance) {
    return cli_fail(std::move(provenance.error()));
  }
  return {};
}

CliResult<ImportResult> import_new(const core::WikiIndex& wiki, const std::filesystem::path& source,
                                   const std::string& bytes, const std::string& hash, const ImportClock& clock) {
  const std::string source_name = source.filename().string();
  if (source_name.empty() || !core::base::is_valid_utf8(source_name)) {
    return cli_fail(CliError::message("invalid file name"));
  }
  const std::filesystem::path raw_dir = wiki.root() / kRawDir;
  auto raw_name = lift(create_raw_copy(raw_dir, clock.local_stamp(), source_name, bytes));
  if (!raw_name) return cli_fail(std::move(raw_name.error()));
  const std::string raw_path = std::string(kRawDir) + "/" + *raw_name;

  {
    auto conn = lift(wiki.pool().checkout());
    if (!conn) return cli_fail(std::move(conn.error()));
    auto row = lift(insert_raw_import(**conn, raw_path, core::path_to_display(source), hash, clock.utc_seconds()));
    if (!row) return cli_fail(std::move(row.error()));
  }

  ImportPage page;
  const std::string extension = extractor::path_extension(source);
  const extractor::DocumentFormat format = extractor::document_format_from_extension(extension);
  if (extension.size() == 2 && format == extractor::DocumentFormat::Markdown) {
    // A Markdown file is its own page.
    if (auto done = index_with_provenance(wiki, raw_dir / *raw_name, raw_path, source_name); !done) {
      return cli_fail(std::move(done.error()));
    }
    page = {raw_path, std::nullopt};
  } else if (format != extractor::DocumentFormat::Unsupported) {
    auto extracted = extractor::extract_document(source, raw_dir / (*raw_name + "_media"));
    if (!extracted) return cli_fail(CliError::message(std::move(extracted.error())));
    const std::string page_path = raw_path + ".md";
    const std::filesystem::path page_file = wiki.root() / page_path;
    std::string text =
        render_extracted_page(source_name, *raw_name, extractor::extraction_method_name(extracted->method),
                              extractor::document_format_name(extracted->format), extracted->content);
    if (auto done = index_with_provenance(wiki, page_file, page_path, source_name, &text); !done) {
      return cli_fail(std::move(done.error()));
    }
    page = {page_path, page_path};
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
  std::string bytes;
  if (auto read = lift(core::base::read_whole_file(*source, bytes)); !read) return cli_fail(std::move(read.error()));
  const std::string hash = core::base::content_hash(bytes);

  auto earlier = find_earlier_import(wiki, hash);
  if (!earlier) return cli_fail(std::move(earlier.error()));
  if (*earlier) return import_duplicate(wiki, std::move(**earlier));
  return import_new(wiki, *source, bytes, hash, clock);
}

}  // namespace cli

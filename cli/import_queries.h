#pragma once
// The import command's own statements on a borrowed index connection: the
// raw_imports rows of raw copies, and the two single-row reads of the import
// summary. Each returns the statement's error (Sql) as it is; callers decide
// whether a failure ends the command.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/sqlite/sqlite_db.h"

namespace cli {

// Writes (or replaces) the row of a raw copy.
[[nodiscard]] core::base::WikiResult<void> insert_raw_import(core::sqlite::Connection& conn, std::string_view raw_path,
                                                             std::string_view source_path,
                                                             std::string_view content_hash, int64_t imported_at);

// The raw path stored for a content hash; an error when there is none.
[[nodiscard]] core::base::WikiResult<std::string> query_raw_path_by_hash(core::sqlite::Connection& conn,
                                                                         std::string_view content_hash);

// The source path stored for a raw copy; an error when it has no row.
[[nodiscard]] core::base::WikiResult<std::string> query_import_source_path(core::sqlite::Connection& conn,
                                                                           std::string_view raw_path);

// The number of blocks the index holds for a page.
[[nodiscard]] core::base::WikiResult<uint64_t> count_page_blocks(core::sqlite::Connection& conn,
                                                                 std::string_view page_id);

// The title of a page; an error when the page has no row.
[[nodiscard]] core::base::WikiResult<std::string> query_page_title(core::sqlite::Connection& conn,
                                                                   std::string_view page_id);

}  // namespace cli

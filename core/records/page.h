#pragma once
// Page: one indexed page file, one row of the `pages` table. Field names are
// the JSON keys and the column names: do not rename.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/wiki_error.h"
#include "core/records/enums.h"
#include "core/records/json/json_value.h"
#include "core/records/record_json.h"
#include "core/sqlite/sqlite_db.h"

namespace core::records {

struct Page {
  std::string id;  // path under the wiki root, "/" separators
  std::string title;
  std::optional<PageKind> kind;  // from the first folder; none elsewhere
  json::JsonValue frontmatter;   // the YAML frontmatter as JSON; null when none
  int64_t mtime_ns = 0;          // last modification, ns since the epoch
  uint64_t size_bytes = 0;
  std::string content_hash;  // BLAKE3, lower-case hex
  bool has_unanchored_blocks = false;
  std::optional<std::string> parse_error;
  int64_t indexed_at = 0;  // Unix seconds

  bool operator==(const Page&) const = default;
};

// serialize_page, page_to_json_value, deserialize_page, page_from_json_object,
// page_from_json_array, page_field_visitor, page_list_from_json_array.
LUMARQ_JSON_RECORD(Page, page)

// Reads a row of "SELECT * FROM pages ...", columns by name. Fails with the
// row's Sql error for the first column that cannot be read; an unknown kind
// text reads as no kind and a frontmatter text that is not JSON as null.
[[nodiscard]] base::WikiResult<Page> page_from_row(const sqlite::Statement& row);

// The columns of such a row as stored, texts in place (valid until the
// statement moves on), for a caller that looks at many rows and keeps few:
// it reads and checks every column as page_from_row does, so it fails
// exactly when page_from_row fails, with the same error, and
// page_from_row_view of its result is the page page_from_row gives.
struct PageRowView {
  std::string_view id;
  std::string_view title;
  std::optional<std::string_view> kind;
  std::optional<std::string_view> frontmatter;
  int64_t mtime_ns = 0;
  int64_t size_bytes = 0;
  std::string_view content_hash;
  bool has_unanchored_blocks = false;
  std::optional<std::string_view> parse_error;
  int64_t indexed_at = 0;
};
[[nodiscard]] base::WikiResult<PageRowView> page_row_view(const sqlite::Statement& row);
Page page_from_row_view(const PageRowView& row);

}  // namespace core::records

/*
 * Ties Page to its JSON forms through one field table, and builds a Page from a database row in
 * two stages. The first reads and checks the columns into views that still point into the row; the
 * second copies them into a Page that owns its texts. page_from_row runs both while the statement
 * stays put, and only the first stage can fail.
 */
#include "core/records/page.h"

#include "core/records/row_reader.h"

namespace core::records {
namespace {

constexpr auto kPageTable = record_table<Page>(
    "Page", required_field("id", &Page::id), required_field("title", &Page::title), optional_field("kind", &Page::kind),
    required_field("frontmatter", &Page::frontmatter), required_field("mtime_ns", &Page::mtime_ns),
    required_field("size_bytes", &Page::size_bytes), required_field("content_hash", &Page::content_hash),
    required_field("has_unanchored_blocks", &Page::has_unanchored_blocks),
    optional_field("parse_error", &Page::parse_error), required_field("indexed_at", &Page::indexed_at));

}  // namespace

LUMARQ_JSON_RECORD_DEFINE(Page, page, kPageTable)

base::WikiResult<PageRowView> page_row_view(const sqlite::Statement& row) {
  PageRowView view;
  RowReader reader(row);
  reader.optional_text("kind", view.kind)
      .optional_text("frontmatter", view.frontmatter)
      .text("id", view.id)
      .text("title", view.title)
      .integer("mtime_ns", view.mtime_ns)
      .integer("size_bytes", view.size_bytes)
      .text("content_hash", view.content_hash)
      .boolean("has_unanchored_blocks", view.has_unanchored_blocks)
      .optional_text("parse_error", view.parse_error)
      .integer("indexed_at", view.indexed_at);
  // The chained reads have no checks between them, so this one test after the last column covers
  // them all.
  if (reader.error()) return base::fail(*reader.error());
  return view;
}

Page page_from_row_view(const PageRowView& row) {
  Page page;
  page.id = row.id;
  page.title = row.title;
  if (row.kind) page.kind = enum_from_text<PageKind>(*row.kind);
  if (row.frontmatter) page.frontmatter = json::parse_json(*row.frontmatter).value_or(json::JsonValue());
  page.mtime_ns = row.mtime_ns;
  // The column is signed and the member is not, so the cast wraps: -1 becomes
  // 18446744073709551615.
  page.size_bytes = static_cast<uint64_t>(row.size_bytes);
  page.content_hash = row.content_hash;
  page.has_unanchored_blocks = row.has_unanchored_blocks;
  if (row.parse_error) page.parse_error = std::string(*row.parse_error);
  page.indexed_at = row.indexed_at;
  return page;
}

base::WikiResult<Page> page_from_row(const sqlite::Statement& row) {
  auto view = page_row_view(row);
  if (!view) return base::fail(std::move(view.error()));
  return page_from_row_view(*view);
}

}  // namespace core::records

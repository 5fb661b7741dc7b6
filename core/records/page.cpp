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

base::WikiResult<Page> page_from_row(const sqlite::Statement& row) {
  Page page;
  std::optional<std::string> kind;
  std::optional<std::string> frontmatter;
  int64_t size_bytes = 0;
  RowReader reader(row);
  reader.optional_text("kind", kind)
      .optional_text("frontmatter", frontmatter)
      .text("id", page.id)
      .text("title", page.title)
      .integer("mtime_ns", page.mtime_ns)
      .integer("size_bytes", size_bytes)
      .text("content_hash", page.content_hash)
      .boolean("has_unanchored_blocks", page.has_unanchored_blocks)
      .optional_text("parse_error", page.parse_error)
      .integer("indexed_at", page.indexed_at);
  if (reader.error()) return base::fail(*reader.error());
  if (kind) page.kind = enum_from_text<PageKind>(*kind);
  if (frontmatter) page.frontmatter = json::parse_json(*frontmatter).value_or(json::JsonValue());
  page.size_bytes = static_cast<uint64_t>(size_bytes);
  return page;
}

}  // namespace core::records

/*
 * Builds a Ref from JSON through a field table, and from a SQLite row through a RowReader whose
 * chained reads report failure once, at the end.
 */
#include "core/records/ref.h"

#include "core/records/row_reader.h"

namespace core::records {
namespace {

// Row order fixes the array form, with `resolved` as element 5.
constexpr auto kRefTable =
    record_table<Ref>("Ref", required_field("src_block", &Ref::src_block), required_field("target", &Ref::target),
                      required_field("kind", &Ref::kind), required_field("raw_text", &Ref::raw_text),
                      required_field("src_offset", &Ref::src_offset), required_field("resolved", &Ref::resolved));

}  // namespace

LUMARQ_JSON_RECORD_DEFINE(Ref, ref, kRefTable)

base::WikiResult<Ref> ref_from_row(const sqlite::Statement& row) {
  Ref ref;
  std::string kind;
  int64_t src_offset = 0;
  RowReader reader(row);
  reader.text("kind", kind)
      .boolean("resolved", ref.resolved)
      .text("src_block", ref.src_block)
      .text("target", ref.target)
      .text("raw_text", ref.raw_text)
      .integer("src_offset", src_offset);
  // Checked before the conversions, so a column that failed never reaches the kind fallback or the
  // narrowing.
  if (reader.error()) return base::fail(*reader.error());
  ref.kind = ref_kind_from_str(kind).value_or(RefKind::BlockRef);
  ref.src_offset = static_cast<uint32_t>(src_offset);
  return ref;
}

}  // namespace core::records

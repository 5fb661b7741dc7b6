#pragma once
// TableCodec<kTable>: a field codec driven by a record table alone, for
// records that do not declare the LUMARQ_JSON_RECORD hooks because they offer
// only part of the usual operations (the model replies, which are only read;
// workflow tasks and events, which are read only from value trees). Use it
// where such a record is a field or a list element of another record:
//
//   constexpr auto kClaimTable = record_table<Claim>("Claim", ...);
//   defaulted_field<json::ListCodec<TableCodec<kClaimTable>>>("claims", &Concept::claims)
//
// Only the operations that are called get instantiated, so a read-only record
// never gains a writer through it.

#include "core/records/record_json.h"

namespace core::records {

template <const auto& Table>
struct TableCodec {
  using Record = typename std::decay_t<decltype(Table)>::Record;

  static void write(json::JsonWriter& w, const Record& v) { write_record(w, v, Table); }
  static json::JsonValue to_value(const Record& v) { return record_to_json_value(v, Table); }
  static json::JsonResult<Record> read(json::JsonReader& r) { return read_record(r, Table); }
  static json::JsonResult<Record> from_value(const json::JsonValue& v) { return record_from_json_value(v, Table); }
};

}  // namespace core::records

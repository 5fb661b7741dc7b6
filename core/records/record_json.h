#pragma once
// The JSON forms of records, written once and driven by a table of fields.
//
// How to add a record (struct in the header, table in the source file):
//
//   // my_record.h
//   struct MyRecord {
//     std::string id;
//     std::optional<uint32_t> line;
//     std::vector<std::string> tags;
//     WikiWorkflowStepStatus status = WikiWorkflowStepStatus::Pending;
//     bool operator==(const MyRecord&) const = default;
//   };
//   LUMARQ_JSON_RECORD(MyRecord, my_record)
//
//   // my_record.cpp
//   namespace {
//   constexpr auto kMyRecordTable = record_table<MyRecord>("MyRecord",
//       required_field("id", &MyRecord::id),
//       optional_field("line", &MyRecord::line),      // missing key or null: absent; needed in array form
//       defaulted_field("tags", &MyRecord::tags),     // missing key or trailing element: member initializer
//       defaulted_field("status", &MyRecord::status));
//   }  // namespace
//   LUMARQ_JSON_RECORD_DEFINE(MyRecord, my_record, kMyRecordTable)
//
// Fields are listed in declaration order (= JSON key order, array form order,
// field indexes). The field's codec follows from the member type (see
// json_codec.h and enum_json.h: texts, booleans, integers, floats, json::JsonValue,
// enumerations, std::optional, std::vector, json::StringPair, other records); pass
// another codec as the first template argument where the message must name
// another type, e.g. defaulted_field<json::UsizeCodec>("applied", &Report::applied).
// A defaulted field takes the value of a default-constructed record.
//
// LUMARQ_JSON_RECORD(T, snake) declares, in the current namespace:
//   void serialize_<snake>(json::JsonWriter&, const T&);            pretty or compact, keys in declaration order
//   json::JsonValue <snake>_to_json_value(const T&);                  value tree, keys sorted
//   json::JsonResult<T> deserialize_<snake>(json::JsonReader& | const json::JsonValue&);          object or array form
//   json::JsonResult<T> <snake>_from_json_object(json::JsonReader& | const json::JsonValue&);     object form only
//   json::JsonResult<T> <snake>_from_json_array(json::JsonReader& | const json::JsonValue&);      array form only
//   size_t <snake>_field_visitor(std::string_view key);         index, or kIgnoreField
//   json::JsonResult<std::vector<T>> <snake>_list_from_json_array(json::JsonReader& | const json::JsonValue&);
// and the hooks that make T usable as a field of other records
// (json::JsonCodec<T>, write_json, to_json_value, read_json_text<T>, from_json_value<T>).
// LUMARQ_JSON_RECORD_WRITER(T, snake) / LUMARQ_JSON_RECORD_WRITER_DEFINE(T,
// snake, table) do the same for records that are only written (the first two
// functions). Use the macros at the namespace scope of T.
//
// Reading rules: object form takes members in any order, skips unknown keys
// with their (well-formed) values, fails on a repeated field ("duplicate field
// `x`", text only), then settles missing fields in declaration order
// ("missing field `x`" for required ones). Array form takes the fields in
// order; an early end fails with "invalid length N, expected struct T with M
// elements", N being the index of the first field past the end that is not
// defaulted (the defaulted ones before it take their defaults); extra elements fail
// with "trailing characters" (text) or "invalid length N, expected fewer
// elements in array" (tree). Any other value fails with "invalid type: ...,
// expected struct T". The first error wins; nothing partial is returned.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/records/enum_json.h"
#include "core/records/json/json_codec.h"

namespace core::records {

// The field visitor's answer for a key that names no field.
inline constexpr size_t kIgnoreField = SIZE_MAX;

enum class FieldPresence {
  Required,   // key must be present; element must be present
  Optional,   // key may be missing (member keeps its default); element must be present
  Defaulted,  // key or trailing element may be missing (member keeps its default)
};

template <typename R, typename T, typename Codec>
struct RecordField {
  using Record = R;
  using CodecType = Codec;
  std::string_view name;
  T R::*member;
  FieldPresence presence;
};

namespace record_json_detail {
template <typename Codec, typename T>
using CodecFor = std::conditional_t<std::is_void_v<Codec>, json::JsonCodec<T>, Codec>;
}  // namespace record_json_detail

template <typename Codec = void, typename R, typename T>
constexpr auto required_field(std::string_view name, T R::*member) {
  return RecordField<R, T, record_json_detail::CodecFor<Codec, T>>{name, member, FieldPresence::Required};
}
template <typename Codec = void, typename R, typename T>
constexpr auto optional_field(std::string_view name, T R::*member) {
  return RecordField<R, T, record_json_detail::CodecFor<Codec, T>>{name, member, FieldPresence::Optional};
}
template <typename Codec = void, typename R, typename T>
constexpr auto defaulted_field(std::string_view name, T R::*member) {
  return RecordField<R, T, record_json_detail::CodecFor<Codec, T>>{name, member, FieldPresence::Defaulted};
}

template <typename R, typename... Fields>
struct RecordTable {
  using Record = R;
  static constexpr size_t kSize = sizeof...(Fields);
  std::string_view name;
  std::tuple<Fields...> fields;
};

template <typename R, typename... Fields>
constexpr RecordTable<R, Fields...> record_table(std::string_view name, Fields... fields) {
  static_assert((std::is_same_v<typename Fields::Record, R> && ...), "every field must belong to the record");
  return {name, std::tuple<Fields...>(fields...)};
}

// Which forms a reader accepts.
enum class RecordForms { Both, Object, Array };

namespace record_json_detail {

template <typename Table, typename F>
void for_each_field(const Table& table, F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, table.fields);
}

// Runs f on the field at index (precondition: index < kSize).
template <typename Table, typename F>
json::JsonResult<void> with_field(const Table& table, size_t index, F&& f) {
  json::JsonResult<void> result;
  size_t i = 0;
  std::apply([&](const auto&... field) { ((i++ == index ? (void)(result = f(field)) : (void)0), ...); }, table.fields);
  return result;
}

template <typename Table>
std::string_view field_name(const Table& table, size_t index) {
  std::string_view name;
  (void)with_field(table, index, [&](const auto& field) -> json::JsonResult<void> {
    name = field.name;
    return {};
  });
  return name;
}

template <typename Table>
std::string struct_text(const Table& table) {
  return "struct " + std::string(table.name);
}

template <typename Table>
std::string struct_length_text(const Table& table) {
  return "struct " + std::string(table.name) + " with " + std::to_string(Table::kSize) + " elements";
}

// After the last member: the first missing required field fails.
template <typename Table>
json::JsonResult<void> settle_missing(const Table& table, const std::array<bool, Table::kSize>& seen) {
  json::JsonResult<void> result;
  size_t i = 0;
  for_each_field(table, [&](const auto& field) {
    if (result && !seen[i] && field.presence == FieldPresence::Required) {
      result = json::json_fail(json::json_missing_field(field.name));
    }
    ++i;
  });
  return result;
}

template <typename Field, typename R>
json::JsonResult<void> read_member(json::JsonReader& r, const Field& field, R& record) {
  auto value = Field::CodecType::read(r);
  if (!value) return json::json_fail(std::move(value.error()));
  record.*field.member = std::move(*value);
  return {};
}

template <typename Field, typename R>
json::JsonResult<void> member_from_value(const json::JsonValue& v, const Field& field, R& record) {
  auto value = Field::CodecType::from_value(v);
  if (!value) return json::json_fail(std::move(value.error()));
  record.*field.member = std::move(*value);
  return {};
}

}  // namespace record_json_detail

template <typename Table>
size_t record_field_index(const Table& table, std::string_view key) {
  size_t index = kIgnoreField;
  size_t i = 0;
  record_json_detail::for_each_field(table, [&](const auto& field) {
    if (index == kIgnoreField && field.name == key) index = i;
    ++i;
  });
  return index;
}

template <typename Table>
void write_record(records::json::JsonWriter& w, const typename Table::Record& record, const Table& table) {
  w.begin_object();
  record_json_detail::for_each_field(table, [&](const auto& field) {
    using Codec = typename std::decay_t<decltype(field)>::CodecType;
    w.key(field.name);
    Codec::write(w, record.*field.member);
  });
  w.end_object();
}

template <typename Table>
json::JsonValue record_to_json_value(const typename Table::Record& record, const Table& table) {
  json::JsonValue::Object members;
  record_json_detail::for_each_field(table, [&](const auto& field) {
    using Codec = typename std::decay_t<decltype(field)>::CodecType;
    members.insert_or_assign(std::string(field.name), Codec::to_value(record.*field.member));
  });
  return json::JsonValue(std::move(members));
}

// From text: the record in the forms allowed, at the reader's next value.
template <typename Table>
json::JsonResult<typename Table::Record> read_record(json::JsonReader& r, const Table& table,
                                                     RecordForms forms = RecordForms::Both) {
  using R = typename Table::Record;
  namespace d = record_json_detail;
  auto p = r.peek_ws();
  if (!p) return json::json_fail(r.peek_error(json::json_syntax::kEofValue));
  if (*p == '{' && forms != RecordForms::Array) {
    return r.read_object<R>([&]() -> json::JsonResult<R> {
      R record{};
      std::array<bool, Table::kSize> seen{};
      bool first = true;
      while (true) {
        auto key = r.next_key(first);
        if (!key) return json::json_fail(std::move(key.error()));
        if (!*key) break;
        size_t index = record_field_index(table, **key);
        if (index != kIgnoreField && seen[index]) {
          return json::json_fail(json::json_duplicate_field(d::field_name(table, index)));
        }
        if (auto colon = r.object_colon(); !colon) return json::json_fail(std::move(colon.error()));
        auto read = index == kIgnoreField ? r.skip_value() : d::with_field(table, index, [&](const auto& field) {
          return d::read_member(r, field, record);
        });
        if (!read) return json::json_fail(std::move(read.error()));
        if (index != kIgnoreField) seen[index] = true;
      }
      if (auto settled = d::settle_missing(table, seen); !settled) return json::json_fail(std::move(settled.error()));
      return record;
    });
  }
  if (*p == '[' && forms != RecordForms::Object) {
    return r.read_array<R>([&]() -> json::JsonResult<R> {
      R record{};
      json::JsonResult<void> result;
      bool first = true;
      bool ended = false;
      size_t index = 0;
      d::for_each_field(table, [&](const auto& field) {
        const size_t field_index = index++;
        if (!result) return;
        if (!ended) {
          auto more = r.next_element(first);
          if (!more) {
            result = json::json_fail(std::move(more.error()));
            return;
          }
          ended = !*more;
        }
        if (ended) {
          if (field.presence != FieldPresence::Defaulted) {
            result = json::json_fail(json::json_invalid_length(field_index, d::struct_length_text(table)));
          }
          return;
        }
        result = d::read_member(r, field, record);
      });
      if (!result) return json::json_fail(std::move(result.error()));
      return record;
    });
  }
  return json::json_fail(r.invalid_type_here(d::struct_text(table)));
}

// From a value tree: members in key order, no positions.
template <typename Table>
json::JsonResult<typename Table::Record> record_from_json_value(const json::JsonValue& v, const Table& table,
                                                                RecordForms forms = RecordForms::Both) {
  using R = typename Table::Record;
  namespace d = record_json_detail;
  if (v.is_object() && forms != RecordForms::Array) {
    R record{};
    std::array<bool, Table::kSize> seen{};
    for (const auto& [key, value] : v.as_object()) {
      size_t index = record_field_index(table, key);
      if (index == kIgnoreField) continue;
      auto read =
          d::with_field(table, index, [&](const auto& field) { return d::member_from_value(value, field, record); });
      if (!read) return json::json_fail(std::move(read.error()));
      seen[index] = true;
    }
    if (auto settled = d::settle_missing(table, seen); !settled) return json::json_fail(std::move(settled.error()));
    return record;
  }
  if (v.is_array() && forms != RecordForms::Object) {
    const auto& items = v.as_array();
    R record{};
    json::JsonResult<void> result;
    size_t i = 0;
    d::for_each_field(table, [&](const auto& field) {
      const size_t field_index = i++;
      if (!result) return;
      if (field_index >= items.size()) {
        if (field.presence != FieldPresence::Defaulted) {
          result = json::json_fail(json::json_invalid_length(field_index, d::struct_length_text(table)));
        }
        return;
      }
      result = d::member_from_value(items[field_index], field, record);
    });
    if (!result) return json::json_fail(std::move(result.error()));
    if (items.size() > Table::kSize)
      return json::json_fail(json::json_invalid_length(items.size(), "fewer elements in array"));
    return record;
  }
  return json::json_fail(json::json_invalid_type(json::describe_json_value(v), d::struct_text(table)));
}

// Records as field values: the codec forwards to the hooks that the
// LUMARQ_JSON_RECORD macros declare next to the record (found by ADL).
template <typename T>
concept JsonRecord = requires(json::JsonWriter& w, const T& v) {
  json_record_write(w, v);
};

template <JsonRecord R>
struct json::JsonCodec<R> {
  static void write(json::JsonWriter& w, const R& v) { json_record_write(w, v); }
  static json::JsonValue to_value(const R& v) { return json_record_to_value(v); }
  static json::JsonResult<R> read(json::JsonReader& r) { return json_record_read(r, static_cast<const R*>(nullptr)); }
  static json::JsonResult<R> from_value(const json::JsonValue& v) {
    return json_record_from_value(v, static_cast<const R*>(nullptr));
  }
};

}  // namespace core::records

#define LUMARQ_JSON_RECORD_WRITER(T, snake)                                     \
  void json_record_write(::core::records::json::JsonWriter& w, const T& value); \
  ::core::records::json::JsonValue json_record_to_value(const T& value);        \
  void serialize_##snake(::core::records::json::JsonWriter& w, const T& value); \
  ::core::records::json::JsonValue snake##_to_json_value(const T& value);

#define LUMARQ_JSON_RECORD(T, snake)                                                                                   \
  LUMARQ_JSON_RECORD_WRITER(T, snake)                                                                                  \
  [[nodiscard]] ::core::records::json::JsonResult<T> json_record_read(::core::records::json::JsonReader& r, const T*); \
  [[nodiscard]] ::core::records::json::JsonResult<T> json_record_from_value(const ::core::records::json::JsonValue& v, \
                                                                            const T*);                                 \
  [[nodiscard]] ::core::records::json::JsonResult<T> deserialize_##snake(::core::records::json::JsonReader& r);        \
  [[nodiscard]] ::core::records::json::JsonResult<T> deserialize_##snake(const ::core::records::json::JsonValue& v);   \
  [[nodiscard]] ::core::records::json::JsonResult<T> snake##_from_json_object(::core::records::json::JsonReader& r);   \
  [[nodiscard]] ::core::records::json::JsonResult<T> snake##_from_json_object(                                         \
      const ::core::records::json::JsonValue& v);                                                                      \
  [[nodiscard]] ::core::records::json::JsonResult<T> snake##_from_json_array(::core::records::json::JsonReader& r);    \
  [[nodiscard]] ::core::records::json::JsonResult<T> snake##_from_json_array(                                          \
      const ::core::records::json::JsonValue& v);                                                                      \
  size_t snake##_field_visitor(std::string_view key);                                                                  \
  [[nodiscard]] ::core::records::json::JsonResult<std::vector<T>> snake##_list_from_json_array(                        \
      ::core::records::json::JsonReader& r);                                                                           \
  [[nodiscard]] ::core::records::json::JsonResult<std::vector<T>> snake##_list_from_json_array(                        \
      const ::core::records::json::JsonValue& v);

#define LUMARQ_JSON_RECORD_WRITER_DEFINE(T, snake, table)                                                       \
  void json_record_write(::core::records::json::JsonWriter& w, const T& value) {                                \
    ::core::records::write_record(w, value, table);                                                             \
  }                                                                                                             \
  ::core::records::json::JsonValue json_record_to_value(const T& value) {                                       \
    return ::core::records::record_to_json_value(value, table);                                                 \
  }                                                                                                             \
  void serialize_##snake(::core::records::json::JsonWriter& w, const T& value) { json_record_write(w, value); } \
  ::core::records::json::JsonValue snake##_to_json_value(const T& value) { return json_record_to_value(value); }

#define LUMARQ_JSON_RECORD_DEFINE(T, snake, table)                                                                   \
  LUMARQ_JSON_RECORD_WRITER_DEFINE(T, snake, table)                                                                  \
  ::core::records::json::JsonResult<T> json_record_read(::core::records::json::JsonReader& r, const T*) {            \
    return ::core::records::read_record(r, table);                                                                   \
  }                                                                                                                  \
  ::core::records::json::JsonResult<T> json_record_from_value(const ::core::records::json::JsonValue& v, const T*) { \
    return ::core::records::record_from_json_value(v, table);                                                        \
  }                                                                                                                  \
  ::core::records::json::JsonResult<T> deserialize_##snake(::core::records::json::JsonReader& r) {                   \
    return ::core::records::read_record(r, table);                                                                   \
  }                                                                                                                  \
  ::core::records::json::JsonResult<T> deserialize_##snake(const ::core::records::json::JsonValue& v) {              \
    return ::core::records::record_from_json_value(v, table);                                                        \
  }                                                                                                                  \
  ::core::records::json::JsonResult<T> snake##_from_json_object(::core::records::json::JsonReader& r) {              \
    return ::core::records::read_record(r, table, ::core::records::RecordForms::Object);                             \
  }                                                                                                                  \
  ::core::records::json::JsonResult<T> snake##_from_json_object(const ::core::records::json::JsonValue& v) {         \
    return ::core::records::record_from_json_value(v, table, ::core::records::RecordForms::Object);                  \
  }                                                                                                                  \
  ::core::records::json::JsonResult<T> snake##_from_json_array(::core::records::json::JsonReader& r) {               \
    return ::core::records::read_record(r, table, ::core::records::RecordForms::Array);                              \
  }                                                                                                                  \
  ::core::records::json::JsonResult<T> snake##_from_json_array(const ::core::records::json::JsonValue& v) {          \
    return ::core::records::record_from_json_value(v, table, ::core::records::RecordForms::Array);                   \
  }                                                                                                                  \
  size_t snake##_field_visitor(std::string_view key) { return ::core::records::record_field_index(table, key); }     \
  ::core::records::json::JsonResult<std::vector<T>> snake##_list_from_json_array(                                    \
      ::core::records::json::JsonReader& r) {                                                                        \
    return ::core::records::json::JsonCodec<std::vector<T>>::read(r);                                                \
  }                                                                                                                  \
  ::core::records::json::JsonResult<std::vector<T>> snake##_list_from_json_array(                                    \
      const ::core::records::json::JsonValue& v) {                                                                   \
    return ::core::records::json::JsonCodec<std::vector<T>>::from_value(v);                                          \
  }

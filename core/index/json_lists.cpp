/*
 * Writes the lists in the given order with duplicates kept; an empty list gives an empty array,
 * [], not an empty text, so the parameter remains valid JSON.
 */
#include "core/index/json_lists.h"

#include "core/records/json/json_writer.h"

namespace core::index {

std::string json_array_of_texts(const std::vector<std::string>& texts) {
  records::json::JsonWriter out;
  out.begin_array();
  for (const std::string& text : texts) out.string(text);
  out.end_array();
  return out.take();
}

std::string json_array_of_integers(const std::vector<int64_t>& numbers) {
  records::json::JsonWriter out;
  out.begin_array();
  for (int64_t n : numbers) out.int64(n);
  out.end_array();
  return out.take();
}

}  // namespace core::index

/*
 * Builds and searches the JSON value tree. The two mutators turn a null value into the container
 * they need and throw std::bad_variant_access on another kind. Path lookup goes down one segment
 * at a time, by key in an object and by index in an array, and stops at the first miss.
 */
#include "core/records/json/json_value.h"

#include <charconv>
#include <cmath>

namespace core::records::json {

JsonValue::JsonValue(double d) {
  if (std::isfinite(d)) v_ = d;
}

const JsonValue* JsonValue::find(const std::string& key) const {
  if (!is_object()) return nullptr;
  const auto& o = as_object();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

JsonValue& JsonValue::set(std::string key, JsonValue value) {
  if (is_null()) v_ = Object{};
  auto& slot = std::get<Object>(v_)[std::move(key)];
  slot = std::move(value);
  return slot;
}

void JsonValue::push_back(JsonValue value) {
  if (is_null()) v_ = Array{};
  std::get<Array>(v_).push_back(std::move(value));
}

const JsonValue* JsonValue::pointer(std::string_view path) const {
  if (path.empty()) return this;
  if (path.front() != '/') return nullptr;
  const JsonValue* cur = this;
  size_t pos = 0;
  while (pos < path.size() && cur) {
    size_t next = path.find('/', pos + 1);
    std::string_view raw =
        path.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
    std::string token;
    // Both escapes are decoded in a single pass, so "~01" gives "~1" and not "/". A '~' before any
    // other character stays as it is.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += raw[i];
      }
    }
    if (cur->is_object()) {
      cur = cur->find(token);
    } else if (cur->is_array()) {
      size_t idx = 0;
      auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), idx);
      // The whole token must be digits without a leading zero: "0" and "10" pass, while "00", "+0"
      // and "1x" count as absent.
      bool valid = ec == std::errc() && p == token.data() + token.size() && !token.empty() &&
                   (token.size() == 1 || token[0] != '0');
      cur = valid && idx < cur->as_array().size() ? &cur->as_array()[idx] : nullptr;
    } else {
      cur = nullptr;
    }
    if (next == std::string_view::npos) break;
    pos = next;
  }
  return cur;
}

}  // namespace core::records::json

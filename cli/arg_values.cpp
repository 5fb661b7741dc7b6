#include "cli/arg_values.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "core/base/utf8.h"

namespace cli {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<float> parse_f32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  // from_chars also takes "nan(chars)", which no user means as a temperature.
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec == std::errc::result_out_of_range) {
    // The text is a well-formed number beyond float range: strtof rounds it to
    // infinity or zero with the right sign (the process runs in the C locale).
    const std::string copy(text);
    return std::strtof(copy.c_str(), nullptr);
  }
  return std::nullopt;
}

PropertyArg split_property(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {std::string(core::base::trim_unicode_whitespace(text)), std::nullopt};
  return {std::string(core::base::trim_unicode_whitespace(text.substr(0, eq))),
          std::string(core::base::trim_unicode_whitespace(text.substr(eq + 1)))};
}

}  // namespace cli

#pragma once
// Value readers of the argument parser: the conversions that the command line
// applies to option, positional and environment values.
//
// Every reader is total: it returns std::nullopt for a text it refuses and
// never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/utf8.h"

namespace cli {

// A `--property` value cut into a key and an optional value.
struct PropertyArg {
  std::string key;
  std::optional<std::string> value;

  bool operator==(const PropertyArg&) const = default;
};

// Unsigned 32-bit decimal: an optional "+" or "-", then one or more ASCII
// digits, nothing else; the result must lie in 0..4294967295 ("-0" is 0).
[[nodiscard]] std::optional<std::uint32_t> parse_u32(std::string_view text);

// 32-bit float: one optional "+", then decimal or exponent notation, or the
// words "inf", "infinity" and "nan" (any letter case, optional "-"). Values too
// large for a float become +/-infinity and values too small become zero; no
// other range check is made. No white space, hexadecimal or "nan(...)" forms.
[[nodiscard]] std::optional<float> parse_f32(std::string_view text);

// Cuts at the first "="; key and value are trimmed of Unicode white space.
// Without "=" the whole trimmed text is the key and the value is absent. Never
// fails. The text must be valid UTF-8.
[[nodiscard]] PropertyArg split_property(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF): the index's own check.
using core::base::is_valid_utf8;

}  // namespace cli

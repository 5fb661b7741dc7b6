#pragma once
// Text rules that the read queries share with SQLite's own comparisons:
// ASCII-only lower-casing (core/base/ascii.h, as LIKE and the queries'
// substring checks fold letters) and the test for LIKE wildcards.

#include <string_view>

#include "core/base/ascii.h"

namespace core::index::query {

using base::ascii_lower;
using base::ascii_lower_in_place;

// True when `text` used inside a LIKE pattern (without ESCAPE) would act as
// more than literal text: it holds "%" or "_".
inline bool has_like_wildcard(std::string_view text) { return text.find_first_of("%_") != std::string_view::npos; }

}  // namespace core::index::query

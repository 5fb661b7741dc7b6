#pragma once
// The line diff that block writes report: a set comparison of lines, not a
// sequence diff. Lines are split at "\n" (a "\r" before it belongs to the
// separator; a final "\n" starts no extra line).

#include <string>
#include <string_view>

namespace core::index::writeback {

// "" when the texts are equal byte for byte; otherwise "--- before\n+++
// after\n", then "-{line}\n" for every line of `before` (in order, repeats
// included) equal to no line of `after`, then "+{line}\n" for every line of
// `after` equal to no line of `before`. A moved line is not shown; texts that
// differ only in line endings give the header alone.
std::string line_diff(std::string_view before, std::string_view after);

}  // namespace core::index::writeback

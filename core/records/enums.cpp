/*
 * Gives the CamelCase names of two enumerations for diagnostic texts, plain or wrapped as an
 * optional value.
 */
#include "core/records/enums.h"

namespace core::records {

// The enumerator's number is the index, so the names must keep the declaration order: Tag is 3 and
// picks the fourth name.
std::string_view diagnostic_name(RefKind kind) {
  static constexpr std::array<std::string_view, 6> kNames = {"BlockRef", "PageLink", "Embed",
                                                             "Tag",      "Heading",  "Media"};
  return kNames[static_cast<size_t>(kind)];
}

std::string_view diagnostic_name(VerificationStatus status) {
  static constexpr std::array<std::string_view, 4> kNames = {"Unreviewed", "Approved", "Rejected", "Flagged"};
  return kNames[static_cast<size_t>(status)];
}

std::string diagnostic_option(const std::optional<RefKind>& kind) {
  return kind ? "Some(" + std::string(diagnostic_name(*kind)) + ")" : "None";
}

std::string diagnostic_option(const std::optional<VerificationStatus>& status) {
  return status ? "Some(" + std::string(diagnostic_name(*status)) + ")" : "None";
}

}  // namespace core::records

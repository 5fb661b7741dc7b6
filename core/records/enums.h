#pragma once
// The wiki's closed enumerations. Each variant has one snake_case text, used in
// JSON, in index columns, in workflow payloads and in stored plans: the texts
// and the declaration order are persistent formats, do not rename or reorder.
//
// JSON writing and reading of the enumerations lives in enum_json.h.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace core::records {

enum class RefKind { BlockRef, PageLink, Embed, Tag, Heading, Media };
enum class PageKind { Daily, Concept, Source, Page, Raw };
enum class BlockKind { Heading, Paragraph, ListItem, Code, Quote, Table, Image, Math };
enum class Provenance { DirectExtract, LlmGenerated, UserCreated };
enum class VerificationStatus { Unreviewed, Approved, Rejected, Flagged };
enum class WikiWorkflowKind { Ingest, Maintenance };
enum class WikiWorkflowStatus {
  Importing,
  Analyzing,
  Planning,
  AwaitingConfirmation,
  Applying,
  Verifying,
  Completed,
  Partial,
  Failed,
  Cancelled
};
enum class WikiWorkflowStepStatus { Pending, Applied, Skipped, Failed };

// The texts of each enumeration in declaration order.
template <typename E>
struct EnumTexts;

template <>
struct EnumTexts<RefKind> {
  static constexpr std::string_view kName = "RefKind";
  static constexpr std::array<std::string_view, 6> kTexts = {"block_ref", "page_link", "embed",
                                                             "tag",       "heading",   "media"};
};
template <>
struct EnumTexts<PageKind> {
  static constexpr std::string_view kName = "PageKind";
  static constexpr std::array<std::string_view, 5> kTexts = {"daily", "concept", "source", "page", "raw"};
};
template <>
struct EnumTexts<BlockKind> {
  static constexpr std::string_view kName = "BlockKind";
  static constexpr std::array<std::string_view, 8> kTexts = {"heading", "paragraph", "list_item", "code",
                                                             "quote",   "table",     "image",     "math"};
};
template <>
struct EnumTexts<Provenance> {
  static constexpr std::string_view kName = "Provenance";
  static constexpr std::array<std::string_view, 3> kTexts = {"direct_extract", "llm_generated", "user_created"};
};
template <>
struct EnumTexts<VerificationStatus> {
  static constexpr std::string_view kName = "VerificationStatus";
  static constexpr std::array<std::string_view, 4> kTexts = {"unreviewed", "approved", "rejected", "flagged"};
};
template <>
struct EnumTexts<WikiWorkflowKind> {
  static constexpr std::string_view kName = "WikiWorkflowKind";
  static constexpr std::array<std::string_view, 2> kTexts = {"ingest", "maintenance"};
};
template <>
struct EnumTexts<WikiWorkflowStatus> {
  static constexpr std::string_view kName = "WikiWorkflowStatus";
  static constexpr std::array<std::string_view, 10> kTexts = {
      "importing", "analyzing", "planning", "awaiting_confirmation", "applying", "verifying", "completed",
      "partial",   "failed",    "cancelled"};
};
template <>
struct EnumTexts<WikiWorkflowStepStatus> {
  static constexpr std::string_view kName = "WikiWorkflowStepStatus";
  static constexpr std::array<std::string_view, 4> kTexts = {"pending", "applied", "skipped", "failed"};
};

// The variant's snake_case text.
template <typename E>
constexpr std::string_view to_text(E value) {
  return EnumTexts<E>::kTexts[static_cast<size_t>(value)];
}

// Exact, case-sensitive match of a text against the variants' texts; none when nothing matches.
template <typename E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  for (size_t i = 0; i < EnumTexts<E>::kTexts.size(); ++i) {
    if (EnumTexts<E>::kTexts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

inline std::optional<RefKind> ref_kind_from_str(std::string_view s) { return enum_from_text<RefKind>(s); }
inline std::optional<BlockKind> block_kind_from_str(std::string_view s) { return enum_from_text<BlockKind>(s); }
inline std::optional<VerificationStatus> verification_status_from_str(std::string_view s) {
  return enum_from_text<VerificationStatus>(s);
}

// Diagnostic (CamelCase) names, used in texts made for people or for the model.
std::string_view diagnostic_name(RefKind kind);
std::string_view diagnostic_name(VerificationStatus status);
// An optional value in diagnostic form: "None", or "Some(" name ")".
std::string diagnostic_option(const std::optional<RefKind>& kind);
std::string diagnostic_option(const std::optional<VerificationStatus>& status);

}  // namespace core::records

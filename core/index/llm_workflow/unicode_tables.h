#pragma once
// Character tables of the Unicode properties that the model-assisted features
// need: alphanumerics (Alphabetic, or a number of category Nd, Nl or No), the
// Cased and Case_Ignorable properties, and the full lower-case mapping of
// single code points. The build writes unicode_tables.cpp from ICU
// (unicode_tables_gen.cpp), so the program answers these questions without
// loading ICU at run time.

#include <cstddef>
#include <cstdint>
#include <span>

namespace core::index::llm_workflow {

// The code points first..last, both included.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// A code point whose full lower-case form differs from itself, with that
// form in UTF-8 (one or two code points: U+0130 gives U+0069 U+0307).
struct LowerMapping {
  char32_t from;
  uint8_t length;
  char utf8[8];
};

// Ascending, disjoint ranges.
extern const std::span<const CodeRange> kAlphanumericRanges;
extern const std::span<const CodeRange> kCasedRanges;
extern const std::span<const CodeRange> kCaseIgnorableRanges;
// Ascending by `from`.
extern const std::span<const LowerMapping> kLowerMappings;
// The Unicode version of the tables, e.g. "15.0".
extern const char* const kUnicodeTablesVersion;

}  // namespace core::index::llm_workflow

/*
 * Answers whether a character is alphanumeric and lower-cases UTF-8 text, using sorted tables
 * searched by bisection. to_lowercase walks the text forward with next_scalar and treats each
 * character on its own, except the capital sigma. For that one, is_final_sigma looks at the
 * neighbours in both directions, reading the input rather than the output built so far.
 */
#include "core/index/llm_workflow/unicode_text.h"

#include <algorithm>
#include <span>

#include "core/index/llm_workflow/unicode_tables.h"

namespace core::index::llm_workflow {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\uFFFD";
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr std::string_view kSmallSigmaUtf8 = "\u03C3";
constexpr std::string_view kFinalSigmaUtf8 = "\u03C2";

bool in_ranges(std::span<const CodeRange> ranges, char32_t cp) {
  // Finds the first range starting after cp; as the ranges are ascending and disjoint, only the
  // one before it can contain cp. At begin() there is no such range, so that test must precede
  // std::prev.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t c, const CodeRange& range) { return c < range.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool is_cased(char32_t cp) { return in_ranges(kCasedRanges, cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(kCaseIgnorableRanges, cp); }

// The scalar value that ends just before text[end], moving end to its start.
char32_t previous_scalar(std::string_view text, size_t& end) {
  // Needs end > 0. The loop steps back over at most three continuation bytes to a possible start.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  size_t pos = start;
  char32_t cp = next_scalar(text, pos);
  // Decoding forward checks the guess: in "a" followed by a lone 0x80, it starts at "a" but stops
  // one byte short of end.
  if (pos != end) {  // not one valid sequence: the last byte alone
    end -= 1;
    return kReplacement;
  }
  end = start;
  return cp;
}

// Final_Sigma around the sigma at text[begin, end): a cased letter before it
// and none after it, case-ignorable characters skipped on both sides.
bool is_final_sigma(std::string_view text, size_t begin, size_t end) {
  bool cased_before = false;
  for (size_t pos = begin; pos > 0;) {
    char32_t cp = previous_scalar(text, pos);
    // Tested before is_cased, so a character with both properties is skipped rather than deciding
    // the result.
    if (is_case_ignorable(cp)) continue;
    cased_before = is_cased(cp);
    break;
  }
  if (!cased_before) return false;
  for (size_t pos = end; pos < text.size();) {
    char32_t cp = next_scalar(text, pos);
    if (is_case_ignorable(cp)) continue;
    return !is_cased(cp);
  }
  // The text ended with no cased letter after the sigma, so it is final.
  return true;
}

}  // namespace

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return in_ranges(kAlphanumericRanges, cp);
}

std::string to_lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t begin = pos;
    char32_t cp = next_scalar(text, pos);
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
    } else if (cp == kCapitalSigma) {
      // This branch must precede the table lookup, which could give only one fixed form per code
      // point.
      out += is_final_sigma(text, begin, pos) ? kFinalSigmaUtf8 : kSmallSigmaUtf8;
    } else if (auto it = std::lower_bound(kLowerMappings.begin(), kLowerMappings.end(), cp,
                                          [](const LowerMapping& m, char32_t c) { return m.from < c; });
               it != kLowerMappings.end() && it->from == cp) {
      out.append(it->utf8, it->length);
    } else if (cp == kReplacement && pos - begin == 1) {
      // Only an invalid byte decodes to U+FFFD with a width of 1; a genuine U+FFFD takes 3 bytes
      // and is copied below.
      out += kReplacementUtf8;  // an invalid byte
    } else {
      out.append(text.substr(begin, pos - begin));
    }
  }
  return out;
}

}  // namespace core::index::llm_workflow

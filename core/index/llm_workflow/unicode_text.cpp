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
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t c, const CodeRange& range) { return c < range.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool is_cased(char32_t cp) { return in_ranges(kCasedRanges, cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(kCaseIgnorableRanges, cp); }

// The scalar value that ends just before text[end], moving end to its start.
char32_t previous_scalar(std::string_view text, size_t& end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  size_t pos = start;
  char32_t cp = next_scalar(text, pos);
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
  return true;
}

}  // namespace

char32_t next_scalar(std::string_view text, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t len = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + len > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = byte(pos + k);
    bool ok = k == 1 ? (cc >= lo && cc <= hi) : (cc & 0xC0) == 0x80;
    if (!ok) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  pos += len;
  return cp;
}

size_t count_scalars(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) next_scalar(text, pos);
  return count;
}

size_t scalar_prefix_bytes(std::string_view text, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < text.size(); ++i) next_scalar(text, pos);
  return pos;
}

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
      out += is_final_sigma(text, begin, pos) ? kFinalSigmaUtf8 : kSmallSigmaUtf8;
    } else if (auto it = std::lower_bound(kLowerMappings.begin(), kLowerMappings.end(), cp,
                                          [](const LowerMapping& m, char32_t c) { return m.from < c; });
               it != kLowerMappings.end() && it->from == cp) {
      out.append(it->utf8, it->length);
    } else if (cp == kReplacement && pos - begin == 1) {
      out += kReplacementUtf8;  // an invalid byte
    } else {
      out.append(text.substr(begin, pos - begin));
    }
  }
  return out;
}

}  // namespace core::index::llm_workflow

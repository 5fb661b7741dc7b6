#pragma once
// UTF-8 helpers shared by the core: lossy conversion of raw bytes (file
// names, environment values) to text, encoding of one code point and
// Unicode white-space trimming.

#include <string>
#include <string_view>

namespace core::base {

// True when the bytes are valid UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Replaces every maximal invalid subsequence with U+FFFD; valid text is
// returned unchanged.
std::string to_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of `cp`, which the caller has checked to be a
// Unicode scalar value (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t cp);

// The longest prefix of `text` of at most `max_bytes` bytes that does not
// end inside a character: a cut that would split a UTF-8 sequence moves back
// to its lead byte. For text that is not UTF-8 the cut only skips
// continuation bytes.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);

// Removes Unicode white space from both ends. Bytes that are not valid UTF-8
// are never white space: they stay, with everything between them.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace core::base

#pragma once
// UTF-8 helpers shared by the core: lossy conversion of raw bytes (file
// names, environment values) to text, decoding and encoding of code points,
// texts measured in Unicode scalar values, and Unicode white-space trimming.

#include <string>
#include <string_view>

namespace core::base {

// True when the bytes are valid UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Replaces every maximal invalid subsequence with U+FFFD; valid text is
// returned unchanged.
std::string to_utf8_lossy(std::string_view bytes);

// The scalar value that starts at text[pos], advancing pos past it; a byte
// that does not start a valid sequence gives U+FFFD and advances by one.
// Precondition: pos < text.size().
char32_t next_scalar(std::string_view text, size_t& pos);

// The number of scalar values in the text (an invalid byte counts as one).
size_t count_scalars(std::string_view text);

// The byte length of the first `n` scalar values (the whole text when it
// has fewer).
size_t scalar_prefix_bytes(std::string_view text, size_t n);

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

// True when the text is empty after trim_unicode_whitespace.
inline bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace core::base

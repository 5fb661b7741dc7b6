#pragma once
// The decodings of Internet messages that the e-mail reader needs: Base64,
// quoted-printable, encoded words in header values (UTF-8 and US-ASCII only)
// and the transfer encodings of a body. None of them fails: what does not
// decode stays as written.

#include <optional>
#include <string>
#include <string_view>

namespace core::document_extractor {

// Base64 with the standard alphabet ("+", "/") and the padding required (a
// length that is a multiple of 4); nothing for any other input.
std::optional<std::string> decode_base64(std::string_view text);

// Quoted-printable: "=" with a line break drops it and every following CR and
// LF; "=" with two hex digits is that byte; any other "=" stays. The bytes are
// read as UTF-8, invalid sequences becoming U+FFFD.
std::string decode_quoted_printable(std::string_view text);

// Replaces each encoded word "=?charset?B|Q?text?=" of a header value whose
// charset is utf-8 or us-ascii (any case) and which decodes to UTF-8; every
// other word stays unchanged, and so does the text between words.
std::string decode_rfc2047_words(std::string_view value);

// The body decoded by its Content-Transfer-Encoding (trimmed, any case):
// quoted-printable; base64 (its lines trimmed and joined; the body as it
// stands when that does not decode to UTF-8); anything else trims the body.
std::string decode_transfer_encoding(std::string_view body, std::string_view encoding);

}  // namespace core::document_extractor

#pragma once
// Masking the API key in texts that came from the model service (reply
// bodies, message contents, the HTTP client's descriptions) before they are
// printed, stored in the index or logged.
//
// A service that echoes the key rarely echoes it byte for byte: JSON replies
// escape it. So each character of the key is matched in any of its forms:
// as itself; as a JSON escape "\uXXXX" (hex digits in either case; a
// surrogate pair for a character beyond U+FFFF); and, for "/", "\"", "\\"
// and the control characters, as its short escape ("\/", ...). The
// backslash of an escape may be doubled any number of times, which covers
// JSON text quoted inside JSON text ("\\u0073", "\\\/"). Forms may be mixed
// within one occurrence.

#include <string>
#include <string_view>

namespace cli {

// What stands for the key in messages.
inline constexpr std::string_view kMaskedSecret = "***";

// The text with every occurrence of `secret`, in any of the forms above,
// replaced by kMaskedSecret; unchanged for an empty secret. A secret that is
// not valid UTF-8 is matched byte by byte (each byte as itself, an ASCII
// byte also escaped).
std::string mask_secret(std::string_view text, std::string_view secret);

}  // namespace cli

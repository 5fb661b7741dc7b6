#pragma once
// Block ids: "b-" followed by 8 characters drawn from the 62 ASCII letters and
// digits. Anchors in page files and block references carry this form, so it
// is a persistent format: do not change it.

#include <string>
#include <string_view>

namespace core::parser {

// The id form as a regular-expression fragment; the anchor and block-reference
// patterns of the inline syntax are built from it.
inline constexpr std::string_view kBlockIdPattern = "b-[A-Za-z0-9]{8}";

// The 62 characters of the random part, in this order.
inline constexpr std::string_view kBlockIdAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

inline constexpr size_t kBlockIdLength = 10;

// A new random block id. Each character is drawn uniformly (no modulo bias)
// from the operating system's cryptographic random source through a
// per-thread buffer; no lock is taken, any thread may call it, it never
// fails. Uniqueness is only as good as the size of the id space (62^8).
std::string new_block_id();

}  // namespace core::parser

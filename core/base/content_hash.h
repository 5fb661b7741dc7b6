#pragma once
// The content hash of the wiki: the BLAKE3 digest of a file's bytes as 64
// lowercase hexadecimal digits. Stored in the index (pages.content_hash,
// raw_imports.content_hash) and compared by the write guard: do not change
// the form.

#include <string>
#include <string_view>

namespace core::base {

inline constexpr size_t kContentHashHexLength = 64;

// The content hash of `bytes`.
std::string content_hash(std::string_view bytes);

}  // namespace core::base

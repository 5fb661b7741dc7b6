#pragma once
// The content hash of the wiki: the BLAKE3 digest of a file's bytes as 64
// lowercase hexadecimal digits. Stored in the index (pages.content_hash,
// raw_imports.content_hash) and compared by the write guard: do not change
// the form.

#include <memory>
#include <string>
#include <string_view>

namespace core::base {

inline constexpr size_t kContentHashHexLength = 64;

// The content hash of `bytes`.
std::string content_hash(std::string_view bytes);

// The content hash of bytes that come in pieces (a file read in parts): the
// same digest as content_hash of the pieces joined.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void update(std::string_view piece);
  // The hash of every piece so far.
  std::string finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace core::base

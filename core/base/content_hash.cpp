/*
 * Feeds bytes to a BLAKE3 hasher and writes its digest as hexadecimal text; the one-call
 * content_hash and the piecewise ContentHasher share hex_digest, so both give the same form.
 */
#include "core/base/content_hash.h"

#include <blake3.h>

#include <array>
#include <cstdint>

namespace core::base {

namespace {

std::string hex_digest(const blake3_hasher& hasher) {
  std::array<uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(digest.size() * 2, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    // High half first: byte 0xAF becomes the digits a and f.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string content_hash(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  return hex_digest(hasher);
}

struct ContentHasher::State {
  blake3_hasher hasher;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) { blake3_hasher_init(&state_->hasher); }

ContentHasher::~ContentHasher() = default;

void ContentHasher::update(std::string_view piece) {
  blake3_hasher_update(&state_->hasher, piece.data(), piece.size());
}

// Finalizing leaves the hasher unchanged, so more pieces may follow and finish may be called
// again.
std::string ContentHasher::finish() const { return hex_digest(state_->hasher); }

}  // namespace core::base

#include "core/parser/id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace core::parser {
namespace {

// Random bytes from the kernel's CSPRNG, refilled a buffer at a time.
class RandomBytes {
 public:
  uint8_t next() {
    if (pos_ == buffer_.size()) refill();
    return buffer_[pos_++];
  }

 private:
  void refill() {
    size_t filled = 0;
    while (filled < buffer_.size()) {
      ssize_t got = getrandom(buffer_.data() + filled, buffer_.size() - filled, 0);
      if (got > 0) {
        filled += static_cast<size_t>(got);
      } else if (got < 0 && errno != EINTR) {
        break;
      }
    }
    if (filled < buffer_.size()) {
      // getrandom is unavailable (very old kernel or a seccomp filter): fall
      // back to the standard library's entropy device.
      std::random_device device;
      for (size_t i = filled; i < buffer_.size(); ++i) buffer_[i] = static_cast<uint8_t>(device());
    }
    pos_ = 0;
  }

  std::array<uint8_t, 256> buffer_{};
  size_t pos_ = 256;
};

}  // namespace

std::string new_block_id() {
  thread_local RandomBytes bytes;
  // 248 = 4 * 62: bytes at or above it are rejected so that every character
  // of the alphabet is equally likely.
  constexpr uint8_t kLimit = 4 * kBlockIdAlphabet.size();
  std::string id = "b-";
  while (id.size() < kBlockIdLength) {
    uint8_t b = bytes.next();
    if (b < kLimit) id += kBlockIdAlphabet[b % kBlockIdAlphabet.size()];
  }
  return id;
}

}  // namespace core::parser

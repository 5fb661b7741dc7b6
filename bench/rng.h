#pragma once
// Rng: a small seeded pseudo-random generator (xoshiro256** seeded through
// splitmix64) for the benchmark wiki generator. Every draw uses integer
// arithmetic only, so a seed gives the same sequence on every machine and
// compiler; std::uniform_*_distribution is avoided for that reason. Callers
// keep that promise too: C++ leaves the order in which function arguments are
// evaluated unspecified, so never make two draws inside one argument list;
// take them into locals first.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bench {

// One step of splitmix64: advances `state` and returns the next output.
inline uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

class Rng {
 public:
  explicit Rng(uint64_t seed) {
    for (auto& word : state_) word = splitmix64(seed);
  }

  uint64_t next() {
    const uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, n) without modulo bias. Precondition: n > 0.
  uint32_t below(uint32_t n) {
    uint64_t m = uint64_t(uint32_t(next() >> 32)) * n;
    if (uint32_t(m) < n) {
      const uint32_t threshold = (0u - n) % n;
      while (uint32_t(m) < threshold) m = uint64_t(uint32_t(next() >> 32)) * n;
    }
    return uint32_t(m >> 32);
  }

  // Uniform in [lo, hi]. Precondition: lo <= hi.
  int range(int lo, int hi) { return lo + int(below(uint32_t(hi - lo + 1))); }

  // True with probability per_mille / 1000.
  bool chance(uint32_t per_mille) { return below(1000) < per_mille; }

  // In [0, n), skewed towards 0: the index is n * u^2 for a uniform u, so the
  // first entries of a list are drawn far more often than the last (a rough
  // Zipf-like popularity). Precondition: n > 0.
  uint32_t skewed(uint32_t n) {
    const uint64_t u = next() >> 32;
    const uint64_t square = (u * u) >> 32;
    return uint32_t((square * n) >> 32);
  }

  template <std::size_t N>
  std::string_view pick(const std::string_view (&items)[N]) {
    return items[below(uint32_t(N))];
  }
  template <std::size_t N>
  std::string_view pick_skewed(const std::string_view (&items)[N]) {
    return items[skewed(uint32_t(N))];
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  uint64_t state_[4];
};

}  // namespace bench

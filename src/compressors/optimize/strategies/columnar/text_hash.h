// Hashing of document text for the encoder's lookups. The seed is taken per
// call from something the input cannot choose (where the call's stack lies),
// so no input can make its texts collide on purpose; iteration order never
// reaches the output, which stays the same whatever the seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelto::columnar {

inline uint64_t mix64(uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  x ^= x >> 32;
  return x;
}

// A seed that differs between processes and between the stacks of threads.
[[gnu::noinline]] inline uint64_t per_call_seed() {
  volatile char here = 0;
  return mix64(reinterpret_cast<uintptr_t>(&here) ^ 0x9e3779b97f4a7c15ull);
}

inline uint64_t hash_text(std::string_view s, uint64_t seed) {
  const char* p = s.data();
  size_t n = s.size();
  uint64_t h = seed ^ (n * 0x9e3779b97f4a7c15ull);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0x94d049bb133111ebull;
  }
  return mix64(h);
}

struct SeededTextHash {
  using is_transparent = void;
  uint64_t seed = 0;
  size_t operator()(std::string_view s) const noexcept { return static_cast<size_t>(hash_text(s, seed)); }
};

// Owned names searched with a view, hashed with the call's seed.
template <class V>
using SeededStringMap = std::unordered_map<std::string, V, SeededTextHash, std::equal_to<>>;

}  // namespace zelto::columnar

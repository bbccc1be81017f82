// Names that all have one std::hash value, for tests of lookups that a hostile
// document must not be able to slow down. Built for libstdc++'s 64-bit string
// hash (Murmur-based, fixed seed): its block step is invertible, so for every
// state two pairs of 8-byte blocks can be found that lead to the same next
// state, and k such steps give 2^k names of one hash. Callers should check
// `all_collide` and skip where the library hashes otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace colliding_names {

inline constexpr uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
inline constexpr uint64_t kSeed = 0xc70f6907;

inline uint64_t shift_mix(uint64_t v) { return v ^ (v >> 47); }  // its own inverse

inline uint64_t inverse(uint64_t a) {
  uint64_t x = a;  // Newton's iteration for the inverse modulo 2^64 of an odd number
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

inline uint64_t mix(uint64_t block) { return shift_mix(block * kMul) * kMul; }
inline uint64_t unmix(uint64_t value) {
  static const uint64_t inv = inverse(kMul);
  return shift_mix(value * inv) * inv;
}
inline uint64_t step(uint64_t state, uint64_t block) { return (state ^ mix(block)) * kMul; }

// Printable ASCII that needs no escape in a JSON string.
inline bool plain(uint64_t block) {
  for (int i = 0; i < 8; ++i) {
    const auto c = static_cast<uint8_t>(block >> (8 * i));
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

inline void append_block(std::string& s, uint64_t block) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(block >> (8 * i)));
}

// 2^bits names of 16 * bits bytes each.
inline std::vector<std::string> make(int bits) {
  std::mt19937_64 rng(7);
  auto random_plain = [&] {
    uint64_t b = 0;
    for (int i = 0; i < 8; ++i) b |= uint64_t{static_cast<uint8_t>('A' + rng() % 26)} << (8 * i);
    return b;
  };
  struct Choice {
    uint64_t first[2], second[2];
  };
  std::vector<Choice> choices;
  uint64_t state = kSeed ^ (static_cast<uint64_t>(16 * bits) * kMul);
  while (static_cast<int>(choices.size()) < bits) {
    Choice c;
    c.first[0] = random_plain();
    c.first[1] = random_plain();
    if (c.first[0] == c.first[1]) continue;
    const uint64_t a = step(state, c.first[0]), b = step(state, c.first[1]);
    for (;;) {
      c.second[0] = random_plain();
      c.second[1] = unmix(mix(c.second[0]) ^ a ^ b);
      if (plain(c.second[1])) break;
    }
    state = step(a, c.second[0]);
    choices.push_back(c);
  }
  std::vector<std::string> names;
  for (uint64_t mask = 0; mask < (uint64_t{1} << bits); ++mask) {
    std::string name;
    for (int i = 0; i < bits; ++i) {
      const int pick = static_cast<int>((mask >> i) & 1);
      append_block(name, choices[static_cast<size_t>(i)].first[pick]);
      append_block(name, choices[static_cast<size_t>(i)].second[pick]);
    }
    names.push_back(std::move(name));
  }
  return names;
}

inline bool all_collide(const std::vector<std::string>& names) {
  const size_t h = std::hash<std::string_view>{}(names.front());
  for (const auto& n : names) {
    if (std::hash<std::string_view>{}(n) != h) return false;
  }
  return true;
}

}  // namespace colliding_names

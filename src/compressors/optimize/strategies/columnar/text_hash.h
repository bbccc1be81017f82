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
#include <vector>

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

// Joined column keys to column numbers: the columns are numbered in the order
// their keys are added, and only the last ones are ever taken out again, so
// the key texts live in one buffer and the table holds numbers only.
class KeyIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit KeyIndex(uint64_t seed) : seed_(seed), slots_(kInitialSlots, kNone) {}

  size_t size() const { return hashes_.size(); }
  bool contains(std::string_view key) const { return find(key) != kNone; }

  uint32_t find(std::string_view key) const {
    const uint64_t h = hash_text(key, seed_);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint32_t at = slots_[i];
      if (at == kNone) return kNone;
      if (hashes_[at] == h && key_of(at) == key) return at;
    }
  }

  // The key of column size().
  void add(std::string_view key) {
    const auto index = static_cast<uint32_t>(hashes_.size());
    hashes_.push_back(hash_text(key, seed_));
    text_.append(key);
    ends_.push_back(text_.size());
    if (hashes_.size() * 2 > slots_.size()) {
      slots_.assign(slots_.size() * 2, kNone);
      for (uint32_t k = 0; k < hashes_.size(); ++k) place(k);
    } else {
      place(index);
    }
  }

  // Forgets the keys of the columns from `first` on.
  void truncate(size_t first) {
    for (size_t n = hashes_.size(); n-- > first;) remove(static_cast<uint32_t>(n));
    hashes_.resize(first);
    ends_.resize(first);
    text_.resize(first ? ends_[first - 1] : 0);
  }

 private:
  static constexpr size_t kInitialSlots = 16;

  std::string_view key_of(uint32_t i) const {
    const size_t begin = i ? ends_[i - 1] : 0;
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  void place(uint32_t index) {
    const size_t mask = slots_.size() - 1;
    size_t i = hashes_[index] & mask;
    while (slots_[i] != kNone) i = (i + 1) & mask;
    slots_[i] = index;
  }
  // Keys go out newest first, so no key still held was placed past the one
  // going out on its probe run (it would have had to be added after it), and
  // emptying its slot breaks no run.
  void remove(uint32_t index) {
    const size_t mask = slots_.size() - 1;
    size_t i = hashes_[index] & mask;
    while (slots_[i] != index) i = (i + 1) & mask;
    slots_[i] = kNone;
  }

  uint64_t seed_;
  std::vector<uint32_t> slots_;
  std::vector<uint64_t> hashes_;  // per column
  std::string text_;              // the keys, one after another
  std::vector<size_t> ends_;      // per column, where its key ends in text_
};

}  // namespace zelto::columnar

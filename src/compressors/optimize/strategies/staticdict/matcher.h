// Anchored multi-pattern matcher: a compact byte trie.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zelto::staticdict {

// Equality of two short byte ranges (texts are at most a few dozen bytes),
// inline: a library call costs more than the compare, and a mismatch
// usually shows in the first word.
inline bool same_bytes(const uint8_t* a, const uint8_t* b, std::size_t len) {
  for (; len >= 8; a += 8, b += 8, len -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; len != 0; ++a, ++b, --len) {
    if (*a != *b) return false;
  }
  return true;
}

struct PatternMatch {
  uint32_t pattern;  // index into the pattern list the matcher was built from
  uint32_t length;   // bytes covered, the pattern's length
};

// Finds, among the patterns that occur starting exactly at a position, the one
// with the lowest pattern id (leftmost-first priority: a longer text with a
// higher id never beats a shorter one with a lower id). A search reads only as
// far as some pattern can still continue (and at most four bytes for its
// filter) and allocates nothing.
//
// Layout: a hashed filter of the patterns' first bytes, then a trie whose
// single-child chains are collapsed into byte runs compared word by word,
// children in sorted label lists, and a full 256-entry table for the few
// nodes that fan out widely (right after a separator).
class AnchoredMatcher {
 public:
  // Pattern ids are positions in `patterns`. Empty patterns would match
  // everywhere without consuming input, so they are skipped.
  explicit AnchoredMatcher(std::span<const std::string_view> patterns);

  std::optional<PatternMatch> match(std::string_view data, std::size_t pos) const {
    if (pos >= data.size() || !may_match(data, pos)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const std::size_t size = data.size();
    uint32_t node = root_[bytes[pos]];
    uint32_t best = kNone;
    std::size_t best_end = pos;
    std::size_t i = pos + 1;
    for (;;) {
      const Node& n = nodes_[node];
      // The collapsed chain into this node holds no pattern end, so a
      // mismatch inside it leaves the best match as it was.
      if (n.run_len != 0) {
        if (size - i < n.run_len || !same_bytes(bytes + i, runs_.data() + n.run_begin, n.run_len)) break;
        i += n.run_len;
      }
      if (n.terminal < best) {
        best = n.terminal;
        best_end = i;
      }
      // Nothing deeper can outrank what we hold: stop reading.
      if (n.below_min >= best || i == size) break;
      node = child(n, bytes[i]);
      if (node == kNone) break;
      ++i;
    }
    if (best == kNone) return std::nullopt;
    return PatternMatch{best, static_cast<uint32_t>(best_end - pos)};
  }

  // Cheap necessary test for a match at pos < data.size(): the input holds,
  // from pos, the first bytes (up to four) of some pattern, by a hashed
  // filter. Most separators that start no text fail here.
  bool may_match(std::string_view data, std::size_t pos) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data()) + pos;
    const std::size_t k = prefix_len_[bytes[0]];
    const std::size_t left = data.size() - pos;
    if (k == 0 || left < k) return false;  // every pattern starting so is at least k long
    const uint32_t key = left >= 4 ? prefix_key(bytes, 4) & kKeyMask[k] : prefix_key(bytes, k);
    const uint32_t slot = prefix_slot(key);
    return (prefixes_[slot >> 6] >> (slot & 63)) & 1;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr unsigned kFilterBits = 13;
  static constexpr std::array<uint32_t, 5> kKeyMask = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

  // The first k <= 4 bytes at s, little-endian whatever the host.
  static uint32_t prefix_key(const uint8_t* s, std::size_t k) {
    uint32_t key = 0;
    for (std::size_t i = 0; i < k; ++i) key |= uint32_t{s[i]} << (8 * i);
    return key;
  }
  static uint32_t prefix_slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kFilterBits); }
  static constexpr std::size_t kDenseFanOut = 8;  // more children than this: full table

  struct Node {
    uint32_t terminal = kNone;   // lowest pattern id ending here
    uint32_t below_min = kNone;  // lowest pattern id ending strictly below
    uint32_t run_begin = 0;      // bytes in runs_ that follow the edge label
    uint32_t run_len = 0;
    uint32_t edges_begin = 0;    // children in labels_/targets_, sorted by label
    uint32_t edges_end = 0;
    uint32_t dense = kNone;      // index into dense_, for wide nodes
  };

  uint32_t child(const Node& n, uint8_t b) const {
    if (n.dense != kNone) return dense_[n.dense][b];
    for (uint32_t e = n.edges_begin; e < n.edges_end && labels_[e] <= b; ++e) {
      if (labels_[e] == b) return targets_[e];
    }
    return kNone;
  }

  std::array<uint32_t, 256> root_;        // first byte -> node, kNone when no pattern starts so
  std::array<uint8_t, 256> prefix_len_{};  // by first byte: filter key length, 0 when no pattern starts so
  std::array<uint64_t, (std::size_t{1} << kFilterBits) / 64> prefixes_{};  // hashed keys of every pattern
  std::vector<Node> nodes_;
  std::vector<uint8_t> runs_;
  std::vector<uint8_t> labels_;
  std::vector<uint32_t> targets_;
  std::vector<std::array<uint32_t, 256>> dense_;
};

}  // namespace zelto::staticdict

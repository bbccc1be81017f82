// Anchored multi-pattern matcher: a compact byte trie.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zelto::staticdict {

struct PatternMatch {
  uint32_t pattern;  // index into the pattern list the matcher was built from
  uint32_t length;   // bytes covered, the pattern's length
};

// Finds, among the patterns that occur starting exactly at a position, the one
// with the lowest pattern id (leftmost-first priority: a longer text with a
// higher id never beats a shorter one with a lower id). A search reads only as
// far as some pattern can still continue and allocates nothing.
class AnchoredMatcher {
 public:
  // Pattern ids are positions in `patterns`. Empty patterns would match
  // everywhere without consuming input, so they are not allowed.
  explicit AnchoredMatcher(std::span<const std::string_view> patterns);

  std::optional<PatternMatch> match(std::string_view data, std::size_t pos) const {
    if (pos >= data.size()) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    uint32_t node = root_[bytes[pos]];
    if (node == kNone) return std::nullopt;
    uint32_t best = kNone;
    std::size_t best_end = pos;
    std::size_t i = pos + 1;
    for (;;) {
      const Node& n = nodes_[node];
      if (n.terminal < best) {
        best = n.terminal;
        best_end = i;
      }
      // Nothing deeper can outrank what we hold: stop reading.
      if (n.below_min >= best || i == data.size()) break;
      uint32_t next = child(n, bytes[i]);
      if (next == kNone) break;
      node = next;
      ++i;
    }
    if (best == kNone) return std::nullopt;
    return PatternMatch{best, static_cast<uint32_t>(best_end - pos)};
  }

  // True when some pattern begins with this byte.
  bool starts_pattern(uint8_t b) const { return root_[b] != kNone; }

  std::size_t node_count() const { return nodes_.size(); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Node {
    uint32_t terminal = kNone;   // lowest pattern id ending here
    uint32_t below_min = kNone;  // lowest pattern id ending strictly below
    uint32_t edges_begin = 0;    // children in labels_/targets_, sorted by label
    uint32_t edges_end = 0;
  };

  uint32_t child(const Node& n, uint8_t b) const {
    const uint8_t* first = labels_.data() + n.edges_begin;
    const uint8_t* last = labels_.data() + n.edges_end;
    // Most nodes have one or two children; the few fan-out nodes right after
    // a separator get a binary search.
    if (last - first > 8) {
      const uint8_t* it = std::lower_bound(first, last, b);
      return it != last && *it == b ? targets_[it - labels_.data()] : kNone;
    }
    for (const uint8_t* it = first; it != last && *it <= b; ++it) {
      if (*it == b) return targets_[it - labels_.data()];
    }
    return kNone;
  }

  std::array<uint32_t, 256> root_;  // first byte -> node, kNone when no pattern starts so
  std::vector<Node> nodes_;         // node 0 is the root
  std::vector<uint8_t> labels_;
  std::vector<uint32_t> targets_;
};

}  // namespace zelto::staticdict

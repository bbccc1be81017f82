#include "compressors/optimize/strategies/staticdict/matcher.h"

#include <algorithm>
#include <utility>

namespace zelto::staticdict {

AnchoredMatcher::AnchoredMatcher(std::span<const std::string_view> patterns) {
  // 1. A plain byte trie.
  struct TrieNode {
    uint32_t parent = kNone;
    uint32_t terminal = kNone;
    uint32_t below_min = kNone;
    std::vector<std::pair<uint8_t, uint32_t>> children;
  };
  std::vector<TrieNode> trie(1);
  for (std::size_t id = 0; id < patterns.size(); ++id) {
    std::string_view text = patterns[id];
    if (text.empty()) continue;
    uint32_t node = 0;
    for (char c : text) {
      const auto b = static_cast<uint8_t>(c);
      uint32_t next = kNone;
      for (const auto& [label, target] : trie[node].children) {
        if (label == b) next = target;
      }
      if (next == kNone) {
        next = static_cast<uint32_t>(trie.size());
        trie[node].children.emplace_back(b, next);
        trie.push_back(TrieNode{node, kNone, kNone, {}});
      }
      node = next;
    }
    // A repeated text keeps its first, higher-priority id.
    if (trie[node].terminal == kNone) trie[node].terminal = static_cast<uint32_t>(id);
  }
  // The prefix filter: per first byte, the key is as long as the shortest
  // pattern starting with it allows, up to four bytes.
  for (std::string_view text : patterns) {
    if (text.empty()) continue;
    uint8_t& k = prefix_len_[static_cast<uint8_t>(text[0])];
    const auto len = static_cast<uint8_t>(std::min<std::size_t>(4, text.size()));
    k = k == 0 ? len : std::min(k, len);
  }
  for (std::string_view text : patterns) {
    if (text.empty()) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const uint32_t slot = prefix_slot(prefix_key(bytes, prefix_len_[bytes[0]]));
    prefixes_[slot >> 6] |= uint64_t{1} << (slot & 63);
  }

  // Children always come after their parent, so one backward sweep settles
  // every subtree minimum.
  for (std::size_t i = trie.size(); i-- > 1;) {
    TrieNode& parent = trie[trie[i].parent];
    parent.below_min = std::min({parent.below_min, trie[i].below_min, trie[i].terminal});
  }

  // 2. Keep the root, pattern ends and branch points; a chain of nodes with
  // one child and no pattern end becomes a byte run on the node below it.
  auto kept = [&](uint32_t t) {
    return t == 0 || trie[t].terminal != kNone || trie[t].children.size() != 1;
  };
  std::vector<uint32_t> order = {0};  // trie nodes kept, by new index
  std::vector<std::vector<std::pair<uint8_t, uint32_t>>> edges(1);
  nodes_.emplace_back();
  nodes_[0].below_min = trie[0].below_min;
  for (std::size_t k = 0; k < order.size(); ++k) {
    for (const auto& [label, start] : trie[order[k]].children) {
      Node n;
      n.run_begin = static_cast<uint32_t>(runs_.size());
      uint32_t t = start;
      while (!kept(t)) {
        runs_.push_back(trie[t].children[0].first);
        t = trie[t].children[0].second;
      }
      n.run_len = static_cast<uint32_t>(runs_.size()) - n.run_begin;
      n.terminal = trie[t].terminal;
      n.below_min = trie[t].below_min;
      edges[k].emplace_back(label, static_cast<uint32_t>(order.size()));
      order.push_back(t);
      edges.emplace_back();
      nodes_.push_back(n);
    }
  }

  // 3. Children: sorted lists, or a full table for wide nodes.
  for (std::size_t k = 0; k < nodes_.size(); ++k) {
    auto& list = edges[k];
    std::sort(list.begin(), list.end());
    Node& n = nodes_[k];
    if (list.size() > kDenseFanOut) {
      n.dense = static_cast<uint32_t>(dense_.size());
      dense_.emplace_back().fill(kNone);
      for (const auto& [label, target] : list) dense_.back()[label] = target;
    }
    n.edges_begin = static_cast<uint32_t>(labels_.size());
    for (const auto& [label, target] : list) {
      labels_.push_back(label);
      targets_.push_back(target);
    }
    n.edges_end = static_cast<uint32_t>(labels_.size());
  }
  root_.fill(kNone);
  for (const auto& [label, target] : edges[0]) root_[label] = target;
}

}  // namespace zelto::staticdict

#include "compressors/optimize/strategies/staticdict/matcher.h"

#include <cassert>
#include <utility>

namespace zelto::staticdict {

AnchoredMatcher::AnchoredMatcher(std::span<const std::string_view> patterns) {
  // Build a plain trie first, then lay the children out sorted and contiguous.
  struct BuildNode {
    uint32_t parent = kNone;
    uint32_t terminal = kNone;
    std::vector<std::pair<uint8_t, uint32_t>> children;
  };
  std::vector<BuildNode> build(1);
  for (std::size_t id = 0; id < patterns.size(); ++id) {
    std::string_view text = patterns[id];
    assert(!text.empty());
    if (text.empty()) continue;
    uint32_t node = 0;
    for (char c : text) {
      const auto b = static_cast<uint8_t>(c);
      uint32_t next = kNone;
      for (const auto& [label, target] : build[node].children) {
        if (label == b) {
          next = target;
          break;
        }
      }
      if (next == kNone) {
        next = static_cast<uint32_t>(build.size());
        build[node].children.emplace_back(b, next);
        build.push_back(BuildNode{node, kNone, {}});
      }
      node = next;
    }
    // A repeated text keeps its first, higher-priority id.
    if (build[node].terminal == kNone) build[node].terminal = static_cast<uint32_t>(id);
  }

  nodes_.resize(build.size());
  for (std::size_t i = 0; i < build.size(); ++i) nodes_[i].terminal = build[i].terminal;
  // Children always come after their parent, so one backward sweep settles
  // every subtree minimum.
  for (std::size_t i = build.size(); i-- > 1;) {
    Node& parent = nodes_[build[i].parent];
    parent.below_min = std::min({parent.below_min, nodes_[i].below_min, nodes_[i].terminal});
  }

  std::size_t edge_count = build.size() - 1;
  labels_.reserve(edge_count);
  targets_.reserve(edge_count);
  for (std::size_t i = 0; i < build.size(); ++i) {
    auto& children = build[i].children;
    std::sort(children.begin(), children.end());
    nodes_[i].edges_begin = static_cast<uint32_t>(labels_.size());
    for (const auto& [label, target] : children) {
      labels_.push_back(label);
      targets_.push_back(target);
    }
    nodes_[i].edges_end = static_cast<uint32_t>(labels_.size());
  }

  root_.fill(kNone);
  for (const auto& [label, target] : build[0].children) root_[label] = target;
}

}  // namespace zelto::staticdict

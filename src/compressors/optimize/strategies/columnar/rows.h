// What the two row rebuilders of the decoder share: the path trie that links
// nested-object columns to their children, and where copied cells came from.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "compressors/optimize/shared/traverse.h"
#include "compressors/optimize/strategies/columnar/types.h"

namespace zelto::columnar {

// Path keys arranged as a trie of segments: a column's children are the
// columns one segment further down, shared by every column with the same
// path, so linking costs one lookup per segment however the keys repeat.
// Edges are ordered, not hashed, so no choice of segments makes them collide.
struct PathTrie {
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Node {
    bool has_child = false;                // some longer path begins here
    std::vector<uint32_t> child_columns;   // columns exactly one segment deeper, in "_k" order
    uint64_t done = 0;                     // row (plus one) in which its subtree was dealt with
  };
  std::vector<Node> nodes;
  std::vector<uint32_t> node_of;  // per column; kNone for a plain key
  size_t longest = 0;             // segments of the longest path

  explicit PathTrie(const std::vector<ColumnKey>& keys) {
    std::map<std::pair<uint32_t, ByteView>, uint32_t> edges;
    nodes.emplace_back();
    node_of.assign(keys.size(), kNone);
    std::vector<uint32_t> parent_of{kNone};
    for (size_t c = 0; c < keys.size(); ++c) {
      if (!keys[c].is_path()) continue;
      uint32_t node = 0;
      longest = std::max(longest, keys[c].segments().size());
      for (const std::string& seg : keys[c].segments()) {
        auto [it, inserted] = edges.try_emplace({node, ByteView(seg)}, static_cast<uint32_t>(nodes.size()));
        if (inserted) {
          nodes.emplace_back();
          parent_of.push_back(node);
        }
        nodes[node].has_child = true;
        node = it->second;
      }
      node_of[c] = node;
      if (node != 0) nodes[parent_of[node]].child_columns.push_back(static_cast<uint32_t>(c));
    }
  }

  bool is_parent(uint32_t column) const { return node_of[column] != kNone && nodes[node_of[column]].has_child; }
};

// An array or object of the object text that the decoder copied into its output
// as it is.
struct RawPiece {
  uint64_t at;          // offset in the output
  const char* source;   // its first byte in the object text
  uint64_t size;
  int depth = 0;        // arrays and objects around it in the output
};

}  // namespace zelto::columnar

// The in-memory path tree of one array and the writer of its payload object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compressors/optimize/shared/depth.h"
#include "compressors/optimize/shared/json_writer.h"
#include "compressors/optimize/shared/traverse.h"
#include "compressors/optimize/strategies/pathtree/sink.h"
#include "compressors/optimize/strategy.h"
#include "compressors/result.h"

namespace zelto::pathtree {

// A payload object: its opening, then "_s" the separator, "_p" the name of the
// path member and "_r" the root node. A node object holds its records under
// "_e" (one object, or an array of them) and each child under its segment; a
// node with one record and no children holds the record's members itself.
inline constexpr std::string_view kWireName = StrategyKind(StrategyKind::PathTree).name();
inline constexpr std::string_view kOpening = "{\"_y\":\"path_tree\"";
static_assert(is_opening_of(kOpening, kPayloadMarkerKey, kWireName));
inline constexpr std::string_view kSeparatorKey = "_s";
inline constexpr std::string_view kPathFieldKey = "_p";
inline constexpr std::string_view kRootKey = "_r";
inline constexpr std::string_view kEntriesKey = "_e";

// Deepest nesting a payload may reach: readers skip at most this many levels.
inline constexpr uint32_t kMaxPayloadDepth = kSkipDepthLimit;
// The payload object and the root node take two levels; each segment one more.
inline constexpr size_t kMaxSegments = kMaxPayloadDepth - 2;

inline constexpr size_t kNone = static_cast<size_t>(-1);

// One member of a record other than its path; [start, end) is the value's
// exact source text in the array text.
// Offsets fit 32 bits: the encoder takes no text of 4 GiB or more.
struct PathField {
  // The member name, as an index into the builder's written names.
  uint32_t key = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};

// One record: a run of the builder's field pool and the next record filed at
// the same node. `depth` bounds the deepest nesting of its field values from
// above: half the length of its longest array or object value.
struct PathRecord {
  size_t first_field = 0;
  size_t field_count = 0;
  size_t next = kNone;
  size_t object_fields = 0;  // fields whose value begins with '{'
  uint64_t depth = 0;
};

struct PathNode {
  // The segment that leads here from the parent (stable: the builder's arena).
  std::string_view segment;
  size_t parent = kNone;
  // Children, the one made last first; the writer sorts them by segment.
  size_t first_child = kNone;
  size_t next_sibling = kNone;
  // The child reached last: listings visit runs of paths under one directory.
  size_t last_child = kNone;
  size_t first_entry = kNone;
  size_t last_entry = kNone;
  size_t entry_count = 0;
  uint32_t level = 0;  // segments from the root
};

// Finds a node's child by its segment: open addressing over node indices,
// keyed by (parent, segment) with a hash seeded per tree, so that no input
// can make its lookups collide on purpose.
class ChildTable {
 public:
  ChildTable();
  // Room for this many children without growing.
  void reserve(size_t children);
  uint64_t hash(size_t parent, std::string_view segment) const;
  // The child of `parent` under `segment` whose hash is `h`, or kNone.
  size_t find(const std::vector<PathNode>& nodes, size_t parent, std::string_view segment, uint64_t h) const;
  // Files node `index`, whose hash is `h`. Indices stay below 2^32.
  void add(size_t index, uint64_t h);

 private:
  // A slot holds the hash's high half and the node's index, so that a probe
  // looks at a node only where the hashes agree.
  static constexpr uint64_t kTagMask = ~uint64_t{0} << 32;
  static constexpr uint64_t kIndexMask = ~kTagMask;
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  void place(uint64_t slot);
  void rehash(size_t size);

  uint64_t seed_;
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

// Bump storage for segment texts: views into it stay valid while it lives.
class SegmentArena {
 public:
  std::string_view store(std::string_view s);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  size_t cap_ = 0;
};

// The whole tree of one array. Nodes live in one vector (index 0 is the root),
// so dropping the tree does not recurse.
struct PathTreeBuilder {
  explicit PathTreeBuilder(std::string_view text) : source(text) { nodes.emplace_back(); }

  std::string path_field_name;
  std::vector<PathNode> nodes;
  std::vector<PathRecord> records;
  std::vector<PathField> fields;
  // Each member name as the payload holds it: quoted, escaped, with its
  // colon; written once, when the encoder first meets the name.
  std::vector<std::string_view> keys;
  uint64_t total_path_bytes = 0;
  uint64_t segment_bytes = 0;
  std::string_view source;
  char separator = '/';
  SegmentArena segments;
  ChildTable children;

  const PathNode& root() const { return nodes[0]; }
  // Files a record at `node`, keeping insertion order.
  void append_entry(size_t node, PathRecord record);
};

// A member name as the JSON writer writes it: quoted, escaped, with its colon.
std::string written_key(std::string_view name);

// Writes the payload object of the tree. The payload is compact JSON, byte for
// byte what the JSON writer would write; keys come pre-written, so none is
// escaped again per record.
Bytes write_path_tree(const PathTreeBuilder& tree);
// Appends the node object of `node`; `order` is scratch for sorting children.
void write_path_node(const PathTreeBuilder& tree, const PathNode& node, Sink& out, std::vector<size_t>& order);
// Appends one record's fields, comma-separated, for an object just opened:
// values not beginning with '{' first, then those that do, each pass in member order.
void write_path_fields(const PathTreeBuilder& tree, const PathRecord& record, Sink& out);

}  // namespace zelto::pathtree

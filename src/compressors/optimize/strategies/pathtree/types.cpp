/*
 * Stores and writes one array's path tree. SegmentArena copies segment texts into bump-allocated
 * blocks that the nodes point into. ChildTable finds a node's child by (parent, segment) through
 * open addressing over a seeded hash, with a hash tag kept in each slot.
 * PathTreeBuilder::append_entry chains each node's records in arrival order. write_path_tree
 * writes the payload's head with a JsonWriter, then recurses through write_path_node, which copies
 * each record's field values as their exact source text behind keys written in advance, and sorts
 * each node's children in a scratch vector shared by all levels.
 */
#include "compressors/optimize/strategies/pathtree/types.h"

#include <algorithm>
#include <cstring>

namespace zelto::pathtree {

std::string_view SegmentArena::store(std::string_view s) {
  if (s.empty()) return {};
  // When the current block lacks room, a new block is started and the old block's tail is left
  // unused. A segment longer than 4096 bytes gets a block of exactly its size. Old blocks are
  // never freed, so earlier views stay valid.
  if (cap_ - used_ < s.size()) {
    size_t size = std::max<size_t>(4096, s.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    used_ = 0;
    cap_ = size;
  }
  char* dst = blocks_.back().get() + used_;
  std::memcpy(dst, s.data(), s.size());
  used_ += s.size();
  return {dst, s.size()};
}

namespace {

__extension__ typedef unsigned __int128 Wide;

inline uint64_t mix(uint64_t a, uint64_t b) {
  // Multiplies to 128 bits and folds the product by XOR of its two halves.
  const Wide r = static_cast<Wide>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

constexpr uint64_t kMul0 = 0xa0761d6478bd642full;
constexpr uint64_t kMul1 = 0xe7037ed1a0b428dbull;
constexpr uint64_t kMul2 = 0x8ebc6af09c88c6e3ull;

}  // namespace

ChildTable::ChildTable() : slots_(64, kEmpty) {
  // Where this call's stack lies is nothing the input chooses. Only lookups
  // depend on the seed; no output does.
  int local = 0;
  seed_ = mix(reinterpret_cast<uintptr_t>(&local) ^ kMul2, kMul0);
}

void ChildTable::reserve(size_t children) {
  // Doubles the slot count until it is at least twice `children`, keeping the power of two that
  // the masks need; for example, 64 slots and 100 children give 128, then 256.
  size_t size = slots_.size();
  while (size < 2 * children) size *= 2;
  if (size != slots_.size()) rehash(size);
}

uint64_t ChildTable::hash(size_t parent, std::string_view segment) const {
  // The segment length is mixed in, so texts that differ only in trailing zero bytes after the
  // zero-padded tail still hash differently.
  uint64_t h = mix(seed_ ^ parent, kMul1) ^ segment.size();
  const char* p = segment.data();
  size_t n = segment.size();
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w, kMul0);
  }
  uint64_t tail = 0;
  if (n) std::memcpy(&tail, p, n);
  return mix(h ^ tail, kMul1) ^ h;
}

size_t ChildTable::find(const std::vector<PathNode>& nodes, size_t parent, std::string_view segment,
                        uint64_t h) const {
  const uint64_t tag = h & kTagMask;
  const size_t mask = slots_.size() - 1;
  // Probing starts at the hash's high half and moves one slot at a time. add keeps at most half
  // the slots full, so an empty slot always ends the loop.
  for (size_t i = static_cast<size_t>(h >> 32) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == kEmpty) return kNone;
    // A slot whose tag differs is skipped without reading the node.
    if ((slot & kTagMask) != tag) continue;
    const size_t at = static_cast<size_t>(slot & kIndexMask);
    const PathNode& node = nodes[at];
    if (node.parent == parent && node.segment == segment) return at;
  }
}

void ChildTable::add(size_t index, uint64_t h) {
  // Grows before placing. With 64 slots, the 33rd child gives 2*33 = 66 > 64, so the table doubles
  // to 128 slots.
  if (2 * (count_ + 1) > slots_.size()) rehash(2 * slots_.size());
  place((h & kTagMask) | index);
  ++count_;
}

void ChildTable::place(uint64_t slot) {
  const size_t mask = slots_.size() - 1;
  // The tag is the hash's high half, which also picks the first slot.
  size_t i = static_cast<size_t>(slot >> 32) & mask;
  while (slots_[i] != kEmpty) i = (i + 1) & mask;
  slots_[i] = slot;
}

void ChildTable::rehash(size_t size) {
  // Reinserts from each slot alone: its tag is the high half that place() needs, so no node is
  // read.
  std::vector<uint64_t> old(size, kEmpty);
  old.swap(slots_);
  for (uint64_t slot : old) {
    if (slot != kEmpty) place(slot);
  }
}

void PathTreeBuilder::append_entry(size_t node, PathRecord record) {
  size_t index = records.size();
  records.push_back(record);
  PathNode& n = nodes[node];
  // The list is singly linked through `next`, with last_entry as its tail, so appending keeps
  // insertion order in constant time.
  if (n.last_entry == kNone) {
    n.first_entry = index;
  } else {
    records[n.last_entry].next = index;
  }
  n.last_entry = index;
  ++n.entry_count;
}

namespace {

void put_fields(Sink& out, const PathTreeBuilder& tree, const PathField* begin, const PathField* end, int pass,
                bool& first) {
  for (const PathField* f = begin; f != end; ++f) {
    const std::string_view value = tree.source.substr(f->start, f->end - f->start);
    // Pass -1 writes every field, pass 0 only values not opening with '{', and pass 1 only those
    // that do.
    if (pass >= 0 && (value.front() == '{') != (pass == 1)) continue;
    const std::string_view key = tree.keys[f->key];
    const size_t n = !first + key.size() + value.size();
    char* p = out.room(n);
    *p = ',';
    p += !first;
    std::memcpy(p, key.data(), key.size());
    std::memcpy(p + key.size(), value.data(), value.size());
    out.commit(n);
    first = false;
  }
}

// A member name as the JSON writer writes it.
void put_key(Sink& out, std::string_view name) {
  // A name with no quote, backslash or control byte needs no escaping, so it is written directly
  // as "name":.
  const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
  if (!plain) {
    out.put(written_key(name));
    return;
  }
  char* p = out.room(name.size() + 3);
  p[0] = '"';
  if (!name.empty()) std::memcpy(p + 1, name.data(), name.size());  // the empty segment has no storage
  p[name.size() + 1] = '"';
  p[name.size() + 2] = ':';
  out.commit(name.size() + 3);
}

}  // namespace

std::string written_key(std::string_view name) {
  JsonWriter w;
  w.write_key(name);
  return std::string(w.output());
}

void write_path_fields(const PathTreeBuilder& tree, const PathRecord& record, Sink& out) {
  const PathField* begin = tree.fields.data() + record.first_field;
  const PathField* end = begin + record.field_count;
  bool first = true;
  if (record.object_fields == 0) {
    put_fields(out, tree, begin, end, -1, first);
    return;
  }
  put_fields(out, tree, begin, end, 0, first);
  put_fields(out, tree, begin, end, 1, first);
}

// Recursion depth is the number of segments of the deepest path, which the
// encoder bounds before the tree is built.
void write_path_node(const PathTreeBuilder& tree, const PathNode& node, Sink& out, std::vector<size_t>& order) {
  out.put('{');
  // A single record with no children is written inline; with children it goes under "_e" as one
  // object; two or more form an array. A node with no records writes none.
  if (node.entry_count == 1 && node.first_child == kNone) {
    write_path_fields(tree, tree.records[node.first_entry], out);
  } else if (node.entry_count == 1) {
    out.put("\"_e\":{");
    write_path_fields(tree, tree.records[node.first_entry], out);
    out.put('}');
  } else if (node.entry_count > 1) {
    out.put("\"_e\":[");
    for (size_t r = node.first_entry; r != kNone; r = tree.records[r].next) {
      out.put(r == node.first_entry ? "{" : ",{");
      write_path_fields(tree, tree.records[r], out);
      out.put('}');
    }
    out.put(']');
  }
  // Children in byte order of their segments, a prefix first (segments of
  // one parent differ, so the order is total).
  const size_t from = order.size();
  // `order` is shared across the recursion. Each call sorts only its own range [from, to), reads
  // it by index because deeper calls push to the same vector, and trims back to `from` afterwards.
  for (size_t c = node.first_child; c != kNone; c = tree.nodes[c].next_sibling) order.push_back(c);
  std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.end(),
            [&tree](size_t a, size_t b) { return tree.nodes[a].segment < tree.nodes[b].segment; });
  const size_t to = order.size();
  // A comma precedes the first child only when records were written before it.
  bool first = node.entry_count == 0;
  for (size_t i = from; i < to; ++i) {
    const PathNode& child = tree.nodes[order[i]];
    if (!first) out.put(',');
    first = false;
    put_key(out, child.segment);
    write_path_node(tree, child, out, order);
  }
  order.resize(from);
  out.put('}');
}

Bytes write_path_tree(const PathTreeBuilder& tree) {
  // The payload is usually somewhat shorter than the array it replaces.
  Bytes bytes;
  bytes.reserve(std::max<uint64_t>(256, tree.source.size()));
  {
    Sink out(bytes, UINT64_MAX);
    JsonWriter head;
    head.begin_object();
    head.write_key(kPayloadMarkerKey);
    head.write_str(kWireName);
    head.write_key(kSeparatorKey);
    head.write_str(std::string_view(&tree.separator, 1));
    head.write_key(kPathFieldKey);
    head.write_str(tree.path_field_name);
    head.write_key(kRootKey);
    out.put(head.output());
    std::vector<size_t> order;
    write_path_node(tree, tree.root(), out, order);
    out.put('}');
  }
  return bytes;
}

}  // namespace zelto::pathtree

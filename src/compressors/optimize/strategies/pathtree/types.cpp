#include "compressors/optimize/strategies/pathtree/types.h"

#include <algorithm>
#include <cstring>

namespace zelto::pathtree {

std::string_view SegmentArena::store(std::string_view s) {
  if (s.empty()) return {};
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

void PathTreeBuilder::append_entry(size_t node, PathRecord record) {
  size_t index = records.size();
  records.push_back(record);
  PathNode& n = nodes[node];
  if (n.last_entry == kNone) {
    n.first_entry = index;
  } else {
    records[n.last_entry].next = index;
  }
  n.last_entry = index;
  ++n.entry_count;
}

void write_path_fields(const PathTreeBuilder& tree, const PathRecord& record, JsonWriter& writer) {
  const PathField* begin = tree.fields.data() + record.first_field;
  const PathField* end = begin + record.field_count;
  if (record.object_fields == 0) {
    for (const PathField* f = begin; f != end; ++f) {
      writer.write_key(f->key);
      writer.write_raw(tree.source.substr(f->start, f->end - f->start));
    }
    return;
  }
  for (int pass = 0; pass < 2; ++pass) {
    const bool want_object = pass == 1;
    for (const PathField* f = begin; f != end; ++f) {
      std::string_view value = tree.source.substr(f->start, f->end - f->start);
      if ((value.front() == '{') != want_object) continue;
      writer.write_key(f->key);
      writer.write_raw(value);
    }
  }
}

// Recursion depth is the number of segments of the deepest path, which the
// encoder bounds before the tree is built.
void write_path_node(const PathTreeBuilder& tree, const PathNode& node, JsonWriter& writer) {
  writer.begin_object();
  if (node.entry_count == 1 && node.children.empty()) {
    write_path_fields(tree, tree.records[node.first_entry], writer);
  } else if (node.entry_count == 1) {
    writer.write_key(kEntriesKey);
    writer.begin_object();
    write_path_fields(tree, tree.records[node.first_entry], writer);
    writer.end_object();
  } else if (node.entry_count > 1) {
    writer.write_key(kEntriesKey);
    writer.begin_array();
    for (size_t r = node.first_entry; r != kNone; r = tree.records[r].next) {
      writer.begin_object();
      write_path_fields(tree, tree.records[r], writer);
      writer.end_object();
    }
    writer.end_array();
  }
  for (const auto& [segment, child] : node.children) {
    writer.write_key(segment);
    write_path_node(tree, tree.nodes[child], writer);
  }
  writer.end_object();
}

Bytes write_path_tree(const PathTreeBuilder& tree) {
  // The payload is usually somewhat shorter than the array it replaces.
  JsonWriter writer = JsonWriter::with_capacity(std::max<uint64_t>(256, tree.source.size()));
  writer.begin_object();
  writer.write_key(kPayloadMarkerKey);
  writer.write_str(kWireName);
  writer.write_key(kSeparatorKey);
  writer.write_str(std::string_view(&tree.separator, 1));
  writer.write_key(kPathFieldKey);
  writer.write_str(tree.path_field_name);
  writer.write_key(kRootKey);
  write_path_node(tree, tree.root(), writer);
  writer.end_object();
  return writer.take();
}

}  // namespace zelto::pathtree

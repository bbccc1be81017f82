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

std::string_view SegmentArena::store_written(std::string_view s) {
  const bool plain = std::none_of(s.begin(), s.end(), [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
  if (!plain) return store(written_key(s));
  if (cap_ - used_ < s.size() + 3) {
    size_t size = std::max<size_t>(4096, s.size() + 3);
    blocks_.push_back(std::make_unique<char[]>(size));
    used_ = 0;
    cap_ = size;
  }
  char* dst = blocks_.back().get() + used_;
  dst[0] = '"';
  std::memcpy(dst + 1, s.data(), s.size());
  dst[s.size() + 1] = '"';
  dst[s.size() + 2] = ':';
  used_ += s.size() + 3;
  return {dst, s.size() + 3};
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

namespace {

void put_fields(Sink& out, const PathTreeBuilder& tree, const PathField* begin, const PathField* end, int pass,
                bool& first) {
  for (const PathField* f = begin; f != end; ++f) {
    const std::string_view value = tree.source.substr(f->start, f->end - f->start);
    if (pass >= 0 && (value.front() == '{') != (pass == 1)) continue;
    const size_t n = !first + f->key.size() + value.size();
    char* p = out.room(n);
    *p = ',';
    p += !first;
    std::memcpy(p, f->key.data(), f->key.size());
    std::memcpy(p + f->key.size(), value.data(), value.size());
    out.commit(n);
    first = false;
  }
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
void write_path_node(const PathTreeBuilder& tree, const PathNode& node, Sink& out) {
  out.put('{');
  if (node.entry_count == 1 && node.children.empty()) {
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
  bool first = node.entry_count == 0;
  for (const auto& [segment, child] : node.children) {
    // Keys are written as the JSON writer writes them; segments are stored so.
    if (!first) out.put(',');
    first = false;
    out.put(tree.nodes[child].written_segment);
    write_path_node(tree, tree.nodes[child], out);
  }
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
    write_path_node(tree, tree.root(), out);
    out.put('}');
  }
  return bytes;
}

}  // namespace zelto::pathtree

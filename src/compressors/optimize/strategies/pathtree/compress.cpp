#include "compressors/optimize/strategies/pathtree/compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>


namespace zelto::pathtree {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct KeyInfo {
  std::string_view name;
  std::string written;  // the name as the payload holds it
  uint32_t id = 0;        // its index in the builder's written names
  size_t stamp = kNone;   // last record that used the key
  bool reserved = false;  // a field of this name would read as payload structure
};

// Interns member names so that a record's fields carry no owned strings and
// repeated names in one record are found without comparing texts. Ordered:
// names come from the input, which must not be able to make lookups collide;
// the per-position hints answer most lookups anyway.
class KeyTable {
 public:
  KeyInfo* intern(std::string_view key, size_t position, std::vector<std::string_view>& written) {
    // Records of one array usually list the same names in the same order.
    if (position < hints_.size() && hints_[position] && hints_[position]->name == key) return hints_[position];
    auto it = map_.find(key);
    if (it == map_.end()) {
      it = map_.emplace(std::string(key), KeyInfo{}).first;
      it->second.name = it->first;
      it->second.written = written_key(key);
      it->second.id = static_cast<uint32_t>(written.size());
      written.push_back(it->second.written);
      it->second.reserved = key == kEntriesKey || key == kPayloadMarkerKey;
    }
    if (position >= hints_.size()) hints_.resize(position + 1, nullptr);
    hints_[position] = &it->second;
    return &it->second;
  }

 private:
  std::map<std::string, KeyInfo, std::less<>> map_;
  std::vector<KeyInfo*> hints_;
};

struct Encoder {
  explicit Encoder(std::string_view text) : tree(text) {}
  PathTreeBuilder tree;
  KeyTable keys;
  const KeyInfo* path_key = nullptr;
  size_t record_no = 0;
};

char choose_separator(std::string_view path) {
  size_t back = static_cast<size_t>(std::count(path.begin(), path.end(), '\\'));
  size_t slash = static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
  return back > slash ? '\\' : '/';
}

// Files a path: kNone when the array must be declined for its sake.
size_t file_path(Encoder& enc, std::string_view path) {
  enc.tree.total_path_bytes += path.size();
  return insert_checked_path(enc.tree, path);
}

// Ends one record's scan: false when the record would not come back whole.
bool finish_record(Encoder& enc, size_t node, size_t first_field) {
  PathTreeBuilder& tree = enc.tree;
  PathRecord record;
  record.first_field = first_field;
  record.field_count = tree.fields.size() - first_field;
  // A record of nothing but its path has no form the decoder reads back.
  if (record.field_count == 0) return false;
  for (size_t i = first_field; i < tree.fields.size(); ++i) {
    const PathField& f = tree.fields[i];
    char c = tree.source[f.start];
    if (c == '{') ++record.object_fields;
    // A bound for now: forms_decodable measures only where the bound is too high.
    if (c == '{' || c == '[') record.depth = std::max<uint64_t>(record.depth, (f.end - f.start) / 2);
  }
  tree.append_entry(node, record);
  return true;
}

// One element, whose '{' the reader has just seen. The first element's first
// path-like string names the path member; a later element's path is its
// string under that name. false: no result.
template <bool kFirst>
Result<bool, OptimizeError> scan_row(JsonReader& r, Encoder& enc) {
  PathTreeBuilder& tree = enc.tree;
  ZELTO_TRY_JSON_ASSIGN(auto key, r.known_object());
  const size_t first_field = tree.fields.size();
  size_t node = kNone;
  for (size_t position = 0; key; ++position) {
    KeyInfo* info = enc.keys.intern(*key, position, tree.keys);
    if (info->stamp == enc.record_no) return false;  // a repeated name changes which value readers see
    info->stamp = enc.record_no;
    ZELTO_TRY_JSON_ASSIGN(Peek peek, r.peek());
    const uint64_t start = r.current_index();
    bool is_path = false;
    if (peek == '"' && (kFirst ? node == kNone : info == enc.path_key)) {
      ZELTO_TRY_JSON_ASSIGN(std::string_view text, r.next_str());
      if (!kFirst || is_path_like(text)) {
        if constexpr (kFirst) {
          enc.path_key = info;
          tree.path_field_name = info->name;
          tree.separator = choose_separator(text);
        }
        node = file_path(enc, text);
        if (node == kNone) return false;
        is_path = true;
      }
    } else {
      ZELTO_TRY_JSON(r.known_skip());
    }
    if (!is_path) {
      if (info->reserved) return false;
      tree.fields.push_back(
          PathField{info->id, static_cast<uint32_t>(start), static_cast<uint32_t>(r.current_index())});
    }
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
  }
  if (node == kNone) return false;
  return finish_record(enc, node, first_field);
}

// Sizes the tree's arrays for as many records as the first one's length
// says the text holds: growing them copies them and touches new pages. An
// estimate only; what it misses, growth makes up.
void reserve_like_first(PathTreeBuilder& tree, size_t text_size, size_t first_end) {
  // Capped, so that a short first record cannot ask for much more than the
  // text's size in all; the child table, which is written whole, stays small.
  const size_t records = text_size / std::max<size_t>(first_end, 64) + 16;
  tree.records.reserve(records);
  tree.fields.reserve(std::min(records * tree.fields.size(), text_size / 32 + 16));
  // Listings bring a new directory now and then beside each file.
  tree.nodes.reserve(std::min(2 * records, text_size / 32 + 16) + tree.nodes.size());
  tree.children.reserve(std::min<size_t>(records + tree.nodes.size(), size_t{1} << 17));
}

// Whether every node's entries come back as written: the decoder takes a lone
// record whose fields all begin with '{' for children, and a payload nested
// beyond the readers' skip limit cannot be read at all.
bool forms_decodable(const PathTreeBuilder& tree) {
  for (const PathNode& node : tree.nodes) {
    if (node.entry_count == 0) continue;
    const bool inline_form = node.entry_count == 1 && node.first_child == kNone;
    // Payload object, root node, one level per segment, then the "_e" object
    // or the "_e" array and its element objects.
    const uint32_t base = 2 + node.level + (inline_form ? 0 : node.entry_count == 1 ? 1 : 2);
    for (size_t r = node.first_entry; r != kNone; r = tree.records[r].next) {
      const PathRecord& rec = tree.records[r];
      if (base + rec.depth > kMaxPayloadDepth) {
        if (base > kMaxPayloadDepth) return false;
        for (size_t i = 0; i < rec.field_count; ++i) {
          const PathField& f = tree.fields[rec.first_field + i];
          const char c = tree.source[f.start];
          if ((c == '{' || c == '[') &&
              !nesting_within(tree.source.substr(f.start, f.end - f.start), kMaxPayloadDepth - base)) {
            return false;
          }
        }
      }
      if (inline_form) {
        bool all_objects = true;
        for (size_t i = 0; i < rec.field_count && all_objects; ++i) {
          all_objects = tree.source[tree.fields[rec.first_field + i].start] == '{';
        }
        if (all_objects) return false;
      }
    }
  }
  return true;
}

}  // namespace

bool is_path_like(std::string_view s) {
  const size_t n = s.size();
  if (n == 0) return false;
  if (n == 1) return s[0] == '/';
  if (n >= 3 && s[1] == ':' && (s[2] == '/' || s[2] == '\\')) return true;
  if (n >= 3 && s[0] == '\\' && s[1] == '\\') return true;
  if (s[0] == '/') return true;
  if (s[0] == '\\' && is_ascii_alnum(s[1])) return true;
  return false;
}

bool path_round_trips(std::string_view path, char separator) {
  // The decoder's join only ever appends, so the rebuilt text is compared
  // against the path as it grows, without building it.
  const size_t n = path.size();
  size_t out = 0;
  size_t begin = 0;
  size_t segments = 0;
  for (;;) {
    size_t stop = path.find(separator, begin);
    if (stop == std::string_view::npos) stop = n;
    std::string_view segment = path.substr(begin, stop - begin);
    if (++segments > kMaxSegments) return false;
    if (segment == kEntriesKey) return false;
    if (segment.empty()) {
      if (out >= n || path[out] != separator) return false;
      ++out;
    } else {
      if (out != 0 && path[out - 1] != separator) {
        if (out >= n || path[out] != separator) return false;
        ++out;
      }
      if (path.substr(out, segment.size()) != segment) return false;
      out += segment.size();
    }
    if (stop == n) break;
    begin = stop + 1;
  }
  return out == n;
}

namespace {

// The child of `node` under `segment`, created when missing.
size_t child_of(PathTreeBuilder& tree, size_t node, std::string_view segment) {
  {
    const PathNode& parent = tree.nodes[node];
    if (parent.last_child != kNone && tree.nodes[parent.last_child].segment == segment) return parent.last_child;
  }
  const uint64_t h = tree.children.hash(node, segment);
  size_t index = tree.children.find(tree.nodes, node, segment, h);
  if (index == kNone) {
    index = tree.nodes.size();
    const uint32_t level = tree.nodes[node].level + 1;
    PathNode& made = tree.nodes.emplace_back();  // invalidates references into nodes
    made.segment = tree.segments.store(segment);
    made.parent = node;
    made.level = level;
    tree.children.add(index, h);
    PathNode& parent = tree.nodes[node];
    tree.nodes[index].next_sibling = parent.first_child;
    parent.first_child = index;
    tree.segment_bytes += segment.size();
  }
  tree.nodes[node].last_child = index;
  return index;
}

// Files the path's segments; with kCheck, at the same time tests what
// path_round_trips tests, and answers kNone where it would fail.
template <bool kCheck>
size_t insert_segments(PathTreeBuilder& tree, std::string_view path) {
  const char separator = tree.separator;
  const char* const data = path.data();
  const size_t n = path.size();
  size_t node = 0;
  size_t begin = 0;
  [[maybe_unused]] size_t out = 0;  // the length of the decoder's join so far
  [[maybe_unused]] size_t segments = 0;
  for (;;) {
    size_t stop = begin;
    while (stop < n && data[stop] != separator) ++stop;
    const std::string_view segment(data + begin, stop - begin);
    if constexpr (kCheck) {
      if (++segments > kMaxSegments || segment == kEntriesKey) return kNone;
      if (segment.empty()) {
        if (out >= n || data[out] != separator) return kNone;
        ++out;
      } else {
        if (out != 0 && data[out - 1] != separator) {
          if (out >= n || data[out] != separator) return kNone;
          ++out;
        }
        // Where the join has kept pace with the path it holds this very segment.
        if (out != begin && path.substr(out, segment.size()) != segment) return kNone;
        out += segment.size();
      }
    }
    node = child_of(tree, node, segment);
    if (stop == n) break;
    begin = stop + 1;
  }
  if constexpr (kCheck) {
    if (out != n) return kNone;
  }
  return node;
}

}  // namespace

size_t insert_path(PathTreeBuilder& tree, std::string_view path) { return insert_segments<false>(tree, path); }

size_t insert_checked_path(PathTreeBuilder& tree, std::string_view path) {
  return insert_segments<true>(tree, path);
}

NodeCount count_nodes(const PathTreeBuilder& tree) {
  // Kept up to date while nodes are created, so no walk is needed.
  return NodeCount{tree.nodes.size() - 1, tree.segment_bytes};
}

bool nesting_within(std::string_view value, size_t room) {
  // Each non-empty level takes two brackets around at least one byte, and a
  // level opens at a bracket: two bounds that most values meet without a scan
  // that follows strings.
  if (value.size() / 2 <= room) return true;
  return count_opening_brackets(value) <= room || nesting_depth(value) <= room;
}

size_t count_opening_brackets(std::string_view text) {
  // '[' and '{' differ only in the bit 0x20: with it set, both read as '{'.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  const char* p = text.data();
  size_t n = text.size();
  size_t count = 0;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t x = (w | (kOnes * 0x20)) ^ (kOnes * '{');
    // The high bit of each byte of x that is zero, exactly (no borrows).
    const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    count += static_cast<size_t>(std::popcount(zero));
  }
  for (; n > 0; --n, ++p) count += (*p | 0x20) == '{';
  return count;
}

uint32_t nesting_depth(std::string_view value) {
  uint32_t depth = 0;
  uint32_t deepest = 0;
  const char* p = value.data();
  const char* const end = p + value.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      p = skip_checked_string(p, end);
      if (!p) break;
    } else if (c == '{' || c == '[') {
      ++depth;
      const char* q = p;
      while (q < end && is_json_whitespace(static_cast<uint8_t>(*q))) ++q;
      if (q < end && *q != '}' && *q != ']') deepest = std::max(deepest, depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

Result<std::optional<Bytes>, OptimizeError> encode_path_tree(ByteView text, size_t& array_end, bool sized_by_text) {
  if (text.size() > UINT32_MAX) return std::optional<Bytes>();  // offsets are kept in 32 bits
  JsonReader r(text);
  ZELTO_TRY_JSON_ASSIGN(auto first, r.next_array());
  if (!first || *first != '{') return std::optional<Bytes>();
  Encoder enc(text);
  ZELTO_TRY_ASSIGN(bool ok, scan_row<true>(r, enc));
  if (!ok) return std::optional<Bytes>();
  if (sized_by_text) reserve_like_first(enc.tree, text.size(), r.current_index());
  for (;;) {
    ZELTO_TRY_JSON_ASSIGN(auto step, r.array_step());
    if (!step) break;
    if (*step != '{') return std::optional<Bytes>();
    ++enc.record_no;
    ZELTO_TRY_ASSIGN(ok, scan_row<false>(r, enc));
    if (!ok) return std::optional<Bytes>();
  }
  array_end = r.current_index();
  enc.tree.source = text.substr(0, array_end);  // the payload is sized from it
  const NodeCount count = count_nodes(enc.tree);
  if (!(count.nodes * 5 + count.segment_bytes < enc.tree.total_path_bytes)) return std::optional<Bytes>();
  if (!forms_decodable(enc.tree)) return std::optional<Bytes>();
  return std::optional<Bytes>(write_path_tree(enc.tree));
}

Result<std::optional<Bytes>, OptimizeError> encode_path_tree(ByteView text) {
  size_t end = 0;
  return encode_path_tree(text, end);
}

}  // namespace zelto::pathtree

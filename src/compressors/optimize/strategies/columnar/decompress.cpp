#include "compressors/optimize/strategies/columnar/decompress.h"

#include <cstring>
#include <string>
#include <utility>

#include "compressors/optimize/shared/json_writer.h"
#include "compressors/optimize/strategies/columnar/mod.h"

namespace zelto::columnar {

namespace {

template <class T>
Result<T, OptimizeError> dlift(JsonResult<T> r) {
  if (!r) return decoder_error(r.error());
  return std::move(r).value();
}

OptimizeError too_large(uint64_t limit) { return OutputBound{columnar_kind().name(), limit}.exceeded(); }

bool is_number_start(Peek p) { return p == '-' || (p >= '0' && p <= '9'); }

// Path keys arranged as a trie of segments: a column's children are the
// columns one segment further down, shared by every column with the same
// path, so linking costs one hash per segment however the keys repeat.
struct PathTrie {
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Node {
    bool has_child = false;                // some longer path begins here
    std::vector<uint32_t> child_columns;   // columns exactly one segment deeper, in "_k" order
    uint64_t done = 0;                     // row (plus one) in which its subtree was dealt with
  };
  std::vector<Node> nodes;
  std::vector<uint32_t> node_of;  // per column; kNone for a plain key

  explicit PathTrie(const std::vector<ColumnKey>& keys) {
    struct EdgeHash {
      size_t operator()(const std::pair<uint32_t, ByteView>& e) const {
        return std::hash<ByteView>{}(e.second) * 31 + e.first;
      }
    };
    std::unordered_map<std::pair<uint32_t, ByteView>, uint32_t, EdgeHash> edges;
    nodes.emplace_back();
    node_of.assign(keys.size(), kNone);
    std::vector<uint32_t> parent_of{kNone};
    for (size_t c = 0; c < keys.size(); ++c) {
      if (!keys[c].is_path()) continue;
      uint32_t node = 0;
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
};

struct RowWriter {
  const std::vector<ColumnKey>& keys;
  const std::vector<std::vector<ByteView>>& cells;
  PathTrie& trie;
  std::vector<uint64_t>& column_done;
  JsonWriter& w;    // bounded: refuses to grow past what this object may produce
  uint64_t limit;  // named in the error
  uint64_t epoch = 0;  // row index plus one

  Status<OptimizeError> member(uint32_t k, uint64_t row, int depth) {
    if (depth > kRowDepthLimit) {
      return OptimizeError(OptimizeError::Decompression,
                           "columnar row nested deeper than " + std::to_string(kRowDepthLimit) + " levels");
    }
    if (row >= cells[k].size()) {
      return OptimizeError(OptimizeError::InvalidFormat, "cols entry " + std::to_string(k) + " has no cell for row " +
                                                             std::to_string(row));
    }
    const ByteView c = cells[k][row];
    const ColumnKey& key = keys[k];
    const std::string& name = key.is_path() ? key.segments().back() : key.name();
    const uint32_t node = trie.node_of[k];
    if (node != PathTrie::kNone && trie.nodes[node].has_child) {
      if (c.empty() || c == "null") {
        // Nothing below an omitted or null object is written in this row.
        trie.nodes[node].done = epoch;
        if (c.empty()) return {};
        w.write_key(name);
        w.write_null();
      } else {
        w.write_key(name);
        ZELTO_TRY(nested(node, row, depth));
      }
    } else {
      if (c.empty()) return {};
      w.write_key(name);
      w.write_raw(c);
    }
    if (w.overflowed()) return too_large(limit);
    return {};
  }

  Status<OptimizeError> nested(uint32_t node, uint64_t row, int depth) {
    w.begin_object();
    // Once a node's children were dealt with in this row, each of them is
    // flagged, and a repeated parent path writes an empty object.
    if (trie.nodes[node].done != epoch) {
      for (uint32_t child : trie.nodes[node].child_columns) {
        if (column_done[child] == epoch) continue;
        column_done[child] = epoch;
        ZELTO_TRY(member(child, row, depth + 1));
      }
      trie.nodes[node].done = epoch;
    }
    w.end_object();
    return {};
  }

  Status<OptimizeError> row(const std::vector<uint32_t>& top, uint64_t r) {
    epoch = r + 1;
    w.begin_object();
    for (uint32_t k : top) {
      if (column_done[k] == epoch) continue;
      column_done[k] = epoch;
      ZELTO_TRY(member(k, r, 1));
    }
    w.end_object();
    if (w.overflowed()) return too_large(limit);
    return {};
  }
};

Result<std::vector<std::vector<ByteView>>, OptimizeError> materialize_columns(ByteView text,
                                                                              const std::vector<Span>& spans,
                                                                              const std::vector<ColumnKey>& keys,
                                                                              const DictionaryMap& dicts) {
  std::vector<std::vector<ByteView>> cells(spans.size());
  std::string joined;
  for (size_t k = 0; k < spans.size(); ++k) {
    joined.clear();
    keys[k].append_joined(joined);
    const auto found = dicts.find(joined);
    const std::vector<ByteView>* dict = found == dicts.end() ? nullptr : &found->second;

    const ByteView entry = text.substr(spans[k].start, spans[k].end - spans[k].start);
    JsonReader r(entry);
    ZELTO_TRY_ASSIGN(auto p, dlift(r.next_array()));
    auto& out = cells[k];
    while (p) {
      const size_t start = r.current_index();
      if (*p == 'n') {
        ZELTO_TRY(dlift(r.next_null()));
        out.push_back(r.slice_to_current(start));
      } else if (dict && is_number_start(*p)) {
        ZELTO_TRY_ASSIGN(ByteView digits, dlift(r.next_number_bytes()));
        ZELTO_TRY_ASSIGN(uint64_t index, parse_index(digits));
        if (index >= dict->size()) {
          return OptimizeError(OptimizeError::Decompression, "dict index " + std::to_string(index) +
                                                                 " out of range (dict size: " +
                                                                 std::to_string(dict->size()) + ")");
        }
        // A view: repeated indexes must not repeat the text in memory.
        out.push_back((*dict)[index]);
      } else {
        ZELTO_TRY(dlift(r.known_skip()));
        out.push_back(r.slice_to_current(start));
      }
      ZELTO_TRY_ASSIGN(p, dlift(r.array_step()));
    }
  }
  return cells;
}

void apply_absent(std::vector<std::vector<ByteView>>& cells, const AbsentLists& absent) {
  for (size_t i = 0; i < absent.size() && i < cells.size(); ++i) {
    for (uint64_t row : absent[i]) {
      if (row < cells[i].size()) cells[i][row] = ByteView();
    }
  }
}

}  // namespace

OptimizeError decoder_error(const JsonError& e) {
  return OptimizeError(OptimizeError::Decompression, json_error_to_optimize_error(e).message());
}

Result<std::vector<ColumnKey>, OptimizeError> parse_keys_field(JsonReader& r) {
  std::vector<ColumnKey> keys;
  ZELTO_TRY_ASSIGN(auto p, dlift(r.next_array()));
  while (p) {
    if (*p == '"') {
      ZELTO_TRY_ASSIGN(ByteView s, dlift(r.next_str()));
      keys.push_back(ColumnKey::plain(std::string(s)));
    } else if (*p == '[') {
      std::vector<std::string> segments;
      ZELTO_TRY_ASSIGN(auto q, dlift(r.known_array()));
      while (q) {
        ZELTO_TRY_ASSIGN(ByteView s, dlift(r.next_str()));
        segments.emplace_back(s);
        ZELTO_TRY_ASSIGN(q, dlift(r.array_step()));
      }
      keys.push_back(ColumnKey::path(std::move(segments)));
    } else {
      ZELTO_TRY(dlift(r.known_skip()));
    }
    ZELTO_TRY_ASSIGN(p, dlift(r.array_step()));
  }
  return keys;
}

Result<DictionaryMap, OptimizeError> parse_dict_field(JsonReader& r) {
  DictionaryMap map;
  ZELTO_TRY_ASSIGN(auto key, dlift(r.next_object()));
  std::string name;
  while (key) {
    name.assign(*key);
    std::vector<ByteView> values;
    ZELTO_TRY_ASSIGN(auto p, dlift(r.next_array()));
    while (p) {
      const size_t start = r.current_index();
      ZELTO_TRY(dlift(r.known_skip()));
      values.push_back(r.slice_to_current(start));
      ZELTO_TRY_ASSIGN(p, dlift(r.array_step()));
    }
    map.insert_or_assign(name, std::move(values));
    ZELTO_TRY_ASSIGN(key, dlift(r.next_key()));
  }
  return map;
}

Result<AbsentLists, OptimizeError> parse_absent_field(JsonReader& r) {
  AbsentLists lists;
  ZELTO_TRY_ASSIGN(auto p, dlift(r.next_array()));
  while (p) {
    const size_t start = r.current_index();
    ZELTO_TRY(dlift(r.known_skip()));
    JsonReader inner(r.slice_to_current(start));
    std::vector<uint64_t> list;
    ZELTO_TRY_ASSIGN(auto q, dlift(inner.next_array()));
    while (q) {
      ZELTO_TRY_ASSIGN(ByteView digits, dlift(inner.next_number_bytes()));
      ZELTO_TRY_ASSIGN(uint64_t index, parse_index(digits));
      list.push_back(index);
      ZELTO_TRY_ASSIGN(q, dlift(inner.array_step()));
    }
    lists.push_back(std::move(list));
    ZELTO_TRY_ASSIGN(p, dlift(r.array_step()));
  }
  return lists;
}

Result<std::vector<Span>, OptimizeError> parse_cols_field(JsonReader& r) {
  std::vector<Span> spans;
  ZELTO_TRY_ASSIGN(auto p, dlift(r.next_array()));
  while (p) {
    const size_t start = r.current_index();
    ZELTO_TRY(dlift(r.known_skip()));
    spans.push_back(Span{start, r.current_index()});
    ZELTO_TRY_ASSIGN(p, dlift(r.array_step()));
  }
  return spans;
}

Result<uint64_t, OptimizeError> parse_index(ByteView digits) {
  uint64_t value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return OptimizeError(OptimizeError::Decompression, "invalid digit found in string");
  }
  for (char ch : digits) {
    const uint64_t d = static_cast<uint64_t>(ch - '0');
    if (value > (UINT64_MAX - d) / 10) {
      return OptimizeError(OptimizeError::Decompression, "number too large to fit in target type");
    }
    value = value * 10 + d;
  }
  return value;
}

bool has_names_key(ByteView object_text) {
  JsonReader r(object_text);
  auto key = r.next_object();
  while (key && key.value()) {
    if (*key.value() == kNamesKey) return true;
    if (!r.next_skip()) return false;
    key = r.next_key();
  }
  return false;
}

bool is_columnar_object(ByteView text) {
  JsonReader r(text);
  auto key = r.next_object();
  if (!key || !key.value() || *key.value() != kMarkerKey) return false;
  auto value = r.next_str();
  return value && value.value() == kStrategyName;
}

namespace {

// `checked`: the object's syntax is known good (the scan skipped it whole), so
// whether it has "_n" is learnt on the way instead of by reading it twice.
Result<Bytes, OptimizeError> decode_object_within(ByteView text, uint64_t budget, uint64_t limit, bool checked) {
  bool map_form = checked || has_names_key(text);
  bool names_seen = false;
  JsonReader r(text);
  ZELTO_TRY_ASSIGN(auto key, dlift(r.next_object()));
  if (!key) return OptimizeError(OptimizeError::InvalidFormat, "empty columnar object");

  std::vector<std::string> names;
  std::vector<ColumnKey> keys;
  DictionaryMap dicts;
  AbsentLists absent;
  std::vector<Span> spans;
  std::vector<std::pair<std::string, ByteView>> passthrough;
  std::string name;
  while (key) {
    name.assign(*key);
    if (name == kMarkerKey) {
      ZELTO_TRY(dlift(r.next_str()));
    } else if (name == kNamesKey && map_form) {
      names_seen = true;
      ZELTO_TRY_ASSIGN(auto p, dlift(r.next_array()));
      while (p) {
        ZELTO_TRY_ASSIGN(ByteView s, dlift(r.next_str()));
        names.emplace_back(s);
        ZELTO_TRY_ASSIGN(p, dlift(r.array_step()));
      }
    } else if (name == kKeysKey) {
      ZELTO_TRY_ASSIGN(keys, parse_keys_field(r));
    } else if (name == kDictKey) {
      // Swapped in, not moved: GCC 12 takes a moved-from map's inline bucket
      // for a heap pointer when this function is inlined its way.
      auto parsed = parse_dict_field(r);
      if (!parsed) return std::move(parsed).error();
      dicts.swap(parsed.value());
    } else if (name == kAbsentKey) {
      ZELTO_TRY_ASSIGN(absent, parse_absent_field(r));
    } else if (name == kColsKey) {
      ZELTO_TRY_ASSIGN(spans, parse_cols_field(r));
    } else {
      ZELTO_TRY(dlift(r.peek()));
      const size_t start = r.current_index();
      ZELTO_TRY(dlift(r.known_skip()));
      if (map_form) passthrough.emplace_back(name, r.slice_to_current(start));
    }
    ZELTO_TRY_ASSIGN(key, dlift(r.next_key()));
  }
  if (checked) map_form = names_seen;

  if (!map_form && (keys.empty() || spans.empty())) {
    return OptimizeError(OptimizeError::InvalidFormat, "missing keys or cols");
  }
  if (map_form && (names.empty() || keys.empty() || spans.empty())) {
    return OptimizeError(OptimizeError::InvalidFormat, "missing names, keys, or cols");
  }
  if (keys.size() != spans.size()) {
    return OptimizeError(OptimizeError::InvalidFormat, "keys count (" + std::to_string(keys.size()) +
                                                           ") != cols count (" + std::to_string(spans.size()) + ")");
  }

  uint64_t rows = names.size();
  if (!map_form) {
    JsonReader cr(text.substr(spans[0].start, spans[0].end - spans[0].start));
    ZELTO_TRY_ASSIGN(auto p, dlift(cr.next_array()));
    while (p) {
      ZELTO_TRY(dlift(cr.known_skip()));
      ++rows;
      ZELTO_TRY_ASSIGN(p, dlift(cr.array_step()));
    }
    if (rows == 0) return Bytes("[]");
  }

  PathTrie trie(keys);
  ZELTO_TRY_ASSIGN(auto cells, materialize_columns(text, spans, keys, dicts));
  apply_absent(cells, absent);

  // Members of the row itself: plain keys and one-segment paths.
  std::vector<uint32_t> top;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!keys[k].is_path() || keys[k].segments().size() == 1) top.push_back(static_cast<uint32_t>(k));
  }
  std::vector<uint64_t> column_done(keys.size(), 0);
  JsonWriter w = JsonWriter::with_limit(text.size(), budget);
  RowWriter rw{keys, cells, trie, column_done, w, limit};

  if (map_form) {
    w.begin_object();
    for (uint64_t i = 0; i < names.size(); ++i) {
      w.write_key(names[i]);
      ZELTO_TRY(rw.row(top, i));
    }
    for (const auto& [n, value] : passthrough) {
      w.write_key(n);
      w.write_raw(value);
    }
    w.end_object();
  } else {
    w.begin_array();
    for (uint64_t i = 0; i < rows; ++i) ZELTO_TRY(rw.row(top, i));
    w.end_array();
  }
  if (w.overflowed()) return too_large(limit);
  return w.take();
}

// Whether another pass over a document just rebuilt by one would find nothing
// and fail on nothing: no object in it begins with the payload opening, and
// nothing nests as deep as the scan's limit. Everything in its first value was
// read and checked by the pass that built it, or written by the decoder, so
// strings are told by their quotation marks alone, and an opening can only
// stand where a brace opens an object.
bool pass_would_find_nothing(ByteView doc) {
  int depth = 0;
  const char* p = doc.data();
  const char* const end = p + doc.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      // The closing quotation mark is the first one after an even run of
      // backslashes.
      for (;;) {
        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (!q) return true;
        const char* b = q;
        while (b > p && b[-1] == '\\') --b;
        p = q + 1;
        if (((q - b) & 1) == 0) break;
      }
    } else if (c == '{' || c == '[') {
      if (++depth >= kScanDepthLimit) return false;
      if (c == '{' && static_cast<size_t>(end - (p - 1)) >= kColumnarOpening.size() &&
          std::memcmp(p - 1, kColumnarOpening.data(), kColumnarOpening.size()) == 0) {
        return false;
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

}  // namespace

Result<Bytes, OptimizeError> columnar_decode_object(ByteView text, uint64_t budget) {
  return decode_object_within(text, budget, budget, false);
}

Result<Bytes, OptimizeError> columnar_decompress(ByteView data, uint64_t limit) {
  if (data.size() > limit) return too_large(limit);
  const OutputBound bound{columnar_kind().name(), limit};
  auto decode = [limit](ByteView object, uint64_t budget) {
    return decode_object_within(object, budget, limit, true);
  };
  ByteView current = data;
  Bytes owned;
  bool is_owned = false;
  for (;;) {
    ZELTO_TRY_ASSIGN(auto next, expand_embedded_objects(current, kColumnarOpening, decode, bound));
    if (!next) return is_owned ? std::move(owned) : Bytes(current);
    owned = std::move(*next);
    if (pass_would_find_nothing(owned)) return owned;
    current = owned;
    is_owned = true;
  }
}

}  // namespace zelto::columnar

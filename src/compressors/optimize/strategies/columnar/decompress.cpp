#include "compressors/optimize/strategies/columnar/decompress.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "compressors/optimize/shared/int_parse.h"
#include "compressors/optimize/shared/json_writer.h"
#include "compressors/optimize/strategies/columnar/checked_decode.h"
#include "compressors/optimize/strategies/columnar/mod.h"
#include "compressors/optimize/strategies/columnar/rows.h"

namespace zelto::columnar {

namespace {

// Every reader error of the decoder reads "Decompression failed: Deserialization failed: ...".
constexpr JsonErrorAs kAsDecoder{.base = 0, .decompression = true};

[[gnu::cold]] OptimizeError index_error(IntFault f) {
  return OptimizeError(OptimizeError::Decompression, std::string(int_fault_text(f)));
}

OptimizeError too_large(uint64_t limit) { return OutputBound{kWireName, limit}.exceeded(); }

struct RowWriter {
  const std::vector<ColumnKey>& keys;
  const std::vector<std::vector<ByteView>>& cells;
  PathTrie& trie;
  std::vector<uint64_t>& column_done;
  JsonWriter& w;    // bounded: refuses to grow past what this object may produce
  uint64_t limit;  // named in the error
  std::vector<RawPiece>* pieces;  // when set, where each cell was copied from
  uint64_t epoch = 0;  // row index plus one

  void write_cell(ByteView c) {
    w.write_raw(c);
    // Only an array or object can hold a payload, and only one holding its opening.
    if (pieces && (c[0] == '[' || c[0] == '{') && c.find(kOpening) != ByteView::npos) {
      pieces->push_back(RawPiece{w.output().size() - c.size(), c.data(), c.size()});
    }
  }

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
      write_cell(c);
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
    ZELTO_TRY_JSON_ASSIGN(auto p, r.next_array(), kAsDecoder);
    auto& out = cells[k];
    while (p) {
      const size_t start = r.current_index();
      if (*p == 'n') {
        ZELTO_TRY_JSON(r.next_null(), kAsDecoder);
        out.push_back(r.slice_to_current(start));
      } else if (dict && is_number_start(*p)) {
        ZELTO_TRY_JSON_ASSIGN(ByteView digits, r.next_number_bytes(), kAsDecoder);
        ZELTO_TRY_ASSIGN(uint64_t index, parse_index(digits));
        if (index >= dict->size()) {
          return OptimizeError(OptimizeError::Decompression, "dict index " + std::to_string(index) +
                                                                 " out of range (dict size: " +
                                                                 std::to_string(dict->size()) + ")");
        }
        // A view: repeated indexes must not repeat the text in memory.
        out.push_back((*dict)[index]);
      } else {
        ZELTO_TRY_JSON_ASSIGN(ByteView value, capture_value(r), kAsDecoder);
        out.push_back(value);
      }
      ZELTO_TRY_JSON_ASSIGN(p, r.array_step(), kAsDecoder);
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

Result<std::vector<ColumnKey>, OptimizeError> parse_keys_field(JsonReader& r) {
  std::vector<ColumnKey> keys;
  ZELTO_TRY_JSON_ASSIGN(auto p, r.next_array(), kAsDecoder);
  while (p) {
    if (*p == '"') {
      ZELTO_TRY_JSON_ASSIGN(ByteView s, r.next_str(), kAsDecoder);
      keys.push_back(ColumnKey::plain(std::string(s)));
    } else if (*p == '[') {
      std::vector<std::string> segments;
      ZELTO_TRY_JSON_ASSIGN(auto q, r.known_array(), kAsDecoder);
      while (q) {
        ZELTO_TRY_JSON_ASSIGN(ByteView s, r.next_str(), kAsDecoder);
        segments.emplace_back(s);
        ZELTO_TRY_JSON_ASSIGN(q, r.array_step(), kAsDecoder);
      }
      keys.push_back(ColumnKey::path(std::move(segments)));
    } else {
      ZELTO_TRY_JSON(r.known_skip(), kAsDecoder);
    }
    ZELTO_TRY_JSON_ASSIGN(p, r.array_step(), kAsDecoder);
  }
  return keys;
}

Result<DictionaryMap, OptimizeError> parse_dict_field(JsonReader& r) {
  DictionaryMap map;
  ZELTO_TRY_JSON_ASSIGN(auto key, r.next_object(), kAsDecoder);
  std::string name;
  while (key) {
    name.assign(*key);
    std::vector<ByteView> values;
    ZELTO_TRY_JSON_ASSIGN(auto p, r.next_array(), kAsDecoder);
    while (p) {
      ZELTO_TRY_JSON_ASSIGN(ByteView value, capture_value(r), kAsDecoder);
      values.push_back(value);
      ZELTO_TRY_JSON_ASSIGN(p, r.array_step(), kAsDecoder);
    }
    map.insert_or_assign(name, std::move(values));
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key(), kAsDecoder);
  }
  return map;
}

Result<AbsentLists, OptimizeError> parse_absent_field(JsonReader& r) {
  AbsentLists lists;
  ZELTO_TRY_JSON_ASSIGN(auto p, r.next_array(), kAsDecoder);
  while (p) {
    ZELTO_TRY_JSON_ASSIGN(ByteView list_text, capture_value(r), kAsDecoder);
    JsonReader inner(list_text);
    std::vector<uint64_t> list;
    ZELTO_TRY_JSON_ASSIGN(auto q, inner.next_array(), kAsDecoder);
    while (q) {
      ZELTO_TRY_JSON_ASSIGN(ByteView digits, inner.next_number_bytes(), kAsDecoder);
      ZELTO_TRY_ASSIGN(uint64_t index, parse_index(digits));
      list.push_back(index);
      ZELTO_TRY_JSON_ASSIGN(q, inner.array_step(), kAsDecoder);
    }
    lists.push_back(std::move(list));
    ZELTO_TRY_JSON_ASSIGN(p, r.array_step(), kAsDecoder);
  }
  return lists;
}

Result<std::vector<Span>, OptimizeError> parse_cols_field(JsonReader& r) {
  std::vector<Span> spans;
  ZELTO_TRY_JSON_ASSIGN(auto p, r.next_array(), kAsDecoder);
  while (p) {
    const size_t start = r.current_index();
    ZELTO_TRY_JSON(r.known_skip(), kAsDecoder);
    spans.push_back(Span{start, r.current_index()});
    ZELTO_TRY_JSON_ASSIGN(p, r.array_step(), kAsDecoder);
  }
  return spans;
}

Result<uint64_t, OptimizeError> parse_index(ByteView digits) {
  auto index = parse_digits(digits);
  if (!index) return index_error(index.error());
  return index.value();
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
  return value && value.value() == kWireName;
}

namespace {

// What is known of a text the checking decoder wrote: nothing.
constexpr WrittenFacts kUnknownFacts{INT_MAX, true};

// `checked`: the object's syntax is known good (the scan skipped it whole), so
// whether it has "_n" is learnt on the way instead of by reading it twice.
// With `scratch` (checked text only) the one-pass road is tried first;
// whatever it leaves, and every error, is the checking decoder's.
Result<Bytes, OptimizeError> decode_object_within(ByteView text, uint64_t budget, uint64_t limit, bool checked,
                                                  std::vector<RawPiece>* pieces = nullptr,
                                                  WrittenFacts* facts = nullptr, CheckedScratch* scratch = nullptr) {
  if (scratch) {
    WrittenFacts fast_facts;
    if (auto fast = decode_checked_object(text, budget, pieces, fast_facts, *scratch)) {
      if (facts) *facts = fast_facts;
      return std::move(*fast);
    }
  }
  if (facts) *facts = kUnknownFacts;
  bool map_form = checked || has_names_key(text);
  bool names_seen = false;
  JsonReader r(text);
  ZELTO_TRY_JSON_ASSIGN(auto key, r.next_object(), kAsDecoder);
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
      ZELTO_TRY_JSON(r.next_str(), kAsDecoder);
    } else if (name == kNamesKey && map_form) {
      names_seen = true;
      ZELTO_TRY_JSON_ASSIGN(auto p, r.next_array(), kAsDecoder);
      while (p) {
        ZELTO_TRY_JSON_ASSIGN(ByteView s, r.next_str(), kAsDecoder);
        names.emplace_back(s);
        ZELTO_TRY_JSON_ASSIGN(p, r.array_step(), kAsDecoder);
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
      ZELTO_TRY_JSON(r.peek(), kAsDecoder);
      ZELTO_TRY_JSON_ASSIGN(ByteView value, capture_value(r), kAsDecoder);
      if (map_form) passthrough.emplace_back(name, value);
    }
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key(), kAsDecoder);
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
    ZELTO_TRY_JSON_ASSIGN(auto p, cr.next_array(), kAsDecoder);
    while (p) {
      ZELTO_TRY_JSON(cr.known_skip(), kAsDecoder);
      ++rows;
      ZELTO_TRY_JSON_ASSIGN(p, cr.array_step(), kAsDecoder);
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
  RowWriter rw{keys, cells, trie, column_done, w, limit, pieces};

  if (map_form) {
    w.begin_object();
    for (uint64_t i = 0; i < names.size(); ++i) {
      w.write_key(names[i]);
      ZELTO_TRY(rw.row(top, i));
    }
    for (const auto& [n, value] : passthrough) {
      w.write_key(n);
      rw.write_cell(value);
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

// Whether another pass over a text just rebuilt by one would find nothing and
// fail on nothing: no object in it begins with the payload opening, and nothing
// nests as deep as the scan's limit, counting from `depth`, the level at which
// the text stands in its document. Everything in it was read and checked by the
// pass that built it, or written by the decoder, so strings are told by their
// quotation marks alone, and an opening can only stand where a brace opens an
// object.
bool nothing_to_rescan(ByteView doc, int depth) {
  const char* p = doc.data();
  const char* const end = p + doc.size();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      p = skip_checked_string(p, end);
      if (!p) return true;
    } else if (c == '{' || c == '[') {
      if (++depth >= kScanDepthLimit) return false;
      if (c == '{' && static_cast<size_t>(end - (p - 1)) >= kOpening.size() &&
          std::memcmp(p - 1, kOpening.data(), kOpening.size()) == 0) {
        return false;
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// The pass loop as it stands: scan, decode every payload found, splice, and
// again until a pass finds nothing. No pass may give back more than `limit`.
Result<Bytes, OptimizeError> decompress_by_passes(Bytes doc, uint64_t limit) {
  const OutputBound bound{kWireName, limit};
  CheckedScratch scratch;
  auto decode = [limit, &scratch](ByteView object, uint64_t budget) {
    return decode_object_within(object, budget, limit, true, nullptr, nullptr, &scratch);
  };
  for (;;) {
    ZELTO_TRY_ASSIGN(auto next, expand_embedded_objects(doc, kOpening, decode, bound));
    if (!next) return doc;
    doc = std::move(*next);
    if (nothing_to_rescan(doc, 0)) return doc;
  }
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t saturating_mul(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

// Payloads nested in payloads come out of a pass's rebuilt text, and a
// dictionary value is copied into every row that references it, so repeating
// the scan over whole documents costs copies times depth squared. Instead each
// distinct payload text is decoded once, level by level in the order of the
// passes, and the document is written once at the end.
//
// A payload found in a rebuilt text lies either inside a value the decoder
// copied from its object text, and is then known by where that value stands in
// the object text (so every copy of one dictionary value is one payload), or is
// a row the writer built, whose text is kept on its own.
//
// Per level it keeps what decides a pass: which payloads it meets, how many
// copies of each, how deep the deepest copy stands, and how long its document
// is. When a pass would fail (a payload that does not decode, the limit
// passed, a rebuilt text the next scan refuses), the document that pass starts
// from is written out and the plain loop runs from there, so errors, which one
// comes first and their offsets stay exactly those of the loop.
class NestedExpansion {
 public:
  NestedExpansion(ByteView doc, uint64_t limit, uint64_t remember_from) : doc_(doc), limit_(limit) {
    // The document stays in place for the whole call; the texts of rows the
    // writer built are dropped level by level, so nothing in them is kept.
    scratch_.memo.stable = doc_;
    scratch_.memo.remember_from = remember_from;
  }

  Result<Bytes, OptimizeError> run() {
    {
      JsonReader reader(doc_);
      ZELTO_TRY_JSON_ASSIGN(Peek first, reader.peek());
      std::vector<Span> spans;
      std::vector<int> depths;
      ZELTO_TRY(find_embedded_objects_at(reader, first, doc_, kOpening, spans, 0, depths));
      if (spans.empty()) return Bytes(doc_);
      // The document's own payloads are the first nodes, in document order.
      top_count_ = spans.size();
      nodes_.resize(top_count_);
      for (size_t i = 0; i < top_count_; ++i) {
        nodes_[i].text = doc_.substr(spans[i].start, spans[i].end - spans[i].start);
        nodes_[i].copies = 1;
        nodes_[i].depth = depths[i];
        nodes_[i].level = 1;
      }
    }

    uint64_t doc_size = doc_.size();
    size_t begin = 0;
    for (int level = 1;; ++level) {
      const size_t end = nodes_.size();
      if (begin == end) {
        // A document that is one payload holding no others is its decoded text.
        if (top_count_ == 1 && !nodes_[0].links && nodes_[0].text.size() == doc_.size()) {
          return std::move(nodes_[0].rest);
        }
        return write(INT_MAX, doc_size);
      }
      found_.clear();
      // A pass gives back what lies outside its payloads and what they decode to.
      uint64_t replaced = 0;
      for (size_t i = begin; i < end; ++i) {
        replaced = saturating_add(replaced, saturating_mul(nodes_[i].copies, nodes_[i].text.size()));
      }
      if (replaced > doc_size || doc_size - replaced > limit_) {
        if (level == 1) return too_large(limit_);
        return decompress_by_passes(write(level - 1, doc_size), limit_);
      }
      uint64_t used = doc_size - replaced;
      bool rescan_fails = false;
      for (size_t i = begin; i < end; ++i) {
        pieces_.clear();
        const uint64_t copies = nodes_[i].copies;
        WrittenFacts facts;
        auto decoded =
            decode_object_within(nodes_[i].text, (limit_ - used) / copies, limit_, true, &pieces_, &facts, &scratch_);
        if (!decoded) {
          // The first level is the first pass, met in document order.
          if (level == 1) return std::move(decoded).error();
          return decompress_by_passes(write(level - 1, doc_size), limit_);
        }
        Bytes text = std::move(decoded).value();
        // The budget holds every text but the "[]" of an object without rows.
        const uint64_t added = saturating_mul(copies, text.size());
        if (added > limit_ - used) {
          if (level == 1) return too_large(limit_);
          return decompress_by_passes(write(level - 1, doc_size), limit_);
        }
        used += added;
        if (rescan_fails) {
          nodes_[i].rest = std::move(text);
        } else {
          rescan_fails = !split(static_cast<uint32_t>(i), std::move(text), level + 1, facts);
        }
      }
      // Texts of this level are no longer needed once it is written.
      for (size_t i = begin; i < end; ++i) {
        if (nodes_[i].links) nodes_[i].links->holder.reset();
      }
      doc_size = used;
      if (rescan_fails) return decompress_by_passes(write(level, doc_size), limit_);
      begin = end;
    }
  }

 private:
  // What most payloads of a document, met once and holding no others, never need.
  struct Links {
    std::shared_ptr<const Bytes> holder;  // owns the text unless it lies in the document
    std::vector<std::pair<uint64_t, uint32_t>> nested;  // offset in `rest`, payload
    uint64_t written_at = UINT64_MAX;     // where its expansion was first written
    uint64_t written_size = 0;
  };
  struct Node {
    ByteView text;                 // the payload's exact text
    Bytes rest;                    // its decoded text without the payloads nested in it
    uint64_t copies = 0;           // occurrences in its pass's document
    int32_t depth = 0;             // scan depth of the deepest of them
    int32_t level = 0;             // the pass that decodes it
    std::unique_ptr<Links> links;  // made when first needed
  };

  static Links& links_of(Node& node) {
    if (!node.links) node.links = std::make_unique<Links>();
    return *node.links;
  }

  // Finds the payloads the next pass would meet in node `i`'s decoded text and
  // keeps the text without them. False when that pass's scan would fail on
  // this text (which is then kept whole).
  bool split(uint32_t i, Bytes text, int next_level, const WrittenFacts& facts) {
    // Copied out: adding children moves the nodes.
    const uint64_t copies = nodes_[i].copies;
    const int depth = nodes_[i].depth;
    // What the decoder knows of the text can answer for a scan over it: no
    // copied value holds the opening, no row it built can begin with it, and
    // nothing nests as deep as the scan's limit.
    const bool known = !facts.rows_may_open && int64_t{depth} + int64_t{facts.height} < int64_t{kScanDepthLimit};
    if (known && pieces_.empty()) {
      nodes_[i].rest = std::move(text);
      return true;
    }
    const std::shared_ptr<const Bytes> holder = nodes_[i].links ? nodes_[i].links->holder : nullptr;
    std::vector<Span> spans;
    std::vector<int> depths;
    if (known) {
      // The payloads lie in the copied values that hold the opening, and the
      // scan can fail nowhere: only those are searched.
      for (const RawPiece& piece : pieces_) {
        // Read where it was copied from, whose long values the memo knows.
        find_checked_payloads(ByteView(piece.source, piece.size), piece.at, depth + piece.depth, spans, depths,
                              &scratch_.memo);
      }
    } else {
      if (nothing_to_rescan(text, depth)) {
        nodes_[i].rest = std::move(text);
        return true;
      }
      JsonReader reader(text);
      auto first = reader.peek();
      if (!first || !find_embedded_objects_at(reader, first.value(), text, kOpening, spans, depth, depths)) {
        nodes_[i].rest = std::move(text);
        return false;
      }
    }
    Bytes rest;
    std::vector<std::pair<uint64_t, uint32_t>> nested;
    uint64_t cursor = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
      const Span& s = spans[k];
      const uint32_t child = payload_at(holder, text, s, next_level);
      nodes_[child].copies = saturating_add(nodes_[child].copies, copies);
      nodes_[child].depth = std::max(nodes_[child].depth, depths[k]);
      rest.append(text, cursor, s.start - cursor);
      nested.emplace_back(rest.size(), child);
      cursor = s.end;
    }
    rest.append(text, cursor);
    nodes_[i].rest = std::move(rest);
    links_of(nodes_[i]).nested = std::move(nested);
    return true;
  }

  // The node of the payload at `s` in a decoded text: one per place in
  // the object text it was copied from, or a new one for a row the writer built.
  uint32_t payload_at(const std::shared_ptr<const Bytes>& holder, ByteView text, const Span& s, int level) {
    auto after = std::upper_bound(pieces_.begin(), pieces_.end(), s.start,
                                  [](uint64_t at, const RawPiece& p) { return at < p.at; });
    const char* source = nullptr;
    if (after != pieces_.begin()) {
      const RawPiece& p = *std::prev(after);
      if (s.end <= p.at + p.size) source = p.source + (s.start - p.at);
    }
    Node child;
    child.level = level;
    child.depth = INT_MIN;
    if (source) {
      auto [it, inserted] = found_.try_emplace(source, static_cast<uint32_t>(nodes_.size()));
      if (!inserted) return it->second;
      child.text = ByteView(source, s.end - s.start);
      if (holder) links_of(child).holder = holder;
    } else {
      auto owned = std::make_shared<const Bytes>(text.substr(s.start, s.end - s.start));
      child.text = *owned;
      links_of(child).holder = std::move(owned);
    }
    nodes_.push_back(std::move(child));
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

  // The document as it stands after pass `level`: payloads of later passes are
  // written as their text. Repeated payloads copy their first expansion.
  Bytes write(int level, uint64_t size) {
    Bytes out;
    out.reserve(size);
    uint64_t cursor = 0;
    for (uint32_t i = 0; i < top_count_; ++i) {
      const uint64_t start = static_cast<uint64_t>(nodes_[i].text.data() - doc_.data());
      out.append(doc_.substr(cursor, start - cursor));
      write_node(i, level, out);
      cursor = start + nodes_[i].text.size();
    }
    out.append(doc_.substr(cursor));
    assert(out.size() == size);
    return out;
  }

  void write_node(uint32_t i, int level, Bytes& out) {
    Node& node = nodes_[i];
    if (node.level > level) {
      out.append(node.text);
      return;
    }
    if (!node.links) {
      out.append(node.rest);
      return;
    }
    if (node.links->written_at != UINT64_MAX) {
      out.append(out, node.links->written_at, node.links->written_size);
      return;
    }
    const uint64_t start = out.size();
    uint64_t cursor = 0;
    for (const auto& [at, child] : node.links->nested) {
      out.append(node.rest, cursor, at - cursor);
      write_node(child, level, out);
      cursor = at;
    }
    out.append(node.rest, cursor);
    node.links->written_at = start;
    node.links->written_size = out.size() - start;
  }

  ByteView doc_;
  uint64_t limit_;
  std::vector<Node> nodes_;
  size_t top_count_ = 0;                        // payloads of the document itself
  std::vector<RawPiece> pieces_;                // of the payload being decoded
  CheckedScratch scratch_;
  std::map<const char*, uint32_t> found_;       // payloads of the level being found, by source
};

}  // namespace

Result<Bytes, OptimizeError> columnar_decode_object(ByteView text, uint64_t budget) {
  return decode_object_within(text, budget, budget, false);
}

Result<Bytes, OptimizeError> columnar_decompress_remembering(ByteView data, uint64_t limit, uint64_t remember_from) {
  if (data.size() > limit) return too_large(limit);
  return NestedExpansion(data, limit, remember_from).run();
}

Result<Bytes, OptimizeError> columnar_decompress(ByteView data, uint64_t limit) {
  return columnar_decompress_remembering(data, limit, 4096);
}

}  // namespace zelto::columnar

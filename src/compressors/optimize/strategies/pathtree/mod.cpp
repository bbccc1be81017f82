#include "compressors/optimize/strategies/pathtree/mod.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "compressors/optimize/shared/json_writer.h"
#include "compressors/optimize/strategies/pathtree/compress.h"
#include "compressors/optimize/strategies/pathtree/sink.h"

namespace zelto {

Result<std::optional<Bytes>, OptimizeError> PathTreeStrategy::compress(ByteView data) const {
  return pathtree::pathtree_compress(data);
}

Result<Bytes, OptimizeError> PathTreeStrategy::decompress(ByteView data) const {
  return pathtree::pathtree_decompress(data);
}

namespace pathtree {

namespace {

OptimizeError invalid_format(const char* message) { return OptimizeError(OptimizeError::InvalidFormat, message); }

// The exact text of the marker value, "path_tree" with its quotation marks: an
// object can begin with the payload opening, now or once written compactly,
// only where these bytes stand.
constexpr ByteView kMarkerValue = kOpening.substr(kOpening.find(':') + 1);

bool holds_marker_value(ByteView data) {
  // Searched from its underscore on, a byte far rarer in JSON than the quotation mark.
  constexpr size_t head = kMarkerValue.find('_');
  constexpr ByteView tail = kMarkerValue.substr(head);
  for (size_t at = data.find(tail, head); at != ByteView::npos; at = data.find(tail, at + 1)) {
    if (data.compare(at - head, head, kMarkerValue.substr(0, head)) == 0) return true;
  }
  return false;
}

// Whether the array at `offset` is a candidate: its first element is an object
// holding a path-like string. Reader errors only mean it is not.
bool probe_path_array(ByteView data, size_t offset) {
  JsonReader probe(data.substr(offset));
  auto first = probe.next_array();
  if (!first.has_value() || !first.value() || *first.value() != '{') return false;
  auto key = probe.known_object();
  if (!key.has_value() || !key.value()) return false;
  for (;;) {
    auto peek = probe.peek();
    if (!peek.has_value()) return false;
    if (peek.value() == '"') {
      auto text = probe.next_str();
      if (!text.has_value()) return false;
      if (is_path_like(text.value())) return true;
    } else if (!probe.known_skip().has_value()) {
      return false;
    }
    key = probe.next_key();
    if (!key.has_value() || !key.value()) return false;
  }
}

// The decoder's join: appends the child's part to the parent path in place.
void append_segment(std::string& path, std::string_view segment, std::string_view separator) {
  if (segment.empty()) {
    path.append(separator);
  } else if (path.empty() || path.ends_with(separator)) {
    path.append(segment);
  } else {
    path.append(separator);
    path.append(segment);
  }
}

// Rows are written as the walk meets them; the current node's path grows and
// shrinks with it, so no row is held in memory.
//
// One reader walks the whole tree text. That text was validated by a skip
// before decoding starts, so only type and shape errors can arise inside it;
// their offsets count from the start of the value being decoded (`base`), as
// if that value had been cut out and read on its own.
struct Decoder {
  Decoder(ByteView tree, const OutputBound& b) : reader(tree), bound(b) {}
  JsonReader reader;
  const OutputBound& bound;
  std::string_view separator;
  std::string_view path_field;
  JsonWriter out;

  // The segments of the nodes entered are kept as they come, and joined into
  // the path only when a row needs it: joining costs the separator's length,
  // which nodes without rows must not pay once each.
  void enter(std::string_view segment) {
    segments_.append(segment);
    segment_ends_.push_back(segments_.size());
  }
  void leave() {
    segment_ends_.pop_back();
    segments_.resize(segment_ends_.empty() ? 0 : segment_ends_.back());
    if (joined_ends_.size() > segment_ends_.size()) {
      joined_ends_.pop_back();
      path_.resize(joined_ends_.empty() ? 0 : joined_ends_.back());
    }
  }
  const std::string& path() {
    for (size_t i = joined_ends_.size(); i < segment_ends_.size(); ++i) {
      const size_t start = i == 0 ? 0 : segment_ends_[i - 1];
      append_segment(path_, std::string_view(segments_).substr(start, segment_ends_[i] - start), separator);
      joined_ends_.push_back(path_.size());
    }
    return path_;
  }

 private:
  std::string segments_;
  std::vector<size_t> segment_ends_;
  std::string path_;                 // the first joined_ends_.size() segments, joined
  std::vector<size_t> joined_ends_;  // path length after each of them
};

// The reader stands just after the colon of `first_key` in an object that
// starts at `base`; writes one row of all its members.
Status<OptimizeError> read_leaf_fields(Decoder& d, std::string_view first_key, size_t base) {
  JsonReader& r = d.reader;
  d.out.begin_object();
  d.out.write_key(d.path_field);
  d.out.write_str(d.path());
  std::optional<std::string_view> key = first_key;
  while (key) {
    d.out.write_key(*key);  // before the reader moves on and reuses the key's storage
    const size_t start = r.current_index();
    ZELTO_TRY_JSON(r.next_skip(), JsonErrorAs{base});
    d.out.write_raw(r.slice_to_current(start));
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key(), JsonErrorAs{base});
  }
  d.out.end_object();
  // Every row repeats its path: a small payload can ask for any amount.
  if (d.out.overflowed()) return d.bound.exceeded();
  return {};
}

// The reader stands on the first byte of an entry value.
Status<OptimizeError> read_entry_object(Decoder& d) {
  const size_t base = d.reader.current_index();
  ZELTO_TRY_JSON_ASSIGN(auto key, d.reader.next_object(), JsonErrorAs{base});
  if (!key) return invalid_format("empty leaf node");
  return read_leaf_fields(d, *key, base);
}

// The members of a node object that starts at `base`, from its first key on
// (the reader just after that key's colon). Recurses once per node level;
// the validating skip bounded the nesting.
Status<OptimizeError> decode_node_members(Decoder& d, std::optional<std::string_view> key, size_t base) {
  JsonReader& r = d.reader;
  while (key) {
    if (*key == kEntriesKey) {
      ZELTO_TRY_JSON_ASSIGN(Peek peek, r.peek(), JsonErrorAs{base});
      if (peek == '[') {
        const size_t array_base = r.current_index();
        ZELTO_TRY_JSON_ASSIGN(auto element, r.known_array(), JsonErrorAs{array_base});
        while (element) {
          if (*element != '{') return invalid_format("multi-leaf: expected object in array");
          ZELTO_TRY(read_entry_object(d));
          ZELTO_TRY_JSON_ASSIGN(element, r.array_step(), JsonErrorAs{array_base});
        }
      } else {
        ZELTO_TRY(read_entry_object(d));
      }
    } else {
      d.enter(*key);
      ZELTO_TRY_JSON(r.peek(), JsonErrorAs{base});
      const size_t child_base = r.current_index();
      ZELTO_TRY_JSON_ASSIGN(auto child_key, r.next_object(), JsonErrorAs{child_base});
      if (child_key) {
        ZELTO_TRY_JSON_ASSIGN(Peek child_first, r.peek(), JsonErrorAs{child_base});
        if (*child_key != kEntriesKey && child_first != '{') {
          ZELTO_TRY(read_leaf_fields(d, *child_key, child_base));
        } else {
          ZELTO_TRY(decode_node_members(d, child_key, child_base));
        }
      }
      d.leave();
    }
    ZELTO_TRY_JSON_ASSIGN(key, r.next_key(), JsonErrorAs{base});
  }
  return {};
}

// The node object at the reader's position (after optional whitespace),
// whose text starts at `base`.
Status<OptimizeError> decode_path_node(Decoder& d, size_t base) {
  JsonReader& r = d.reader;
  ZELTO_TRY_JSON_ASSIGN(auto key, r.next_object(), JsonErrorAs{base});
  if (!key) return {};
  ZELTO_TRY_JSON_ASSIGN(Peek first, r.peek(), JsonErrorAs{base});
  // A node whose first member is neither "_e" nor an object is one record.
  if (*key != kEntriesKey && first != '{') return read_leaf_fields(d, *key, base);
  return decode_node_members(d, key, base);
}

Result<Bytes, OptimizeError> decode_within(ByteView payload, uint64_t budget, const OutputBound& bound);

// Finds the candidate arrays, to the depth the decoder's payload scan can
// walk: beyond it the search fails at the array before probing it.
//
// With `encodings`, each candidate is encoded where it is found, and a
// payload read to the array's end stands for the skip: the encoder reads the
// array in the same grammar, and every payload it writes nests less deeply
// than the skip allows. Wherever it gives no payload (or an error) the array
// is skipped, which reports what the plain search would.
struct PathArraySearch {
  ByteView data;
  std::vector<Span>& spans;
  bool* deep;
  std::vector<std::optional<Bytes>>* encodings = nullptr;
  // The top-level array's payload, already made, and its end.
  std::optional<Bytes>* top = nullptr;
  size_t top_end = 0;

  Status<OptimizeError> at_value(JsonWalk<PathArraySearch>& walk, Peek peek, int depth) {
    if (peek != '[' || !walk.may_enter(depth)) return walk.descend(peek, depth);
    const size_t offset = walk.reader().current_index();
    if (!probe_path_array(data, offset)) return walk.descend(peek, depth);
    std::optional<Bytes> payload;
    if (encodings) {
      if (top && *top && depth == 0) {
        payload = std::move(**top);
        walk.reader().set_index(top_end);
      } else if (!top || depth != 0) {
        size_t end = 0;
        auto encoded = encode_path_tree(data.substr(offset), end, false);
        if (encoded.has_value() && encoded.value()) {
          payload = std::move(encoded.value());
          walk.reader().set_index(offset + end);
        }
      }
    }
    if (!payload) ZELTO_TRY(walk.skip());
    spans.push_back(Span{offset, walk.reader().current_index()});
    if (encodings) encodings->push_back(std::move(payload));
    if (deep && !skipped_value_fits(depth, kScanDepthLimit)) *deep = true;
    return {};
  }
};

}  // namespace

Status<OptimizeError> collect_path_array_spans(JsonReader& reader, Peek peek, ByteView data,
                                               std::vector<Span>& spans, int depth, bool* deep) {
  PathArraySearch search{data, spans, deep};
  return walk_json(reader, peek, search, kScanDepth, depth);
}

Result<std::optional<Bytes>, OptimizeError> pathtree_compress(ByteView data) {
  // Its decoder gives back no more than this and refuses to pass the bound.
  if (data.size() > kMaxDecodedBytes) return std::optional<Bytes>();
  JsonReader reader(data);
  ZELTO_TRY_JSON_ASSIGN(Peek first, reader.peek());
  const size_t n = data.size();
  // Once this strategy is applied, every object with the payload opening is
  // decoded as a payload: a caller's own such object would not come back.
  const bool names_marker = holds_marker_value(data);
  if (names_marker && data.find(kOpening) != ByteView::npos) return std::optional<Bytes>();

  // The outcome for the top-level array, kept so that the search below does
  // not encode the same array a second time.
  std::optional<Bytes> top;
  size_t top_end = 0;
  if (first == '[') {
    ZELTO_TRY_ASSIGN(top, encode_path_tree(data, top_end));
    if (top) {
      if (skip_json_whitespace(data, top_end) == n) return top;
      // Bytes after the array must survive: rewrite it in place below instead.
    }
  }

  std::vector<Span> spans;
  std::vector<std::optional<Bytes>> encodings;
  bool deep = false;
  PathArraySearch search{data, spans, &deep, &encodings};
  if (first == '[') {
    search.top = &top;
    search.top_end = top_end;
  }
  ZELTO_TRY(walk_json(reader, first, search, kScanDepth));
  // A payload replaces its array only where it is shorter.
  std::vector<Replacement> kept;
  for (size_t k = 0; k < spans.size(); ++k) {
    if (encodings[k] && encodings[k]->size() < spans[k].end - spans[k].start) {
      kept.push_back(Replacement{spans[k].start, spans[k].end, std::move(*encodings[k])});
    }
  }
  if (kept.empty()) return std::optional<Bytes>();
  Bytes out = splice_replacements(data, kept);
  // The decoder's scan walks every candidate left in place to its bottom, and
  // walks the document as the temporal decoder writes it back, keys decoded
  // and whitespace gone, in which a caller's object may have become a payload
  // opening. Either would keep the document from coming back.
  if (deep || names_marker) {
    auto look_alike = holds_opening_look_alike(out, kOpening);
    if (!look_alike.has_value() || look_alike.value()) return std::optional<Bytes>();
  }
  return std::optional<Bytes>(std::move(out));
}

Result<Bytes, OptimizeError> decode_path_tree(ByteView payload, uint64_t limit) {
  return decode_within(payload, limit, OutputBound{kWireName, limit});
}

namespace {

Result<Bytes, OptimizeError> decode_within(ByteView payload, uint64_t budget, const OutputBound& bound) {
  JsonReader reader(payload);
  ZELTO_TRY_JSON_ASSIGN(auto key, reader.next_object());
  if (!key) return invalid_format("empty path_tree object");
  std::optional<std::string> separator;
  std::optional<std::string> path_field;
  std::optional<ByteView> root;
  while (key) {
    if (*key == kPayloadMarkerKey) {
      ZELTO_TRY_JSON(reader.next_str());
    } else if (*key == kSeparatorKey) {
      ZELTO_TRY_JSON_ASSIGN(std::string_view text, reader.next_str());
      separator.emplace(text);
    } else if (*key == kPathFieldKey) {
      ZELTO_TRY_JSON_ASSIGN(std::string_view text, reader.next_str());
      path_field.emplace(text);
    } else if (*key == kRootKey) {
      const size_t start = reader.current_index();
      ZELTO_TRY_JSON(reader.next_skip());
      root = reader.slice_to_current(start);
    } else {
      ZELTO_TRY_JSON(reader.next_skip());
    }
    ZELTO_TRY_JSON_ASSIGN(key, reader.next_key());
  }
  if (!separator) return invalid_format("missing _sep");
  if (!path_field) return invalid_format("missing _path_field");
  if (!root) return invalid_format("missing _tree");

  Decoder d(*root, bound);
  d.separator = *separator;
  d.path_field = *path_field;
  // Rebuilt arrays repeat every path in full, so they outgrow the payload.
  d.out = JsonWriter::with_limit(std::max<uint64_t>(256, uint64_t{2} * payload.size()), budget);
  d.out.begin_array();
  ZELTO_TRY(decode_path_node(d, 0));
  d.out.end_array();
  if (d.out.overflowed()) return bound.exceeded();
  return d.out.take();
}

}  // namespace

namespace {

// The decoder of one payload straight from the document. It answers false,
// and the checked path takes over, wherever that path might answer anything
// else than what this one writes: malformed or unusual payloads (members out
// of writer order, repeated settings, the decoder's own errors), nesting
// beyond what the scan's skip of the payload accepts, which field values
// skipped one by one would not notice, and output past the limit.
//
// It writes what the checked decoder's JsonWriter writes, bytes for bytes, but
// escapes each key and path piece once: keys read straight from the text
// need no escaping at all, and the path is kept escaped as it grows.
class InPlaceDecoder {
 public:
  InPlaceDecoder(JsonReader& reader, Bytes& out, uint64_t limit) : r_(reader), out_(out, limit) {}

  // The reader stands on the payload's opening brace.
  bool payload() {
    auto key = r_.known_object();
    if (!key.has_value()) return false;
    bool have_separator = false;
    bool have_path_field = false;
    bool have_root = false;
    for (std::optional<std::string_view> k = key.value(); k;) {
      if (*k == kRootKey) {
        if (have_root || !have_separator || !have_path_field) return false;
        have_root = true;
        if (!root()) return false;
      } else if (*k == kPayloadMarkerKey) {
        if (!r_.next_str().has_value()) return false;
      } else if (*k == kSeparatorKey || *k == kPathFieldKey) {
        if (have_root) return false;
        const bool is_separator = *k == kSeparatorKey;
        auto text = r_.next_str();
        if (!text.has_value()) return false;
        if (is_separator) {
          separator_.assign(text.value());
          escaped_separator_ = escaped(separator_);
        } else {
          row_head_ = "{\"" + escaped(text.value()) + "\":\"";
        }
        (is_separator ? have_separator : have_path_field) = true;
      } else if (!skip_field(1)) {
        return false;
      }
      auto next = r_.next_key();
      if (!next.has_value()) return false;
      k = next.value();
    }
    return have_root;
  }

 private:
  // The skip of a payload enters a non-empty array or object only when fewer
  // than this many enclose it.
  static constexpr int kRoom = kSkipDepthLimit;

  // Appends the text as the writer escapes it; the writer itself does so
  // where any byte needs it.
  static void append_escaped(std::string& dst, std::string_view text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
      return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (plain) {
      dst.append(text);
      return;
    }
    JsonWriter w;
    w.escape_into(text);
    dst.append(w.output());
  }
  static std::string escaped(std::string_view text) {
    std::string s;
    append_escaped(s, text);
    return s;
  }

  bool put(std::string_view text) { return out_.put(text); }
  bool put(char c) { return out_.put(c); }

  // Whether a key the reader handed out is a view of the text itself: it
  // held no escape then, so no byte of it needs one, and it stays valid.
  bool is_plain(std::string_view key) const {
    const std::string_view in = r_.input();
    const auto at = reinterpret_cast<uintptr_t>(key.data());
    const auto base = reinterpret_cast<uintptr_t>(in.data());
    return at >= base && at - base < in.size();
  }

  bool root() {
    if (!put('[')) return false;
    first_row_ = true;
    if (!node(1)) return false;
    return put(']');
  }

  // Skips the value after a colon, `level` non-empty arrays and objects deep
  // in the payload; false when it is malformed or nests deeper than the
  // payload's skip allows.
  bool skip_field(int level) {
    const size_t start = r_.current_index();
    if (!r_.next_skip().has_value()) return false;
    return fits(r_.slice_to_current(start), level);
  }
  static bool fits(std::string_view value, int level) {
    const char last = value.back();
    if (last != '}' && last != ']') return true;
    return nesting_within(value, static_cast<size_t>(kRoom - level));
  }

  // The node object at the reader's position, `level` deep.
  bool node(int level) {
    if (level >= kRoom) return false;
    auto key = r_.next_object();
    if (!key.has_value()) return false;
    if (!key.value()) return true;
    auto first = r_.peek();
    if (!first.has_value()) return false;
    if (*key.value() != kEntriesKey && first.value() != '{') return leaf_fields(*key.value(), level + 1);
    return node_members(*key.value(), level + 1);
  }

  // The members of a node from its first key on; `level` is their depth.
  bool node_members(std::string_view first_key, int level) {
    for (std::optional<std::string_view> key = first_key; key;) {
      if (*key == kEntriesKey) {
        auto peek = r_.peek();
        if (!peek.has_value()) return false;
        if (peek.value() == '[') {
          auto element = r_.known_array();
          if (!element.has_value()) return false;
          if (element.value() && level >= kRoom) return false;
          for (std::optional<Peek> e = element.value(); e;) {
            if (*e != '{' || !entry_object(level + 1)) return false;
            auto step = r_.array_step();
            if (!step.has_value()) return false;
            e = step.value();
          }
        } else if (!entry_object(level)) {
          return false;
        }
      } else {
        enter(*key, is_plain(*key));
        if (!node(level)) return false;
        leave();
      }
      auto next = r_.next_key();
      if (!next.has_value()) return false;
      key = next.value();
    }
    return true;
  }

  // An entry object at the reader's position, `level` deep.
  bool entry_object(int level) {
    if (level >= kRoom) return false;
    auto key = r_.next_object();
    if (!key.has_value() || !key.value()) return false;
    return leaf_fields(*key.value(), level + 1);
  }

  // One row from the reader just after the colon of `first_key`; the fields
  // stand `level` deep.
  bool leaf_fields(std::string_view first_key, int level) {
    const std::string& path = escaped_path();
    const size_t head = row_head_.size() + path.size() + 2;
    char* p = out_.room(head);
    if (!p) return false;
    *p = ',';
    p += !first_row_;
    std::memcpy(p, row_head_.data(), row_head_.size());
    std::memcpy(p + row_head_.size(), path.data(), path.size());
    p[row_head_.size() + path.size()] = '"';
    out_.commit(head - first_row_);
    first_row_ = false;
    for (std::optional<std::string_view> key = first_key; key;) {
      const size_t start = r_.current_index();
      if (is_plain(*key)) {
        if (!skip_field(level)) return false;
        const std::string_view value = r_.slice_to_current(start);
        const size_t n = key->size() + value.size() + 4;
        char* dst = out_.room(n);
        if (!dst) return false;
        dst[0] = ',';
        dst[1] = '"';
        std::memcpy(dst + 2, key->data(), key->size());
        dst += 2 + key->size();
        dst[0] = '"';
        dst[1] = ':';
        std::memcpy(dst + 2, value.data(), value.size());
        out_.commit(n);
      } else {
        // Written before the reader moves on and reuses the key's storage.
        if (!put(",\"") || !put(escaped(*key)) || !put("\":")) return false;
        if (!skip_field(level) || !put(r_.slice_to_current(start))) return false;
      }
      auto next = r_.next_key();
      if (!next.has_value()) return false;
      key = next.value();
    }
    return put('}');
  }

  // The segments of the nodes entered are kept as they come, and joined into
  // the path only when a row needs it: joining costs the separator's length,
  // which nodes without rows must not pay once each. The path is joined from
  // the decoded segments, and kept escaped beside them.
  void enter(std::string_view segment, bool plain) {
    segments_.append(segment);
    segment_ends_.push_back(segments_.size());
    segment_plain_.push_back(plain);
  }
  void leave() {
    segment_ends_.pop_back();
    segment_plain_.pop_back();
    segments_.resize(segment_ends_.empty() ? 0 : segment_ends_.back());
    if (joined_.size() > segment_ends_.size()) {
      joined_.pop_back();
      path_.resize(joined_.empty() ? 0 : joined_.back().path);
      escaped_path_.resize(joined_.empty() ? 0 : joined_.back().escaped);
    }
  }
  const std::string& escaped_path() {
    for (size_t i = joined_.size(); i < segment_ends_.size(); ++i) {
      const size_t start = i == 0 ? 0 : segment_ends_[i - 1];
      const std::string_view segment = std::string_view(segments_).substr(start, segment_ends_[i] - start);
      // The join of append_segment, on both texts.
      const bool separate = segment.empty() || !(path_.empty() || path_.ends_with(separator_));
      if (separate) {
        path_.append(separator_);
        escaped_path_.append(escaped_separator_);
      }
      if (!segment.empty()) {
        path_.append(segment);
        if (segment_plain_[i]) {
          escaped_path_.append(segment);
        } else {
          append_escaped(escaped_path_, segment);
        }
      }
      joined_.push_back(Joined{path_.size(), escaped_path_.size()});
    }
    return escaped_path_;
  }

  struct Joined {
    size_t path = 0;
    size_t escaped = 0;
  };

  JsonReader& r_;
  Sink out_;
  bool first_row_ = true;
  std::string separator_;
  std::string escaped_separator_;
  std::string row_head_;  // {"<path member>":"
  std::string segments_;
  std::vector<size_t> segment_ends_;
  std::vector<char> segment_plain_;  // per segment: needs no escaping
  std::string path_;          // the first joined_.size() segments, joined
  std::string escaped_path_;  // the same, escaped
  std::vector<Joined> joined_;
};

}  // namespace

Result<Bytes, OptimizeError> pathtree_decompress(ByteView data, uint64_t limit) {
  const OutputBound bound{kWireName, limit};
  auto decode = [&bound](ByteView payload, uint64_t budget) { return decode_within(payload, budget, bound); };
  auto in_place = [](JsonReader& reader, Bytes& out, uint64_t room) {
    return InPlaceDecoder(reader, out, room).payload();
  };
  ZELTO_TRY_ASSIGN(auto expanded, expand_embedded_objects_in_place(data, kOpening, decode, in_place, bound));
  if (!expanded) {
    if (data.size() > limit) return bound.exceeded();
    return Bytes(data);
  }
  return std::move(*expanded);
}

Result<Bytes, OptimizeError> pathtree_decompress_checked(ByteView data, uint64_t limit) {
  const OutputBound bound{kWireName, limit};
  auto decode = [&bound](ByteView payload, uint64_t budget) { return decode_within(payload, budget, bound); };
  ZELTO_TRY_ASSIGN(auto expanded, expand_embedded_objects(data, kOpening, decode, bound));
  if (!expanded) {
    if (data.size() > limit) return bound.exceeded();
    return Bytes(data);
  }
  return std::move(*expanded);
}

std::string join_path(std::string_view parent, std::string_view segment, std::string_view separator) {
  std::string path(parent);
  append_segment(path, segment, separator);
  return path;
}

}  // namespace pathtree
}  // namespace zelto

#include "compressors/optimize/strategies/columnar/mod.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "compressors/optimize/strategies/columnar/compress.h"
#include "compressors/optimize/strategies/columnar/decompress.h"

namespace zelto {

namespace columnar {

namespace {

[[gnu::cold]] OptimizeError scan_too_deep(size_t at) {
  return OptimizeError(OptimizeError::Compression, "nesting deeper than " + std::to_string(kEncoderScanDepthLimit) +
                                                       " levels at index " + std::to_string(at));
}
constexpr DepthLimit kEncoderScanDepth{kEncoderScanDepthLimit, &scan_too_deep};

// Once the strategy is applied, its decoder takes every object that begins
// with the exact opening for a payload, including ones the input already had.
Result<bool, OptimizeError> holds_payload_opening(ByteView data) {
  if (data.find(kOpening) == ByteView::npos) return false;
  JsonReader r(data);
  ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
  std::vector<Span> found;
  ZELTO_TRY(find_embedded_objects(r, p, data, kOpening, found));
  return !found.empty();
}

}  // namespace

StrategyKind columnar_kind() { return StrategyKind::Columnar; }

namespace {

// Records every array whose first element is an object without object or
// array members; the encoder reads the rest of it, so its other elements are
// only skipped. Everything else is searched.
struct ObjectArraySearch {
  std::vector<Span>& spans;

  Status<OptimizeError> at_value(JsonWalk<ObjectArraySearch>& walk, Peek peek, int depth) {
    if (peek != '[') return walk.descend(peek, depth);
    const size_t start = walk.reader().current_index();
    bool first = true;
    bool flat = false;  // the first element is such an object
    auto member_of_first = [&](std::string_view, Peek value) {
      if (is_container(value)) flat = false;
      return walk.value(value, depth + 2);
    };
    auto element = [&](Peek peek_element) {
      if (std::exchange(first, false) && peek_element == '{') {
        flat = true;
        return walk.members(depth + 1, member_of_first);
      }
      if (flat) return walk.skip();
      return walk.value(peek_element, depth + 1);
    };
    ZELTO_TRY(walk.elements(depth, element));
    if (flat) spans.push_back(Span{start, walk.reader().current_index()});
    return {};
  }
};

}  // namespace

Status<OptimizeError> collect_object_array_spans(JsonReader& r, Peek peek, std::vector<Span>& spans, int depth) {
  ObjectArraySearch search{spans};
  return walk_json(r, peek, search, kEncoderScanDepth, depth);
}

namespace {

// What the large-object scan learns about a value on its way past, so that a
// candidate the map encoder must decline is not read again by it.
struct ScanFacts {
  int deepest = 0;      // deepest container level walked inside the value
  bool opaque = false;  // holds an object skipped whole, whose depth is unknown
  bool row = false;     // an object the map encoder would try as a row
};

// Whether the object at `start` begins with the member "_y". Only a name that
// begins with "_" or an escape can decode to it, so the others are told by
// their first bytes without reading the name.
bool begins_with_marker(ByteView text, size_t start) {
  const size_t at = skip_json_whitespace(text, start + 1);
  if (at + 1 >= text.size() || text[at] != '"' || (text[at + 1] != '_' && text[at + 1] != '\\')) return false;
  JsonReader probe(text.substr(start));
  auto first = probe.next_object();
  return first && first.value() && *first.value() == kMarkerKey;
}

// Below this many levels under a candidate no skip of the map encoder can reach
// the reader's limit, so on text the scan has read it cannot fail.
constexpr int kSafeCandidateHeight = kSkipDepthLimit - 8;

// Records every object of at least the threshold, inner objects before the
// objects that hold them, with what the map encoder's first look at it would
// find; skips every object whose first member is "_y" whole.
struct LargeObjectSearch {
  ByteView text;
  std::vector<Span>& spans;
  std::vector<bool>* declined;
  ScanFacts last;  // of the value walked last

  Status<OptimizeError> at_value(JsonWalk<LargeObjectSearch>& walk, Peek peek, int depth) {
    JsonReader& r = walk.reader();
    ScanFacts facts{depth, false, false};
    auto take = [&](const ScanFacts& inner) {
      facts.deepest = std::max(facts.deepest, inner.deepest);
      facts.opaque = facts.opaque || inner.opaque;
    };
    if (peek == '[') {
      auto element = [&](Peek peek_element) -> Status<OptimizeError> {
        ZELTO_TRY(walk.value(peek_element, depth + 1));
        take(last);
        return {};
      };
      ZELTO_TRY(walk.elements(depth, element));
    } else if (peek == '{') {
      const size_t start = r.current_index();
      // Payloads of every strategy begin with "_y" and are left whole.
      if (begins_with_marker(text, start)) {
        ZELTO_TRY(walk.skip());
        facts.opaque = true;
        last = facts;
        return {};
      }
      uint64_t rows = 0;
      bool first = true;
      auto member = [&](std::string_view key, Peek value) -> Status<OptimizeError> {
        const bool passthrough = is_passthrough_name(key);
        if (std::exchange(first, false)) facts.row = may_begin_row(key) && !is_container(value);
        ZELTO_TRY(walk.value(value, depth + 1));
        if (!passthrough && last.row) ++rows;
        take(last);
        return {};
      };
      ZELTO_TRY(walk.members(depth, member));
      if (r.current_index() - start >= kLargeObjectThreshold) {
        spans.push_back(Span{start, r.current_index()});
        // The map form needs two rows; with fewer, on text already read, it can
        // only decline.
        if (declined) {
          declined->push_back(rows < 2 && !facts.opaque && facts.deepest - depth < kSafeCandidateHeight);
        }
      }
    } else {
      ZELTO_TRY(walk.skip());
    }
    last = facts;
    return {};
  }
};

}  // namespace

Status<OptimizeError> collect_large_object_spans(JsonReader& r, Peek peek, ByteView text, std::vector<Span>& spans,
                                                 int depth) {
  LargeObjectSearch search{text, spans, nullptr, {}};
  return walk_json(r, peek, search, kEncoderScanDepth, depth);
}

namespace {

// The candidates of one large-object pass, inner first, with those the map
// encoder is known to decline.
struct LargeCandidates {
  std::vector<Span> spans;
  std::vector<bool> declined;
};

// The nested-array scan, which also learns what the large-object scan would
// find in the same document, so that when the nested-array pass changes
// nothing the first large-object pass need not read the document again. Its
// reading is the nested-array scan's own, so are its answer and its errors.
// The large-object scan skips payload objects whole where this one walks
// into them, and walks the later elements of a recorded array where this one
// skips them; what it learns is kept only when neither can make a difference:
// no such element was skipped, and no payload object nests deeper than a skip
// allows.
struct PassesSearch {
  ByteView text;
  std::vector<Span>& arrays;
  std::vector<bool>& skipped;  // per recorded array: later elements were skipped, outside payloads
  LargeCandidates& large;
  bool large_complete = true;
  bool in_payload = false;
  int payload_deepest = 0;  // deepest array or object met inside the payload being walked
  ScanFacts last;

  using Walk = JsonWalk<PassesSearch>;

  // The nested-array scan's way with an array: `object` walks the first
  // element when it is an object, clearing `flat` at a member whose value is
  // an array or object.
  template <class Object, class Take>
  Status<OptimizeError> array(Walk& walk, int depth, Object&& object, Take&& take) {
    const size_t start = walk.reader().current_index();
    bool first = true;
    bool flat = false;  // the first element is an object without array or object members
    bool skipping = false;
    auto element = [&](Peek peek_element) -> Status<OptimizeError> {
      if (std::exchange(first, false) && peek_element == '{') {
        flat = true;
        ZELTO_TRY(object(depth + 1, flat));
        take();
        return {};
      }
      if (flat) {
        skipping = true;
        return walk.skip();
      }
      ZELTO_TRY(walk.value(peek_element, depth + 1));
      take();
      return {};
    };
    ZELTO_TRY(walk.elements(depth, element));
    if (flat) {
      arrays.push_back(Span{start, walk.reader().current_index()});
      skipped.push_back(skipping && !in_payload);
    }
    return {};
  }

  // Inside a payload object only how deep it goes counts.
  Status<OptimizeError> payload_value(Walk& walk, Peek peek, int depth) {
    if (!is_container(peek)) return walk.skip();
    payload_deepest = std::max(payload_deepest, depth);
    if (peek == '{') {
      return walk.members(depth, [&](std::string_view, Peek value) { return walk.value(value, depth + 1); });
    }
    auto object = [&](int at, bool& flat) {
      payload_deepest = std::max(payload_deepest, at);
      return walk.members(at, [&](std::string_view, Peek value) {
        if (is_container(value)) flat = false;
        return walk.value(value, at + 1);
      });
    };
    return array(walk, depth, object, [] {});
  }

  // The object at the reader's position, standing at `depth`; `flat`, when
  // given, is cleared by a member whose value is an array or object.
  Status<OptimizeError> object(Walk& walk, int depth, bool* flat) {
    JsonReader& r = walk.reader();
    const size_t start = r.current_index();
    if (begins_with_marker(text, start)) {
      // Skipped whole by the large-object scan, which fails where a skip
      // would; counting every array and object met, empty ones included,
      // overstates how deep it goes by one at most, which only costs a scan.
      in_payload = true;
      payload_deepest = depth;
      ZELTO_TRY(walk.members(depth, [&](std::string_view, Peek value) {
        if (flat && is_container(value)) *flat = false;
        return walk.value(value, depth + 1);
      }));
      in_payload = false;
      if (payload_deepest - depth + 1 > kSkipDepthLimit) large_complete = false;
      last = ScanFacts{depth, true, false};
      return {};
    }
    ScanFacts facts{depth, false, false};
    uint64_t rows = 0;
    bool first = true;
    auto member = [&](std::string_view key, Peek value) -> Status<OptimizeError> {
      if (flat && is_container(value)) *flat = false;
      const bool passthrough = is_passthrough_name(key);
      if (std::exchange(first, false)) facts.row = may_begin_row(key) && !is_container(value);
      ZELTO_TRY(walk.value(value, depth + 1));
      if (!passthrough && last.row) ++rows;
      facts.deepest = std::max(facts.deepest, last.deepest);
      facts.opaque = facts.opaque || last.opaque;
      return {};
    };
    ZELTO_TRY(walk.members(depth, member));
    if (r.current_index() - start >= kLargeObjectThreshold) {
      large.spans.push_back(Span{start, r.current_index()});
      large.declined.push_back(rows < 2 && !facts.opaque && facts.deepest - depth < kSafeCandidateHeight);
    }
    last = facts;
    return {};
  }

  Status<OptimizeError> at_value(Walk& walk, Peek peek, int depth) {
    if (in_payload) return payload_value(walk, peek, depth);
    if (peek == '{') return object(walk, depth, nullptr);
    ScanFacts facts{depth, false, false};
    if (peek == '[') {
      auto take = [&] {
        facts.deepest = std::max(facts.deepest, last.deepest);
        facts.opaque = facts.opaque || last.opaque;
      };
      ZELTO_TRY(array(walk, depth, [&](int at, bool& flat) { return object(walk, at, &flat); }, take));
    } else {
      ZELTO_TRY(walk.skip());
    }
    last = facts;
    return {};
  }
};

}  // namespace

Result<std::optional<Bytes>, OptimizeError> replace_object_arrays(ByteView doc) {
  JsonReader r(doc);
  ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
  std::vector<Span> spans;
  ZELTO_TRY(collect_object_array_spans(r, p, spans));
  return rewrite_spans(doc, spans, [](size_t, ByteView array) { return encode_object_array(array); });
}

namespace {

Status<OptimizeError> find_large_candidates(ByteView doc, LargeCandidates& found) {
  JsonReader r(doc);
  ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
  LargeObjectSearch search{doc, found.spans, &found.declined, {}};
  return walk_json(r, p, search, kEncoderScanDepth);
}

// A replacement a pass kept: where it stood and how long its payload is.
struct Kept {
  Span span;
  uint64_t length = 0;
};

// Runs one pass over `doc` with its candidates; `kept` receives what the
// rewrite kept, in document order (kept spans never nest, and the candidates
// come inner first, so they come in ascending order). `try_candidate(i)`
// says whether candidate i can give anything other than what it gave before.
template <class Try>
Result<std::optional<Bytes>, OptimizeError> large_object_pass(ByteView doc, const LargeCandidates& candidates,
                                                              std::vector<Kept>& kept, Try&& try_candidate) {
  auto encode = [&](size_t i, ByteView object) -> SpanEncoding {
    if (candidates.declined[i] || !try_candidate(i)) return std::optional<Bytes>();
    ZELTO_TRY_ASSIGN(auto encoded, encode_object_map(object));
    // The rewrite keeps exactly the encodings that are shorter.
    if (encoded && encoded->size() < object.size()) kept.push_back(Kept{candidates.spans[i], encoded->size()});
    return encoded;
  };
  return rewrite_spans(doc, candidates.spans, encode);
}

// The second pass's candidates, from the first pass's: the document changed
// only inside the kept spans, which are payloads now and skipped whole with
// everything inside them, and every other object keeps its text except for the
// kept spans it holds. So the candidates are the first pass's objects outside
// the kept spans, moved by what was replaced before them and shortened by what
// they hold, that still reach the threshold; and one that holds no kept span
// has the same text as before and gives the same answer: no replacement.
// The same holds for the kept arrays of the nested-array pass, which are
// payloads too; there, `declined` carries over the objects the map encoder
// is known to decline, which for one that holds no kept span are the same.
LargeCandidates carry_candidates(const LargeCandidates& first, const std::vector<Kept>& kept,
                                 std::vector<bool>& holds_kept, bool keep_declined = false) {
  LargeCandidates next;
  holds_kept.clear();
  // Offsets move by the length change of every kept span that ends before them.
  std::vector<uint64_t> ends;
  std::vector<int64_t> shift;  // total change of the kept spans [0, k]
  int64_t total = 0;
  for (const Kept& k : kept) {
    ends.push_back(k.span.end);
    total += static_cast<int64_t>(k.length) - static_cast<int64_t>(k.span.end - k.span.start);
    shift.push_back(total);
  }
  auto moved = [&](uint64_t at) {
    // Kept spans ending at or before `at`.
    const size_t n = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
    return static_cast<uint64_t>(static_cast<int64_t>(at) + (n ? shift[n - 1] : 0));
  };
  for (size_t i = 0; i < first.spans.size(); ++i) {
    const Span& s = first.spans[i];
    // The first kept span that ends after the object's start.
    const auto it = std::upper_bound(ends.begin(), ends.end(), s.start);
    const size_t k = static_cast<size_t>(it - ends.begin());
    if (k < kept.size() && kept[k].span.start <= s.start && s.end <= kept[k].span.end) continue;  // replaced
    const bool holds = k < kept.size() && kept[k].span.end <= s.end;
    const Span span{moved(s.start), moved(s.end)};
    if (span.end - span.start < kLargeObjectThreshold) continue;
    next.spans.push_back(span);
    next.declined.push_back(keep_declined && !holds && first.declined[i]);
    holds_kept.push_back(holds);
  }
  return next;
}

}  // namespace

Result<std::optional<Bytes>, OptimizeError> replace_large_objects(ByteView doc) {
  LargeCandidates candidates;
  ZELTO_TRY(find_large_candidates(doc, candidates));
  std::vector<Kept> kept;
  return large_object_pass(doc, candidates, kept, [](size_t) { return true; });
}

namespace {

// Two large-object passes, the second on what the first left, the first with
// `first`, the candidates of `doc`.
Result<std::optional<Bytes>, OptimizeError> large_object_passes(ByteView doc, const LargeCandidates& first) {
  std::vector<Kept> kept;
  ZELTO_TRY_ASSIGN(auto once, large_object_pass(doc, first, kept, [](size_t) { return true; }));
  // A pass that replaced nothing leaves the same document, on which a second
  // pass finds the same candidates with the same outcomes.
  if (!once) return once;
  std::vector<bool> holds_kept;
  const LargeCandidates second = carry_candidates(first, kept, holds_kept);
  std::vector<Kept> kept_again;
  ZELTO_TRY_ASSIGN(auto twice, large_object_pass(*once, second, kept_again,
                                                 [&holds_kept](size_t i) { return bool(holds_kept[i]); }));
  if (twice) return twice;
  return once;
}

}  // namespace

Result<std::optional<Bytes>, OptimizeError> replace_large_objects_twice(ByteView doc) {
  LargeCandidates first;
  ZELTO_TRY(find_large_candidates(doc, first));
  return large_object_passes(doc, first);
}

Result<std::optional<Bytes>, OptimizeError> rewrite_passes(ByteView doc) {
  JsonReader r(doc);
  ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
  std::vector<Span> arrays;
  std::vector<bool> skipped;
  LargeCandidates large;
  PassesSearch search{doc, arrays, skipped, large, true, false, 0, {}};
  ZELTO_TRY(walk_json(r, p, search, kEncoderScanDepth));
  std::vector<Kept> kept;
  std::vector<bool> replaced(arrays.size());
  auto encode = [&](size_t i, ByteView array) -> SpanEncoding {
    ZELTO_TRY_ASSIGN(auto encoded, encode_object_array(array));
    // The rewrite keeps exactly the encodings that are shorter.
    if (encoded && encoded->size() < array.size()) {
      kept.push_back(Kept{arrays[i], encoded->size()});
      replaced[i] = true;
    }
    return encoded;
  };
  ZELTO_TRY_ASSIGN(auto current, rewrite_spans(doc, arrays, encode));
  // What the scan skipped is unknown to it, unless it is inside a payload now.
  bool complete = search.large_complete;
  for (size_t i = 0; i < arrays.size(); ++i) complete = complete && (!skipped[i] || replaced[i]);
  if (!complete) {
    ZELTO_TRY_ASSIGN(auto next, replace_large_objects_twice(current ? ByteView(*current) : doc));
    if (next) current = std::move(next);
    return current;
  }
  // The candidates the scan learned, moved to where the nested-array pass left them.
  if (!current) return large_object_passes(doc, large);
  std::vector<bool> holds_kept;
  const LargeCandidates moved = carry_candidates(large, kept, holds_kept, true);
  ZELTO_TRY_ASSIGN(auto next, large_object_passes(*current, moved));
  if (next) current = std::move(next);
  return current;
}

Result<std::optional<Bytes>, OptimizeError> columnar_compress(ByteView data) {
  JsonReader r(data);
  ZELTO_TRY_JSON_ASSIGN(Peek first, r.peek());
  if (data.size() > kMaxEncodedDocument) return std::optional<Bytes>();
  ZELTO_TRY_ASSIGN(bool held, holds_payload_opening(data));
  if (held) return std::optional<Bytes>();

  std::optional<Encoded> top;
  if (first == '[') {
    ZELTO_TRY_ASSIGN(top, encode_array_value(data));
  } else if (first == '{' && !is_columnar_object(data)) {
    ZELTO_TRY_ASSIGN(top, encode_map_value(data));
  }
  if (top) {
    if (skip_json_whitespace(data, top->value_end) == data.size()) return std::optional<Bytes>(std::move(top->text));
    // More follows the value (JSON lines, say): keep it, and the payload in place.
    auto payload = [&top](size_t, ByteView) -> SpanEncoding { return std::optional<Bytes>(std::move(top->text)); };
    ZELTO_TRY_ASSIGN(auto in_place, rewrite_spans(data, {Span{top->value_start, top->value_end}}, payload));
    if (in_place) return in_place;
  }

  return rewrite_passes(data);
}

}  // namespace columnar

namespace {

// The columnar tables grow with what a document holds: running out of memory
// on the way fails the call rather than the process.
template <class Call>
auto out_of_memory_fails(OptimizeError::Kind kind, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return OptimizeError(kind, "out of memory");
  } catch (const std::length_error&) {
    return OptimizeError(kind, "out of memory");
  }
}

}  // namespace

Result<std::optional<Bytes>, OptimizeError> ColumnarStrategy::compress(ByteView data) const {
  return out_of_memory_fails(OptimizeError::Compression, [data] { return columnar::columnar_compress(data); });
}

Result<Bytes, OptimizeError> ColumnarStrategy::decompress(ByteView data) const {
  return out_of_memory_fails(OptimizeError::Decompression, [data] { return columnar::columnar_decompress(data); });
}

}  // namespace zelto

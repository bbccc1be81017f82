#include "compressors/optimize/strategies/columnar/mod.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "compressors/optimize/strategies/columnar/compress.h"
#include "compressors/optimize/strategies/columnar/decompress.h"

namespace zelto {

namespace columnar {

namespace {


OptimizeError scan_too_deep(size_t at) {
  return OptimizeError(OptimizeError::Compression, "nesting deeper than " + std::to_string(kEncoderScanDepthLimit) +
                                                       " levels at index " + std::to_string(at));
}

bool only_whitespace(ByteView text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_json_whitespace(static_cast<uint8_t>(c)); });
}

ByteView span_text(ByteView doc, const Span& s) { return doc.substr(s.start, s.end - s.start); }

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

Status<OptimizeError> collect_object_array_spans(JsonReader& r, Peek peek, std::vector<Span>& spans, int depth) {
  if (peek == '[') {
    const size_t start = r.current_index();
    if (depth > kEncoderScanDepthLimit) return scan_too_deep(start);
    ZELTO_TRY_JSON_ASSIGN(auto element, r.known_array());
    if (!element) return {};
    if (*element == '{') {
      if (depth + 1 > kEncoderScanDepthLimit) return scan_too_deep(r.current_index());
      bool flat = true;
      ZELTO_TRY_JSON_ASSIGN(auto key, r.known_object());
      while (key) {
        ZELTO_TRY_JSON_ASSIGN(Peek v, r.peek());
        if (v == '{' || v == '[') {
          flat = false;
          ZELTO_TRY(collect_object_array_spans(r, v, spans, depth + 2));
        } else {
          ZELTO_TRY_JSON(r.known_skip());
        }
        ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
      }
      ZELTO_TRY_JSON_ASSIGN(element, r.array_step());
      if (flat) {
        // Recorded whole: the encoder reads the rest.
        while (element) {
          ZELTO_TRY_JSON(r.known_skip());
          ZELTO_TRY_JSON_ASSIGN(element, r.array_step());
        }
        spans.push_back(Span{start, r.current_index()});
        return {};
      }
    }
    while (element) {
      ZELTO_TRY(collect_object_array_spans(r, *element, spans, depth + 1));
      ZELTO_TRY_JSON_ASSIGN(element, r.array_step());
    }
    return {};
  }
  if (peek == '{') {
    if (depth > kEncoderScanDepthLimit) return scan_too_deep(r.current_index());
    ZELTO_TRY_JSON_ASSIGN(auto key, r.known_object());
    while (key) {
      ZELTO_TRY_JSON_ASSIGN(Peek v, r.peek());
      ZELTO_TRY(collect_object_array_spans(r, v, spans, depth + 1));
      ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
    }
    return {};
  }
  ZELTO_TRY_JSON(r.known_skip());
  return {};
}

namespace {

// What the large-object scan learns about a value on its way past, so that a
// candidate the map encoder must decline is not read again by it.
struct ScanFacts {
  int deepest = 0;      // deepest container level walked inside the value
  bool opaque = false;  // holds an object skipped whole, whose depth is unknown
  bool row = false;     // an object the map encoder would try as a row
};

// Below this many levels under a candidate no skip of the map encoder can reach
// the reader's limit, so on text the scan has read it cannot fail.
constexpr int kSafeCandidateHeight = JsonReader::kSkipDepthLimit - 8;

Status<OptimizeError> scan_large_objects(JsonReader& r, Peek peek, ByteView text, std::vector<Span>& spans,
                                         std::vector<bool>* declined, int depth, ScanFacts& facts) {
  facts = ScanFacts{depth, false, false};
  if (peek == '[') {
    if (depth > kEncoderScanDepthLimit) return scan_too_deep(r.current_index());
    ZELTO_TRY_JSON_ASSIGN(auto element, r.known_array());
    ScanFacts inner;
    while (element) {
      ZELTO_TRY(scan_large_objects(r, *element, text, spans, declined, depth + 1, inner));
      facts.deepest = std::max(facts.deepest, inner.deepest);
      facts.opaque = facts.opaque || inner.opaque;
      ZELTO_TRY_JSON_ASSIGN(element, r.array_step());
    }
    return {};
  }
  if (peek == '{') {
    const size_t start = r.current_index();
    // Payloads of every strategy begin with "_y" and are left whole.
    JsonReader probe(text.substr(start));
    if (auto first = probe.next_object(); first && first.value() && *first.value() == kMarkerKey) {
      ZELTO_TRY_JSON(r.known_skip());
      facts.opaque = true;
      return {};
    }
    if (depth > kEncoderScanDepthLimit) return scan_too_deep(start);
    ZELTO_TRY_JSON_ASSIGN(auto key, r.known_object());
    if (key) {
      facts.row = may_begin_row(*key);
    }
    uint64_t rows = 0;
    bool first_member = true;
    ScanFacts inner;
    while (key) {
      const bool named_e = is_passthrough_name(*key);
      ZELTO_TRY_JSON_ASSIGN(Peek v, r.peek());
      if (first_member && (v == '{' || v == '[')) facts.row = false;
      first_member = false;
      ZELTO_TRY(scan_large_objects(r, v, text, spans, declined, depth + 1, inner));
      if (!named_e && inner.row) ++rows;
      facts.deepest = std::max(facts.deepest, inner.deepest);
      facts.opaque = facts.opaque || inner.opaque;
      ZELTO_TRY_JSON_ASSIGN(key, r.next_key());
    }
    if (r.current_index() - start >= kLargeObjectThreshold) {
      spans.push_back(Span{start, r.current_index()});
      // The map form needs two rows; with fewer, on text already read, it can
      // only decline.
      if (declined) {
        declined->push_back(rows < 2 && !facts.opaque && facts.deepest - depth < kSafeCandidateHeight);
      }
    }
    return {};
  }
  ZELTO_TRY_JSON(r.known_skip());
  return {};
}

}  // namespace

Status<OptimizeError> collect_large_object_spans(JsonReader& r, Peek peek, ByteView text, std::vector<Span>& spans,
                                                 int depth) {
  ScanFacts facts;
  return scan_large_objects(r, peek, text, spans, nullptr, depth, facts);
}

Result<std::optional<Bytes>, OptimizeError> replace_object_arrays(ByteView doc) {
  JsonReader r(doc);
  ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
  std::vector<Span> spans;
  ZELTO_TRY(collect_object_array_spans(r, p, spans));
  std::vector<Replacement> replacements;
  for (const Span& s : spans) {
    ZELTO_TRY_ASSIGN(auto encoded, encode_object_array(span_text(doc, s)));
    if (encoded && encoded->size() < s.end - s.start) {
      replacements.push_back(Replacement{s.start, s.end, std::move(*encoded)});
    }
  }
  if (replacements.empty()) return std::optional<Bytes>();
  return std::optional<Bytes>(splice_replacements(doc, replacements));
}

Result<std::optional<Bytes>, OptimizeError> replace_large_objects(ByteView doc) {
  JsonReader r(doc);
  ZELTO_TRY_JSON_ASSIGN(Peek p, r.peek());
  std::vector<Span> spans;
  std::vector<bool> declined;
  ScanFacts facts;
  ZELTO_TRY(scan_large_objects(r, p, doc, spans, &declined, 1, facts));
  std::vector<Replacement> replacements;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    // Candidates come inner first, so whatever was accepted inside this one
    // was accepted last.
    if (!replacements.empty() && replacements.back().start >= s.start && replacements.back().end <= s.end) continue;
    if (declined[i]) continue;
    ZELTO_TRY_ASSIGN(auto encoded, encode_object_map(span_text(doc, s)));
    if (encoded && encoded->size() < s.end - s.start) {
      replacements.push_back(Replacement{s.start, s.end, std::move(*encoded)});
    }
  }
  if (replacements.empty()) return std::optional<Bytes>();
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  return std::optional<Bytes>(splice_replacements(doc, replacements));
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
    const ByteView after = data.substr(top->value_end);
    if (only_whitespace(after)) return std::optional<Bytes>(std::move(top->text));
    // More follows the value (JSON lines, say): keep it, and the payload in place.
    const uint64_t size = top->value_start + top->text.size() + after.size();
    if (size < data.size()) {
      Bytes out;
      out.reserve(size);
      out.append(data.substr(0, top->value_start));
      out.append(top->text);
      out.append(after);
      return std::optional<Bytes>(std::move(out));
    }
  }

  ZELTO_TRY_ASSIGN(auto current, replace_object_arrays(data));
  for (int pass = 0; pass < 2; ++pass) {
    ZELTO_TRY_ASSIGN(auto next, replace_large_objects(current ? ByteView(*current) : data));
    // A pass that replaced nothing leaves the same document, on which a second
    // pass finds the same candidates with the same outcomes.
    if (!next) break;
    current = std::move(next);
  }
  return current;
}

}  // namespace columnar

Result<std::optional<Bytes>, OptimizeError> ColumnarStrategy::compress(ByteView data) const {
  try {
    return columnar::columnar_compress(data);
  } catch (const std::bad_alloc&) {
    return OptimizeError(OptimizeError::Compression, "out of memory");
  } catch (const std::length_error&) {
    return OptimizeError(OptimizeError::Compression, "out of memory");
  }
}

Result<Bytes, OptimizeError> ColumnarStrategy::decompress(ByteView data) const {
  try {
    return columnar::columnar_decompress(data);
  } catch (const std::bad_alloc&) {
    return OptimizeError(OptimizeError::Decompression, "out of memory");
  } catch (const std::length_error&) {
    return OptimizeError(OptimizeError::Decompression, "out of memory");
  }
}

}  // namespace zelto

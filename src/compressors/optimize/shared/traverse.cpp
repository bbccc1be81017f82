#include "compressors/optimize/shared/traverse.h"

#include <cassert>
#include <string>

namespace zelto {

namespace {

OptimizeError scan_too_deep(size_t at) {
  return OptimizeError(OptimizeError::Deserialization, "recursion limit exceeded at index " + std::to_string(at));
}

// The first member of an opening, `{"_y":"columnar"` say: the key _y, and the
// value's exact text "columnar".
struct LookAlike {
  explicit LookAlike(ByteView opening) {
    const size_t key_end = opening.find('"', 2);
    key = opening.substr(2, key_end - 2);
    value = opening.substr(key_end + 2);
  }
  ByteView key;
  ByteView value;
  bool found = false;
};

// `depth` counts the arrays and objects already entered around this value.
// With `look`, the walk ends early once an object matching it is met. With
// `depths`, the depth of each span found is appended to it.
Status<OptimizeError> scan(JsonReader& reader, Peek peek, ByteView document, ByteView opening,
                           std::vector<Span>& spans, int depth, LookAlike* look, std::vector<int>* depths) {
  const size_t at = reader.current_index();
  if (peek == '[') {
    if (depth >= kScanDepthLimit) return scan_too_deep(at);
    ZELTO_TRY_JSON_ASSIGN(auto element, reader.known_array());
    while (element) {
      ZELTO_TRY(scan(reader, *element, document, opening, spans, depth + 1, look, depths));
      if (look && look->found) return {};
      ZELTO_TRY_JSON_ASSIGN(element, reader.array_step());
    }
    return {};
  }
  if (peek == '{') {
    // Only the raw bytes after the brace decide: keys are never compared.
    if (document.size() - at >= opening.size() && document.compare(at, opening.size(), opening) == 0) {
      ZELTO_TRY_JSON(reader.known_skip());
      spans.push_back(Span{at, reader.current_index()});
      if (depths) depths->push_back(depth);
      return {};
    }
    if (depth >= kScanDepthLimit) return scan_too_deep(at);
    ZELTO_TRY_JSON_ASSIGN(auto key, reader.known_object());
    bool first = true;
    while (key) {
      const bool may_look_alike = look && first && *key == look->key;
      first = false;
      ZELTO_TRY_JSON_ASSIGN(Peek value, reader.peek());
      if (may_look_alike && value == '"') {
        const size_t start = reader.current_index();
        ZELTO_TRY_JSON(reader.known_skip());
        if (reader.slice_to_current(start) == look->value) {
          look->found = true;
          return {};
        }
      } else {
        ZELTO_TRY(scan(reader, value, document, opening, spans, depth + 1, look, depths));
        if (look && look->found) return {};
      }
      ZELTO_TRY_JSON_ASSIGN(key, reader.next_key());
    }
    return {};
  }
  ZELTO_TRY_JSON(reader.known_skip());
  return {};
}

}  // namespace

Status<OptimizeError> find_embedded_objects(JsonReader& reader, Peek peek, ByteView document, ByteView opening,
                                            std::vector<Span>& spans) {
  return scan(reader, peek, document, opening, spans, 0, nullptr, nullptr);
}

Status<OptimizeError> find_embedded_objects_at(JsonReader& reader, Peek peek, ByteView document, ByteView opening,
                                               std::vector<Span>& spans, int depth, std::vector<int>& depths) {
  return scan(reader, peek, document, opening, spans, depth, nullptr, &depths);
}

Result<bool, OptimizeError> holds_opening_look_alike(ByteView document, ByteView opening) {
  JsonReader reader(document);
  ZELTO_TRY_JSON_ASSIGN(Peek first, reader.peek());
  LookAlike look(opening);
  std::vector<Span> payloads;
  ZELTO_TRY(scan(reader, first, document, opening, payloads, 0, &look, nullptr));
  return look.found;
}

Result<std::optional<Bytes>, OptimizeError> expand_embedded_objects(ByteView document, ByteView opening,
                                                                    const ObjectDecoder& decode,
                                                                    const OutputBound& bound) {
  JsonReader reader(document);
  ZELTO_TRY_JSON_ASSIGN(Peek first, reader.peek());
  std::vector<Span> spans;
  ZELTO_TRY(find_embedded_objects(reader, first, document, opening, spans));
  if (spans.empty()) return std::optional<Bytes>();

  // The output is the bytes outside the payloads plus every decoded text.
  uint64_t used = document.size();
  for (const Span& span : spans) used -= span.end - span.start;
  if (used > bound.limit) return bound.exceeded();

  std::vector<Replacement> replacements;
  replacements.reserve(spans.size());
  for (const Span& span : spans) {
    auto decoded = decode(document.substr(span.start, span.end - span.start), bound.limit - used);
    if (!decoded) return std::move(decoded).error();
    used += decoded.value().size();
    if (used > bound.limit) return bound.exceeded();
    replacements.push_back(Replacement{span.start, span.end, std::move(decoded).value()});
  }
  return std::optional<Bytes>(splice_replacements(document, replacements));
}

Bytes splice_replacements(ByteView document, const std::vector<Replacement>& replacements) {
  uint64_t size = document.size();
  for (const Replacement& r : replacements) size = size - (r.end - r.start) + r.text.size();

  Bytes out;
  out.reserve(size);
  uint64_t cursor = 0;
  for (const Replacement& r : replacements) {
    assert(r.start >= cursor && r.end >= r.start && r.end <= document.size());
    out.append(document.data() + cursor, r.start - cursor);
    out.append(r.text);
    cursor = r.end;
  }
  out.append(document.data() + cursor, document.size() - cursor);
  assert(out.size() == size);
  return out;
}

}  // namespace zelto

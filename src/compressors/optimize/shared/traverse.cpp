#include "compressors/optimize/shared/traverse.h"

#include <algorithm>
#include <functional>
#include <string>

namespace zelto {

namespace {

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
};

// Finds the payloads in a value. With kLook it also ends the walk, with
// `found` set, at the first object that would begin with the opening once
// written compactly; `depths`, when given, receives each payload's depth.
template <bool kLook>
struct PayloadScan {
  static constexpr bool kMayStop = kLook;

  ByteView document;
  ByteView opening;
  std::vector<Span>& spans;
  std::vector<int>* depths = nullptr;
  const LookAlike* look = nullptr;
  bool found = false;

  Status<OptimizeError> at_value(JsonWalk<PayloadScan>& walk, Peek peek, int depth) {
    if (peek != '{') return walk.descend(peek, depth);
    const size_t at = walk.reader().current_index();
    // Only the raw bytes after the brace decide: keys are never compared.
    if (document.size() - at >= opening.size() && document.compare(at, opening.size(), opening) == 0) {
      ZELTO_TRY(walk.skip());
      spans.push_back(Span{at, walk.reader().current_index()});
      if (depths) depths->push_back(depth);
      return {};
    }
    if constexpr (!kLook) {
      return walk.descend(peek, depth);
    } else {
      bool first = true;
      return walk.members(depth, [&](std::string_view key, Peek value) -> Status<OptimizeError> {
        const bool may_look_alike = first && key == look->key;
        first = false;
        if (!may_look_alike || value != '"') return walk.value(value, depth + 1);
        const size_t start = walk.reader().current_index();
        ZELTO_TRY(walk.skip());
        if (walk.reader().slice_to_current(start) == look->value) {
          found = true;
          walk.stop();
        }
        return {};
      });
    }
  }
};

}  // namespace

OptimizeError scan_too_deep(size_t at) {
  return OptimizeError(OptimizeError::Deserialization, "recursion limit exceeded at index " + std::to_string(at));
}

Status<OptimizeError> find_embedded_objects(JsonReader& reader, Peek peek, ByteView document, ByteView opening,
                                            std::vector<Span>& spans) {
  PayloadScan<false> scan{document, opening, spans};
  return walk_json(reader, peek, scan, kScanDepth);
}

Status<OptimizeError> find_embedded_objects_at(JsonReader& reader, Peek peek, ByteView document, ByteView opening,
                                               std::vector<Span>& spans, int depth, std::vector<int>& depths) {
  PayloadScan<false> scan{document, opening, spans, &depths};
  return walk_json(reader, peek, scan, kScanDepth, depth);
}

Result<bool, OptimizeError> holds_opening_look_alike(ByteView document, ByteView opening) {
  JsonReader reader(document);
  ZELTO_TRY_JSON_ASSIGN(Peek first, reader.peek());
  const LookAlike look(opening);
  std::vector<Span> payloads;
  PayloadScan<true> scan{document, opening, payloads, nullptr, &look};
  ZELTO_TRY(walk_json(reader, first, scan, kScanDepth));
  return scan.found;
}

bool contains_opening(ByteView document, ByteView opening) {
  // Skips ahead by up to the opening's length at every miss: far faster than
  // stopping at every brace.
  const std::boyer_moore_horspool_searcher searcher(opening.begin(), opening.end());
  return std::search(document.begin(), document.end(), searcher) != document.end();
}

Result<std::optional<Bytes>, OptimizeError> expand_embedded_objects(ByteView document, ByteView opening,
                                                                    const ObjectDecoder& decode,
                                                                    const OutputBound& bound) {
  JsonReader reader(document);
  ZELTO_TRY_JSON_ASSIGN(Peek first, reader.peek());
  if (!contains_opening(document, opening)) {
    // Without the opening there is no payload, and the scan only checks the
    // value's syntax. A skip accepts exactly what the scan's reads accept, within
    // a lower depth limit: where it fails, the scan below gives the error.
    if (reader.known_skip().has_value()) return std::optional<Bytes>();
    reader = JsonReader(document);
    first = reader.peek().value();
  }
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

}  // namespace zelto

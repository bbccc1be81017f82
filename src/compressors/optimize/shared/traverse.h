// Finds payload objects that begin with exact marker bytes anywhere in a document,
// decodes them and splices the decoded text back in place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "compressors/optimize/optimize_error.h"
#include "compressors/optimize/shared/depth.h"
#include "compressors/optimize/shared/huge_pages.h"
#include "compressors/optimize/shared/json_reader.h"
#include "compressors/optimize/shared/output_bound.h"
#include "compressors/optimize/shared/span_rewrite.h"
#include "compressors/optimize/shared/walk.h"
#include "compressors/result.h"

namespace zelto {

// The first member of every embedded payload object: it names the strategy
// that wrote the payload, with that strategy's wire name as its value.
inline constexpr std::string_view kPayloadMarkerKey = "_y";

// Whether `opening` is the bytes a payload object of the strategy `name`
// begins with: `{"<key>":"<name>"`, the marker member written compactly and
// ending with the value's closing quotation mark.
constexpr bool is_opening_of(std::string_view opening, std::string_view key, std::string_view name) {
  return opening.size() == key.size() + name.size() + 6 && opening.substr(0, 2) == "{\"" &&
         opening.substr(2, key.size()) == key && opening.substr(2 + key.size(), 3) == "\":\"" &&
         opening.substr(5 + key.size(), name.size()) == name && opening.back() == '"';
}

// The limit of the payload scan, and of the searches whose output the scan must
// walk again: fails with "recursion limit exceeded at index <n>".
[[gnu::cold]] OptimizeError scan_too_deep(size_t at);
inline constexpr DepthLimit kScanDepth{kScanDepthLimit, &scan_too_deep};

// Decodes one payload object into at most `budget` bytes.
using ObjectDecoder = std::function<Result<Bytes, OptimizeError>(ByteView object, uint64_t budget)>;

// Appends, in document order, the span of every object in the value at the
// reader's position (whose first byte is `peek`) that begins with `opening`.
Status<OptimizeError> find_embedded_objects(JsonReader& reader, Peek peek, ByteView document, ByteView opening,
                                            std::vector<Span>& spans);

// Whether the document's first value, walked as the scan walks it, holds an
// object that is no payload yet but would begin with `opening` once its keys
// were written from their decoded text and the whitespace between its tokens
// dropped, as the temporal decoder writes a whole document back: its first
// member has the opening's key and, as exact text, the opening's value. Fails
// wherever the scan would.
Result<bool, OptimizeError> holds_opening_look_alike(ByteView document, ByteView opening);

// The same scan for a value that stands `depth` levels deep in its document;
// also appends, per span, the depth at which its object was found.
Status<OptimizeError> find_embedded_objects_at(JsonReader& reader, Peek peek, ByteView document, ByteView opening,
                                               std::vector<Span>& spans, int depth, std::vector<int>& depths);

// nullopt: nothing was found and the document stands as it is. Otherwise the
// document with every payload replaced by its decoded text, which may not pass
// `bound`: each payload's decoder is given what the bytes outside the payloads
// and the payloads decoded before it leave.
Result<std::optional<Bytes>, OptimizeError> expand_embedded_objects(ByteView document, ByteView opening,
                                                                    const ObjectDecoder& decode,
                                                                    const OutputBound& bound);

// Whether `opening` occurs anywhere in the document's bytes.
bool contains_opening(ByteView document, ByteView opening);

// The payload scan that decodes as it goes. `in_place(reader, out, limit)` is
// called with the reader on a payload's opening brace; it appends the decoded
// text to `out`, never letting it pass `limit` bytes, leaves the reader after
// the payload and answers true; or it answers false when it cannot vouch that
// the payload is one the scan's skip and `decode` would accept and decode to
// exactly that text. Everything else is read once, and the output is written
// once. Whenever anything fails or is declined, the answer is that of
// expand_embedded_objects with `decode`, errors included, so a fast decoder
// need only be right where it succeeds.
template <class InPlace>
Result<std::optional<Bytes>, OptimizeError> expand_embedded_objects_in_place(ByteView document, ByteView opening,
                                                                             const ObjectDecoder& decode,
                                                                             InPlace&& in_place,
                                                                             const OutputBound& bound);

namespace traverse_detail {

template <class InPlace>
struct InPlaceScan {
  static constexpr bool kMayStop = true;

  ByteView document;
  ByteView opening;
  InPlace& in_place;
  Bytes& out;
  uint64_t limit;
  size_t cursor = 0;
  bool found = false;
  bool declined = false;

  Status<OptimizeError> at_value(JsonWalk<InPlaceScan>& walk, Peek peek, int depth) {
    if (peek != '{') return walk.descend(peek, depth);
    const size_t at = walk.reader().current_index();
    if (document.size() - at < opening.size() || document.compare(at, opening.size(), opening) != 0) {
      return walk.descend(peek, depth);
    }
    if (!copy_to(at) || !in_place(walk.reader(), out, limit)) {
      declined = true;
      walk.stop();
      return {};
    }
    cursor = walk.reader().current_index();
    found = true;
    return {};
  }

  // Copies the document from the cursor up to `end`, within the limit.
  bool copy_to(size_t end) {
    if (!reserve_within(out, end - cursor, limit)) return false;
    out.append(document.data() + cursor, end - cursor);
    return true;
  }
};

}  // namespace traverse_detail

template <class InPlace>
Result<std::optional<Bytes>, OptimizeError> expand_embedded_objects_in_place(ByteView document, ByteView opening,
                                                                             const ObjectDecoder& decode,
                                                                             InPlace&& in_place,
                                                                             const OutputBound& bound) {
  if (!contains_opening(document, opening)) return expand_embedded_objects(document, opening, decode, bound);
  JsonReader reader(document);
  auto first = reader.peek();
  if (first.has_value()) {
    // Payloads decode to a little more than their text, or to about twice it
    // for short records. Growing past the reserve would copy the output and
    // hold both copies at once, while pages never written are never touched.
    Bytes out;
    if (!reserve_within(out, std::min<uint64_t>(uint64_t{3} * document.size() + 4096, bound.limit), bound.limit)) {
      return expand_embedded_objects(document, opening, decode, bound);
    }
    hint_huge_pages(out.data(), out.capacity());
    traverse_detail::InPlaceScan<InPlace> scan{document, opening, in_place, out, bound.limit};
    auto walked = walk_json(reader, first.value(), scan, kScanDepth);
    if (walked.has_value() && !scan.declined) {
      // The opening stood only inside strings: the checked scan finds nothing either.
      if (!scan.found) return std::optional<Bytes>();
      if (scan.copy_to(document.size())) return std::optional<Bytes>(std::move(out));
    }
  }
  return expand_embedded_objects(document, opening, decode, bound);
}

}  // namespace zelto

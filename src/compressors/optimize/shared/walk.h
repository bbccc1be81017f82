// The one depth-guarded walk over a JSON value, for every scan that looks
// through a document for what it rewrites or decodes. The walk does the
// reading, keeps the depth limit and fails at it; a visitor says what happens
// at a value. Everything is inlined into the visitor: no call through a
// pointer and no allocation per value.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "compressors/optimize/optimize_error.h"
#include "compressors/optimize/shared/depth.h"
#include "compressors/optimize/shared/json_reader.h"
#include "compressors/result.h"

// The walk's loops are inlined into the visitor's own function, so that what
// the visitor keeps per array or object stays in registers.
#define ZELTO_WALK_INLINE [[gnu::always_inline]] inline

namespace zelto {

// How deep a walk may go, counted as depth.h counts (the value a walk starts
// from stands at depth 0), and how it fails at the first array or object it
// may not enter: `at` is the offset of that bracket or brace.
struct DepthLimit {
  int limit = 0;
  OptimizeError (*too_deep)(size_t at) = nullptr;
};

// A visitor has one member,
//
//   Status<OptimizeError> at_value(JsonWalk<Visitor>& walk, Peek peek, int depth);
//
// called with the reader on the first byte (`peek`) of every value the walk
// meets, `depth` levels below where it began. It leaves the reader just after
// the value: through walk.descend() for what the walk does by itself, or by
// reading the value its own way with walk.elements(), walk.members(),
// walk.value() for the values inside, and walk.skip(). A visitor that declares
// `static constexpr bool kMayStop = true` may end the whole walk early, and
// successfully, with walk.stop().
template <class Visitor>
class JsonWalk {
 public:
  JsonWalk(JsonReader& reader, Visitor& visitor, DepthLimit limit)
      : reader_(reader), visitor_(visitor), limit_(limit) {}

  JsonReader& reader() { return reader_; }

  // Hands the value at the reader's position, standing at `depth`, to the visitor.
  ZELTO_WALK_INLINE Status<OptimizeError> value(Peek peek, int depth) { return visitor_.at_value(*this, peek, depth); }

  // The walk's own way with a value: every element of an array and every
  // member value of an object goes to value() one level down; anything else
  // is skipped.
  ZELTO_WALK_INLINE Status<OptimizeError> descend(Peek peek, int depth) {
    if (peek == '[') return elements(depth, [this, depth](Peek element) { return value(element, depth + 1); });
    if (peek == '{') {
      return members(depth, [this, depth](std::string_view, Peek member) { return value(member, depth + 1); });
    }
    return skip();
  }

  // Enters the array at the reader's position, which stands at `depth`, and
  // calls each(peek) with the reader on every element's first byte; `each`
  // leaves the reader after the element. Where the limit forbids entering,
  // fails with the limit's error instead.
  template <class Each>
  ZELTO_WALK_INLINE Status<OptimizeError> elements(int depth, Each&& each) {
    ZELTO_TRY(guard(depth));
    ZELTO_TRY_JSON_ASSIGN(std::optional<Peek> element, reader_.known_array());
    while (element) {
      ZELTO_TRY(each(*element));
      if (stopped()) return {};
      ZELTO_TRY_JSON_ASSIGN(element, reader_.array_step());
    }
    return {};
  }

  // The same for an object: each(key, peek) per member, with the key decoded
  // (valid until the reader moves on) and the reader on its value's first byte.
  template <class Each>
  ZELTO_WALK_INLINE Status<OptimizeError> members(int depth, Each&& each) {
    ZELTO_TRY(guard(depth));
    ZELTO_TRY_JSON_ASSIGN(std::optional<std::string_view> key, reader_.known_object());
    while (key) {
      ZELTO_TRY_JSON_ASSIGN(Peek member, reader_.peek());
      ZELTO_TRY(each(*key, member));
      if (stopped()) return {};
      ZELTO_TRY_JSON_ASSIGN(key, reader_.next_key());
    }
    return {};
  }

  // Reads past the value at the reader's position, checking its syntax.
  ZELTO_WALK_INLINE Status<OptimizeError> skip() {
    ZELTO_TRY_JSON(reader_.known_skip());
    return {};
  }

  // Whether an array or object at `depth` may be entered.
  bool may_enter(int depth) const { return depth < limit_.limit; }

  void stop() {
    static_assert(kMayStop, "the visitor declares kMayStop");
    stopped_ = true;
  }
  bool stopped() const {
    if constexpr (kMayStop) return stopped_;
    return false;
  }

 private:
  static constexpr bool kMayStop = [] {
    if constexpr (requires { Visitor::kMayStop; }) return Visitor::kMayStop;
    return false;
  }();

  Status<OptimizeError> guard(int depth) const {
    if (!may_enter(depth)) return limit_.too_deep(reader_.current_index());
    return {};
  }

  JsonReader& reader_;
  Visitor& visitor_;
  DepthLimit limit_;
  bool stopped_ = false;
};

// Walks the value at the reader's position (first byte `peek`), which stands
// at `depth`, with `visitor`; the reader is left after the value.
template <class Visitor>
Status<OptimizeError> walk_json(JsonReader& reader, Peek peek, Visitor& visitor, DepthLimit limit, int depth = 0) {
  JsonWalk<Visitor> walk(reader, visitor, limit);
  return walk.value(peek, depth);
}

}  // namespace zelto

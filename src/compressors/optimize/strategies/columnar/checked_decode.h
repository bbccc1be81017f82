// The columnar decoder's fast road: one payload object, read in one pass over
// text whose syntax a reader has already checked, rebuilt straight into a
// buffer of its exact size.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "compressors/optimize/strategies/columnar/rows.h"
#include "compressors/result.h"

namespace zelto::columnar {

// What the fast road knows about the text it wrote, so that the pass loop need
// not read it again to learn whether another pass finds anything in it.
struct WrittenFacts {
  // Arrays and objects nested inside one another in the written text, at most,
  // its own outermost one counted.
  int height = 0;
  // Some row or nested object that the writer built may begin with the payload
  // opening (a column is named "_y").
  bool rows_may_open = false;
};

// Rebuilds one payload object whose text a reader's skip has checked whole, as
// the payload scan does. nullopt when the object fails, would pass `budget`,
// or holds a shape this road leaves to the checking decoder; otherwise exactly
// the checking decoder's text, with `pieces` (when given) filled as it fills
// them.
std::optional<Bytes> decode_checked_object(ByteView text, uint64_t budget, std::vector<RawPiece>* pieces,
                                           WrittenFacts& facts);

// Appends, in order, the span and depth of every object that begins with the
// payload opening in the checked value at [start, end) of `text`, which stands
// `depth` levels deep, as the payload scan would find them there. Objects are
// not searched inside, and nothing is checked: the caller knows that the scan
// cannot fail on this value.
void find_checked_payloads(ByteView text, uint64_t start, uint64_t end, int depth, std::vector<Span>& spans,
                           std::vector<int>& depths);

}  // namespace zelto::columnar

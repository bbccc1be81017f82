/*
 * Splices replacement texts into a document, summing the exact output size first so one
 * reservation suffices.
 */
#include "compressors/optimize/shared/span_rewrite.h"

#include <cassert>

namespace zelto {

Bytes splice_replacements(ByteView document, const std::vector<Replacement>& replacements) {
  uint64_t size = document.size();
  [[maybe_unused]] uint64_t cursor = 0;
  for (const Replacement& r : replacements) {
    assert(r.start >= cursor && r.end >= r.start && r.end <= document.size());
    cursor = r.end;
    // Replacing [2,5) in a 10-byte document with "ab" gives 10 - 3 + 2 = 9.
    size = size - (r.end - r.start) + r.text.size();
  }
  Bytes out;
  out.reserve(size);
  splice_into(out, document, 0, replacements, [](const Replacement& r, Bytes& into) { into.append(r.text); });
  assert(out.size() == size);
  return out;
}

}  // namespace zelto

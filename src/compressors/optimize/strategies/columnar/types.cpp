/*
 * Renders a column key as text, appending a plain key's name unchanged or a path's segments joined
 * with dots.
 */
#include "compressors/optimize/strategies/columnar/types.h"

namespace zelto::columnar {

void ColumnKey::append_joined(std::string& out) const {
  if (!is_path()) {
    out += name();
    return;
  }
  bool first = true;
  for (const std::string& s : segments()) {
    // A dot goes only between segments, so segments "a" and "b" give "a.b".
    if (!first) out.push_back('.');
    out += s;
    first = false;
  }
}

std::string ColumnKey::joined() const {
  std::string out;
  append_joined(out);
  return out;
}

}  // namespace zelto::columnar

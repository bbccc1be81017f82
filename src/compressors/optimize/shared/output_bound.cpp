#include "compressors/optimize/shared/output_bound.h"

#include <algorithm>
#include <string>

namespace zelto {

OptimizeError OutputBound::exceeded() const {
  return OptimizeError(OptimizeError::Decompression,
                       std::string(strategy) + " data decodes to more than " + std::to_string(limit) + " bytes");
}

bool grow_within(Bytes& out, uint64_t n, uint64_t limit) {
  const uint64_t size = out.size();
  if (n > limit || size > limit - n) return false;
  const uint64_t need = size + n;
  if (need <= out.capacity()) return true;
  const uint64_t target = std::min(std::max<uint64_t>(need, uint64_t{2} * out.capacity()), limit);
  // A string's own growth may double past the target; a fresh buffer of exactly
  // that size does not.
  Bytes bigger;
  bigger.reserve(target);
  bigger.append(out);
  out.swap(bigger);
  return true;
}

}  // namespace zelto

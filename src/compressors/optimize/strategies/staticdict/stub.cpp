// Placeholder until the strategy is built: declines every document.
#include "compressors/optimize/strategies/staticdict/staticdict.h"

namespace zelto {

Result<std::optional<Bytes>, OptimizeError> StaticDictStrategy::compress(ByteView) const { return std::optional<Bytes>(); }

Result<Bytes, OptimizeError> StaticDictStrategy::decompress(ByteView) const {
  return OptimizeError(OptimizeError::InvalidFormat, "strategy not available");
}

}  // namespace zelto

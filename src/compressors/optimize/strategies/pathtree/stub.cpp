// Placeholder until the strategy is built: declines every document.
#include "compressors/optimize/strategies/pathtree/mod.h"

namespace zelto {

Result<std::optional<Bytes>, OptimizeError> PathTreeStrategy::compress(ByteView) const { return std::optional<Bytes>(); }

Result<Bytes, OptimizeError> PathTreeStrategy::decompress(ByteView) const {
  return OptimizeError(OptimizeError::InvalidFormat, "strategy not available");
}

}  // namespace zelto
